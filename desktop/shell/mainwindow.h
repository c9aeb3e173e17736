// The program's only top-level window: frameless and translucent with its own title
// band, the page stack, the two style sheets, dragging, the debug keys and the close
// flow. Runner records arrive at the receiver (IPCManager), never through the window.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <memory>

#include "services/modelinspect.h"
#include "shell/shellsettings.h"

class BenchHandler;
class BenchSession;
class DatabaseHandler;
class DownloadHandler;
class FocusRing;
class QPushButton;
class HistoryPage;
class HistoryStore;
class HomeHandler;
class IPCManager;
class OtherModelHandler;
class QLabel;
class MainWindowUi;
class ResultHandler;
class plat;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // modelSources: where "使用其他模型…" looks for the user's models and how it checks them.
    MainWindow(plat &catalog, IPCManager &receiver, BenchSession &session, DatabaseHandler &database,
               QWidget *parent = nullptr, ModelSources modelSources = {},
               const ShellSettings &settings = ShellSettings());
    ~MainWindow() override;

    void initialize();
    MainWindowUi *ui() const { return m_ui; }
    BenchHandler &benchHandler() const { return *m_bench; }
    HomeHandler &homeHandler() const { return *m_home; }
    ResultHandler &resultHandler() const { return *m_result; }
    DownloadHandler &downloadHandler() const { return *m_download; }
    OtherModelHandler &otherModelHandler() const { return *m_otherModel; }
    // -1 none yet, 0 home, 1 result.
    int styleIndex() const { return m_styleIndex; }
    // Listening for runner records on this window's handle (false without a private endpoint).
    bool isReceiving() const;
    // Opens the history page; its back button returns to the page shown before.
    void showHistory();
    HistoryPage *historyPage() const { return m_historyPage; }
    // The notice that a finished run could not be stored; null until one was shown.
    QLabel *runNotStoredNotice() const { return m_runNotStored; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

public slots:
    void onCloseBtnClicked();
    void onMenuBtnClicked();
    void onMainPageChanged(int current);
    void onQuitBtnClicked();
    // The database could not take a finished run: says so over the page until the next
    // run starts. keptAt: where the run waits for the next start, empty when nowhere.
    void showRunNotStored(const QString &error, const QString &keptAt);

private:
    enum class Drag { None, System, Manual };
    void beginWindowDrag(const QPoint &pos, const QPoint &globalPos);
    bool inTitleBand(const QPoint &pos) const;
    void startReceiving();
    void wireControllers();
    // The keyboard focus goes to the page's main button, else its first in reading order.
    void focusPage(int index);
    // What Escape presses on the page shown: its marked button, else its back button.
    QPushButton *escapeButton() const;

    MainWindowUi *m_ui;
    plat &m_catalog;
    IPCManager &m_receiver;
    BenchSession &m_session;
    DatabaseHandler &m_database;
    const ShellSettings m_settings;
    BenchHandler *m_bench;
    HomeHandler *m_home;
    ResultHandler *m_result;
    DownloadHandler *m_download;
    OtherModelHandler *m_otherModel;
    QString m_homeStyle;
    QString m_resultStyle;
    int m_styleIndex = -1;
    bool m_pageStylesApplied = false;
    std::unique_ptr<HistoryStore> m_historyStore;
    HistoryPage *m_historyPage = nullptr;
    QLabel *m_runNotStored = nullptr;
    FocusRing *m_focusRing = nullptr;
    int m_historyReturnPage = 0;

    Drag m_drag = Drag::None;
    bool m_pressInBand = false;
    QPoint m_pressGlobal;
    QPoint m_pressWindowPos;

    bool m_firstShow = true; // the page style is applied when the window first shows
};
