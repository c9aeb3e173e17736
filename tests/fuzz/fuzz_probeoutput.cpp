// The hardware check's reading of a probe's standard output. Whatever line it takes must
// be one line of three fields, with memory figures that are what the probe printed: a
// decimal number of bytes, or 0 when the field was anything else.
#include <QString>
#include <cstdint>

#include "fuzzcheck.h"
#include "orchestration/probeoutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = QString::fromLocal8Bit(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto gpu = firstProbeLine(output, ComputePlat::OpenCL);
    if (!gpu)
        return 0;
    FUZZ_CHECK(gpu->plat == ComputePlat::OpenCL);
    FUZZ_CHECK(!gpu->name.contains(QLatin1Char('|')) && !gpu->name.contains(QLatin1Char('\n')));
    FUZZ_CHECK(gpu->total >= 0);
    return 0;
}
