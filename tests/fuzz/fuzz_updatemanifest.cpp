// The update server's manifest. A manifest that parses has a file size that is a count
// of bytes: never negative (the dialog shows it and checks the installer against it).
#include <QByteArray>
#include <cstdint>

#include "fuzzcheck.h"
#include "services/updatemanifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto manifest = UpdateManifest::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!manifest)
        return 0;
    FUZZ_CHECK(manifest->fileSize >= 0);
    return 0;
}
