// The opened report payload: checked member by member and reduced to the figures the
// database keeps as columns. Anything that does not pass is refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct DeviceFigures {
    std::string platform;
    std::string deviceName;
    int score = 0;
    int speed = 0;
    double accuracy = 0;
    std::optional<double> generationRate;  // from "phases" when the client sends it
    std::optional<double> promptRate;
};

struct ReportRecord {
    std::string reportKey;  // what makes two posts the same report
    std::optional<std::string> reportId;
    std::string tid;
    std::string installationId;
    std::int64_t reportTime = 0;
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    int model = 0;
    std::string qver;
    int score = 0;
    std::string softver;
    std::optional<std::string> llamaVersion;
    std::optional<DeviceFigures> cpu;
    std::optional<DeviceFigures> gpu;
    // model_identity: the measured file's SHA-256 and its header's name, when the client sends them.
    std::optional<std::string> modelSha256;
    std::optional<std::string> modelName;
    // "workloads": the extended workloads' figures, checked and reduced to their known
    // members, for the jsonb column; none when the client sent none (an older client).
    std::optional<std::string> workloadsJson;
    std::string payloadJson;  // the payload as parsed, for the jsonb column
};

// The bounds a report's figures must keep; a figure beyond them is no measurement of this
// program. The ceilings are far above any machine of today and far below what the columns
// and the board's arithmetic hold.
namespace reportlimits {
constexpr int kMaxScore = 100000000;          // device and run score
constexpr int kMaxSpeed = 1000000;            // tokens per second
constexpr double kMaxRate = 1000000;          // generation and prompt tokens per second
constexpr std::int64_t kMaxRunSeconds = 7 * 24 * 3600;
constexpr std::int64_t kMaxClockSkewSeconds = 24 * 3600;  // report time against receive time
constexpr size_t kMaxWorkloadEntries = 16;   // devices × workloads, with room for platforms to come
constexpr size_t kMaxWorkloadSteps = 8;      // the runner's record holds no more
constexpr long long kMaxWorkloadStep = 1 << 20;    // prompt tokens, answer tokens or sequences
constexpr long long kMaxWorkloadTokens = 1 << 26;  // tokens of a step, all sequences together
}  // namespace reportlimits

// The reply codes of a refused report beyond the envelope's (see docs/report-service.md).
enum ReportCode {
    kCodePayload = 2,       // not a report: JSON, type or member missing
    kCodeTextTooLong = 7,   // a text member over its length cap
    kCodeOutOfRange = 8,    // a figure outside its range
    kCodeBadTimes = 9,      // start after end, too long a run, or a report time far from the receive time
    kCodeUnknownModel = 10, // a model id this service does not rank
    kCodeScoreMismatch = 11, // a score that does not follow from the figures it is made of
    kCodeRateLimited = 12,  // 429: too many reports from this address or installation
};

// The model ids the service knows; any other is refused.
bool isKnownModel(int model);

struct PayloadProblem {
    int code = kCodePayload;
    std::string message;
};

// True when no array or object in the JSON text nests deeper than maxDepth (strings skipped).
bool jsonDepthWithin(std::string_view text, int maxDepth);

// The record, or nothing with the reason and its reply code. receivedAt (seconds since
// 1970) is the time the service received the report, against which its report time is held.
std::optional<ReportRecord> parseReportPayload(std::string_view plaintext, int maxDepth, std::int64_t receivedAt,
                                               PayloadProblem &problem);
