/*
 * Turns the text of an opened report into a ReportRecord, or into the reason for refusing it. The
 * checks run in order: nesting depth, JSON syntax, zero characters, then each required member, the
 * optional report id and the device scores. The first failure stops the work, so later steps can
 * rely on the types that earlier ones proved. The record ends with a key that makes repeated posts
 * of one report equal, and with the whole payload as JSON, which also keeps members that have no
 * column.
 */
#include "reportpayload.h"

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

using nlohmann::json;

namespace {

// All of these must be present as strings, but only tid, uuid, softver and qver are copied into
// the record; the others survive in payloadJson alone.
const char *const kTextMembers[] = {"tid",      "uuid",     "softver",  "osversion", "computer",  "mainboard",
                                    "memorysize", "cpuname", "diskname", "gpuname",   "qver",      "nvidia_smi"};

// Capitals are refused, so one id has one spelling and two posts of it cannot get different keys.
bool isHex(const std::string &s, size_t length)
{
    if (s.size() != length)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The desktop writes its numbers through a double, so an integral double is an integer.
bool wholeNumber(const json &v, long long low, long long high, long long &out)
{
    if (v.is_number_integer()) {
        // Tested before the signed conversion: 18446744073709551615 would turn into -1, which is
        // within the range allowed for a score.
        if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(high))
            return false;
        out = v.get<long long>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is tested before the cast, because converting a double that does not fit is
        // undefined. 5.0 passes as 5, while 5.5 and 1e300 are refused.
        if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(low) || d > static_cast<double>(high))
            return false;
        out = static_cast<long long>(d);
    } else {
        return false;
    }
    // Integers get their lower bound checked here, and signed ones their upper bound as well.
    return out >= low && out <= high;
}

// Takes integers as well, so 3 is read as 3.0.
bool finiteNumber(const json &v, double &out)
{
    if (!v.is_number())
        return false;
    out = v.get<double>();
    return std::isfinite(out);
}

// PostgreSQL text and jsonb cannot hold a zero character.
bool hasZeroCharacter(const json &v)
{
    if (v.is_string())
        return v.get_ref<const std::string &>().find('\0') != std::string::npos;
    if (v.is_object()) {
        // Keys are searched as well as values, since both end up in the stored JSON. The recursion
        // goes one call deeper per level, which is why the caller limits the depth first.
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.key().find('\0') != std::string::npos || hasZeroCharacter(it.value()))
                return true;
    } else if (v.is_array()) {
        for (const json &e : v)
            if (hasZeroCharacter(e))
                return true;
    }
    return false;
}

// Gives 64 lower-case digits, high half of each byte first: 0xaf becomes "af". The text hashed for
// a run key has newlines between its parts, so start 12 with model 3 and start 1 with model 23
// stay different.
std::string sha256Hex(const std::string &text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0f];
    }
    return hex;
}

// A missing or unusable rate is not an error, it only leaves the column empty. The device must
// already be known to be an object.
std::optional<double> phaseRate(const json &device, const char *name)
{
    const auto phases = device.find("phases");
    if (phases == device.end() || !phases->is_object())
        return std::nullopt;
    const auto it = phases->find(name);
    double v = 0;
    if (it == phases->end() || !finiteNumber(*it, v))
        return std::nullopt;
    return v;
}

// Fills out and type from one entry of scores. On false, error names the entry and member, such as
// "scores[1].score", and out may be partly filled, so the caller must drop it.
bool parseDevice(const json &d, size_t index, DeviceFigures &out, long long &type, std::string &error)
{
    const std::string where = "scores[" + std::to_string(index) + "]";
    if (!d.is_object()) {
        error = where + " is not an object";
        return false;
    }
    // Returns a pointer into the parsed JSON, or null when the member is absent; it is good only
    // while that JSON is unchanged.
    const auto member = [&](const char *name) -> const json * {
        const auto it = d.find(name);
        return it == d.end() ? nullptr : &*it;
    };
    const json *devicetype = member("devicetype");
    // Only 0 and 1 pass, and the caller picks the CPU or GPU slot by this value.
    if (!devicetype || !wholeNumber(*devicetype, 0, 1, type)) {
        error = where + ".devicetype is missing or not 0 or 1";
        return false;
    }
    for (const char *name : {"devicename", "platform"}) {
        const json *v = member(name);
        if (!v || !v->is_string()) {
            error = where + "." + name + " is missing or not a string";
            return false;
        }
    }
    out.deviceName = member("devicename")->get<std::string>();
    out.platform = member("platform")->get<std::string>();
    long long n = 0;
    const json *score = member("score");
    // Limited to the range of int, so the cast below cannot change the value.
    if (!score || !wholeNumber(*score, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), n)) {
        error = where + ".score is missing or not a 32-bit integer";
        return false;
    }
    out.score = static_cast<int>(n);
    const json *speed = member("speed");
    if (!speed || !wholeNumber(*speed, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), n)) {
        error = where + ".speed is missing or not a 32-bit integer";
        return false;
    }
    out.speed = static_cast<int>(n);
    const json *accuracy = member("accuracy");
    if (!accuracy || !finiteNumber(*accuracy, out.accuracy)) {
        error = where + ".accuracy is missing or not a number";
        return false;
    }
    const json *phases = member("phases");
    // The member may be absent, but when it is there it must be an object; even null is refused.
    if (phases && !phases->is_object()) {
        error = where + ".phases is not an object";
        return false;
    }
    out.generationRate = phaseRate(d, "gen_tps");
    out.promptRate = phaseRate(d, "prompt_tps");
    return true;
}

// Takes the first runner that has a commit string and skips entries of another shape. Nothing here
// refuses the report, since the version is optional.
std::optional<std::string> llamaVersion(const json &payload)
{
    const auto meta = payload.find("metadata");
    if (meta == payload.end() || !meta->is_object())
        return std::nullopt;
    // The runners that computed the run say which llama.cpp they were built from.
    const auto runners = meta->find("runners");
    if (runners != meta->end() && runners->is_array())
        for (const json &r : *runners) {
            // For an entry that is not an object, find() is not used; the is_object() test below
            // then skips it.
            const auto commit = r.is_object() ? r.find("llama_commit") : r.end();
            if (r.is_object() && commit != r.end() && commit->is_string())
                return commit->get<std::string>();
        }
    return std::nullopt;
}

}  // namespace

// Counts open brackets in one pass without building anything: {"a":[1]} reaches 2. It does not
// check that brackets match, so the parse that follows must still refuse malformed text.
bool jsonDepthWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets after it are not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

std::optional<ReportRecord> parseReportPayload(std::string_view plaintext, int maxDepth, std::string &error)
{
    // Comes first because the zero character search and dump() call themselves once per level;
    // without a limit, deep nesting could use up the stack.
    if (!jsonDepthWithin(plaintext, maxDepth)) {
        error = "payload nests deeper than " + std::to_string(maxDepth);
        return std::nullopt;
    }
    // With exceptions turned off, bad syntax gives a discarded value, tested next.
    json payload = json::parse(plaintext.begin(), plaintext.end(), nullptr, false);
    if (payload.is_discarded()) {
        error = "payload is not JSON";
        return std::nullopt;
    }
    if (!payload.is_object()) {
        error = "payload is not a JSON object";
        return std::nullopt;
    }
    if (hasZeroCharacter(payload)) {
        error = "payload holds a zero character";
        return std::nullopt;
    }
    const auto member = [&](const char *name) -> const json * {
        const auto it = payload.find(name);
        return it == payload.end() ? nullptr : &*it;
    };
    // After this loop the members listed in kTextMembers can be read below without a null or type
    // check.
    for (const char *name : kTextMembers) {
        const json *v = member(name);
        if (!v || !v->is_string()) {
            error = std::string(name) + " is missing or not a string";
            return std::nullopt;
        }
    }
    ReportRecord r;
    r.tid = member("tid")->get<std::string>();
    if (!isHex(r.tid, 40)) {
        error = "tid is not 40 lower-case hex digits";
        return std::nullopt;
    }
    r.installationId = member("uuid")->get<std::string>();
    if (r.installationId.empty()) {
        error = "uuid is empty";
        return std::nullopt;
    }
    r.softver = member("softver")->get<std::string>();
    r.qver = member("qver")->get<std::string>();

    // One row per required integer: its name, the range allowed and the value found.
    struct Whole {
        const char *name;
        long long low;
        long long high;
        long long value;
    };
    // Times within 1970..9999, so the timestamp columns take them.
    Whole wholes[] = {{"reporttime", 0, 253402300799LL, 0},
                      {"starttime", 0, 253402300799LL, 0},
                      {"endtime", 0, 253402300799LL, 0},
                      {"model", 0, 255, 0},
                      {"score", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0}};
    for (Whole &w : wholes) {
        const json *v = member(w.name);
        if (!v || !wholeNumber(*v, w.low, w.high, w.value)) {
            error = std::string(w.name) + " is missing or not an integer in range";
            return std::nullopt;
        }
    }
    // Read by position, so the order of the rows above must not change without these lines.
    r.reportTime = wholes[0].value;
    r.startTime = wholes[1].value;
    r.endTime = wholes[2].value;
    r.model = static_cast<int>(wholes[3].value);
    r.score = static_cast<int>(wholes[4].value);
    // Must be a number but has no field in the record; it is kept only inside payloadJson.
    double interval = 0;
    const json *iv = member("interval");
    if (!iv || !finiteNumber(*iv, interval)) {
        error = "interval is missing or not a number";
        return std::nullopt;
    }

    // An absent id is fine and leads to the run key below, but one that is present and malformed
    // refuses the report instead of falling back.
    const json *reportId = member("report_id");
    if (reportId) {
        if (!reportId->is_string() || !isHex(reportId->get<std::string>(), 32)) {
            error = "report_id is not 32 lower-case hex digits";
            return std::nullopt;
        }
        r.reportId = reportId->get<std::string>();
    }

    const json *scores = member("scores");
    if (!scores || !scores->is_array()) {
        error = "scores is missing or not an array";
        return std::nullopt;
    }
    // An empty array passes and leaves both cpu and gpu unset.
    for (size_t i = 0; i < scores->size(); ++i) {
        DeviceFigures figures;
        long long type = 0;
        // On failure the reason is already in error.
        if (!parseDevice((*scores)[i], i, figures, type, error))
            return std::nullopt;
        // Type 0 goes to cpu and 1 to gpu. A slot already filled means a repeated type, so at most
        // two entries are accepted.
        std::optional<DeviceFigures> &slot = type == 0 ? r.cpu : r.gpu;
        if (slot) {
            error = "scores holds two entries of one device type";
            return std::nullopt;
        }
        slot = std::move(figures);
    }
    r.llamaVersion = llamaVersion(payload);
    // Old clients send no report id: the run itself (installation, start, model) names the report.
    r.reportKey = r.reportId ? "id:" + *r.reportId
                             : "run:" + sha256Hex(r.installationId + "\n" + std::to_string(r.startTime) + "\n" +
                                                  std::to_string(r.model));
    // dump() throws on text that is not UTF-8, but the parse has already refused such input.
    r.payloadJson = payload.dump();
    return r;
}
