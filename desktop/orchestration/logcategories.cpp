/*
 * Defines the logging categories and a message handler that passes zyntra.* messages on under the
 * category "default", which Qt prints without a prefix.
 */
#include "orchestration/logcategories.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcBench, "zyntra.bench")
Q_LOGGING_CATEGORY(lcCheck, "zyntra.check")
Q_LOGGING_CATEGORY(lcIpc, "zyntra.ipc")
Q_LOGGING_CATEGORY(lcEnv, "zyntra.env")
Q_LOGGING_CATEGORY(lcSignals, "zyntra.signals")

namespace {

QtMessageHandler g_next = nullptr;

void plainLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strncmp(context.category, "zyntra.", 7) == 0) {
        const QMessageLogContext plain(context.file, context.line, context.function, "default");
        g_next(type, plain, message);
        return;
    }
    g_next(type, context, message);
}

} // namespace

// A second call must not install again: Qt would return plainLines as the previous handler, and it
// would then call itself endlessly.
void keepLogLinesPlain()
{
    // Qt hands back its own default handler when none was installed.
    if (!g_next)
        g_next = qInstallMessageHandler(plainLines);
}
