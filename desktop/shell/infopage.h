// Page 5 of the window: what the GPU and CPU tests measure and need.
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QTextBrowser;

class InfoPage : public QWidget {
    Q_OBJECT

public:
    explicit InfoPage(QWidget *parent = nullptr);

    // The description's rich text (context "MainWindow").
    static QString descriptionHtml();

    QTextBrowser *textBrowser = nullptr;
    QPushButton *info_page_back_btn = nullptr;

signals:
    void sig_backRequested();
};
