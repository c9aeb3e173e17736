#include "shell/mainwindow.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTouchEvent>
#include <QUrl>
#include <QWindow>

#include "orchestration/settings.h"
#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/logcategories.h"
#include "orchestration/plat.h"
#include "orchestration/workloadfigures.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "services/ranklookup.h"
#include "shell/benchhandler.h"
#include "shell/downloadhandler.h"
#include "shell/downloadpage.h"
#include "shell/exitconfirmdialog.h"
#include "shell/historypage.h"
#include "shell/homehandler.h"
#include "shell/homepage.h"
#include "shell/hwerrpage.h"
#include "shell/keyboardfocus.h"
#include "shell/logcategories.h"
#include "shell/lostfocushidepushbutton.h"
#include "shell/mainwindowui.h"
#include "shell/othermodelhandler.h"
#include "shell/platpage.h"
#include "shell/resulthandler.h"
#include "shell/resultpage.h"
#include "shell/shadowbackdrop.h"
#include "shell/sysmenu.h"

// Stands at global scope because Q_INIT_RESOURCE declares an external function and cannot be used
// inside a namespace.
static void initShellResources()
{
    // Static-library resources: referencing them keeps the linker from dropping them.
    Q_INIT_RESOURCE(style);
    Q_INIT_RESOURCE(zyntra_artwork);
}

MainWindow::MainWindow(plat &catalog, IPCManager &receiver, BenchSession &session, DatabaseHandler &database,
                       QWidget *parent, ModelSources modelSources, const ShellSettings &settings)
    : QMainWindow(parent), m_ui(new MainWindowUi), m_catalog(catalog), m_receiver(receiver), m_session(session),
      m_database(database), m_settings(settings), m_bench(new BenchHandler(session, this)),
      m_home(new HomeHandler(catalog, session, modelSources, settings.hub, settings.program.isDualModel(), this)),
      m_result(new ResultHandler(this)),
      m_download(new DownloadHandler(catalog, settings.program, ModelCheck(database.filePath()), settings.hub, this)),
      m_otherModel(new OtherModelHandler(catalog, session, std::move(modelSources), this))
{
    initShellResources();
    m_ui->setupUi(this);
    m_styleIndex = -1;
}

MainWindow::~MainWindow()
{
    // The controllers address the widget set: they go first.
    delete m_otherModel;
    delete m_download;
    delete m_result;
    delete m_home;
    delete m_bench;
    delete m_ui;
}

void MainWindow::initialize()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    // Offset (0, 0), opaque (68, 68, 68), blur radius 8, drawn once instead of per repaint.
    new ShadowBackdrop(m_ui->container, QColor(68, 68, 68, 255), 8);

    connect(m_ui->sys_close_btn, &QPushButton::clicked, this, &MainWindow::onCloseBtnClicked);
    connect(m_ui->sys_min_btn, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(m_ui->sys_menu_btn, &QPushButton::clicked, this, &MainWindow::onMenuBtnClicked);
    connect(m_ui->tab, &QStackedWidget::currentChanged, this, &MainWindow::onMainPageChanged);
    connect(m_ui->hwerrpage, &HwErrPage::sig_quitRequested, this, &MainWindow::onQuitBtnClicked);

    for (QWidget *w :
         {static_cast<QWidget *>(m_ui->sys_close_btn), static_cast<QWidget *>(m_ui->sys_min_btn),
          static_cast<QWidget *>(m_ui->sys_menu_btn), m_ui->footer,
          static_cast<QWidget *>(m_ui->home_computer_info_label), static_cast<QWidget *>(m_ui->version_label)})
        w->setStyleSheet(QString());

    m_ui->version_label->setText(m_settings.program.versionText());

    QString *styles[] = {&m_homeStyle, &m_resultStyle};
    int next = 0;
    for (const char *path : {":/style/home.qss", ":/style/result.qss"}) {
        QFile f{QString::fromLatin1(path)};
        if (f.open(QIODevice::ReadOnly))
            *styles[next++] = QString::fromUtf8(f.readAll());
    }

    startReceiving();

    m_bench->runStartupCheck();
    m_bench->setup(m_ui);
    m_home->setup(m_ui);
    m_result->setup(m_ui);
    m_download->setup(m_ui);
    m_otherModel->setup(m_ui);
    wireControllers();

    m_historyStore = std::make_unique<HistoryStore>(m_database);
    // Where the shown run stands among the reported ones, when the service answers.
    if (m_settings.reportService.isValid())
        m_result->setRankLookup(new RankLookup(m_settings.reportService, m_settings.reportingAllowed, this));
    // What the result page shares names the product and the runner the run used.
    m_result->setShareSources(m_settings.productVersion, [this](const BenchSummary &s) {
        HistoryEntry e;
        return m_historyStore->findRun(s.endtime, s.score, e) ? e.metadata : QJsonObject();
    });
    m_historyPage = new HistoryPage(*m_historyStore);
    m_ui->historypage = m_historyPage;
    m_ui->tab->insertWidget(MainWindowUi::HistoryPageIndex, m_historyPage);
    connect(m_historyPage, &HistoryPage::sig_showRunModel, m_result, &ResultHandler::setCustomModelName);
    connect(m_historyPage, &HistoryPage::sig_showRun, m_result,
            [this](const BenchSummary &s) { m_result->showResult(s, ResultHandler::StoredRun); });
    connect(m_historyPage, &HistoryPage::sig_back, this, [this] { m_ui->tab->setCurrentIndex(m_historyReturnPage); });
    // The time the extended tests add, from the rates this machine's latest run of the
    // model measured on each device it ran on.
    connect(m_ui->tab, &QStackedWidget::currentChanged, this,
            [this, cost = workloadCost(m_settings.workloadTable)](int index) {
                if (index != MainWindowUi::PlatPageIndex)
                    return;
                qint64 seconds = 0;
                for (const HistoryEntry &e : m_historyStore->page(0, 20)) {
                    if (e.model != m_ui->platpage->model())
                        continue;
                    for (const DeviceResult &r : e.fullSummary().deviceResults)
                        seconds += workloadSeconds(cost, r.phases.prompt_tps, r.phases.gen_tps, r.phases.load_ms);
                    break;
                }
                m_ui->platpage->setExtendedSeconds(seconds);
            });

    const bool meets =
        (m_catalog.isModelSupported(LlmModel::OrionStar) && m_catalog.isGpuSupported(LlmModel::OrionStar)) ||
        m_catalog.isModelSupported(LlmModel::QianWen);
    if (meets) {
        m_home->goHome();
        // The run's own history row, so that its phases and advice read as right after
        // the run; the latest-run record alone for a file without one.
        HistoryEntry newest;
        BenchSummary last;
        if (m_historyStore->latest(newest)) {
            m_result->setCustomModelName(newest.identity.displayName());
            m_result->showResult(newest.fullSummary(), ResultHandler::StoredRun);
        }
        else if (m_database.selectLatestHistory(last))
            m_result->showResult(last, ResultHandler::StoredRun);
        // A model file is offered only once its digest matched; one left unchecked by an
        // earlier run is checked before anything else.
        m_download->verifyPending();
        // A catalogue model the user already keeps in a store is used where it lies.
        m_otherModel->linkCatalogueModelsFromStores();
    } else {
        m_ui->hwerrpage->describe(m_catalog);
        m_ui->tab->setCurrentIndex(MainWindowUi::HwErrPageIndex);
    }

    // Keyboard use: Tab in reading order over the whole window (only what is shown takes
    // the focus), a ring around the focused widget, and each page starting on its main
    // button.
    keyboardfocus::orderByReading(this);
    m_focusRing = new FocusRing(this);
    focusPage(m_ui->tab->currentIndex());
}

void MainWindow::focusPage(int index)
{
    QWidget *page = m_ui->tab->widget(index);
    if (!page)
        return;
    const auto usable = [page](QWidget *w) {
        return w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    };
    QWidget *target = nullptr;
    for (QWidget *w : page->findChildren<QWidget *>())
        if (w->property("zyntra_primary").toBool() && usable(w)) {
            target = w;
            break;
        }
    if (!target) {
        // The first in reading order: the focus chain is kept in that order.
        for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
            if (page->isAncestorOf(w) && usable(w)) {
                target = w;
                break;
            }
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    else
        m_ui->tab->setFocus(Qt::OtherFocusReason);
}

QPushButton *MainWindow::escapeButton() const
{
    QWidget *page = m_ui->tab->currentWidget();
    QPushButton *back = nullptr;
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (!b->isVisibleTo(page) || !b->isEnabled())
            continue;
        if (b->property("zyntra_escape").toBool())
            return b;
        if (!back && b->objectName().endsWith(QLatin1String("back_btn")))
            back = b;
    }
    return back;
}

void MainWindow::startReceiving()
{
    // The handle names this window's endpoint; the runner gets it as "-w".
    const uint32_t handle = uint32_t(winId() & 0xffffffffu);
    m_session.setWindowHandle(handle);
    if (!m_receiver.listen(handle))
        qCDebug(lcIpc) << "[ipc] no copy-data endpoint for window" << Qt::hex << handle;
}

void MainWindow::showHistory()
{
    const int current = m_ui->tab->currentIndex();
    // The page to return to is left alone when the history is already showing, or its back button
    // would lead to the history page itself.
    if (current != MainWindowUi::HistoryPageIndex)
        m_historyReturnPage = current;
    m_ui->tab->setCurrentIndex(MainWindowUi::HistoryPageIndex);
}

void MainWindow::wireControllers()
{
    // The controllers never call each other: what one page asks for, the window passes on.
    // Only the window switches its pages.
    connect(m_bench, &BenchHandler::sig_pageRequested, m_ui->tab, &QStackedWidget::setCurrentIndex);
    connect(m_home, &HomeHandler::sig_pageRequested, m_ui->tab, &QStackedWidget::setCurrentIndex);
    connect(m_result, &ResultHandler::sig_pageRequested, m_ui->tab, &QStackedWidget::setCurrentIndex);
    connect(m_download, &DownloadHandler::sig_pageRequested, m_ui->tab, &QStackedWidget::setCurrentIndex);
    connect(m_ui->platpage, &PlatPage::sig_startRequested, m_bench, &BenchHandler::start);
    connect(m_home, &HomeHandler::sig_downloadRequested, m_download, &DownloadHandler::downloadFromHome);
    connect(m_home, &HomeHandler::sig_infoRequested, m_result, &ResultHandler::showInfo);
    connect(m_download, &DownloadHandler::sig_modelDownloadStateChanged, m_home,
            &HomeHandler::onModelDownloadedStatusChanged);
    connect(m_download, &DownloadHandler::sig_platformPageRequested, m_home, &HomeHandler::showPlatformPage);
    connect(m_bench, &BenchHandler::sig_benchmarkFinished, m_result, [this](const BenchSummary &summary) {
        m_result->setCustomModelName(m_session.modelIdentity().displayName());
        m_result->onBenchmarkFinished(summary);
    });
    // 开始测试 appears only once the model file passed its check: it takes the page's focus then.
    connect(m_home, &HomeHandler::sig_modelChecked, this, [this](LlmModel, bool accepted) {
        if (accepted && m_focusRing && m_ui->tab->currentIndex() == MainWindowUi::HomePageIndex)
            focusPage(MainWindowUi::HomePageIndex);
    });
    connect(m_home, &HomeHandler::sig_modelChoiceReset, m_otherModel, &OtherModelHandler::forget);
    connect(m_otherModel, &OtherModelHandler::sig_customModelChosen, m_home, &HomeHandler::showCustomModel);
    connect(m_otherModel, &OtherModelHandler::sig_catalogueModelChosen, m_home, &HomeHandler::selectModel);
    connect(m_otherModel, &OtherModelHandler::sig_catalogueModelLinked, m_home, &HomeHandler::onModelDownloadedStatusChanged);
    connect(m_ui->resultpage, &ResultPage::sig_restartRequested, m_home, &HomeHandler::restart);
    connect(m_ui->resultpage, &ResultPage::sig_homeRequested, m_home, &HomeHandler::goHome);
    connect(m_ui->resultpage, &ResultPage::sig_historyRequested, this, &MainWindow::showHistory);
}

void MainWindow::showRunNotStored(const QString &error, const QString &keptAt)
{
    if (!m_runNotStored) {
        m_runNotStored = new QLabel(m_ui->container);
        m_runNotStored->setObjectName(QStringLiteral("run_not_stored_notice"));
        m_runNotStored->setGeometry(20, 528, 880, 48);
        m_runNotStored->setWordWrap(true);
        m_runNotStored->setAlignment(Qt::AlignCenter);
        m_runNotStored->setStyleSheet(QStringLiteral(
            "QLabel#run_not_stored_notice { background: #fff4e0; color: #8a4b00; border: 1px solid #e0a040; "
            "border-radius: 4px; padding: 2px 8px; }"));
        connect(&m_session, &BenchSession::sig_benchmarkStarted, m_runNotStored, &QWidget::hide);
    }
    m_runNotStored->setText(keptAt.isEmpty()
                                ? tr("本次结果未能保存到本地数据库（%1），也无法暂存到其他位置。").arg(error)
                                : tr("本次结果未能保存到本地数据库（%1）。已暂存到 %2，下次启动时保存。")
                                      .arg(error, keptAt));
    m_runNotStored->show();
    m_runNotStored->raise();
}

bool MainWindow::isReceiving() const
{
    return m_receiver.isListening();
}

void MainWindow::showEvent(QShowEvent *event)
{
    if (m_firstShow) {
        m_styleIndex = -1;
        onMainPageChanged(m_ui->tab->currentIndex());
        m_firstShow = false;
    }
    QMainWindow::showEvent(event);
}

void MainWindow::onMainPageChanged(int current)
{
    if (m_focusRing)
        focusPage(current);
    const int wanted = current == MainWindowUi::HomePageIndex ? 0 : 1;
    if (wanted == m_styleIndex)
        return;
    // A new window sheet restyles every widget and decodes every page picture again
    // (a fifth of a second). So each sheet is applied once to the pages it governs, and
    // a change only restyles the title band and footer, where the two sheets differ.
    if (!m_pageStylesApplied) {
        setStyleSheet(m_resultStyle);
        m_ui->homepage->setStyleSheet(m_homeStyle);
        m_pageStylesApplied = true;
    }
    const QString &sheet = wanted == 0 ? m_homeStyle : m_resultStyle;
    m_ui->header->setStyleSheet(sheet);
    m_ui->footer->setStyleSheet(sheet);
    m_styleIndex = wanted;
}

bool MainWindow::inTitleBand(const QPoint &pos) const
{
    const int height = int(m_ui->header->height() * devicePixelRatio());
    return QRect(0, 0, width(), height).contains(pos);
}

void MainWindow::beginWindowDrag(const QPoint &pos, const QPoint &globalPos)
{
    if (m_drag == Drag::Manual) {
        move(m_pressWindowPos + (globalPos - m_pressGlobal));
        return;
    }
    // Decided by where the button went down: a drag that starts on a page and
    // crosses the title band does not move the window.
    Q_UNUSED(pos);
    if (m_drag == Drag::System || !m_pressInBand)
        return;
    const bool accepted = windowHandle() && windowHandle()->startSystemMove();
    if (accepted) {
        qCInfo(lcShell) << "[Info] startSystemMove() is supported";
        m_drag = Drag::System;
    } else {
        qCInfo(lcShell) << "startSystemMove() is NOT supported";
        // Without a window manager that moves windows, follow the pointer ourselves.
        m_drag = Drag::Manual;
        move(m_pressWindowPos + (globalPos - m_pressGlobal));
    }
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    // Child widgets get the mouse first and pass on only what they ignore, so a press on a button
    // in the title band does not start a drag. The start values are stored here because
    // beginWindowDrag() measures from them.
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        m_drag = Drag::None;
        m_pressInBand = inTitleBand(e->position().toPoint());
        m_pressGlobal = e->globalPosition().toPoint();
        m_pressWindowPos = pos();
        break;
    }
    case QEvent::MouseButtonRelease:
        // A click on a bare part of the window need not move the keyboard focus, so the menu would
        // otherwise stay open.
        m_ui->homepage->select_new_model_btn->hide();
        m_drag = Drag::None;
        m_pressInBand = false;
        break;
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Moves can arrive with no button down, and those must not drag the window.
        if (e->buttons() != Qt::NoButton)
            beginWindowDrag(e->position().toPoint(), e->globalPosition().toPoint());
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        auto *e = static_cast<QTouchEvent *>(event);
        if (!e->points().isEmpty()) {
            const QEventPoint &pt = e->points().first();
            // The first touch point plays the part of the mouse press and stores the same start
            // values before the shared drag code uses them.
            if (event->type() == QEvent::TouchBegin) {
                m_drag = Drag::None;
                m_pressInBand = inTitleBand(pt.position().toPoint());
                m_pressGlobal = pt.globalPosition().toPoint();
                m_pressWindowPos = pos();
            }
            beginWindowDrag(pt.position().toPoint(), pt.globalPosition().toPoint());
        }
        // Accepting the begin event is what makes Qt deliver the updates and the end of the same
        // touch.
        return true;
    }
    case QEvent::TouchEnd:
        m_drag = Drag::None;
        return true;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // An open model menu closes first; otherwise the page's way back (or stop, or quit).
        if (m_ui->homepage->select_new_model_btn->isVisible()) {
            m_ui->homepage->select_new_model_btn->hide();
            m_ui->homepage->select_model_btn->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (QPushButton *b = escapeButton()) {
            b->click();
            return;
        }
    }
    if (m_settings.program.debugMode) {
        auto open = [](const QString &dir) { QDesktopServices::openUrl(QUrl::fromLocalFile(dir)); };
        switch (event->key()) {
        case Qt::Key_F1:
            open(m_settings.program.appDir);
            break;
        case Qt::Key_F2:
            open(m_settings.program.dataRoot);
            break;
        case Qt::Key_F3:
            open(m_settings.program.tempDir);
            break;
        case Qt::Key_F4:
            m_ui->tab->setCurrentIndex((m_ui->tab->currentIndex() + 1) % m_ui->tab->count());
            break;
        case Qt::Key_F5: {
            QStackedWidget *inner = m_ui->downloadpage->downloadtab;
            inner->setCurrentIndex((inner->currentIndex() + 1) % inner->count());
        } break;
        default:
            break;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// Asks separately about a running download and a running benchmark; a refusal of either keeps the
// window open. exec() runs its own event loop, so the benchmark's state is read only after the
// first dialog has been answered.
void MainWindow::onCloseBtnClicked()
{
    if (m_download->isBusy()) {
        ExitConfirmDialog dialog(ExitConfirmDialog::Download, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        m_download->stopAll();
    }
    if (m_bench->isBusy()) {
        ExitConfirmDialog dialog(ExitConfirmDialog::Benchmark, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        m_bench->stopBenchmark();
    }
    // close() alone: a window hidden first no longer counts as the last one to close,
    // and the program would keep running without a window.
    close();
}

// Asks nothing, since the button is on the hardware error page, which initialize() shows instead
// of going home.
void MainWindow::onQuitBtnClicked()
{
    close();
}

void MainWindow::onMenuBtnClicked()
{
    // The history page belongs to the window; the menu runs the dialogs itself.
    if (SysMenu::openChoice(this, m_settings) == SysMenu::History)
        showHistory();
}
