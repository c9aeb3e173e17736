#include "shell/benchhandler.h"

#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "shell/framestrip.h"
#include "shell/homehandler.h"
#include "shell/mainwindowui.h"

namespace {
// Never reset: the animation continues where the last check left it.
int g_checkFrame = 0;
} // namespace

BenchHandler::BenchHandler(BenchSession &session, QObject *parent) : QObject(parent), m_session(&session)
{
    m_movie.setParent(this);
}

const BenchSummary &BenchHandler::summary() const
{
    return m_session->summary();
}

void BenchHandler::runStartupCheck()
{
    m_session->runStartupCheck();
}

void BenchHandler::setup(MainWindowUi *form)
{
    ui = form;
    m_checkAnimation = new FrameStrip(ui->checking_animation_label,
                                      QStringLiteral(":/images/content/checkpage/checking-animation.png"), 426, 3,
                                      g_checkFrame, this);
    connect(ui->stop_bench_btn, &QPushButton::clicked, this, &BenchHandler::onStopBenchBtnClicked);
    connect(ui->stop_checking_btn, &QPushButton::clicked, this, &BenchHandler::onStopCheckBtnClicked);
    connect(ui->checking_page_back_btn, &QPushButton::clicked, this, &BenchHandler::onBackHomeBtnClicked);
    connect(m_session, &BenchSession::sig_checkCancelled, this, &BenchHandler::onCheckCancelled);
    connect(m_session, &BenchSession::sig_notRunnable, this, &BenchHandler::onNotRunnable);
    connect(m_session, &BenchSession::sig_benchLaunched, this, &BenchHandler::onBenchLaunched);
    connect(m_session, &BenchSession::sig_benchmarkStarted, this, &BenchHandler::onBenchThreadStarted);
    connect(m_session, &BenchSession::sig_platStarted, this, &BenchHandler::onPlatStarted);
    connect(m_session, &BenchSession::sig_progressChanged, this, &BenchHandler::onProgressChanged);
    connect(m_session, &BenchSession::sig_benchmarkFinished, this, &BenchHandler::onBenchThreadFinished);
    connect(m_session, &BenchSession::sig_benchmarkCancelled, this, &BenchHandler::onBenchThreadCancelled);
    ui->bench_page_ani_label->setMovie(&m_movie);
}

void BenchHandler::start(LlmModel model, const QList<DeviceType> &types)
{
    if (!ui || m_session->isBusy())
        return;
    ui->tab->setCurrentIndex(MainWindowUi::CheckPage);
    ui->checktab->setCurrentIndex(0);
    m_checkAnimation->start();
    ui->bench_page_modename_label->setText(HomeHandler::displayName(model));

    m_movie.stop();
    m_movie.setFileName(model == LlmModel::QianWen ? QStringLiteral(":/images/content/benchpage/nqw.gif")
                                                   : QStringLiteral(":/images/content/benchpage/nos.gif"));
    m_movie.setScaledSize(ui->bench_page_ani_label->size());
    qDebug() << "[bench] animation" << m_movie.fileName() << "size" << m_movie.scaledSize() << "label"
             << ui->bench_page_ani_label->size();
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
    m_checkAnimation->stop();
    ui->tab->setCurrentIndex(MainWindowUi::HomePage);
}

void BenchHandler::onNotRunnable()
{
    ui->tab->setCurrentIndex(MainWindowUi::CheckPage);
    ui->checktab->setCurrentIndex(1);
    m_checkAnimation->stop();
}

void BenchHandler::onBenchLaunched()
{
    onProgressChanged(0);
    m_checkAnimation->stop();
    ui->stop_bench_btn->setEnabled(true);
    ui->progress_desc_label->clear();
    ui->tab->setCurrentIndex(MainWindowUi::BenchPage);
}

void BenchHandler::onBenchThreadStarted()
{
    m_movie.start();
    emit sig_benchmarkStarted();
}

void BenchHandler::onPlatStarted(DeviceType bt, ComputePlat plat)
{
    Q_UNUSED(plat);
    if (bt == DeviceType::GPU)
        ui->progress_desc_label->setText(tr("正在测试GPU"));
    else if (bt == DeviceType::CPU)
        ui->progress_desc_label->setText(tr("正在测试CPU"));
    else
        ui->progress_desc_label->clear();
}

void BenchHandler::onProgressChanged(int value)
{
    ui->progressBar->setValue(value);
    ui->progressBar->repaint();
    ui->progress_label->setText(QStringLiteral("%1%").arg(value));
}

void BenchHandler::onStopBenchBtnClicked()
{
    ui->stop_bench_btn->setEnabled(false);
    m_session->requestStopBench();
}

void BenchHandler::onStopCheckBtnClicked()
{
    m_session->requestStopCheck();
}

void BenchHandler::onBackHomeBtnClicked()
{
    ui->tab->setCurrentIndex(MainWindowUi::HomePage);
}

void BenchHandler::onBenchThreadFinished(const BenchSummary &summary)
{
    m_movie.stop();
    emit sig_benchmarkFinished(summary);
}

void BenchHandler::onBenchThreadCancelled()
{
    m_movie.stop();
    emit sig_benchmarkCancelled();
    ui->tab->setCurrentIndex(MainWindowUi::HomePage);
}
