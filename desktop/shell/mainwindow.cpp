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

#include "orchestration/appenv.h"
#include "orchestration/copydataserver.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "services/databasehandler.h"
#include "services/historystore.h"
#include "shell/aboutdialog.h"
#include "shell/benchhandler.h"
#include "shell/contactdialog.h"
#include "shell/downloadhandler.h"
#include "shell/exitconfirmdialog.h"
#include "shell/historypage.h"
#include "shell/homehandler.h"
#include "shell/lostfocushidepushbutton.h"
#include "shell/mainwindowui.h"
#include "shell/resulthandler.h"
#include "shell/shadowbackdrop.h"
#include "shell/sysmenu.h"
#include "shell/updatedialog.h"

static void initShellResources()
{
    // Static-library resources: referencing them keeps the linker from dropping them.
    Q_INIT_RESOURCE(style);
    Q_INIT_RESOURCE(zyntra_artwork);
}

bool MainWindow::s_firstShow = true;

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_ui(new MainWindowUi)
{
    initShellResources();
    m_ui->setupUi(this);
    m_styleIndex = -1;
}

MainWindow::~MainWindow()
{
    if (m_copyData)
        m_copyData->close();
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
    connect(m_ui->hwerr_page_quit_btn, &QPushButton::clicked, this, &MainWindow::onQuitBtnClicked);

    for (QWidget *w :
         {static_cast<QWidget *>(m_ui->sys_close_btn), static_cast<QWidget *>(m_ui->sys_min_btn),
          static_cast<QWidget *>(m_ui->sys_menu_btn), m_ui->footer,
          static_cast<QWidget *>(m_ui->home_computer_info_label), static_cast<QWidget *>(m_ui->version_label)})
        w->setStyleSheet(QString());

    m_ui->version_label->setText(appEnv().versionText());

    QString *styles[] = {&m_homeStyle, &m_resultStyle};
    int next = 0;
    for (const char *path : {":/style/home.qss", ":/style/result.qss"}) {
        QFile f{QString::fromLatin1(path)};
        if (f.open(QIODevice::ReadOnly))
            *styles[next++] = QString::fromUtf8(f.readAll());
    }

    startReceiving();

    BenchHandler &bench = BenchHandler::instance();
    bench.runStartupCheck();
    bench.setup(m_ui);

    HomeHandler::instance().setup(m_ui);
    ResultHandler::instance().setup(m_ui);
    DownloadHandler::instance().setup(m_ui);

    m_historyStore = std::make_unique<HistoryStore>(DatabaseHandler::instance());
    m_historyPage = new HistoryPage(*m_historyStore);
    m_ui->historypage = m_historyPage;
    m_ui->tab->insertWidget(MainWindowUi::HistoryPageIndex, m_historyPage);
    connect(m_historyPage, &HistoryPage::sig_showRun, this,
            [](const BenchSummary &summary) { ResultHandler::instance().showResult(summary); });
    connect(m_historyPage, &HistoryPage::sig_back, this,
            [this] { m_ui->tab->setCurrentIndex(m_historyReturnPage); });
    connect(&ResultHandler::instance(), &ResultHandler::sig_historyRequested, this, &MainWindow::showHistory,
            Qt::UniqueConnection);

    const plat &catalog = plat::instance();
    const bool meets = (catalog.isModelSupported(LlmModel::OrionStar) && catalog.isGpuSupported(LlmModel::OrionStar)) ||
                       catalog.isModelSupported(LlmModel::QianWen);
    if (meets) {
        HomeHandler::instance().goHome();
        BenchSummary last;
        if (DatabaseHandler::instance().selectLatestHistory(last))
            ResultHandler::instance().showResult(last);
        // A model file is offered only once its digest matched; one left unchecked by an
        // earlier run is checked before anything else.
        DownloadHandler::instance().verifyPending();
    } else {
        m_ui->tab->setCurrentIndex(MainWindowUi::HwErrPage);
    }
}

void MainWindow::startReceiving()
{
    // The handle names this window's endpoint; the runner gets it as "-w".
    const uint32_t handle = uint32_t(winId() & 0xffffffffu);
    IPCManager::instance().setWindowHandle(handle);
    m_copyData = new CopyDataServer(this);
    m_copyData->setHandler([this](const copydata::Header &header, const QByteArray &data) {
        nativemsg::CopyDataStruct cds;
        cds.dwData = header.data_tag;
        cds.cbData = quint32(data.size());
        cds.lpData = data.constData();
        nativemsg::Message msg;
        msg.message = header.message == copydata::kMessageId ? nativemsg::kCopyData : header.message;
        msg.wParam = header.wparam;
        msg.lParam = &cds;
        qintptr result = 0;
        nativeEvent(QByteArray(nativemsg::kEventType), &msg, &result);
    });
    if (!m_copyData->listen(handle))
        qDebug() << "[ipc] no copy-data endpoint for window" << Qt::hex << handle;
}

void MainWindow::showHistory()
{
    const int current = m_ui->tab->currentIndex();
    if (current != MainWindowUi::HistoryPageIndex)
        m_historyReturnPage = current;
    m_ui->tab->setCurrentIndex(MainWindowUi::HistoryPageIndex);
}

bool MainWindow::isReceiving() const
{
    return m_copyData && m_copyData->isListening();
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (eventType != nativemsg::kEventType || !message ||
        static_cast<const nativemsg::Message *>(message)->message != nativemsg::kCopyData)
        return QMainWindow::nativeEvent(eventType, message, result);
    const auto *msg = static_cast<const nativemsg::Message *>(message);
    const nativemsg::CopyDataStruct *cds = msg->lParam;
    if (!cds)
        return true;
    // The receiver validates, logs and hands type-1 records on; the block is only
    // valid while this call runs.
    IPCManager::instance().handleCopyData(
        QByteArray::fromRawData(static_cast<const char *>(cds->lpData), qsizetype(cds->cbData)));
    return true;
}

void MainWindow::showEvent(QShowEvent *event)
{
    if (s_firstShow) {
        m_styleIndex = -1;
        onMainPageChanged(m_ui->tab->currentIndex());
        s_firstShow = false;
    }
    QMainWindow::showEvent(event);
}

void MainWindow::onMainPageChanged(int current)
{
    const int wanted = current == MainWindowUi::HomePage ? 0 : 1;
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
        qInfo() << "[Info] startSystemMove() is supported";
        m_drag = Drag::System;
    } else {
        qInfo() << "startSystemMove() is NOT supported";
        // Without a window manager that moves windows, follow the pointer ourselves.
        m_drag = Drag::Manual;
        move(m_pressWindowPos + (globalPos - m_pressGlobal));
    }
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        m_drag = Drag::None;
        m_pressInBand = inTitleBand(e->position().toPoint());
        m_pressGlobal = e->globalPosition().toPoint();
        m_pressWindowPos = pos();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_ui->select_new_model_btn->hide();
        m_drag = Drag::None;
        m_pressInBand = false;
        break;
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->buttons() != Qt::NoButton)
            beginWindowDrag(e->position().toPoint(), e->globalPosition().toPoint());
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        auto *e = static_cast<QTouchEvent *>(event);
        if (!e->points().isEmpty()) {
            const QEventPoint &pt = e->points().first();
            if (event->type() == QEvent::TouchBegin) {
                m_drag = Drag::None;
                m_pressInBand = inTitleBand(pt.position().toPoint());
                m_pressGlobal = pt.globalPosition().toPoint();
                m_pressWindowPos = pos();
            }
            beginWindowDrag(pt.position().toPoint(), pt.globalPosition().toPoint());
        }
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
    if (appEnv().debugMode) {
        auto open = [](const QString &dir) { QDesktopServices::openUrl(QUrl::fromLocalFile(dir)); };
        switch (event->key()) {
        case Qt::Key_F1:
            open(appEnv().appDir);
            break;
        case Qt::Key_F2:
            open(appEnv().dataRoot);
            break;
        case Qt::Key_F3:
            open(appEnv().tempDir);
            break;
        case Qt::Key_F4:
            m_ui->tab->setCurrentIndex((m_ui->tab->currentIndex() + 1) % m_ui->tab->count());
            break;
        case Qt::Key_F5:
            m_ui->downloadtab->setCurrentIndex((m_ui->downloadtab->currentIndex() + 1) % m_ui->downloadtab->count());
            break;
        default:
            break;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::onCloseBtnClicked()
{
    if (DownloadHandler::instance().isBusy()) {
        ExitConfirmDialog dialog(ExitConfirmDialog::Download, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        DownloadHandler::instance().stopAll();
    }
    BenchHandler &bench = BenchHandler::instance();
    if (bench.isBusy()) {
        ExitConfirmDialog dialog(ExitConfirmDialog::Benchmark, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        bench.stopBenchmark();
    }
    // close() alone: a window hidden first no longer counts as the last one to close,
    // and the program would keep running without a window.
    close();
}

void MainWindow::onQuitBtnClicked()
{
    close();
}

void MainWindow::onMenuBtnClicked()
{
    int choice = -1;
    {
        SysMenu menu(this);
        choice = menu.choose();
    }
    switch (choice) {
    case 0: {
        UpdateDialog dialog(this);
        dialog.exec();
        break;
    }
    case 1: {
        AboutDialog dialog(this);
        dialog.exec();
        break;
    }
    case 2: {
        ContactDialog dialog(this);
        dialog.exec();
        break;
    }
    case SysMenu::History:
        showHistory();
        break;
    default:
        break;
    }
}
