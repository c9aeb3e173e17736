/*
 * Builds the menu afresh at each opening and then carries out the choice. The slots only note a
 * number in m_choice, which choose() returns once the menu has closed; openChoice() acts on it
 * afterwards. History is only returned, so the caller has to open it.
 */
#include "shell/sysmenu.h"

#include <QCursor>

#include "services/reportconsent.h"
#include "shell/aboutdialog.h"
#include "shell/contactdialog.h"
#include "shell/updatedialog.h"

SysMenu::SysMenu(QWidget *parent) : SysMenu(ShellSettings(), parent) {}

SysMenu::SysMenu(ShellSettings settings, QWidget *parent) : QMenu(parent), m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("sys_menu"));
}

int SysMenu::choose()
{
    // Without the reset, closing the menu with no pick would repeat the last choice; without
    // clear(), a second opening would list each entry twice.
    m_choice = None;
    clear();
    addAction(tr("历史记录"), this, &SysMenu::slot_history);
    addSeparator();
    if (m_settings.packageUpdates) {
        // A notice, not a choice: the package manager installs the updates.
        addAction(tr("更新由您的软件包管理器提供"))->setEnabled(false);
    } else {
        addAction(tr("检查更新"), this, &SysMenu::slot_check);
    }
    addSeparator();
    if (m_settings.reportConsent) {
        QAction *reporting = addAction(tr("发送测试结果"), this, &SysMenu::slot_reporting);
        reporting->setCheckable(true);
        reporting->setChecked(m_settings.reportConsent->allowed());
        addSeparator();
    }
    addAction(tr("问题反馈"), this, &SysMenu::slot_feedback);
    addSeparator();
    addAction(tr("关于我们"), this, &SysMenu::slot_about);
    setCursor(Qt::PointingHandCursor);
    // Blocks until the menu closes; the slot of a picked entry has run by then.
    exec(QCursor::pos());
    return m_choice;
}

int SysMenu::openChoice(QWidget *window, const ShellSettings &settings)
{
    int choice = None;
    {
        // The inner scope destroys the menu before a modal dialog opens over the window.
        SysMenu menu(settings, window);
        choice = menu.choose();
    }
    switch (choice) {
    case Reporting:
        // The pointer is set here, because choose() adds this entry only when there is a
        // reportConsent.
        settings.reportConsent->setAllowed(!settings.reportConsent->allowed());
        break;
    case CheckUpdate: {
        UpdateDialog dialog(settings.program, window);
        dialog.exec();
        break;
    }
    case About: {
        AboutDialog dialog(settings.program, window);
        dialog.exec();
        break;
    }
    case Feedback: {
        ContactDialog dialog(settings.contactLink, window);
        dialog.exec();
        break;
    }
    default:
        break;
    }
    return choice;
}

void SysMenu::slot_check()
{
    m_choice = CheckUpdate;
}

void SysMenu::slot_feedback()
{
    m_choice = Feedback;
}

void SysMenu::slot_about()
{
    m_choice = About;
}

void SysMenu::slot_history()
{
    m_choice = History;
}

void SysMenu::slot_reporting()
{
    m_choice = Reporting;
}
