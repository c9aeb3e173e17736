#include "shell/benchhandler.h"

#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "orchestration/benchsession.h"
#include "orchestration/plat.h"
#include "shell/benchpage.h"
#include "shell/checkpage.h"
#include "shell/framestrip.h"
#include "shell/mainwindowui.h"
#include "shell/modelname.h"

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
    connect(ui->benchpage, &BenchPage::sig_stopRequested, this, &BenchHandler::onStopBenchBtnClicked);
    connect(ui->checkpage, &CheckPage::sig_stopRequested, this, &BenchHandler::onStopCheckBtnClicked);
    connect(ui->checkpage, &CheckPage::sig_backRequested, this, &BenchHandler::onBackHomeBtnClicked);
    connect(m_session, &BenchSession::sig_checkCancelled, this, &BenchHandler::onCheckCancelled);
    connect(m_session, &BenchSession::sig_notRunnable, this, &BenchHandler::onNotRunnable);
    connect(m_session, &BenchSession::sig_benchLaunched, this, &BenchHandler::onBenchLaunched);
    connect(m_session, &BenchSession::sig_benchmarkStarted, this, &BenchHandler::onBenchThreadStarted);
    connect(m_session, &BenchSession::sig_platStarted, this, &BenchHandler::onPlatStarted);
    connect(m_session, &BenchSession::sig_progressChanged, this, &BenchHandler::onProgressChanged);
    connect(m_session, &BenchSession::sig_benchmarkFinished, this, &BenchHandler::onBenchThreadFinished);
    connect(m_session, &BenchSession::sig_benchmarkCancelled, this, &BenchHandler::onBenchThreadCancelled);
    ui->benchpage->bench_page_ani_label->setMovie(&m_movie);
}

void BenchHandler::start(LlmModel model, const QList<DeviceType> &types)
{
    if (!ui || m_session->isBusy())
        return;
    emit sig_pageRequested(MainWindowUi::CheckPageIndex);
    ui->checkpage->checktab->setCurrentIndex(0);
    ui->checkpage->animation().start();
    ui->benchpage->bench_page_modename_label->setText(
        model == LlmModel::Custom ? m_session->catalog().modelInfo(model).displayName : modelDisplayName(model));

    m_movie.stop();
    m_movie.setFileName(model == LlmModel::QianWen ? QStringLiteral(":/images/content/benchpage/nqw.gif")
                                                   : QStringLiteral(":/images/content/benchpage/nos.gif"));
    m_movie.setScaledSize(ui->benchpage->bench_page_ani_label->size());
    qDebug() << "[bench] animation" << m_movie.fileName() << "size" << m_movie.scaledSize() << "label"
             << ui->benchpage->bench_page_ani_label->size();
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
    emit sig_pageRequested(MainWindowUi::CheckPageIndex);
    ui->checkpage->checktab->setCurrentIndex(1);
    ui->checkpage->animation().stop();
}

void BenchHandler::onBenchLaunched()
{
    onProgressChanged(0);
    ui->checkpage->animation().stop();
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
    ui->benchpage->progressBar->repaint();
    ui->benchpage->progress_label->setText(QStringLiteral("%1%").arg(value));
}

void BenchHandler::onStopBenchBtnClicked()
{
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

void BenchHandler::onBenchThreadFinished(const BenchSummary &summary)
{
    m_movie.stop();
    emit sig_benchmarkFinished(summary);
}

void BenchHandler::onBenchThreadCancelled()
{
    m_movie.stop();
    emit sig_benchmarkCancelled();
    emit sig_pageRequested(MainWindowUi::HomePageIndex);
}
