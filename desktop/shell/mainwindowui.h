// The main window's frame: title band, footer and the stack of pages, each page a
// widget of its own that owns its widgets under their object names (the style sheets
// and tests address them by name). Holds non-owning pointers (the widgets belong to
// the window). Page indexes of `tab` are the Page values; the history page is added by
// the main window, which owns the history store it needs.
#pragma once

#include <QCoreApplication>

class BenchPage;
class CheckPage;
class DownloadPage;
class HistoryPage;
class HomePage;
class HwErrPage;
class InfoPage;
class PlatPage;
class QLabel;
class QMainWindow;
class QPushButton;
class QStackedWidget;
class QWidget;
class ResultPage;

class MainWindowUi {
    // Texts are looked up in the window's context, "MainWindow".
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    enum Page {
        HomePageIndex = 0,
        PlatPageIndex,
        CheckPageIndex,
        BenchPageIndex,
        ResultPageIndex,
        InfoPageIndex,
        DownloadPageIndex,
        HwErrPageIndex,
        HistoryPageIndex
    };

    // Builds everything on the window with the first page of `tab` current.
    void setupUi(QMainWindow *window);

    QWidget *centralwidget = nullptr;
    QWidget *container = nullptr;
    QWidget *body = nullptr;
    QStackedWidget *tab = nullptr;

    QWidget *header = nullptr;
    QLabel *sys_logo = nullptr;
    QLabel *sys_title_label = nullptr;
    QPushButton *sys_menu_btn = nullptr;
    QPushButton *sys_min_btn = nullptr;
    QPushButton *sys_close_btn = nullptr;

    QWidget *footer = nullptr;
    QLabel *home_computer_info_label = nullptr;
    QLabel *version_label = nullptr;

    HomePage *homepage = nullptr;
    PlatPage *platpage = nullptr;
    CheckPage *checkpage = nullptr;
    BenchPage *benchpage = nullptr;
    ResultPage *resultpage = nullptr;
    InfoPage *infopage = nullptr;
    DownloadPage *downloadpage = nullptr;
    HwErrPage *hwerrpage = nullptr;
    HistoryPage *historypage = nullptr;
};
