// config.ini read through the environment. Whatever the file holds, a setting is either
// its default or exactly the value the file states: the runner time limit is the file's
// decimal number when it is one, the dual-model switch an integer other than 0, and the
// runner folder and question set are never empty.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "fuzzcheck.h"
#include "orchestration/settings.h"

namespace {
std::unique_ptr<QTemporaryDir> g_dir;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_dir = std::make_unique<QTemporaryDir>();
    if (!g_dir->isValid() || !QDir(g_dir->path()).mkpath(QStringLiteral("assets")))
        std::abort();
    qputenv("APPDATA", g_dir->filePath(QStringLiteral("appdata")).toLocal8Bit());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(Settings::load(g_dir->path()).configFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    const Settings env = Settings::load(g_dir->path());

    const QString timeoutText = env.configValue(QStringLiteral("common"), QStringLiteral("timeout"));
    const uint timeout = env.runnerTimeoutMs(1200000);
    bool ok = false;
    const uint stated = timeoutText.toUInt(&ok, 10);
    FUZZ_CHECK(timeout == (ok ? stated : 1200000u));

    const QString dualText = env.configValue(QStringLiteral("common"), QStringLiteral("dualmodel"));
    const int dual = dualText.toInt(&ok, 10);
    FUZZ_CHECK(env.isDualModel() == (ok && dual != 0));

    FUZZ_CHECK(!env.binDir().isEmpty());
    FUZZ_CHECK(!env.questionFilePath().isEmpty());
    return 0;
}
