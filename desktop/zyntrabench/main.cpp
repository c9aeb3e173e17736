// zyntrabench: the benchmark without a window, for servers, CI and fleets. Runs the
// hardware check and the bench thread on the desktop program's installation, shows a
// progress line on standard error and prints the result on standard output.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "orchestration/appenv.h"
#include "orchestration/benchhandoff.h"
#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/questionset.h"
#include "orchestration/stopsignals.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "services/reporter.h"
#include "services/resulthandoff.h"
#include "services/runmetadata.h"
#include "services/systeminfo.h"
#include "services/tlstrust.h"
#include "zyntrabench/benchoptions.h"
#include "zyntrabench/consolebench.h"
#include "util/log.h"
#include "version/version.h"

namespace {

bool g_verbose = false;

// Qt's debug lines (bench thread traces, destructor lines) only with --verbose; the
// result goes to standard output alone.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg && !g_verbose)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The session hands each pass to this; storing and reporting happen once, for the
// central repetition, when all passes are done.
class ConsoleHandoff : public BenchHandoff {
public:
    void storeHistory(const BenchSummary &, const QJsonObject &) override {}
    bool startCollect(std::function<void()>) override { return false; }
    QString nvidiaSmiOutput() const override { return {}; }
    QStringList cpuNames() const override { return ::cpuNames(); }
    QStringList gpuNames() const override { return ::gpuNames(); }
    void reportResults(const QJsonObject &) override {}
};

bool openDatabase()
{
    DatabaseHandler &db = DatabaseHandler::instance();
    if (!db.isOpen())
        db.open();
    return db.isOpen();
}

ConsoleBench::Services consoleServices(QObject *context)
{
    ConsoleBench::Services s;
    s.metadata = [](const QDateTime &start, const QDateTime &end, const QJsonObject &central) {
        return documentMetadata(central, start, end);
    };
    s.store = [](const BenchSummary &summary, const QJsonObject &document) {
        if (!openDatabase())
            return false;
        storeFinishedRun(DatabaseHandler::instance(), summary, document);
        return true;
    };
    s.report = [context](const QJsonObject &document, std::function<void(bool)> done) {
        if (!openDatabase()) {
            std::fprintf(stderr, "zyntrabench: error: the local database cannot be opened: the report is not queued\n");
            done(false);
            return;
        }
        TlsTrust::apply();
        // The first answer (or the time limit) ends the wait; the other is ignored.
        auto once = std::make_shared<std::function<void(bool)>>(std::move(done));
        auto finish = [once](bool sent) {
            if (auto f = std::exchange(*once, nullptr))
                f(sent);
        };
        QObject::connect(&Reporter::instance(), &Reporter::sig_replyHandled, context, finish);
        QTimer::singleShot(60000, context, [finish] { finish(false); });
        ResultHandoff::instance().reportResults(document);
    };
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const BenchOptions options = parseBenchOptions(args);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "zyntrabench: error: %s\n%s", qPrintable(options.error), benchUsage());
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(benchUsage(), stdout);
        return ExitScored;
    }
    if (options.version) {
        std::printf("zyntrabench %s\n", zyntra_version_text());
        return ExitScored;
    }

    g_verbose = options.verbose;
    qInstallMessageHandler(messageHandler);
    log_set_echo(options.verbose);
    QCoreApplication app(argc, argv);

    log_set_file((logDirectoryOf(QCoreApplication::applicationDirPath()) + QStringLiteral("zyntrabench.log"))
                     .toLocal8Bit()
                     .toStdString());
    initSystemInformation();
    initAppEnv(appEnv());

    const QString questionPath = appEnv().questionFilePath();
    const QuestionSet questions = readQuestionSet(questionPath);
    if (!questions.error.isEmpty()) {
        std::fprintf(stderr, "zyntrabench: error: the question set '%s' could not be read: %s\n",
                     qPrintable(questionPath), qPrintable(questions.error));
        return ExitNotScored;
    }

    IPCManager &ipc = IPCManager::instance();
    if (!ipc.listenOnOwnHandle()) {
        std::fprintf(stderr, "zyntrabench: error: cannot open the result channel\n");
        return ExitNotScored;
    }

    ConsoleHandoff handoff;
    BenchSession &session = BenchSession::instance();
    session.setHandoff(&handoff);
    ConsoleBench bench(options, session, int(questions.questions.size()), consoleServices(&app));
    QObject::connect(&bench, &ConsoleBench::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // Ctrl+C, SIGTERM and SIGHUP end the current runner and the run, as the stop button does.
    StopSignals stopSignals(session, [&](int status) { bench.abort(status); });

    QTimer::singleShot(0, &bench, &ConsoleBench::start);
    app.exec();
    ipc.stopListening();
    return bench.exitCode();
}
