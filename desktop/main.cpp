// zyntradesk: start-up, options and the single-instance rule; DesktopApp creates the
// program's objects, which live in the orchestration, services and shell libraries.
#include <QDebug>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "desktopapp.h"
#include "orchestration/settings.h"
#include "orchestration/logcategories.h"
#include "orchestration/stopsignals.h"
#include "services/systeminfo.h"
#include "shell/mainwindow.h"
#include "shell/qsingleapplication.h"
#include "shell/startupoptions.h"
#include "util/log.h"
#include "version/version.h"
#include "shell/logcategories.h"

namespace {

// --help and --version answer on the console before anything else starts: no window,
// no log file, and the running instance's single-instance endpoint is never touched.
bool answerInformationOption(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const char *version = zyntra_version_text();
            std::printf("zyntradesk %s\n", version ? version : "");
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: zyntradesk [--lang-en|--lang-cn]\n"
                        "  The ZYNTRA LLM Benchmark desktop program: checks this PC, downloads a model and\n"
                        "  measures how fast and how well it runs a large language model locally.\n"
                        "  --lang-en    English texts\n"
                        "  --lang-cn    Chinese texts (the default)\n"
                        "  --version    print the version and exit\n"
                        "  --help       print this text and exit\n"
                        "  The console program zyntrabench runs the same benchmark without a window.\n");
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (answerInformationOption(argc, argv))
        return 0;
    keepLogLinesPlain();
    // The probe comes before the log file: a second start must not truncate the log
    // that the running instance writes.
    auto app = std::make_unique<QSingleApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZYNTRA LLM Benchmark"));
    QCoreApplication::setOrganizationName(QStringLiteral("VORLIX"));

    if (app->alreadyRunning()) {
        log_handler(true, LogChoice::Auto, LogChoice::Auto, "stderr", stderr);
        log_write_echo("Log start\n");
        log_dump_cmdline(argc, argv);
        qCDebug(lcShell) << "instance already exists.";
        std::fputs("instance already exists.", stdout);
        std::fflush(stdout);
        app.reset();
        return 0;
    }
    if (!app->startProblem().isEmpty()) {
        // Unprotected, another instance may own the log file: the reason goes to stderr only.
        std::fprintf(stderr, "zyntradesk: error: %s\n", app->startProblem().toLocal8Bit().constData());
        app.reset();
        return 1;
    }
    log_set_file(logDirectoryOf(QCoreApplication::applicationDirPath()).toLocal8Bit().toStdString() +
                 log_compose_file_name(LogChoice::No, "zyntradesk", "log"));
    log_write_echo("Log start\n");
    log_dump_cmdline(argc, argv);

    initSystemInformation();
    // The command line first: its debug mode is part of the one settings value of this run.
    const StartupOptions options = StartupOptions::parse(QCoreApplication::arguments());
    const Settings settings = Settings::load(QCoreApplication::applicationDirPath(), options.debugMode);
    auto desktop = std::make_unique<DesktopApp>(
        settings, QString(), DesktopSetup{settings.userSettingsPath(), settings.layout == InstallLayout::System});

    QTranslator translator;
    QTranslator qtTexts;
    options.apply(translator, settings.assetsDir);
    options.applyQtTexts(qtTexts);

    int code = 0;
    {
        // SIGINT, SIGTERM and SIGHUP end a running benchmark and its runner, then the program.
        StopSignals stopSignals(desktop->session(), [](int status) { QCoreApplication::exit(status); });
        MainWindow &window = desktop->createWindow();
        app->setMainWindow(&window);
        window.show();
        desktop->askReportConsentOnce();
        code = app->exec();
    }
    app->setMainWindow(nullptr);
    desktop.reset();
    app.reset();
    return code;
}
