// zyntradesk: start-up, options and the single-instance rule; the rest lives in the
// shell, the orchestration core and the services.
#include <QDebug>
#include <QTranslator>
#include <cstdio>

#include "appenv.h"
#include "benchsession.h"
#include "resulthandoff.h"
#include "shell/mainwindow.h"
#include "shell/qsingleapplication.h"
#include "shell/startupoptions.h"
#include "systeminfo.h"
#include "util/log.h"

int main(int argc, char **argv)
{
    // The probe comes before the log file: a second start must not truncate the log
    // that the running instance writes.
    auto app = std::make_unique<QSingleApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZYNTRA LLM Benchmark"));
    QCoreApplication::setOrganizationName(QStringLiteral("VORLIX"));

    if (app->alreadyRunning()) {
        log_handler(true, LogChoice::Auto, LogChoice::Auto, "stderr", stderr);
        log_write_echo("Log start\n");
        log_dump_cmdline(argc, argv);
        qDebug() << "instance already exists.";
        std::fputs("instance already exists.", stdout);
        std::fflush(stdout);
        app.reset();
        return 0;
    }
    log_set_file(log_compose_file_name(LogChoice::No, "zyntradesk", "log"));
    log_write_echo("Log start\n");
    log_dump_cmdline(argc, argv);

    initSystemInformation();
    initAppEnv(appEnv());
    ResultHandoff::startServices(BenchSession::instance());

    QTranslator translator;
    StartupOptions::parse(QCoreApplication::arguments()).apply(translator);

    int code = 0;
    {
        MainWindow window;
        window.initialize();
        app->setMainWindow(&window);
        window.show();
        code = app->exec();
    }
    app.reset();
    return code;
}
