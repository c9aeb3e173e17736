// The title bar's system menu: run history, check for updates, sending results, feedback,
// about.
#pragma once

#include <QMenu>

#include "shell/shellsettings.h"

class SysMenu : public QMenu {
    Q_OBJECT

public:
    enum Choice { None = -1, CheckUpdate = 0, About = 1, Feedback = 2, History = 3, Reporting = 4 };

    explicit SysMenu(QWidget *parent = nullptr);
    // The update and sending entries follow the settings' packageUpdates and reportConsent.
    SysMenu(ShellSettings settings, QWidget *parent);

    // Runs the menu at the cursor until it closes; None when nothing was picked.
    int choose();

    // The menu button's whole flow: choose, then run the chosen dialog modally over
    // `window`; Reporting turns sending results over. Returns the choice.
    static int openChoice(QWidget *window, const ShellSettings &settings = ShellSettings());

public slots:
    void slot_check();
    void slot_feedback();
    void slot_about();
    void slot_history();
    void slot_reporting();

private:
    ShellSettings m_settings;
    int m_choice = None;
};
