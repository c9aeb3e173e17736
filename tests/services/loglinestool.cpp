// Prints one line per logging category through Qt's own output, as zyntradesk does, for
// the log-category test: "plain" first installs keepLogLinesPlain.
#include <QCoreApplication>
#include <cstring>

#include "orchestration/logcategories.h"
#include "services/logcategories.h"

Q_LOGGING_CATEGORY(lcForeign, "other.area")

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "plain") == 0)
        keepLogLinesPlain();
    QCoreApplication app(argc, argv);
    qDebug() << "[default] line";
    qCDebug(lcBench) << "[bench] line";
    qCDebug(lcCheck) << "[check] line";
    qCDebug(lcIpc) << "[ipc] line";
    qCDebug(lcEnv) << "[AppEnv] line";
    qCDebug(lcSignals) << "[signals] line";
    qCDebug(lcDb) << "[db] line";
    qCWarning(lcReport) << "[Reporter] line";
    qCDebug(lcDownload) << "[download] line";
    qCDebug(lcUpdate) << "[update] line";
    qCDebug(lcTls) << "[tls] line";
    qCDebug(lcSysinfo) << "CollectThread line";
    qCDebug(lcForeign) << "foreign line";
    return 0;
}
