// The result page's rank line against the local report service on loopback: where the
// shown run stands among the machines that reported the model, with a link to the board;
// with too few machines for a share, how many reported; nothing shown and nothing asked
// offline, with reporting off, or when no machine reported.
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

BenchSummary run(LlmModel model, DeviceType device, int score)
{
    BenchSummary s;
    s.model = model;
    s.score = score;
    s.endtime = 1767200125;
    s.cpuName = QStringLiteral("Test CPU");
    s.gpuName = QStringLiteral("Test GPU");
    s.deviceTypes = {device};
    s.bestDeviceType = device;
    DeviceResult r;
    r.started = true;
    r.platform = int(device == DeviceType::GPU ? ComputePlat::Vulkan : ComputePlat::AVX2);
    r.score = score;
    r.speed = 23;
    r.devicename = device == DeviceType::GPU ? s.gpuName : s.cpuName;
    r.totalmem = (device == DeviceType::GPU ? 8 : 32) * (Q_INT64_C(1) << 30);
    s.deviceResults.insert(device, r);
    return s;
}

// A report as the service keeps it: one machine ("uuid") and its score of a model on a device.
bool storeReport(const QString &dir, LlmModel model, DeviceType device, const QString &machine, int score)
{
    static int n = 0;
    QFile f(QStringLiteral("%1/report-%2.json").arg(dir).arg(++n));
    const QJsonObject payload{{QStringLiteral("uuid"), machine},
                              {QStringLiteral("model"), int(model)},
                              {QStringLiteral("scores"), QJsonArray{QJsonObject{{QStringLiteral("devicetype"), int(device)},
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
    // QianWen on GPUs: ten machines, the fewest that rank; the last reported twice (its
    // median counts once). Medians 1000, 2000, ..., 9000, 13000.
    for (int i = 1; i <= 9; ++i)
        QVERIFY(storeReport(m_store.path(), LlmModel::QianWen, DeviceType::GPU, QStringLiteral("m%1").arg(i), 1000 * i));
    QVERIFY(storeReport(m_store.path(), LlmModel::QianWen, DeviceType::GPU, QStringLiteral("m10"), 12000));
    QVERIFY(storeReport(m_store.path(), LlmModel::QianWen, DeviceType::GPU, QStringLiteral("m10"), 14000));
    // OrionStar on GPUs: nine machines, one short of a rank; QianWen on CPUs: one machine;
    // OrionStar on CPUs: none.
    for (int i = 1; i <= 9; ++i)
        QVERIFY(storeReport(m_store.path(), LlmModel::OrionStar, DeviceType::GPU, QStringLiteral("m%1").arg(i), 1000 * i));
    QVERIFY(storeReport(m_store.path(), LlmModel::QianWen, DeviceType::CPU, QStringLiteral("m1"), 5000));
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
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("line"); // empty: no rank line
    QTest::addColumn<QString>("english");
    const int qianwen = int(LlmModel::QianWen), orionstar = int(LlmModel::OrionStar);
    const int cpu = int(DeviceType::CPU), gpu = int(DeviceType::GPU);
    // 7345 is above seven of the ten QianWen GPU medians; 20000 above all, the longest line.
    QTest::newRow("reported runs")    << true  << true  << qianwen   << gpu << 7345  << "比 70% 的已上报 GPU 运行更快"
                                      << "faster than 70 % of reported GPU runs of this model";
    QTest::newRow("above all")        << true  << true  << qianwen   << gpu << 20000 << "比 100% 的已上报 GPU 运行更快"
                                      << "faster than 100 % of reported GPU runs of this model";
    // No share of a handful of machines: how many reported, with the board's link.
    QTest::newRow("too few machines") << true  << true  << orionstar << gpu << 7345  << "已上报此模型 GPU 结果的机器：9 台，尚不足以排名"
                                      << "Too few to rank: GPU runs of this model from 9 machines";
    QTest::newRow("one machine")      << true  << true  << qianwen   << cpu << 7345  << "已上报此模型 CPU 结果的机器：1 台，尚不足以排名"
                                      << "Too few to rank: CPU runs of this model from 1 machine";
    QTest::newRow("no machine")       << true  << true  << orionstar << cpu << 7345  << "" << "";
    QTest::newRow("reporting off")    << true  << false << qianwen   << gpu << 7345  << "" << "";
    QTest::newRow("offline")          << false << true  << qianwen   << gpu << 7345  << "" << "";
}
// clang-format on

void ShellRankTest::rankLine()
{
    QFETCH(bool, online);
    QFETCH(bool, reporting);
    QFETCH(int, model);
    QFETCH(int, device);
    QFETCH(int, score);
    QFETCH(QString, line);
    QFETCH(QString, english);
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
    window.resultHandler().showResult(run(LlmModel(model), DeviceType(device), score), ResultHandler::FinishedRun);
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
    const bool en = language() == QLatin1String("en");
    QVERIFY2(rank->text().startsWith((en ? english : line) + QStringLiteral(" <a href=")), qPrintable(rank->text()));
    const QString board = QStringLiteral("href=\"https://%1/?model=%2&amp;device=%3\">%4</a>")
                              .arg(m_server.host(), LlmModel(model) == LlmModel::QianWen ? "qianwen" : "orionstar",
                                   DeviceType(device) == DeviceType::GPU ? "gpu" : "cpu",
                                   en ? QStringLiteral("Leaderboard") : QStringLiteral("查看排行榜"));
    QVERIFY2(rank->text().endsWith(board), qPrintable(rank->text()));
    // The whole line and its link fit the label, which cuts nothing off by itself.
    QVERIFY2(rank->sizeHint().width() <= rank->width(),
             qPrintable(QStringLiteral("needs %1, has %2").arg(rank->sizeHint().width()).arg(rank->width())));
    const QByteArray dir = qgetenv("ZYNTRA_SCREENSHOT_DIR");
    const QByteArray tag = QTest::currentDataTag();
    if (!dir.isEmpty() && (tag == "above all" || tag == "too few machines"))
        window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + language() +
                           (tag == "above all" ? QStringLiteral("-result-rank.png") : QStringLiteral("-result-rank-few.png")));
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
