// zyntrabench: the benchmark without a window, for servers, CI and fleets. Runs the
// hardware check and the bench thread on the desktop program's installation, shows a
// progress line on standard error and prints the result on standard output.
#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QTimer>
#include <cstdio>

#include "orchestration/benchhandoff.h"
#include "orchestration/benchsession.h"
#include "orchestration/hubsettings.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "orchestration/questionset.h"
#include "orchestration/settings.h"
#include "orchestration/stopsignals.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "services/modelcheck.h"
#include "services/modelinspect.h"
#include "services/modelstores.h"
#include "services/reporter.h"
#include "services/resulthandoff.h"
#include "services/runmetadata.h"
#include "services/systeminfo.h"
#include "services/tlstrust.h"
#include "util/log.h"
#include "version/version.h"
#include "zyntrabench/benchoptions.h"
#include "zyntrabench/comparecommand.h"
#include "zyntrabench/consolebench.h"
#include "zyntrabench/consolemodel.h"
#include "zyntrabench/modelchoice.h"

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

bool openDatabase(DatabaseHandler &db, const Settings &settings)
{
    if (!db.isOpen()) {
        db.open(settings);
        // Runs an earlier start could not store go in first.
        if (db.isOpen())
            storePendingRuns(db);
    }
    return db.isOpen();
}

ConsoleBench::Services consoleServices(QObject *context, const Settings &settings, const plat &catalog,
                                       RunnerBuilds &runners, DatabaseHandler &db, Reporter &reporter,
                                       ResultHandoff &resultHandoff)
{
    ConsoleBench::Services s;
    s.metadata = [&catalog, &runners](const QDateTime &start, const QDateTime &end, const QJsonObject &central) {
        return documentMetadata(catalog, runners, central, start, end);
    };
    s.store = [&settings, &db, &resultHandoff](const std::optional<BenchSummary> &history,
                                               const QJsonObject &document, bool queueReport) {
        const QString what = queueReport ? QStringLiteral("the run and its report") : QStringLiteral("the run");
        openDatabase(db, settings);
        const StoreOutcome outcome = resultHandoff.storeRun(history, document, queueReport);
        if (outcome.stored)
            return QString();
        QString message = QStringLiteral("%1 could not be stored in the local database '%2': %3")
                              .arg(what, db.filePath(), outcome.error);
        if (!outcome.pendingPath.isEmpty())
            message += QStringLiteral("; kept in '%1' and stored at the next start").arg(outcome.pendingPath);
        else
            message += QStringLiteral("; it could not be kept elsewhere either and is lost");
        if (queueReport)
            message += QStringLiteral("; the report was not queued and is not sent");
        return message;
    };
    s.report = [context, &settings, &reporter](std::function<void(bool)> done) {
        TlsTrust::apply(settings);
        // The first answer (or the time limit) ends the wait; the other is ignored.
        auto once = std::make_shared<std::function<void(bool)>>(std::move(done));
        auto finish = [once](bool sent) {
            if (auto f = std::exchange(*once, nullptr))
                f(sent);
        };
        QObject::connect(&reporter, &Reporter::sig_replyHandled, context, finish);
        QTimer::singleShot(60000, context, [finish] { finish(false); });
        reporter.reportScore();
    };
    return s;
}

// compare and ab: no benchmark of their own; compare reads stored runs through the local database.
int runSubcommand(int argc, char **argv, const QStringList &args)
{
    QCoreApplication app(argc, argv);
    if (args.first() == QLatin1String("ab"))
        return runAbCommand(args.mid(1));
    const Settings settings = Settings::load(QCoreApplication::applicationDirPath());
    DatabaseHandler database;
    const HistoryReader history = [&database, &settings](const QString &name,
                                                         QString &error) -> std::optional<RunSamples> {
        if (!openDatabase(database, settings)) {
            error = QStringLiteral("the local database cannot be opened");
            return std::nullopt;
        }
        HistoryStore store(database);
        HistoryEntry entry;
        const QList<HistoryEntry> newest = store.page(0, 1);
        const bool found = name == QLatin1String("latest") ? !newest.isEmpty() && (entry = newest.first(), true)
                                                           : store.load(name.toLongLong(), entry);
        if (!found) {
            error = name == QLatin1String("latest") ? QStringLiteral("there is no stored run")
                                                    : QStringLiteral("there is no stored run with id %1").arg(name);
            return std::nullopt;
        }
        return samplesFromHistory(entry);
    };
    return runCompareCommand(args.mid(1), history);
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (!args.isEmpty() && (args.first() == QLatin1String("compare") || args.first() == QLatin1String("ab")))
        return runSubcommand(argc, argv, args);
    BenchOptions options = parseBenchOptions(args);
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
    // The one settings value of this run: what follows is given it, or the parts it needs.
    const Settings settings = Settings::load(QCoreApplication::applicationDirPath());

    const QString questionPath = settings.questionFilePath();
    const QuestionSet questions = readQuestionSet(questionPath);
    if (!questions.error.isEmpty()) {
        std::fprintf(stderr, "zyntrabench: error: the question set '%s' could not be read: %s\n",
                     qPrintable(questionPath), qPrintable(questions.error));
        return ExitNotScored;
    }

    // The core of the desktop program, created in its order and destroyed before the
    // application object; the database opens only when a run is stored or reported.
    plat catalog(settings);
    IPCManager ipc;
    BenchSession session(catalog, settings);
    DatabaseHandler database;
    Reporter reporter(database, settings);
    ResultHandoff resultHandoff(catalog, settings, database, reporter);
    RunnerBuilds runners(settings.binDir());
    session.listenTo(ipc);
    if (!ipc.listenOnOwnHandle()) {
        std::fprintf(stderr, "zyntrabench: error: cannot open the result channel\n");
        return ExitNotScored;
    }
    session.setWindowHandle(ipc.windowHandle());
    session.setWorkloads(options.workloads, options.workloadsOnly);

    // The model file is identified before anything runs; its digest is remembered in the
    // database a stored run opens anyway, and only read afresh without one. A missing
    // catalogue model is downloaded from its source first and checked like any other.
    if (options.store || options.report)
        openDatabase(database, settings);
    TlsTrust::apply(settings);
    const ModelCheck modelCheck(DatabaseHandler::defaultFilePath(settings));
    ConsoleModel models(modelCheck,
                        HubSettings::from(settings.configValue(QStringLiteral("hub"), QStringLiteral("endpoint")),
                                          QProcessEnvironment::systemEnvironment()),
                        stderr);
    if (!options.hf.isEmpty()) {
        const std::optional<HubSpec> spec = parseHubSpec(options.hf);
        if (!spec || !options.modelFile.isEmpty()) {
            std::fprintf(stderr, "zyntrabench: error: %s\n%s",
                         spec ? "--hf and --model-file name two models: give one"
                              : qPrintable(QStringLiteral("'%1' is not REPO[:FILE][@REVISION]").arg(options.hf)),
                         benchUsage());
            return ExitUsage;
        }
        const std::optional<QString> path = models.fetchFromHub(*spec, settings.modelsDir, options.download);
        if (!path)
            return ExitNotScored;
        // Verified against the hub's SHA-256: from here on a file of the user's choice.
        options.modelFile = *path;
    }
    const ModelStores stores(ModelStoreLocations::fromEnvironment(
        ModelStoreLocations::foldersFromSetting(settings.userConfigFilePath(), settings.configFilePath())));
    const QString inspector = modelInfoRunner(settings.binDir());
    ModelChoiceResult choice = chooseModel(options, session, modelCheck, stores, inspector);
    if (!choice.ok) {
        std::fprintf(stderr, "zyntrabench: error: %s\n", qPrintable(choice.error));
        return choice.exitCode;
    }
    if (options.modelFile.isEmpty()) {
        const ModelInfo model = catalog.modelInfo(options.model);
        const bool wasThere = QFileInfo::exists(model.localPath);
        if (!models.ensureCatalogModel(model, options.download))
            return ExitNotScored;
        // Downloaded just now: identified as it is on disk.
        if (!wasThere)
            choice = chooseModel(options, session, modelCheck, stores, inspector);
    }
    if (!choice.note.isEmpty())
        std::fprintf(stderr, "zyntrabench: %s\n", qPrintable(choice.note));

    ConsoleHandoff handoff;
    session.setHandoff(&handoff);
    ConsoleBench bench(options, session, int(questions.questions.size()),
                       consoleServices(&app, settings, catalog, runners, database, reporter, resultHandoff));
    QObject::connect(&bench, &ConsoleBench::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // Ctrl+C, SIGTERM and SIGHUP end the current runner and the run, as the stop button does.
    StopSignals stopSignals(session, [&](int status) { bench.abort(status); });

    QTimer::singleShot(0, &bench, &ConsoleBench::start);
    app.exec();
    ipc.stopListening();
    return bench.exitCode();
}
