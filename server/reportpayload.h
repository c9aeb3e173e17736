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
    std::string payloadJson;  // the payload as parsed, for the jsonb column
};

// True when no array or object in the JSON text nests deeper than maxDepth (strings skipped).
bool jsonDepthWithin(std::string_view text, int maxDepth);

// The record, or nothing with a reason in error.
std::optional<ReportRecord> parseReportPayload(std::string_view plaintext, int maxDepth, std::string &error);
