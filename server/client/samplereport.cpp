/*
 * Builds the JSON of a made-up report, seals it into a request body and opens the replies.
 * samplePayload makes one score entry per device present through deviceJson; sealedBody turns that
 * JSON into text and passes it to sealedBodyOfText, which can also be called directly with
 * arbitrary text. Sealing and opening must use the same key part.
 */
#include "samplereport.h"

#include <openssl/rand.h>

#include "crypto/sealedtext.h"

using nlohmann::json;

// Two digits come from each byte, so the byte count is rounded up and the surplus digit cut off: 5
// digits take 3 bytes, give 6 digits and are resized to 5.
std::string randomHex(std::size_t digits)
{
    std::string bytes((digits + 1) / 2, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 0x0f];
    }
    out.resize(digits);
    return out;
}

namespace {
// type is 0 for the CPU and 1 for the GPU, as samplePayload passes it. endtime and interval must
// agree: both stand for 60 seconds after start.
json deviceJson(const SampleDevice &d, int type, std::int64_t start)
{
    json o = {{"errno", 0},
              {"devicename", d.name},
              {"devicetype", type},
              {"platform", d.platform},
              {"totalmem", "17179869184"},
              {"freemem", "8589934592"},
              {"score", d.score},
              {"speed", d.speed},
              {"accuracy", d.accuracy},
              {"starttime", start},
              {"endtime", start + 60},
              {"interval", 60},
              {"sum_t_load_ms", 1200},
              {"avg_t_load_ms", "300"},
              {"n_valid_questions", 4},
              {"raw_speed_score", "377600"},
              {"questions", "[]"}};
    // Tests whether a rate is set, not its value, so a rate of 0 is still written. With neither
    // set the member is left out altogether.
    if (d.generationRate || d.promptRate) {
        json phases = {{"n_questions", 4}};
        if (d.generationRate)
            phases["gen_tps"] = *d.generationRate;
        if (d.promptRate)
            phases["prompt_tps"] = *d.promptRate;
        o["phases"] = phases;
    }
    return o;
}
}  // namespace

json samplePayload(const SampleRun &run)
{
    json scores = json::array();
    // The report's score is the highest device score, not the sum: 41000 and 182000 give 182000.
    // Without devices it is 0 and scores is an empty array.
    int best = 0;
    if (run.cpu) {
        scores.push_back(deviceJson(*run.cpu, 0, run.startTime));
        best = std::max(best, run.cpu->score);
    }
    if (run.gpu) {
        scores.push_back(deviceJson(*run.gpu, 1, run.startTime));
        best = std::max(best, run.gpu->score);
    }
    // tid is drawn anew on each call, so two payloads of the same run differ; to resend a report,
    // keep the sealed body.
    json p = {{"reporttime", run.startTime + 90},
              {"tid", randomHex(40)},
              {"uuid", run.installationId},
              {"softver", "1.0.0"},
              {"osversion", "Debian GNU/Linux 12"},
              {"computer", "Test PC"},
              {"mainboard", "Test Board"},
              {"memorysize", "16GB"},
              {"cpuname", run.cpu ? run.cpu->name : std::string("Test CPU")},
              {"diskname", "Test Disk"},
              {"gpuname", run.gpu ? run.gpu->name : std::string()},
              {"scores", scores},
              {"model", run.model},
              {"qver", "1.0"},
              {"score", best},
              {"starttime", run.startTime},
              {"endtime", run.startTime + 60},
              {"interval", 60},
              {"nvidia_smi", ""}};
    if (!run.reportId.empty())
        p["report_id"] = run.reportId;
    return p;
}

std::string sealedBodyOfText(const std::string &plain, const std::string &keyPart)
{
    const std::optional<std::string> sealed =
        keyPart.empty() ? encrypt_text(plain) : encrypt_text(plain, keyPart);
    // The sealed text is put between the quotes as it is, so it must not need JSON escaping. If
    // sealing fails, gpv is empty.
    return "{\"gpv\":\"" + sealed.value_or(std::string()) + "\"}";
}

std::string sealedBody(const json &payload, const std::string &keyPart)
{
    return sealedBodyOfText(payload.dump(), keyPart);
}

std::string openReply(const std::string &body, const std::string &keyPart)
{
    // An empty result can mean a failed opening or an empty text; confirmed in the load client
    // rejects both, as neither parses as JSON.
    const std::optional<std::string> plain = keyPart.empty() ? decrypt_text(body) : decrypt_text(body, keyPart);
    return plain.value_or(std::string());
}
