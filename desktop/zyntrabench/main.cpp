// zyntrabench: the benchmark without a window, for servers, CI and fleets. Runs the
// hardware check and the bench thread on the desktop program's installation, prints a
// progress line per question on standard error and the result document on standard output.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "orchestration/appenv.h"
#include "orchestration/benchhandoff.h"
#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "orchestration/stopsignals.h"
#include "util/log.h"

namespace {

void usage(FILE *to)
{
    std::fprintf(to, "usage: zyntrabench [--model qianwen|orionstar] [--device cpu|gpu|all]\n"
                     "  Runs the benchmark on this machine and prints the result document as JSON.\n"
                     "  Exit status: 0 a device scored above 0, 2 no runnable platform, 1 otherwise.\n");
}

QStringList processorNames()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("model name"))
            return {QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed()};
    return {};
}

// A console run prints its results; it keeps no history and sends no report.
class ConsoleHandoff : public BenchHandoff {
public:
    void storeHistory(const BenchSummary &, const QJsonObject &) override {}
    bool startCollect(std::function<void()>) override { return false; }
    QString nvidiaSmiOutput() const override { return {}; }
    QStringList cpuNames() const override { return m_cpuNames; }
    QStringList gpuNames() const override { return {}; }
    void reportResults(const QJsonObject &) override {}

private:
    QStringList m_cpuNames = processorNames();
};

const char *deviceName(DeviceType d)
{
    return d == DeviceType::GPU ? "GPU" : "CPU";
}

} // namespace

int main(int argc, char **argv)
{
    // Debug lines stay off the console unless asked for; the result goes to stdout alone.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    LlmModel model = LlmModel::QianWen;
    QList<DeviceType> types{DeviceType::GPU, DeviceType::CPU};
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage(stdout);
            return 0;
        } else if (a == QLatin1String("--model") && (value == "qianwen" || value == "orionstar")) {
            model = value == "qianwen" ? LlmModel::QianWen : LlmModel::OrionStar;
            ++i;
        } else if (a == QLatin1String("--device") && (value == "cpu" || value == "gpu" || value == "all")) {
            types = value == "cpu"   ? QList<DeviceType>{DeviceType::CPU}
                    : value == "gpu" ? QList<DeviceType>{DeviceType::GPU}
                                     : QList<DeviceType>{DeviceType::GPU, DeviceType::CPU};
            ++i;
        } else {
            std::fprintf(stderr, "zyntrabench: error: unknown or incomplete option '%s'\n", qPrintable(a));
            usage(stderr);
            return 1;
        }
    }

    log_set_file((logDirectoryOf(QCoreApplication::applicationDirPath()) + QStringLiteral("zyntrabench.log"))
                     .toLocal8Bit()
                     .toStdString());
    initAppEnv(appEnv());
    IPCManager &ipc = IPCManager::instance();
    if (!ipc.listenOnOwnHandle()) {
        std::fprintf(stderr, "zyntrabench: error: cannot open the result channel\n");
        return 1;
    }

    ConsoleHandoff handoff;
    BenchSession &session = BenchSession::instance();
    session.setHandoff(&handoff);
    int exitCode = 1;
    DeviceType lastDevice = DeviceType::CPU;
    ComputePlat lastPlat = ComputePlat::AVX2;
    int lastQid = 0;

    QObject::connect(&session, &BenchSession::sig_notRunnable, &app, [&] {
        std::fprintf(stderr, "zyntrabench: no runnable platform for %s on the chosen devices\n",
                     qPrintable(plat::instance().modelInfo(model).fileName));
        exitCode = 2;
        app.quit();
    });
    QObject::connect(&session, &BenchSession::sig_checkCancelled, &app, [&] {
        exitCode = 130;
        app.quit();
    });
    QObject::connect(&session, &BenchSession::sig_platStarted, &app, [](DeviceType d, ComputePlat p) {
        std::fprintf(stderr, "zyntrabench: %s on %s\n", deviceName(d), qPrintable(platformName(p)));
    });
    QObject::connect(&session, &BenchSession::sig_questionEnded, &app, [&](DeviceType d, ComputePlat p, int qid) {
        lastDevice = d;
        lastPlat = p;
        lastQid = qid;
    });
    QObject::connect(&session, &BenchSession::sig_progressChanged, &app, [&](int percent) {
        const QuestionResult q = session.questionResults().value(lastDevice).value(lastQid);
        std::fprintf(stderr, "zyntrabench: %3d%% %s %s question %d %s\n", percent, deviceName(lastDevice),
                     qPrintable(platformName(lastPlat)), lastQid, q.received ? "done" : "no result");
    });
    QObject::connect(&session, &BenchSession::sig_benchmarkCancelled, &app, [&] {
        std::fprintf(stderr, "zyntrabench: stopped\n");
        exitCode = 130;
        app.quit();
    });
    QObject::connect(&session, &BenchSession::sig_benchmarkFinished, &app, [&] {
        if (!session.receivedAnyRecord()) {
            std::fprintf(stderr, "zyntrabench: error: no runner sent a result; the run failed\n");
            exitCode = 1;
            app.quit();
            return;
        }
        QJsonObject document;
        session.buildResultDocument(document);
        QTextStream(stdout) << QJsonDocument(document).toJson(QJsonDocument::Indented);
        bool scored = false;
        for (const DeviceResult &r : session.summary().deviceResults)
            scored = scored || r.score > 0;
        exitCode = scored ? 0 : 1;
        app.quit();
    });

    // Ctrl+C, SIGTERM and SIGHUP end the current runner and the run, as the stop button does.
    StopSignals stopSignals(session, [&](int status) {
        std::fprintf(stderr, "zyntrabench: stopped\n");
        exitCode = status;
        app.quit();
    });

    QTimer::singleShot(0, &app, [&] { session.start(model, types); });
    app.exec();
    ipc.stopListening();
    return exitCode;
}
