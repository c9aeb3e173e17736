// zyntradesk: start-up, options and the single-instance rule; the rest lives in the
// shell, the orchestration core and the services.
#include <QCommandLineParser>
#include <QDebug>
#include <QTranslator>
#include <cstdio>

#include "appenv.h"
#include "benchsession.h"
#include "resulthandoff.h"
#include "shell/mainwindow.h"
#include "shell/qsingleapplication.h"
#include "systeminfo.h"
#include "util/log.h"

namespace {

void parseOptions(const QStringList &arguments, QTranslator &translator)
{
    QCommandLineParser parser;
    const QCommandLineOption debug(QStringLiteral("ttkm"));
    const QCommandLineOption english(QStringLiteral("lang-en"));
    const QCommandLineOption chinese(QStringLiteral("lang-cn"));
    parser.addOptions({debug, english, chinese});
    parser.parse(arguments);  // unknown options and errors are ignored

    if (parser.isSet(debug)) {
        appEnv().debugMode = true;
        qDebug() << "debug mode!";
    }
    if (parser.isSet(english) && !parser.isSet(chinese)
        && translator.load(QStringLiteral("benchmark_en_US"), appEnv().assetsDir))
        QCoreApplication::installTranslator(&translator);
}

}  // namespace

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
    parseOptions(QCoreApplication::arguments(), translator);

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
