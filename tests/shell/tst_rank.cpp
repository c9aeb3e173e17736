// The result page's rank line against the local report service on loopback: where the
// shown run stands among the machines that reported the model, with a link to the board;
// nothing shown and nothing asked offline, with reporting off, or when no machine reported.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <stdlib.h>

#include "desktopapp.h"
#include "localserverprocess.h"
#include "orchestration/benchsummary.h"
#include "services/ranklookup.h"
#include "shell/mainwindow.h"
#include "shell/mainwindowui.h"
#include "shell/qsingleapplication.h"
#include "shell/resulthandler.h"
#include "shell/resultpage.h"
#include "shelltestenv.h"

namespace {

QString language()
{
    return qEnvironmentVariable("ZYNTRA_TEST_LANG", QStringLiteral("cn"));
}

BenchSummary cpuRun(LlmModel model, int score)
{
    BenchSummary s;
    s.model = model;
    s.score = score;
    s.endtime = 1767200125;
    s.cpuName = QStringLiteral("Test CPU");
    s.deviceTypes = {DeviceType::CPU};
    DeviceResult r;
    r.started = true;
    r.platform = int(ComputePlat::AVX2);
    r.score = score;
    r.speed = 23;
    s.deviceResults.insert(DeviceType::CPU, r);
    return s;
}

// A report as the service keeps it: one machine ("uuid") and its CPU score of the 7B model.
bool storeReport(const QString &dir, int n, const QString &machine, int score)
{
    QFile f(QStringLiteral("%1/report-%2.json").arg(dir).arg(n));
    const QJsonObject payload{{QStringLiteral("uuid"), machine},
                              {QStringLiteral("model"), int(LlmModel::QianWen)},
                              {QStringLiteral("scores"), QJsonArray{QJsonObject{{QStringLiteral("devicetype"), 0},
                                                                                {QStringLiteral("score"), score}}}}};
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(payload).toJson()) > 0;
}

} // namespace

class ShellRankTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rankLine_data();
    void rankLine();
    void cleanupTestCase();

private:
    ShellTestEnv *m_env = nullptr;
    QTemporaryDir m_certs;
    QTemporaryDir m_store;
    LocalServerProcess m_server;
    std::unique_ptr<DesktopApp> m_desktop;
};

void ShellRankTest::initTestCase()
{
    QVERIFY(makeTestCa(m_certs.path()));
    // Four machines; one of them reported twice (its median counts once).
    QVERIFY(storeReport(m_store.path(), 1, QStringLiteral("m1"), 1000));
    QVERIFY(storeReport(m_store.path(), 2, QStringLiteral("m2"), 5000));
    QVERIFY(storeReport(m_store.path(), 3, QStringLiteral("m3"), 9000));
    QVERIFY(storeReport(m_store.path(), 4, QStringLiteral("m4"), 12000));
    QVERIFY(storeReport(m_store.path(), 5, QStringLiteral("m4"), 14000));
    QVERIFY(m_server.start(m_certs.path(), m_store.path() + QStringLiteral(".port"),
                           {QStringLiteral("--roles"), QStringLiteral("report"), QStringLiteral("--seal-tool"),
                            QStringLiteral(ZYNTRA_TEST_SEAL_TOOL), QStringLiteral("--store-dir"), m_store.path()}));
    m_env = new ShellTestEnv();
    m_env->writeConfig(ShellTestEnv::Catalog(),
                       QString::fromUtf8(reportSettings(QStringLiteral("https://") + m_server.host(),
                                                        m_certs.path() + QStringLiteral("/ca.pem"))));
    // The extra certificate authority is trusted from here on.
    m_desktop = std::make_unique<DesktopApp>(m_env->settings(), m_env->databasePath());
    m_desktop->catalog().overrideMemory(Q_INT64_C(32) << 30, Q_INT64_C(32) << 30);
}

void ShellRankTest::cleanupTestCase()
{
    m_desktop.reset();
    delete m_env;
}

// clang-format off
void ShellRankTest::rankLine_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("reporting");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("line"); // empty: no rank line
    // Medians 1000, 5000, 9000, 13000: 7345 is above two of four machines.
    QTest::newRow("reported runs")  << true  << true  << int(LlmModel::QianWen)   << 7345  << "比 50% 的已上报 CPU 运行更快";
    QTest::newRow("above all")      << true  << true  << int(LlmModel::QianWen)   << 20000 << "比 100% 的已上报 CPU 运行更快";
    QTest::newRow("no machine")     << true  << true  << int(LlmModel::OrionStar) << 7345  << "";
    QTest::newRow("reporting off")  << true  << false << int(LlmModel::QianWen)   << 7345  << "";
    QTest::newRow("offline")        << false << true  << int(LlmModel::QianWen)   << 7345  << "";
}
// clang-format on

void ShellRankTest::rankLine()
{
    QFETCH(bool, online);
    QFETCH(bool, reporting);
    QFETCH(int, model);
    QFETCH(int, score);
    QFETCH(QString, line);
    ShellSettings settings;
    QTcpServer closed;
    if (online) {
        settings.reportService = QUrl(QStringLiteral("https://") + m_server.host());
    } else {
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        settings.reportService = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
    }
    int asked = 0;
    settings.reportingAllowed = [reporting, &asked] {
        ++asked;
        return reporting;
    };
    IPCManager receiver;
    MainWindow window(m_desktop->catalog(), receiver, m_desktop->session(), m_desktop->database(), nullptr, {}, settings);
    window.initialize();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *lookup = window.findChild<RankLookup *>();
    QVERIFY(lookup);
    QSignalSpy answered(lookup, &RankLookup::sig_answered);
    window.resultHandler().showResult(cpuRun(LlmModel(model), score), ResultHandler::FinishedRun);
    QCOMPARE(asked, 1);
    QLabel *rank = window.ui()->resultpage->result_page_rank_label;
    if (line.isEmpty()) {
        // Nothing asked with reporting off; otherwise the question ends without an answer.
        if (!reporting)
            QVERIFY(!lookup->isAsking());
        QTRY_VERIFY_WITH_TIMEOUT(!lookup->isAsking(), 20000);
        QCOMPARE(answered.count(), 0);
        QVERIFY(!rank->isVisible());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 20000);
    QVERIFY(rank->isVisible());
    const QString expected = language() == QLatin1String("en")
                                 ? QCoreApplication::translate("ResultHandler", "比 %1% 的已上报 %2 运行更快")
                                       .arg(line.section(QLatin1Char(' '), 1, 1).chopped(1))
                                       .arg(QStringLiteral("CPU"))
                                 : line;
    QVERIFY2(rank->text().contains(expected), qPrintable(rank->text()));
    QVERIFY2(rank->text().contains(QStringLiteral("href=\"https://%1/?model=qianwen&amp;device=cpu\"").arg(m_server.host())),
             qPrintable(rank->text()));
    const QByteArray dir = qgetenv("ZYNTRA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QByteArray(QTest::currentDataTag()) == "reported runs")
        window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + language() + QStringLiteral("-result-rank.png"));
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char runDir[] = "/tmp/zyntra-shell-rank-XXXXXX";
    if (!mkdtemp(runDir))
        return 1;
    qputenv("XDG_RUNTIME_DIR", runDir);
    int rc = 1;
    {
        QSingleApplication app(argc, argv);
        QTranslator translator;
        if (language() == QLatin1String("en")) {
            if (!translator.load(QStringLiteral(ZYNTRA_STAGE_DIR "/assets/benchmark_en_US.qm")))
                return 1;
            QCoreApplication::installTranslator(&translator);
        }
        ShellRankTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    QDir(QString::fromLocal8Bit(runDir)).removeRecursively();
    return rc;
}

#include "tst_rank.moc"
