/*
 * Builds sample benchmark reports as JSON, seals them into request bodies and opens sealed
 * replies. samplePayload() turns each given device into a scores entry through deviceJson(), which
 * takes its token count and time from figuresFor() so that they agree with deviceScore().
 * sealedBody() serialises a payload and passes it to sealedBodyOfText(), which also takes text
 * that is not JSON. An empty key part selects the cipher overload that takes none.
 */
#include "samplereport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <openssl/rand.h>

#include "crypto/sealedtext.h"
#include "score/devicescore.h"

using nlohmann::json;

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string randomHex(std::size_t digits)
{
    // Each byte gives two digits, so an odd count is rounded up and the surplus digit cut at the
    // end: 5 digits take 3 bytes, which give 6.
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
// Choice-question figures whose score is the one asked for (or as near as whole tokens
// come), so the report's score follows from its figures as a real run's does.
struct Figures {
    long long tokens = 0;
    long long totalMs = 0;
    int score = 0;
};

// Fixes the time, estimates the token count, then runs the real scorer on the counts around it and
// keeps the nearest. A wanted score or accuracy of 0 or below returns all zeros, which also keeps
// the division below from dividing by zero.
Figures figuresFor(int wanted, double accuracy)
{
    Figures best;
    if (wanted <= 0 || accuracy <= 0)
        return best;
    // score = tokens / (ms / 1000) * accuracy * 6400: with ms = accuracy * 6,400,000, one token is one point.
    best.totalMs = std::max<long long>(1, std::llround(accuracy * 6400000.0));
    // With accuracy 0.75 totalMs is 4,800,000, so a wanted 1000 gives 1000 * 4800 / 4800 = 1000
    // tokens.
    const long long near = std::llround(wanted * (best.totalMs / 1000.0) / (accuracy * 6400.0));
    for (long long tokens = std::max(0LL, near - 3); tokens <= near + 3; ++tokens) {
        DeviceScoreFigures f;
        f.accuracy = accuracy;
        f.choiceTokens = tokens;
        f.choiceTotalMs = best.totalMs;
        const int score = deviceScore(f).score;
        // The first candidate is taken whatever its score. One of 0 tokens leaves best.tokens at
        // 0, so the next replaces it. On a tie the smaller count stays.
        if (best.tokens == 0 || std::abs(score - wanted) < std::abs(best.score - wanted)) {
            best.tokens = tokens;
            best.score = score;
        }
    }
    return best;
}

// A score of 0 or below goes out as given, beside zero tokens and time. A positive one is replaced
// by the score reached, which is 0 when the accuracy is not positive.
json deviceJson(const SampleDevice &d, int type, std::int64_t start)
{
    const Figures figures = figuresFor(d.score, d.accuracy);
    json o = {{"errno", 0},
              {"devicename", d.name},
              {"devicetype", type},
              {"platform", d.platform},
              {"totalmem", "17179869184"},
              {"freemem", "8589934592"},
              {"score", d.score > 0 ? figures.score : d.score},
              {"speed", d.speed},
              {"accuracy", d.accuracy},
              {"starttime", start},
              {"endtime", start + 60},
              {"interval", 60},
              {"sum_t_load_ms", 0},
              {"avg_t_load_ms", "0"},
              {"n_valid_questions", 4},
              {"choice_sum_n_tokens_total", figures.tokens},
              {"choice_sum_t_total_ms", figures.totalMs},
              {"choice_sum_t_load_ms", 0},
              {"choice_raw_speed_score", "0"},
              {"overview_raw_speed_score", "0"},
              {"raw_speed_score", "0"},
              {"raw_load_score", "0"},
              {"questions", "[]"}};
    // The optionals are tested for presence, so a rate set to 0 is still written; a missing one
    // leaves its key out.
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
    int best = 0;
    if (run.cpu) {
        scores.push_back(deviceJson(*run.cpu, 0, run.startTime));
        // Read back from the entry, since deviceJson() may have changed the score asked for.
        // Starting at 0 keeps a negative device score out of the total.
        best = std::max(best, scores.back()["score"].get<int>());
    }
    if (run.gpu) {
        scores.push_back(deviceJson(*run.gpu, 1, run.startTime));
        best = std::max(best, scores.back()["score"].get<int>());
    }
    // tid is drawn anew on each call, so two payloads of one run differ.
    json p = {{"reporttime", run.reportTime ? run.reportTime : nowSeconds()},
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
    // The sealed text goes in unescaped and so must hold no quote or backslash. If sealing yields
    // nothing, gpv is empty.
    return "{\"gpv\":\"" + sealed.value_or(std::string()) + "\"}";
}

std::string sealedBody(const json &payload, const std::string &keyPart)
{
    // dump() without arguments writes no whitespace, and throws on a string that is not valid
    // UTF-8.
    return sealedBodyOfText(payload.dump(), keyPart);
}

std::string openReply(const std::string &body, const std::string &keyPart)
{
    // The caller cannot tell a failure from a reply whose plaintext is empty.
    const std::optional<std::string> plain = keyPart.empty() ? decrypt_text(body) : decrypt_text(body, keyPart);
    return plain.value_or(std::string());
}
