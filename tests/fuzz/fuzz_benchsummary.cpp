// The stored BenchSummary record (history rows). A record that decodes holds only finite
// figures, and encoding it again gives a record that decodes to the same encoding, so
// what the history shows is what it stores.
#include <QByteArray>
#include <cmath>
#include <cstdint>

#include "fuzzcheck.h"
#include "services/benchsummaryrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    BenchSummary summary;
    if (!BenchSummaryRecord::decode(bytes, summary))
        return 0;
    for (const DeviceResult &r : summary.deviceResults) {
        for (double v : {r.accuracy, r.choice_raw_speed_score, r.overview_raw_speed_score, r.raw_speed_score,
                         r.raw_load_score})
            FUZZ_CHECK(fuzzFinite(v));
    }
    const QByteArray again = BenchSummaryRecord::encode(summary);
    BenchSummary second;
    FUZZ_CHECK(BenchSummaryRecord::decode(again, second));
    FUZZ_CHECK(BenchSummaryRecord::encode(second) == again);
    return 0;
}
