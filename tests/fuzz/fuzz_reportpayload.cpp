// The report service's request body: the opened payload is validated member by member.
// Whatever is accepted must carry finite figures, a report key, and a payload that is
// valid JSON within the nesting bound; deeper documents are always refused.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzzcheck.h"
#include "reportpayload.h"

namespace {
constexpr int kMaxDepth = 16;

void checkDevice(const std::optional<DeviceFigures> &d)
{
    if (!d)
        return;
    FUZZ_CHECK(fuzzFinite(d->accuracy));
    FUZZ_CHECK(!d->generationRate || fuzzFinite(*d->generationRate));
    FUZZ_CHECK(!d->promptRate || fuzzFinite(*d->promptRate));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // The receive time of the corpus's reports, so the mutations reach past the time check.
    constexpr std::int64_t kReceivedAt = 1766390490;
    PayloadProblem problem;
    const auto record = parseReportPayload(text, kMaxDepth, kReceivedAt, problem);
    if (!record) {
        FUZZ_CHECK(!problem.message.empty());
        return 0;
    }
    FUZZ_CHECK(jsonDepthWithin(text, kMaxDepth));
    FUZZ_CHECK(!record->reportKey.empty());
    FUZZ_CHECK(nlohmann::json::accept(record->payloadJson));
    checkDevice(record->cpu);
    checkDevice(record->gpu);
    return 0;
}
