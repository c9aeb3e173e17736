// Reports shaped like the desktop's, for tests, seeding and the load bench.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct SampleDevice {
    std::string name;
    std::string platform;
    int score = 0;
    int speed = 0;
    double accuracy = 0.75;
    std::optional<double> generationRate;
    std::optional<double> promptRate;
};

std::int64_t nowSeconds();

struct SampleRun {
    std::string installationId = "00000000-0000-4000-8000-000000000001";
    int model = 1;
    std::int64_t startTime = nowSeconds() - 600;
    std::int64_t reportTime = 0;  // 0: the moment the payload is made
    std::optional<SampleDevice> cpu;
    std::optional<SampleDevice> gpu;
    std::string reportId;  // empty: an old client without the member
};

std::string randomHex(std::size_t digits);
nlohmann::json samplePayload(const SampleRun &run);
// {"gpv":"<sealed compact payload>"} with the given key part (empty: the build's).
std::string sealedBody(const nlohmann::json &payload, const std::string &keyPart = std::string());
std::string sealedBodyOfText(const std::string &plain, const std::string &keyPart = std::string());
// The reply's plaintext, or empty when it does not open.
std::string openReply(const std::string &body, const std::string &keyPart = std::string());
