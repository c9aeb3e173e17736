// What the window lays out, in the language given by ZYNTRA_TEST_LANG (cn or en): the
// result page of a stored run at start-up, dialogs whose labels and buttons hold their
// texts, and the window's page rules staying out of the dialogs.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QLineSeries>
#include <QMenu>
#include <QPainter>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QJsonArray>
#include <QJsonObject>
#include <QTranslator>

#include "desktopapp.h"
#include "orchestration/settings.h"
#include "orchestration/benchsummary.h"
#include "orchestration/plat.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "shell/aboutdialog.h"
#include "shell/contactdialog.h"
#include "shell/exitconfirmdialog.h"
#include "shell/historypage.h"
#include "shell/reportconsentdialog.h"
#include "shell/mainwindow.h"
#include "shell/mainwindowui.h"
#include "shell/benchhandler.h"
#include "shell/benchpage.h"
#include "shell/resultpage.h"
#include "shell/manualdownloaddialog.h"
#include "shell/resulthandler.h"
#include "shell/scoredialog.h"
#include "shell/scorewidget.h"
#include "shell/updatedialog.h"
#include "shell/platpage.h"
#include "shell/workloaddialog.h"
#include "shelltestenv.h"

namespace {

constexpr qint64 kGiB = Q_INT64_C(1) << 30;

QString language()
{
    return qEnvironmentVariable("ZYNTRA_TEST_LANG", QStringLiteral("cn"));
}

// With ZYNTRA_SCREENSHOT_DIR set the views are saved for review.
// Until every posted event (style, polish, layout requests and what they post in turn) has
// been handled. A short qWait stops after its time, which a loaded machine can spend on the
// first of them.
void settle()
{
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void saveShot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZYNTRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + language() + QLatin1Char('-') + name + QStringLiteral(".png"));
}

// Cells and headers of a table whose text is wider than its column (drawn elided).
QStringList cutCells(QTableWidget *t)
{
    QStringList cut;
    // The style's text margin on either side of a cell.
    const int margin = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
    const auto check = [&](const QString &text, const QFont &font, int column) {
        const int need = QFontMetrics(font).horizontalAdvance(text) + margin;
        if (need > t->columnWidth(column))
            cut << QStringLiteral("column %1 \"%2\" needs %3, has %4").arg(column).arg(text).arg(need).arg(t->columnWidth(column));
    };
    for (int c = 0; c < t->columnCount(); ++c) {
        if (const QTableWidgetItem *h = t->horizontalHeaderItem(c))
            check(h->text(), t->horizontalHeader()->font(), c);
        for (int r = 0; r < t->rowCount(); ++r)
            if (const QTableWidgetItem *item = t->item(r, c))
                check(item->text(), item->font(), c);
    }
    return cut;
}

// The run a user last stored: a score wide enough to show a cut at once.
BenchSummary storedRun()
{
    BenchSummary s;
    s.model = LlmModel::QianWen;
    s.score = 578156;
    s.bestDeviceType = DeviceType::CPU;
    s.cpuName = QStringLiteral("Test CPU (32GB)");
    s.gpuName = QStringLiteral("Test GPU");
    s.gpuMemory = 12 * kGiB;
    s.deviceTypes = {DeviceType::CPU};
    DeviceResult cpu;
    cpu.platform = int(ComputePlat::AVX2);
    cpu.started = true;
    cpu.score = 578156;
    cpu.speed = 7;
    s.deviceResults.insert(DeviceType::CPU, cpu);
    return s;
}

// Where each label and button of the result page sits, in page coordinates.
QMap<QString, QRect> scoreGeometry(MainWindowUi *ui)
{
    QMap<QString, QRect> g;
    const auto put = [&](const QString &key, QWidget *w) {
        g.insert(key, QRect(w->mapTo(ui->resultpage, QPoint(0, 0)), w->size()));
    };
    put(QStringLiteral("score"), ui->resultpage->score_label);
    put(QStringLiteral("badge"), ui->resultpage->result_page_device_type_label);
    put(QStringLiteral("card score"), ui->resultpage->cpu_score_widget->label("score_label"));
    put(QStringLiteral("card platform"), ui->resultpage->cpu_score_widget->label("plat_label"));
    return g;
}

// Every shown label and button of w whose text needs more room than it was given.
QStringList cutTexts(QWidget *w)
{
    QStringList cut;
    const auto report = [&](QWidget *x, const QString &text, const QSize &need) {
        cut << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                   .arg(x->objectName(), text)
                   .arg(need.width())
                   .arg(need.height())
                   .arg(x->width())
                   .arg(x->height());
    };
    for (QLabel *l : w->findChildren<QLabel *>()) {
        if (!l->isVisibleTo(w) || l->text().isEmpty())
            continue;
        const QSize need = l->wordWrap() ? QSize(l->width(), l->heightForWidth(l->width())) : l->sizeHint();
        if (need.width() > l->width() || need.height() > l->height())
            report(l, l->text(), need);
    }
    for (QPushButton *b : w->findChildren<QPushButton *>()) {
        if (!b->isVisibleTo(w) || b->text().isEmpty())
            continue;
        if (b->sizeHint().width() > b->width())
            report(b, b->text(), b->sizeHint());
    }
    return cut;
}

// True when no pixel on the widget's outline, as its window paints it, differs from white.
bool plainOutline(QWidget *w)
{
    QWidget *top = w->window();
    const QImage image = top->grab(QRect(w->mapTo(top, QPoint(0, 0)), w->size())).toImage();
    for (int x = 0; x < image.width(); ++x)
        for (int y : {0, image.height() - 1})
            if (image.pixelColor(x, y).lightness() < 245)
                return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x : {0, image.width() - 1})
            if (image.pixelColor(x, y).lightness() < 245)
                return false;
    return true;
}

enum class Dialog { About, Contact, ManualQianWen, ManualOrionStar, Update, ExitBenchmark, ExitDownload, ReportConsent };

} // namespace

class ShellLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startupResultShowsWholeScore();
    void repetitionFiguresFit();
    void extendedResultsFit();
    void dialogsHoldTheirTexts_data();
    void dialogsHoldTheirTexts();
    void pageRulesStayOutOfDialogs();
    void runFiguresFit();
    void timeLeftWhileAQuestionOverruns_data();
    void timeLeftWhileAQuestionOverruns();

private:
    ShellTestEnv *m_env = nullptr;
    DesktopApp *m_desktop = nullptr;
    MainWindow *m_window = nullptr;
    MainWindowUi *ui = nullptr;
};

void ShellLayoutTest::initTestCase()
{
    m_env = new ShellTestEnv(ShellTestEnv::Catalog());
    QVERIFY(m_env->isValid());
    // The update dialog's check must stay on this machine: a closed loopback port.
    m_env->writeConfig(ShellTestEnv::Catalog(), QStringLiteral("[update]\nhost=127.0.0.1:9\n"));
    m_desktop = new DesktopApp(m_env->settings(), m_env->databasePath());
    m_desktop->catalog().overrideMemory(32 * kGiB, 32 * kGiB);
    plat::overrideIsa(true, false);
    QVERIFY(m_desktop->database().insertHistory(storedRun()));

    m_window = &m_desktop->createWindow();
    ui = m_window->ui();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void ShellLayoutTest::cleanupTestCase()
{
    delete m_desktop;
    delete m_env;
}

void ShellLayoutTest::startupResultShowsWholeScore()
{
    // The stored run was shown inside initialize(), before the window's style applied.
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::ResultPageIndex));
    settle();
    QCOMPARE(ui->resultpage->score_label->text(), QStringLiteral("578156"));
    QCOMPARE(ui->resultpage->score_label->font().pixelSize(), 64);
    QVERIFY2(ui->resultpage->score_label->width() >= ui->resultpage->score_label->fontMetrics().horizontalAdvance(ui->resultpage->score_label->text()),
             qPrintable(QString::number(ui->resultpage->score_label->width())));
    const QMap<QString, QRect> atStart = scoreGeometry(ui);
    QVERIFY(atStart.value("badge").left() > atStart.value("score").right());
    QVERIFY(atStart.value("card platform").left() > atStart.value("card score").right());
    // The cards hold their lines, clear of the card's bottom border.
    for (ScoreWidget *card : {ui->resultpage->gpu_score_widget, ui->resultpage->cpu_score_widget}) {
        const QStringList cut = cutTexts(card);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        for (QLabel *l : card->findChildren<QLabel *>())
            if (l->isVisibleTo(card) && !l->text().isEmpty())
                QVERIFY2(l->mapTo(card, QPoint(0, l->height())).y() <= card->height() - 5, qPrintable(l->objectName()));
    }
    saveShot(m_window, QStringLiteral("startup-result"));

    // The same run shown as right after a run: nothing moves.
    m_window->resultHandler().showResult(storedRun());
    settle();
    const QMap<QString, QRect> afterRun = scoreGeometry(ui);
    for (auto it = atStart.constBegin(); it != atStart.constEnd(); ++it)
        QVERIFY2(afterRun.value(it.key()) == it.value(), qPrintable(it.key()));
}

// A run of repetitions shows each figure's median with its ± and the unstable mark, whole,
// in either language, and the machine's noise floor when it is above the target.
void ShellLayoutTest::repetitionFiguresFit()
{
    BenchSummary s = storedRun();
    DeviceResult &cpu = s.deviceResults[DeviceType::CPU];
    cpu.phases.n_questions = 10;
    cpu.phases.gen_tps = 41.3;
    cpu.phases.prompt_tps = 205;
    cpu.phases.ttft_ms = 180;
    const auto figure = [](double median, double low, double high) {
        return QJsonObject{{"median", median}, {"interval", QJsonObject{{"low", low}, {"high", high}, {"n", 5}}}};
    };
    const QJsonObject device{{"devicetype", 0},
                             {"score", figure(578156, 560000, 590000)},
                             {"gen_tps", figure(41.3, 38.2, 44.0)},
                             {"prompt_tps", figure(205, 199, 211)},
                             {"ttft_ms", figure(180, 176, 188)},
                             {"marks", QJsonArray{QJsonObject{{"figure", "gen_tps"}}}}};
    s.repetitions = QJsonObject{{"count", 5}, {"devices", QJsonArray{device}}};
    // A machine noisier than the figures' target: its floor stands with the spreads.
    s.noise = QJsonObject{{"loop_cv", 0.13}, {"floor", "above the target"}};
    m_window->resultHandler().showResult(s);
    QTest::qWait(50);
    QLabel *line = ui->resultpage->cpu_phase_label;
    const bool en = language() == QLatin1String("en");
    QLabel *run = ui->resultpage->result_page_time_label;
    QVERIFY2(run->text().endsWith(en ? QStringLiteral("this machine's noise 13 %") : QStringLiteral("本机波动 13 %")),
             qPrintable(run->text()));
    QVERIFY2(run->toolTip().startsWith(en ? QStringLiteral("This machine's own speed varies by 13.0 %; differences below ~36 %")
                                          : QStringLiteral("本机自身速度波动 13.0 %，低于约 36 % 的差异无法区分")),
             qPrintable(run->toolTip()));
    // It ends before the place of the rank line, which shares the row once the rank is known.
    QVERIFY2(run->fontMetrics().horizontalAdvance(run->text()) <= ui->resultpage->result_page_rank_label->x() - run->x(),
             qPrintable(run->text()));
    // (44.0 − 38.2) / 2 / 41.3; a figure and its spread are held together by no-break spaces
    QVERIFY2(line->text().contains(QStringLiteral("41.3\u00a0t\u2060/\u2060s\u00a0±7.0\u00a0%")), qPrintable(line->text()));
    QVERIFY(line->text().contains(language() == QLatin1String("en") ? QStringLiteral("unstable") : QStringLiteral("不稳定")));
    saveShot(m_window, QStringLiteral("result-repetitions"));
    const QStringList cut = cutTexts(ui->resultpage->cpu_score_widget->parentWidget()).filter(QRegularExpression(QStringLiteral("phase_label|time_label")));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    m_window->resultHandler().showResult(storedRun());
}

namespace {

QJsonObject measured(int step, double ttft, double prompt, double gen, double perSeq = 0)
{
    QJsonObject o{{"step", step}, {"status", "measured"}, {"ttft_ms", ttft}, {"prompt_tps", prompt}, {"gen_tps", gen}};
    if (perSeq > 0)
        o.insert("gen_tps_per_sequence", perSeq);
    return o;
}

QJsonObject entry(int devicetype, const char *platform, const char *workload, const QJsonArray &steps)
{
    return QJsonObject{{"devicetype", devicetype}, {"device", devicetype == 1 ? "GPU" : "CPU"}, {"platform", platform},
                       {"workload", workload},     {"table", "1"},                             {"steps", steps}};
}

// A run's extended figures as the session hands them on: the GPU's long documents with a
// depth its context could not hold, the CPU's three workloads over three repetitions.
QJsonArray extendedFigures()
{
    QJsonObject spread = measured(1024, 812.5, 1262, 41.3);
    spread.insert("runs", 3);
    spread.insert("repetitions",
                  QJsonObject{{"ttft_ms", QJsonObject{{"median", 812.5}, {"interval", QJsonObject{{"low", 792.2}, {"high", 832.8}}}}}});
    QJsonObject longAnswer{{"step", 1024},      {"status", "measured"}, {"gen_tps", 38.0},   {"gen_tps_q1", 40.1},
                           {"gen_tps_q2", 38.6}, {"gen_tps_q3", 37.2},  {"gen_tps_q4", 36.0}};
    return {entry(1, "Vulkan", "long-context",
                  {measured(1024, 420, 2440, 88.2), measured(4096, 1890, 2167, 80.4),
                   QJsonObject{{"step", 8192}, {"status", "context"},
                               {"reason", "the model's context holds 4096 tokens, fewer than the step needs"}}}),
            entry(0, "AVX2", "long-context", {spread, measured(4096, 3710, 1104, 37.9), measured(8192, 8120, 1009, 35.1)}),
            entry(0, "AVX2", "long-answer", {longAnswer}),
            entry(0, "AVX2", "concurrent",
                  {measured(1, 95, 0, 41.0, 41.0), measured(2, 130, 0, 74.6, 37.3), measured(4, 190, 0, 128.4, 32.1),
                   measured(8, 320, 0, 196.0, 24.5)})};
}

} // namespace

// The extended tests: the platform page's switch with its duration, the result page's link
// to their figures, and the dialog with its charts and lines, whole in either language.
void ShellLayoutTest::extendedResultsFit()
{
    const bool en = language() == QLatin1String("en");
    ui->tab->setCurrentIndex(MainWindowUi::PlatPageIndex);
    ui->platpage->extended_checkbox->setChecked(true);
    ui->platpage->setExtendedSeconds(7 * 60 + 5);
    settle();
    QCOMPARE(ui->platpage->extended_tip_label->text(), en ? QStringLiteral("(adds about 8 min)") : QStringLiteral("（预计多用约 8 分钟）"));
    QStringList cut = cutTexts(ui->platpage);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    saveShot(m_window, QStringLiteral("platform-extended"));
    ui->platpage->extended_checkbox->setChecked(false);

    BenchSummary s = storedRun();
    s.workloads = extendedFigures();
    s.totalMemory = 32 * kGiB;
    s.deviceResults[DeviceType::CPU].phases.gen_tps = 41.3;
    m_window->resultHandler().showResult(s);
    ui->tab->setCurrentIndex(MainWindowUi::ResultPageIndex);
    settle();
    QVERIFY(ui->resultpage->extended_btn->isVisibleTo(ui->resultpage));
    cut = cutTexts(ui->resultpage->extended_btn->parentWidget()); // the row of links under the cards
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    // The advice goes on with what the extended tests measured, whole.
    QLabel *advice = ui->resultpage->result_page_advice_label;
    const QString measuredLine = en ? QStringLiteral("CPU first token after a document of 8k tokens: about 8.1 s")
                                    : QStringLiteral("CPU 8k 上下文首字约 8.1 秒");
    QVERIFY2(advice->text().contains(measuredLine), qPrintable(advice->text()));
    QVERIFY2(advice->heightForWidth(advice->width()) <= advice->height(),
             qPrintable(QStringLiteral("%1 > %2: ").arg(advice->heightForWidth(advice->width())).arg(advice->height()) + advice->text()));
    // The links' texts stand at even gaps, whatever the length of each word.
    QList<int> gaps;
    QStringList shown;
    QPushButton *before = nullptr;
    for (QPushButton *b : {ui->resultpage->desc_btn, ui->resultpage->history_btn, ui->resultpage->score_detail_btn,
                           ui->resultpage->extended_btn, ui->resultpage->share_btn}) {
        QVERIFY2(b->isVisibleTo(ui->resultpage), qPrintable(b->objectName()));
        if (before) {
            gaps << b->x() - (before->x() + before->fontMetrics().horizontalAdvance(before->text()));
            shown << QStringLiteral("%1 → %2: %3").arg(before->text(), b->text()).arg(gaps.last());
        }
        before = b;
    }
    QVERIFY2(*std::max_element(gaps.begin(), gaps.end()) - *std::min_element(gaps.begin(), gaps.end()) <= 2,
             qPrintable(shown.join(QStringLiteral("; "))));
    saveShot(m_window, QStringLiteral("result-extended"));

    WorkloadDialog dialog(s.workloads, {}, m_window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    settle();
    const QString text = dialog.body()->text();
    // (832.8 − 792.2) / 2 / 812.5: the interval of the repetitions beside the median
    for (const QString &part : en ? QStringList{"0.81 s ±2.5 %", "(median of 3)", "not run: longer than the model's context",
                                                "by quarter 40.1 t/s / 38.6 t/s / 37.2 t/s / 36.0 t/s",
                                                "8 answers at once: total 196 t/s · each 24.5 t/s · first token 0.32 s"}
                                  : QStringList{"0.81 s ±2.5 %", "（3 次的中位数）", "未运行：超出模型的上下文长度",
                                                "按四段 40.1 t/s / 38.6 t/s / 37.2 t/s / 36.0 t/s",
                                                "8 路同时生成：总 196 t/s · 每路 24.5 t/s · 首字 0.32 s"})
        QVERIFY2(text.contains(part.toHtmlEscaped()), qPrintable(part + QStringLiteral(" in ") + text));
    QVERIFY(dialog.body()->toolTip().contains(QStringLiteral("holds 4096 tokens")));
    // One line per device with its measured depths; the depth that did not run is no point.
    const QList<QAbstractSeries *> ttft = dialog.ttftView()->chart()->series();
    QCOMPARE(ttft.size(), 2);
    QCOMPARE(ttft[0]->name(), QStringLiteral("GPU · Vulkan"));
    QCOMPARE(static_cast<QLineSeries *>(ttft[0])->count(), 2);
    QCOMPARE(static_cast<QLineSeries *>(ttft[1])->at(2), QPointF(8192, 8.12));
    const QList<QAbstractSeries *> rate = dialog.concurrencyView()->chart()->series();
    QCOMPARE(rate.size(), 1);
    QCOMPARE(static_cast<QLineSeries *>(rate[0])->at(3), QPointF(8, 196.0));
    cut = cutTexts(&dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    saveShot(&dialog, QStringLiteral("extended-dialog"));
    dialog.close();

    // Asked for, but the runner could not run them on the GPU after its questions: the link
    // stays, the dialog says why under the device's heading (the tip holds the whole
    // sentence), and the advice claims nothing measured for that device.
    const QString reason = QStringLiteral("error: failed to load workload table '/opt/zyntra/share/zyntra-llm-benchmark/"
                                          "installation/assets/workloads.json': cannot open the file");
    s.workloads = QJsonArray();
    for (const QJsonValue &v : extendedFigures())
        if (v.toObject()["devicetype"].toInt() == int(DeviceType::CPU))
            s.workloads.append(v);
    for (const QJsonArray &workloads : {s.workloads, QJsonArray()}) {
        BenchSummary failed = s;
        failed.workloads = workloads;
        failed.deviceTypes = {DeviceType::CPU, DeviceType::GPU};
        DeviceResult gpu = failed.deviceResults.value(DeviceType::CPU);
        gpu.platform = int(ComputePlat::Vulkan);
        gpu.devicetype = int(DeviceType::GPU);
        failed.deviceResults.insert(DeviceType::GPU, gpu);
        failed.workloadsNotRun = {WorkloadsNotRun{DeviceType::GPU, int(ComputePlat::Vulkan), reason}};
        m_window->resultHandler().showResult(failed);
        settle();
        QVERIFY(ui->resultpage->extended_btn->isVisibleTo(ui->resultpage));
        QVERIFY2(advice->toolTip().contains(measuredLine) == !workloads.isEmpty(), qPrintable(advice->toolTip()));
        for (const QString &gpuMeasured : {QStringLiteral("GPU first token"), QStringLiteral("GPU 8k")})
            QVERIFY2(!advice->toolTip().contains(gpuMeasured), qPrintable(advice->toolTip()));
        WorkloadDialog notRun(failed.workloads, failed.workloadsNotRun, m_window);
        notRun.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notRun));
        settle();
        QLabel *body = notRun.body();
        const QString said = en ? QStringLiteral("The extended tests could not run: error: failed to load")
                                : QStringLiteral("扩展测试未能运行：error: failed to load");
        QVERIFY2(body->text().contains(said) && body->text().contains(QStringLiteral("cannot open the file")),
                 qPrintable(body->text()));
        QVERIFY2(body->text().indexOf(QStringLiteral("GPU · Vulkan")) < body->text().indexOf(said), qPrintable(body->text()));
        QVERIFY(body->toolTip().contains(reason));
        // No word wider than the label: the line is whole, not cut at the right edge.
        QVERIFY2(body->minimumSizeHint().width() <= body->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(body->minimumSizeHint().width()).arg(body->width())));
        cut = cutTexts(&notRun);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        if (!workloads.isEmpty())
            saveShot(&notRun, QStringLiteral("extended-dialog-not-run"));
        notRun.close();
    }

    // A run without them offers no link.
    m_window->resultHandler().showResult(storedRun());
    QVERIFY(!ui->resultpage->extended_btn->isVisibleTo(ui->resultpage));
}

void ShellLayoutTest::timeLeftWhileAQuestionOverruns_data()
{
    // clang-format off
    QTest::addColumn<double>("perQuestionMs");
    QTest::addColumn<int>("left");
    QTest::addColumn<qint64>("runningMs");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    QTest::newRow("on pace")          << 10000.0 << 2 << qint64(4000)  << "剩余约 16 秒"     << "About 16 s left";
    QTest::newRow("overrun, more")    << 10000.0 << 3 << qint64(25000) << "剩余约 20 秒"     << "About 20 s left";
    QTest::newRow("last one overrun") << 10000.0 << 1 << qint64(12000) << "即将完成"         << "Almost done";
    QTest::newRow("minutes")          << 40000.0 << 3 << qint64(0)     << "剩余约 2 分 00 秒" << "About 2 min 00 s left";
    // clang-format on
}

void ShellLayoutTest::timeLeftWhileAQuestionOverruns()
{
    QFETCH(double, perQuestionMs);
    QFETCH(int, left);
    QFETCH(qint64, runningMs);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    const QString text = BenchHandler::remainingText(perQuestionMs, left, runningMs);
    QCOMPARE(text, language() == QLatin1String("en") ? en : zh);
    ui->benchpage->remain_label->setText(text);
    const QStringList cut = cutTexts(ui->benchpage);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void ShellLayoutTest::dialogsHoldTheirTexts_data()
{
    // clang-format off
    QTest::addColumn<Dialog>("dialog");
    QTest::addColumn<QString>("name");
    QTest::newRow("about")            << Dialog::About           << "about";
    QTest::newRow("contact")          << Dialog::Contact         << "contact";
    QTest::newRow("manual QianWen")   << Dialog::ManualQianWen   << "manual-download-qianwen";
    QTest::newRow("manual OrionStar") << Dialog::ManualOrionStar << "manual-download-orionstar";
    QTest::newRow("update")           << Dialog::Update          << "update";
    QTest::newRow("exit benchmark")   << Dialog::ExitBenchmark   << "exit-benchmark";
    QTest::newRow("exit download")    << Dialog::ExitDownload    << "exit-download";
    QTest::newRow("report consent")   << Dialog::ReportConsent   << "report-consent";
    // clang-format on
}

void ShellLayoutTest::dialogsHoldTheirTexts()
{
    QFETCH(Dialog, dialog);
    QFETCH(QString, name);
    std::unique_ptr<QDialog> d;
    switch (dialog) {
    case Dialog::About:
        d = std::make_unique<AboutDialog>(m_desktop->settings(), m_window);
        break;
    case Dialog::Contact:
        d = std::make_unique<ContactDialog>(m_window);
        break;
    case Dialog::ManualQianWen:
    case Dialog::ManualOrionStar: {
        auto manual = std::make_unique<ManualDownloadDialog>(m_desktop->settings(), m_window);
        manual->setModel(dialog == Dialog::ManualQianWen ? LlmModel::QianWen : LlmModel::OrionStar);
        d = std::move(manual);
        break;
    }
    case Dialog::Update:
        d = std::make_unique<UpdateDialog>(m_desktop->settings(), m_window);
        break;
    case Dialog::ExitBenchmark:
        d = std::make_unique<ExitConfirmDialog>(ExitConfirmDialog::Benchmark, m_window);
        break;
    case Dialog::ExitDownload:
        d = std::make_unique<ExitConfirmDialog>(ExitConfirmDialog::Download, m_window);
        break;
    case Dialog::ReportConsent:
        d = std::make_unique<ReportConsentDialog>(m_window);
        break;
    }
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    if (dialog != Dialog::Update) {
        settle();
        const QStringList cut = cutTexts(d.get());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        saveShot(d.get(), name);
        return;
    }
    // Each page of the update dialog, once its check has failed on the closed port.
    auto *pages = d->findChild<QStackedWidget *>(QStringLiteral("tab"));
    QTRY_COMPARE_WITH_TIMEOUT(pages->currentIndex(), 6, 10000);
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        settle();
        const QStringList cut = cutTexts(d.get());
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(page) + cut.join(QStringLiteral("; "))));
        saveShot(d.get(), name + QStringLiteral("-page-%1").arg(page));
    }
}

void ShellLayoutTest::pageRulesStayOutOfDialogs()
{
    // The bench page's "+新建会话" pill keeps its outline...
    ui->tab->setCurrentIndex(MainWindowUi::BenchPageIndex);
    settle();
    QVERIFY(!plainOutline(ui->benchpage->label));
    // ...and the dialogs' widgets of the same name, children of the window too, get none.
    ContactDialog contact(m_window);
    AboutDialog about(m_desktop->settings(), m_window);
    for (QDialog *d : {static_cast<QDialog *>(&contact), static_cast<QDialog *>(&about)}) {
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY2(plainOutline(d->findChild<QLabel *>(QStringLiteral("label"))), d->metaObject()->className());
        d->hide();
    }
}

// What a finished run shows beyond its score, whole in either language: the accuracy and
// phase line, what makes the score, the share menu, the time left while a run goes on, and
// two runs compared in the history.
void ShellLayoutTest::runFiguresFit()
{
    const BenchSummary s = scoredCpuRun();
    m_window->resultHandler().showResult(s, ResultHandler::FinishedRun);
    settle();
    QVERIFY(!ui->resultpage->cpu_phase_label->text().isEmpty());
    saveShot(m_window, QStringLiteral("result-accuracy"));
    // The big score's height goes by its font's line spacing; its width is checked at start-up.
    QStringList cut = cutTexts(ui->resultpage).filter(QRegularExpression(QStringLiteral("^(?!score_label \"7345\")")));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));

    ScoreDialog dialog(m_window->resultHandler().shown(), m_window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    settle();
    saveShot(&dialog, QStringLiteral("score-dialog"));
    cut = cutTexts(&dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    dialog.close();

    ui->resultpage->share_btn->click();
    QMenu *menu = ui->resultpage->share_menu;
    QTRY_VERIFY(menu->isVisible());
    for (QAction *action : menu->actions())
        QVERIFY2(menu->fontMetrics().horizontalAdvance(action->text()) < menu->width(), qPrintable(action->text()));
    if (const QString dir = qEnvironmentVariable("ZYNTRA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        // The open menu is a window of its own: drawn onto the page's picture.
        QImage shot = m_window->grab().toImage();
        QPainter p(&shot);
        p.drawImage(m_window->mapFromGlobal(menu->pos()), menu->grab().toImage());
        p.end();
        shot.save(dir + QLatin1Char('/') + language() + QStringLiteral("-result-share-menu.png"));
    }
    menu->hide();

    // A run under way, three of its ten questions answered.
    BenchSession &session = m_desktop->session();
    session.setRun(LlmModel::QianWen, {DeviceType::CPU});
    QList<QuestionResult> questions;
    for (int i = 0; i < 10; ++i) {
        QuestionResult q;
        q.index = i;
        questions.append(q);
    }
    session.rebuildQuestionMaps(questions);
    emit session.sig_benchLaunched();
    emit session.sig_platStarted(DeviceType::CPU, ComputePlat::AVX2);
    for (int i = 0; i < 3; ++i) {
        emit session.sig_questionStarted(DeviceType::CPU, ComputePlat::AVX2, i);
        emit session.sig_questionEnded(DeviceType::CPU, ComputePlat::AVX2, i);
    }
    emit session.sig_progressChanged(30);
    settle();
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::BenchPageIndex));
    QVERIFY(!ui->benchpage->remain_label->text().isEmpty());
    saveShot(m_window, QStringLiteral("bench-time-left"));
    cut = cutTexts(ui->benchpage);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    emit session.sig_benchmarkCancelled();

    // Two runs compared: 12 t/s, then 24 t/s of generation.
    for (int run = 0; run < 2; ++run) {
        BenchSummary r = s;
        r.score = 5000 + run * 1000;
        r.endtime = 1766000000 + run * 86400;
        DeviceResult &d = r.deviceResults[DeviceType::CPU];
        d.score = r.score;
        d.sum_n_eval = 1200 * (run + 1);
        d.sum_t_eval_ms = 100000;
        d.sum_n_p_eval = 4000;
        d.sum_t_p_eval_ms = 20000;
        QVERIFY(storeFinishedRun(m_desktop->database(), r, QJsonObject()).stored);
    }
    m_window->resultHandler().showResult(s, ResultHandler::FinishedRun);
    QTest::mouseClick(ui->resultpage->history_btn, Qt::LeftButton);
    QCOMPARE(ui->tab->currentIndex(), int(MainWindowUi::HistoryPageIndex));
    HistoryPage *page = m_window->historyPage();
    page->selectRows({0, 1});
    QCOMPARE(page->detail()->currentIndex(), int(HistoryPage::ComparisonDetail));
    settle();
    saveShot(m_window, QStringLiteral("history-comparison"));
    cut = cutTexts(page) + cutCells(page->comparisonTable());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    m_window->resultHandler().showResult(storedRun());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The translation goes in before the first widget is built, as the program does it.
    QTranslator translator;
    if (language() == QLatin1String("en")) {
        if (!translator.load(QStringLiteral(ZYNTRA_STAGE_DIR "/assets/benchmark_en_US.qm")))
            return 1;
        QCoreApplication::installTranslator(&translator);
    }
    ShellLayoutTest test;
QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout.moc"
