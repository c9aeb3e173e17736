/*
 * Turns the benchmark session's signals into what the check and bench pages show, and the pages'
 * buttons into requests to the session. A run goes from start() through the check page to
 * onBenchLaunched, which resets the counters and shows the bench page. Question starts and ends
 * then feed a clock and a running average, from which a one-second timer moves the bar and
 * estimates the time left. The run ends in the finished or the cancelled slot, and both stop the
 * timer and the animation. setup() has to come before start(), because the slots use the window's
 * widgets.
 */
#include "shell/benchhandler.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "orchestration/benchsession.h"
#include "orchestration/computedby.h"
#include "orchestration/plat.h"
#include "orchestration/workloadfigures.h"
#include "shell/benchpage.h"
#include "shell/checkpage.h"
#include "shell/exitconfirmdialog.h"
#include "shell/homepage.h"
#include "shell/logcategories.h"
#include "shell/framestrip.h"
#include "shell/mainwindowui.h"
#include "shell/modelname.h"

BenchHandler::BenchHandler(BenchSession &session, QObject *parent) : QObject(parent), m_session(&session)
{
    // The movie is both a member and a child. Members are destroyed before the QObject base
    // deletes its children, and the movie leaves the child list by then, so it is not deleted
    // twice.
    m_movie.setParent(this);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &BenchHandler::onTick);
}

// Adds up the results held for the run's devices; a device without an entry counts as 0.
int BenchHandler::questionCount() const
{
    int n = 0;
    for (DeviceType d : m_session->deviceTypes())
        n += int(m_session->questionResults().value(d).size());
    return n;
}

void BenchHandler::onQuestionStarted()
{
    // The total can grow as results are added but does not shrink within a run, so the time left
    // is not based on a smaller count than before. onBenchLaunched sets it back to 0.
    m_total = std::max(m_total, questionCount());
    m_questionClock.start();
}

void BenchHandler::onQuestionEnded(DeviceType bt, ComputePlat plat, int qid)
{
    Q_UNUSED(plat);
    // The line names the device that computed once the runner has said which it was.
    const auto &attribution = m_session->questionResults().value(bt).value(qid).attribution;
    // The session's device type says which test is running, not what did the computing. The text
    // is replaced only for a GPU test whose attribution is known and names something other than
    // the GPU.
    if (bt == DeviceType::GPU && attribution && !attribution->onGpu())
        ui->benchpage->progress_desc_label->setText(
            tr("正在测试GPU（由 %1 计算）").arg(computedByLabel(QStringLiteral("GPU"), true, attribution)));
    // An end without a running clock still counts as a question done but adds no time, since
    // elapsed() has no meaning on an invalid timer.
    if (m_questionClock.isValid())
        m_doneMs += m_questionClock.elapsed();
    // Comes before showRemaining, which would otherwise take the finished question's time off the
    // next one.
    m_questionClock.invalidate();
    ++m_done;
    showRemaining();
}

void BenchHandler::onWorkloadStarted(DeviceType bt, ComputePlat plat, const QString &workload)
{
    Q_UNUSED(plat);
    m_inWorkloads = true;
    // With the clock invalid, onTick returns early and the question average no longer moves the
    // bar.
    m_questionClock.invalidate();
    // A name other than the two compared here gets the third text.
    const QString name = workload == QLatin1String("long-context") ? tr("长文档")
                         : workload == QLatin1String("long-answer") ? tr("长回答")
                                                                    : tr("多路并发");
    ui->benchpage->progress_desc_label->setText(
        (bt == DeviceType::GPU ? tr("正在进行GPU扩展测试：%1") : tr("正在进行CPU扩展测试：%1")).arg(name));
    showRemaining();
}

void BenchHandler::onTick()
{
    // Between two questions' ends the bar moves with the time the current one has taken,
    // never past the share of a question the average says it needs.
    if (m_done == 0 || m_total == 0 || !m_questionClock.isValid())
        return;
    // With 3 questions done in 30000 ms the average is 10000 ms. If the current one has run 5000
    // ms, `within` is 0.5, and with 10 questions and 2 workload steps the bar stands at 3.5 * 100
    // / 12, cut to 29.
    const double perQuestion = double(m_doneMs) / m_done;
    // The cap of 0.95 keeps an overrunning question from counting as done; an average of 0 gives 0
    // instead of a division by zero.
    const double within = perQuestion > 0 ? std::min(0.95, m_questionClock.elapsed() / perQuestion) : 0;
    const int percent = int((m_done + within) * 100 / (m_total + m_workloadSteps));
    // The estimate can only raise the bar, so it does not jump back behind a value the session
    // reported. The limit of 99 leaves 100 to the session's own progress signal.
    if (percent > ui->benchpage->progressBar->value())
        onProgressChanged(std::min(percent, 99));
    showRemaining();
}

void BenchHandler::showRemaining()
{
    QLabel *label = ui->benchpage->remain_label;
    // The questions' pace says nothing of a workload's length.
    if (m_inWorkloads) {
        label->setText(tr("扩展测试不计入得分"));
        return;
    }
    // Until one question has ended there is no average, and the division further down needs m_done
    // above 0.
    if (m_done == 0 || m_total == 0) {
        label->setText(tr("正在估算剩余时间…"));
        return;
    }
    if (m_done >= m_total) {
        label->clear();
        return;
    }
    // The running question is still among those left, as m_done grows only at its end. Between
    // questions the running time is 0.
    label->setText(remainingText(double(m_doneMs) / m_done, m_total - m_done,
                                 m_questionClock.isValid() ? m_questionClock.elapsed() : 0));
}

QString BenchHandler::remainingText(double perQuestionMs, int questionsLeft, qint64 runningMs)
{
    // A question that takes longer than the average has no time left of its own, but the
    // ones after it still have theirs; only the last one overrunning leaves nothing to count.
    const double current = std::max(0.0, perQuestionMs - double(runningMs));
    // With 12000 ms a question, 6 left and 4500 ms spent on the current one, this is 12000 * 5 +
    // 7500 = 67500 ms. That rounds up to 68 s and reads as 1 minute 08 seconds.
    const qint64 leftMs = qint64(perQuestionMs * std::max(0, questionsLeft - 1) + current);
    // Rounds up, so 1 ms left still shows as 1 second and the "almost done" text appears only at
    // 0.
    const qint64 s = (leftMs + 999) / 1000;
    if (s == 0)
        return tr("即将完成");
    if (s >= 60)
        return tr("剩余约 %1 分 %2 秒").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return tr("剩余约 %1 秒").arg(s);
}

const BenchSummary &BenchHandler::summary() const
{
    return m_session->summary();
}

void BenchHandler::runStartupCheck()
{
    m_session->runStartupCheck();
}

// Call it once: a second call would connect the slots again and handle each signal twice. The
// pointer is stored first because the slots reached from here dereference it.
void BenchHandler::setup(MainWindowUi *form)
{
    ui = form;
    connect(ui->benchpage, &BenchPage::sig_stopRequested, this, &BenchHandler::onStopBenchBtnClicked);
    connect(ui->checkpage, &CheckPage::sig_stopRequested, this, &BenchHandler::onStopCheckBtnClicked);
    connect(ui->checkpage, &CheckPage::sig_backRequested, this, &BenchHandler::onBackHomeBtnClicked);
    connect(m_session, &BenchSession::sig_checkCancelled, this, &BenchHandler::onCheckCancelled);
    connect(m_session, &BenchSession::sig_notRunnable, this, &BenchHandler::onNotRunnable);
    connect(m_session, &BenchSession::sig_benchLaunched, this, &BenchHandler::onBenchLaunched);
    connect(m_session, &BenchSession::sig_benchmarkStarted, this, &BenchHandler::onBenchThreadStarted);
    connect(m_session, &BenchSession::sig_platStarted, this, &BenchHandler::onPlatStarted);
    connect(m_session, &BenchSession::sig_progressChanged, this, &BenchHandler::onProgressChanged);
    connect(m_session, &BenchSession::sig_questionStarted, this, &BenchHandler::onQuestionStarted);
    connect(m_session, &BenchSession::sig_questionEnded, this, &BenchHandler::onQuestionEnded);
    connect(m_session, &BenchSession::sig_workloadStarted, this, &BenchHandler::onWorkloadStarted);
    connect(m_session, &BenchSession::sig_benchmarkFinished, this, &BenchHandler::onBenchThreadFinished);
    connect(m_session, &BenchSession::sig_benchmarkCancelled, this, &BenchHandler::onBenchThreadCancelled);
    ui->benchpage->bench_page_ani_label->setMovie(&m_movie);
}

void BenchHandler::start(LlmModel model, const QList<DeviceType> &types, bool extended)
{
    // A start before setup() or during a run is dropped without a signal.
    if (!ui || m_session->isBusy())
        return;
    // Set before the session starts, since onBenchLaunched counts the workload names to size the
    // bar.
    m_session->setWorkloads(extended ? allWorkloadNames() : QStringList(), false);
    ui->homepage->home_notice_label->hide();
    emit sig_pageRequested(MainWindowUi::CheckPageIndex);
    ui->checkpage->checktab->setCurrentIndex(0);
    ui->checkpage->animation().start();
    ui->benchpage->bench_page_modename_label->setText(
        model == LlmModel::Custom ? m_session->catalog().modelInfo(model).displayName : modelDisplayName(model));

    // Stopped while the file is swapped; it plays again from onBenchThreadStarted, when the
    // benchmark itself begins.
    m_movie.stop();
    m_movie.setFileName(model == LlmModel::QianWen ? QStringLiteral(":/images/content/benchpage/nqw.gif")
                                                   : QStringLiteral(":/images/content/benchpage/nos.gif"));
    // Scales the frames to the label, whatever size the file has.
    m_movie.setScaledSize(ui->benchpage->bench_page_ani_label->size());
    qCDebug(lcShell) << "[bench] animation" << m_movie.fileName() << "size" << m_movie.scaledSize() << "label"
             << ui->benchpage->bench_page_ani_label->size();
    // Comes last, so the pages are already prepared when the session's signals arrive.
    m_session->start(model, types);
}

bool BenchHandler::isBusy() const
{
    return m_session->isBusy();
}

void BenchHandler::stopBenchmark()
{
    m_session->stopBenchmark();
}

void BenchHandler::onCheckCancelled()
{
    ui->checkpage->animation().stop();
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
}

void BenchHandler::onNotRunnable()
{
    // Asks for the check page again, so the memory notice is seen whichever page is showing.
    emit sig_pageRequested(MainWindowUi::CheckPageIndex);
    ui->checkpage->checktab->setCurrentIndex(1);
    ui->checkpage->animation().stop();
}

void BenchHandler::onBenchLaunched()
{
    m_done = 0;
    m_doneMs = 0;
    m_total = 0;
    // Each workload counts once per device: 3 workloads on 2 devices make 6 steps.
    m_workloadSteps = int(m_session->workloadNames().size() * m_session->deviceTypes().size());
    m_inWorkloads = false;
    m_questionClock.invalidate();
    // Needs the counters reset above; with m_done at 0 it shows the "estimating" text.
    showRemaining();
    m_tick.start();
    // Sets the bar back as well, because onTick only raises it and would stay stuck behind the
    // last run's value.
    onProgressChanged(0);
    ui->checkpage->animation().stop();
    // Undoes the disabling done when an earlier run was stopped.
    ui->benchpage->stop_bench_btn->setEnabled(true);
    ui->benchpage->progress_desc_label->clear();
    emit sig_pageRequested(MainWindowUi::BenchPageIndex);
}

void BenchHandler::onBenchThreadStarted()
{
    m_movie.start();
    emit sig_benchmarkStarted();
}

void BenchHandler::onPlatStarted(DeviceType bt, ComputePlat plat)
{
    Q_UNUSED(plat);
    // The next device's questions may follow the previous device's workloads, so the time estimate
    // is allowed again.
    m_inWorkloads = false;
    if (bt == DeviceType::GPU)
        ui->benchpage->progress_desc_label->setText(tr("正在测试GPU"));
    else if (bt == DeviceType::CPU)
        ui->benchpage->progress_desc_label->setText(tr("正在测试CPU"));
    else
        ui->benchpage->progress_desc_label->clear();
}

void BenchHandler::onProgressChanged(int value)
{
    ui->benchpage->progressBar->setValue(value);
    // Paints at once instead of waiting for the event loop to get to it.
    ui->benchpage->progressBar->repaint();
    ui->benchpage->progress_label->setText(QStringLiteral("%1%").arg(value));
}

void BenchHandler::onStopBenchBtnClicked()
{
    // A stopped run keeps nothing: ask first. The run may have ended meanwhile.
    ExitConfirmDialog dialog(ExitConfirmDialog::StopRun, ui->benchpage->window());
    // exec() runs its own event loop, so the session's signals are still handled while the
    // question is open; hence isBusy() is read after it.
    if (dialog.exec() != QDialog::Accepted || !m_session->isBusy())
        return;
    // Prevents a second stop request while the session winds down.
    ui->benchpage->stop_bench_btn->setEnabled(false);
    m_session->requestStopBench();
}

void BenchHandler::onStopCheckBtnClicked()
{
    m_session->requestStopCheck();
}

void BenchHandler::onBackHomeBtnClicked()
{
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
}

// Requests no page, unlike the cancelled case; what follows is left to the receivers of
// sig_benchmarkFinished.
void BenchHandler::onBenchThreadFinished(const BenchSummary &summary)
{
    m_tick.stop();
    m_movie.stop();
    emit sig_benchmarkFinished(summary);
}

void BenchHandler::onBenchThreadCancelled()
{
    m_tick.stop();
    m_movie.stop();
    emit sig_benchmarkCancelled();
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
    // The notice stays on the home page until the next start() hides it.
    ui->homepage->home_notice_label->setText(tr("测试已停止"));
    ui->homepage->home_notice_label->show();
}
