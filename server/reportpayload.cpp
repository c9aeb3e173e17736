/*
 * Turns the plaintext of a report into a ReportRecord, or refuses it with a code and a message in
 * PayloadProblem. The nesting depth is checked on the raw text first, then the parsed document is
 * checked member by member: presence and type, length, range, and finally whether the figures
 * agree with each other. Device scores are recomputed from their own figures, and the report's
 * score must equal the best of them. The first failed check ends the work, so the order of the
 * checks decides which code a sender sees. Nothing is stored here; the finished record carries a
 * key that names the report and the re-serialized payload.
 */
#include "reportpayload.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "score/devicescore.h"

using nlohmann::json;

namespace {

// Each text member with its cap in bytes. A cap keeps a member well inside a btree entry
// and the page's columns; nvidia_smi is the tool's whole output and may be longer.
struct TextMember {
    const char *name;
    // Compared with std::string::size(), so it counts UTF-8 bytes and not characters: a euro sign
    // uses up three.
    size_t maxBytes;
};
// Every member listed here is required. parseReportPayload() walks the table twice, first for
// presence and type and then for length, so a new row makes that member mandatory for all clients.
const TextMember kTextMembers[] = {{"tid", 40},        {"uuid", 128},      {"softver", 128},   {"osversion", 256},
                                   {"computer", 256},  {"mainboard", 256}, {"memorysize", 128}, {"cpuname", 256},
                                   {"diskname", 256},  {"gpuname", 256},   {"qver", 128},      {"nvidia_smi", 65536}};
// Also the cap for a workload's platform and for the reason of a workload step.
constexpr size_t kMaxDeviceTextBytes = 256;  // devicename, platform
constexpr size_t kMaxVersionBytes = 128;     // a runner's llama_commit
constexpr size_t kMaxModelNameBytes = 200;   // model_identity.name, a GGUF header's general.name

using namespace reportlimits;

// Fills in the problem and returns false, so that a check can refuse and leave its function in one
// statement.
bool fail(PayloadProblem &problem, int code, std::string message)
{
    problem.code = code;
    problem.message = std::move(message);
    return false;
}

// Upper-case digits are refused, so a digest or id has just one accepted spelling and two equal
// ones compare equal as text.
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
        // An unsigned value above high must go before the conversion: 18446744073709551615 would
        // turn into -1 as a long long and could then pass the range check of a member that allows
        // negative numbers.
        if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(high))
            return false;
        out = v.get<long long>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // 3.0 is taken as 3, while 3.5 is refused. The range is tested on the double because
        // converting one that does not fit a long long is undefined behaviour.
        if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(low) || d > static_cast<double>(high))
            return false;
        out = static_cast<long long>(d);
    } else {
        return false;
    }
    // Catches what the integer branch let through, such as a negative number below low; out may
    // already have been written when the answer is false.
    return out >= low && out <= high;
}

// Numbers sent as text and booleans are refused; scoreFigure() is where text is allowed as well.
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
        // Keys are searched too, since the whole payload is kept as JSON. The recursion is bounded
        // because parseReportPayload() checks the nesting depth before it parses.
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

std::string sha256Hex(const std::string &text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        // The high half of the byte comes first, so 0x3f is written as "3f".
        hex += digits[b >> 4];
        hex += digits[b & 0x0f];
    }
    return hex;
}

// A missing phases object, a missing name and a value that is not a number all read as no rate and
// are not errors. The range is left to parseDevice().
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

// The figures a device's score is made of, as the desktop writes them: whole numbers, and
// the overview mean as "%g" text (or a number).
bool scoreFigure(const json &d, const char *name, double &out)
{
    const auto it = d.find(name);
    if (it == d.end())
        return false;
    if (it->is_string()) {
        const std::string &text = it->get_ref<const std::string &>();
        char *end = nullptr;
        // The whole text has to be a number: for "12.5x" end stops at the x, and the device is
        // refused. Empty text needs its own test, because there end also points at the terminating
        // zero.
        out = std::strtod(text.c_str(), &end);
        return !text.empty() && end && *end == '\0' && std::isfinite(out);
    }
    return finiteNumber(*it, out);
}

// A score claimed but not made of its figures is refused; 0 (a failed or unscored device)
// claims nothing. The tolerance covers the "%g" rounding of the overview mean only.
bool scoreFollows(const json &d, const DeviceFigures &device, const std::string &where, PayloadProblem &problem)
{
    struct Member {
        const char *name;
        double value;
    };
    // The values are read back by index below, so the order of this list and the assignments to f
    // must change together.
    Member members[] = {{"choice_sum_n_tokens_total", 0}, {"choice_sum_t_total_ms", 0}, {"choice_sum_t_load_ms", 0},
                        {"overview_raw_speed_score", 0},  {"sum_t_load_ms", 0},          {"n_valid_questions", 0}};
    for (Member &m : members) {
        if (!scoreFigure(d, m.name, m.value))
            return fail(problem, kCodeScoreMismatch,
                        where + "." + m.name + " is missing or not a number: the score cannot be checked");
        // Besides refusing absurd figures, the upper limit keeps the conversions to long long
        // below within range.
        if (m.value < 0 || m.value > 1e12)
            return fail(problem, kCodeOutOfRange, where + "." + m.name + " is outside its range");
    }
    DeviceScoreFigures f;
    f.accuracy = device.accuracy;
    f.choiceTokens = static_cast<long long>(members[0].value);
    f.choiceTotalMs = static_cast<long long>(members[1].value);
    f.choiceLoadMs = static_cast<long long>(members[2].value);
    f.overviewSpeedScore = members[3].value;
    f.loadMs = static_cast<long long>(members[4].value);
    f.validQuestions = static_cast<long long>(members[5].value);
    const int computed = deviceScore(f).score;
    // One point either way is always allowed, and above 100000 the margin grows with the claimed
    // score: 300000 may differ by 3.
    const double tolerance = std::max(1.0, device.score * 1e-5);
    if (std::abs(static_cast<double>(computed) - device.score) > tolerance)
        return fail(problem, kCodeScoreMismatch,
                    where + ".score " + std::to_string(device.score) + " does not follow from its figures (" +
                        std::to_string(computed) + ")");
    return true;
}

// Checks one entry of scores and fills out as it goes, so after a false return out is only partly
// set and must be dropped. The device type is returned apart from the figures, because it only
// chooses the slot in the record.
bool parseDevice(const json &d, size_t index, DeviceFigures &out, long long &type, PayloadProblem &problem)
{
    const std::string where = "scores[" + std::to_string(index) + "]";
    if (!d.is_object())
        return fail(problem, kCodePayload, where + " is not an object");
    // A null pointer stands for an absent member, so each use tests the pointer before the type.
    const auto member = [&](const char *name) -> const json * {
        const auto it = d.find(name);
        return it == d.end() ? nullptr : &*it;
    };
    const json *devicetype = member("devicetype");
    if (!devicetype || !wholeNumber(*devicetype, 0, 1, type))
        return fail(problem, kCodePayload, where + ".devicetype is missing or not 0 or 1");
    for (const char *name : {"devicename", "platform"}) {
        const json *v = member(name);
        if (!v || !v->is_string())
            return fail(problem, kCodePayload, where + "." + name + " is missing or not a string");
        if (v->get_ref<const std::string &>().size() > kMaxDeviceTextBytes)
            return fail(problem, kCodeTextTooLong,
                        where + "." + name + " is longer than " + std::to_string(kMaxDeviceTextBytes) + " bytes");
    }
    out.deviceName = member("devicename")->get<std::string>();
    out.platform = member("platform")->get<std::string>();
    long long n = 0;
    const json *score = member("score");
    // Two checks with two codes: 3000000000 does not fit 32 bits and is a malformed payload, while
    // -5 is a proper integer that lies outside the range a score can have. Speed is treated the
    // same way.
    if (!score || !wholeNumber(*score, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), n))
        return fail(problem, kCodePayload, where + ".score is missing or not a 32-bit integer");
    if (n < 0 || n > kMaxScore)
        return fail(problem, kCodeOutOfRange, where + ".score is outside 0.." + std::to_string(kMaxScore));
    out.score = static_cast<int>(n);
    const json *speed = member("speed");
    if (!speed || !wholeNumber(*speed, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), n))
        return fail(problem, kCodePayload, where + ".speed is missing or not a 32-bit integer");
    if (n < 0 || n > kMaxSpeed)
        return fail(problem, kCodeOutOfRange, where + ".speed is outside 0.." + std::to_string(kMaxSpeed));
    out.speed = static_cast<int>(n);
    const json *accuracy = member("accuracy");
    if (!accuracy || !finiteNumber(*accuracy, out.accuracy))
        return fail(problem, kCodePayload, where + ".accuracy is missing or not a number");
    if (!(out.accuracy >= 0 && out.accuracy <= 1))
        return fail(problem, kCodeOutOfRange, where + ".accuracy is outside 0..1");
    const json *phases = member("phases");
    if (phases && !phases->is_object())
        return fail(problem, kCodePayload, where + ".phases is not an object");
    // scoreFollows() reads the score and accuracy from out, so both have to be set and
    // range-checked by now. A device with score 0 may leave out the figures behind it.
    if (out.score > 0 && !scoreFollows(d, out, where, problem))
        return false;
    out.generationRate = phaseRate(d, "gen_tps");
    out.promptRate = phaseRate(d, "prompt_tps");
    // An absent rate passes; only one that was sent has to lie within the range.
    for (const std::optional<double> &rate : {out.generationRate, out.promptRate})
        if (rate && !(*rate >= 0 && *rate <= kMaxRate))
            return fail(problem, kCodeOutOfRange, where + ".phases rate is outside 0..1000000 tokens/s");
    return true;
}

// One step of a workload as the service keeps it: its figures bounded as every other.
bool parseWorkloadStep(const json &st, const std::string &where, json &out, PayloadProblem &problem)
{
    if (!st.is_object())
        return fail(problem, kCodePayload, where + " is not an object");
    long long n = 0;
    const auto step = st.find("step");
    if (step == st.end() || !wholeNumber(*step, 1, kMaxWorkloadStep, n))
        return fail(problem, kCodePayload, where + ".step is missing or not an integer in 1.." +
                                               std::to_string(kMaxWorkloadStep));
    // The step is built anew from the members checked here, so unknown members of the input do not
    // reach the workloads text.
    out = {{"step", n}};
    const auto status = st.find("status");
    static const char *const kStatuses[] = {"measured", "context", "memory", "failed"};
    if (status == st.end() || !status->is_string() ||
        std::none_of(std::begin(kStatuses), std::end(kStatuses),
                     [&](const char *k) { return status->get_ref<const std::string &>() == k; }))
        return fail(problem, kCodePayload, where + ".status is not measured, context, memory or failed");
    out["status"] = *status;
    if (const auto reason = st.find("reason"); reason != st.end()) {
        if (!reason->is_string())
            return fail(problem, kCodePayload, where + ".reason is not a string");
        if (reason->get_ref<const std::string &>().size() > kMaxDeviceTextBytes)
            return fail(problem, kCodeTextTooLong,
                        where + ".reason is longer than " + std::to_string(kMaxDeviceTextBytes) + " bytes");
        out["reason"] = *reason;
    }
    struct Figure {
        const char *name;
        double high;
        // True for counts, which must have no fraction.
        bool whole;
    };
    // No single time can exceed the longest run accepted; the factor turns seconds into
    // milliseconds.
    const double maxMs = static_cast<double>(kMaxRunSeconds) * 1000;
    const double maxTokens = static_cast<double>(kMaxWorkloadTokens);
    const Figure figures[] = {{"runs", 1000, true},          {"n_prompt", maxTokens, true}, {"n_gen", maxTokens, true},
                              {"ttft_ms", maxMs, false},     {"prompt_tps", kMaxRate, false}, {"gen_tps", kMaxRate, false},
                              {"gen_tps_per_sequence", kMaxRate, false}, {"gen_tps_q1", kMaxRate, false},
                              {"gen_tps_q2", kMaxRate, false}, {"gen_tps_q3", kMaxRate, false},
                              {"gen_tps_q4", kMaxRate, false}};
    for (const Figure &f : figures) {
        const auto it = st.find(f.name);
        // An absent figure is left out of the result and not written as 0, so a reader can tell
        // "not measured" from a measured zero.
        if (it == st.end())
            continue;
        double v = 0;
        if (!finiteNumber(*it, v) || (f.whole && std::trunc(v) != v))
            return fail(problem, kCodePayload, where + "." + f.name + " is not a number");
        if (!(v >= 0 && v <= f.high))
            return fail(problem, kCodeOutOfRange, where + "." + f.name + " is outside 0.." +
                                                      std::to_string(static_cast<long long>(f.high)));
        // A count that arrived as 512.0 is written as the integer 512; the other figures stay
        // doubles.
        out[f.name] = f.whole ? json(static_cast<long long>(v)) : json(v);
    }
    return true;
}

// "workloads": the figures of the extended workloads beside the score, never part of it.
bool parseWorkloads(const json &w, std::string &out, PayloadProblem &problem)
{
    if (!w.is_array())
        return fail(problem, kCodePayload, "workloads is not an array");
    // Together with the cap on steps per entry, this bounds the size of the text that is built
    // below.
    if (w.size() > kMaxWorkloadEntries)
        return fail(problem, kCodeOutOfRange, "workloads holds more than " + std::to_string(kMaxWorkloadEntries) +
                                                  " entries");
    json kept = json::array();
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string where = "workloads[" + std::to_string(i) + "]";
        const json &e = w[i];
        if (!e.is_object())
            return fail(problem, kCodePayload, where + " is not an object");
        // Only the type's validity matters here. Unlike scores, workloads may hold several entries
        // for one device type, and they are kept in the order they came.
        long long type = 0;
        const auto devicetype = e.find("devicetype");
        if (devicetype == e.end() || !wholeNumber(*devicetype, 0, 1, type))
            return fail(problem, kCodePayload, where + ".devicetype is missing or not 0 or 1");
        const auto platform = e.find("platform");
        if (platform == e.end() || !platform->is_string())
            return fail(problem, kCodePayload, where + ".platform is missing or not a string");
        if (platform->get_ref<const std::string &>().size() > kMaxDeviceTextBytes)
            return fail(problem, kCodeTextTooLong,
                        where + ".platform is longer than " + std::to_string(kMaxDeviceTextBytes) + " bytes");
        const auto workload = e.find("workload");
        static const char *const kWorkloads[] = {"long-context", "long-answer", "concurrent"};
        if (workload == e.end() || !workload->is_string() ||
            std::none_of(std::begin(kWorkloads), std::end(kWorkloads),
                         [&](const char *k) { return workload->get_ref<const std::string &>() == k; }))
            return fail(problem, kCodePayload, where + ".workload is not long-context, long-answer or concurrent");
        json entry = {{"devicetype", type}, {"platform", *platform}, {"workload", *workload}};
        if (const auto table = e.find("table"); table != e.end()) {
            // The table is optional, but a wrong type and an overlong text share one code and one
            // message here.
            if (!table->is_string() || table->get_ref<const std::string &>().size() > 32)
                return fail(problem, kCodePayload, where + ".table is not a version of up to 32 bytes");
            entry["table"] = *table;
        }
        const auto steps = e.find("steps");
        if (steps == e.end() || !steps->is_array())
            return fail(problem, kCodePayload, where + ".steps is missing or not an array");
        if (steps->size() > kMaxWorkloadSteps)
            return fail(problem, kCodeOutOfRange,
                        where + ".steps holds more than " + std::to_string(kMaxWorkloadSteps) + " steps");
        json keptSteps = json::array();
        for (size_t j = 0; j < steps->size(); ++j) {
            json step;
            // The step's full path goes along, so that a message can read
            // "workloads[0].steps[2].status ..."; problem is already filled when this fails.
            if (!parseWorkloadStep((*steps)[j], where + ".steps[" + std::to_string(j) + "]", step, problem))
                return false;
            keptSteps.push_back(std::move(step));
        }
        entry["steps"] = std::move(keptSteps);
        kept.push_back(std::move(entry));
    }
    // Assigned only after every entry has passed, so a refusal leaves out as it was.
    out = kept.dump();
    return true;
}

// Takes the first runner that names a commit as text and ignores the rest. Malformed metadata
// counts as no version and does not refuse the report; the caller checks the length of what is
// found.
std::optional<std::string> llamaVersion(const json &payload)
{
    const auto meta = payload.find("metadata");
    if (meta == payload.end() || !meta->is_object())
        return std::nullopt;
    // The runners that computed the run say which llama.cpp they were built from.
    const auto runners = meta->find("runners");
    if (runners != meta->end() && runners->is_array())
        for (const json &r : *runners) {
            // For a runner that is not an object, r.end() merely gives commit a value; the test of
            // is_object() on the next line keeps it from being dereferenced.
            const auto commit = r.is_object() ? r.find("llama_commit") : r.end();
            if (r.is_object() && commit != r.end() && commit->is_string())
                return commit->get<std::string>();
        }
    return std::nullopt;
}

}  // namespace

// Works on the raw text, before the parser builds anything, and so also bounds the recursive walk
// in hasZeroCharacter(). With maxDepth 2, "[[1]]" passes and "[[[1]]]" fails at the third bracket.
// It does not judge whether the text is valid JSON; that is left to the parser.
bool jsonDepthWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // Only the one character after a backslash is skipped, so \" does not end the string,
            // while in \\" the second backslash is the skipped one and the quote does end it.
            // Brackets inside strings are not counted.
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
            // A stray closing bracket can take the depth below zero; such text is not JSON, and
            // the parser refuses it afterwards.
            --depth;
        }
    }
    return true;
}

// The catalogue's two models, and a model of the user's choice (2) that names its file by
// digest; a custom file never passes under a catalogue model's number.
bool isKnownModel(int model, bool custom, bool named)
{
    // A digest sent along with a catalogue number is accepted as long as the custom flag is absent
    // or false.
    if (model == 0 || model == 1)
        return !custom;
    // Model 2 without a model_identity object ends here as unknown, since both flags are then
    // false.
    return model == 2 && custom && named;
}

// Returns a record only when every check has passed; otherwise the result is empty and problem
// says why. receivedAt is in seconds since 1970, like the report's own times.
std::optional<ReportRecord> parseReportPayload(std::string_view plaintext, int maxDepth, std::int64_t receivedAt,
                                               PayloadProblem &problem)
{
    const auto refuse = [&](int code, std::string message) -> std::optional<ReportRecord> {
        fail(problem, code, std::move(message));
        return std::nullopt;
    };
    if (!jsonDepthWithin(plaintext, maxDepth))
        return refuse(kCodePayload, "payload nests deeper than " + std::to_string(maxDepth));
    // The last argument turns exceptions off: bad text gives a discarded value, which the next
    // line tests.
    json payload = json::parse(plaintext.begin(), plaintext.end(), nullptr, false);
    if (payload.is_discarded())
        return refuse(kCodePayload, "payload is not JSON");
    if (!payload.is_object())
        return refuse(kCodePayload, "payload is not a JSON object");
    if (hasZeroCharacter(payload))
        return refuse(kCodePayload, "payload holds a zero character");
    const auto member = [&](const char *name) -> const json * {
        const auto it = payload.find(name);
        return it == payload.end() ? nullptr : &*it;
    };
    // After this loop the text members are known to exist and to be strings, which is why later
    // code dereferences member() for them without a test.
    for (const TextMember &text : kTextMembers) {
        const json *v = member(text.name);
        if (!v || !v->is_string())
            return refuse(kCodePayload, std::string(text.name) + " is missing or not a string");
    }
    ReportRecord r;
    r.tid = member("tid")->get<std::string>();
    if (!isHex(r.tid, 40))
        return refuse(kCodePayload, "tid is not 40 lower-case hex digits");
    for (const TextMember &text : kTextMembers)
        if (member(text.name)->get_ref<const std::string &>().size() > text.maxBytes)
            return refuse(kCodeTextTooLong,
                          std::string(text.name) + " is longer than " + std::to_string(text.maxBytes) + " bytes");
    r.installationId = member("uuid")->get<std::string>();
    // The installation id is part of the key for reports without a report_id, so an empty one
    // would let runs of different machines share a key.
    if (r.installationId.empty())
        return refuse(kCodePayload, "uuid is empty");
    r.softver = member("softver")->get<std::string>();
    r.qver = member("qver")->get<std::string>();

    // The loop writes value, and the lines after it read it by index, so the order of the entries
    // matters. The score gets the full 32-bit range here, so that a negative one is refused
    // further down with the out-of-range code.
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
        if (!v || !wholeNumber(*v, w.low, w.high, w.value))
            return refuse(kCodePayload, std::string(w.name) + " is missing or not an integer in range");
    }
    r.reportTime = wholes[0].value;
    r.startTime = wholes[1].value;
    r.endTime = wholes[2].value;
    r.model = static_cast<int>(wholes[3].value);
    r.score = static_cast<int>(wholes[4].value);
    // The interval is only checked and has no field of its own in the record; it stays available
    // in the stored payload.
    double interval = 0;
    const json *iv = member("interval");
    if (!iv || !finiteNumber(*iv, interval))
        return refuse(kCodePayload, "interval is missing or not a number");

    // Optional, but malformed is not treated as absent. A given id becomes the key "id:" plus its
    // digits; without one the key is "run:" plus a hash, and the prefixes keep the two kinds
    // apart.
    const json *reportId = member("report_id");
    if (reportId) {
        if (!reportId->is_string() || !isHex(reportId->get<std::string>(), 32))
            return refuse(kCodePayload, "report_id is not 32 lower-case hex digits");
        r.reportId = reportId->get<std::string>();
    }

    const json *scores = member("scores");
    if (!scores || !scores->is_array())
        return refuse(kCodePayload, "scores is missing or not an array");
    for (size_t i = 0; i < scores->size(); ++i) {
        DeviceFigures figures;
        long long type = 0;
        if (!parseDevice((*scores)[i], i, figures, type, problem))
            return std::nullopt;
        // Type 0 goes to the CPU slot and 1 to the GPU slot. A filled slot refuses a second entry
        // of that type, so scores holds two devices at most.
        std::optional<DeviceFigures> &slot = type == 0 ? r.cpu : r.gpu;
        if (slot)
            return refuse(kCodePayload, "scores holds two entries of one device type");
        slot = std::move(figures);
    }
    r.llamaVersion = llamaVersion(payload);
    if (r.llamaVersion && r.llamaVersion->size() > kMaxVersionBytes)
        return refuse(kCodeTextTooLong, "metadata.runners[].llama_commit is longer than " +
                                            std::to_string(kMaxVersionBytes) + " bytes");

    // The figures as a run can have them.
    if (r.score < 0 || r.score > kMaxScore)
        return refuse(kCodeOutOfRange, "score is outside 0.." + std::to_string(kMaxScore));
    if (interval < 0 || interval > static_cast<double>(kMaxRunSeconds))
        return refuse(kCodeOutOfRange, "interval is outside 0.." + std::to_string(kMaxRunSeconds) + " seconds");
    if (r.endTime < r.startTime)
        return refuse(kCodeBadTimes, "endtime is before starttime");
    // Both times lie within 0..253402300799 and the end is not before the start, so the difference
    // can neither overflow nor be negative.
    if (r.endTime - r.startTime > kMaxRunSeconds)
        return refuse(kCodeBadTimes, "the run lasts longer than " + std::to_string(kMaxRunSeconds) + " seconds");
    // The window is the same on both sides, for clocks that run ahead and clocks that run behind;
    // a difference of exactly the limit still passes.
    if (r.reportTime > receivedAt + kMaxClockSkewSeconds || r.reportTime < receivedAt - kMaxClockSkewSeconds)
        return refuse(kCodeBadTimes, "reporttime is more than a day away from the time the report arrived");
    // With device scores of 1200 and 5400 the report has to claim 5400. An empty scores array
    // leaves best at 0, so such a report passes only with a score of 0.
    int best = 0;
    for (const std::optional<DeviceFigures> &device : {r.cpu, r.gpu})
        if (device)
            best = std::max(best, device->score);
    if (r.score != best)
        return refuse(kCodeScoreMismatch, "score " + std::to_string(r.score) +
                                              " is not the best of the device scores (" + std::to_string(best) + ")");
    bool custom = false;
    if (const json *identity = member("model_identity")) {
        if (!identity->is_object())
            return refuse(kCodePayload, "model_identity is not an object");
        const auto sha = identity->find("sha256");
        // Once the object is present its digest is mandatory, so a set modelSha256 tells
        // isKnownModel() below that the model file is named.
        if (sha == identity->end() || !sha->is_string() || !isHex(sha->get<std::string>(), 64))
            return refuse(kCodePayload, "model_identity.sha256 is not 64 lower-case hex digits");
        r.modelSha256 = sha->get<std::string>();
        const auto name = identity->find("name");
        if (name != identity->end()) {
            if (!name->is_string())
                return refuse(kCodePayload, "model_identity.name is not a string");
            if (name->get_ref<const std::string &>().size() > kMaxModelNameBytes)
                return refuse(kCodeTextTooLong,
                              "model_identity.name is longer than " + std::to_string(kMaxModelNameBytes) + " bytes");
            r.modelName = name->get<std::string>();
        }
        const auto flag = identity->find("custom");
        if (flag != identity->end()) {
            if (!flag->is_boolean())
                return refuse(kCodePayload, "model_identity.custom is not true or false");
            custom = flag->get<bool>();
        }
    }
    if (!isKnownModel(r.model, custom, r.modelSha256.has_value()))
        return refuse(kCodeUnknownModel, "model " + std::to_string(r.model) + " is not a model this service ranks");

    // Optional: without the member workloadsJson is not assigned, and a single bad entry refuses
    // the whole report.
    if (const json *workloads = member("workloads")) {
        std::string kept;
        if (!parseWorkloads(*workloads, kept, problem))
            return std::nullopt;
        r.workloadsJson = std::move(kept);
    }

    // Old clients send no report id: the run itself (installation, start, model) names the report.
    r.reportKey = r.reportId ? "id:" + *r.reportId
                             : "run:" + sha256Hex(r.installationId + "\n" + std::to_string(r.startTime) + "\n" +
                                                  std::to_string(r.model));
    // This is the parsed document written out again and not the sender's bytes: spacing is gone,
    // keys are sorted, and of a repeated key only the last value is left. Unknown members are
    // kept.
    r.payloadJson = payload.dump();
    return r;
}
