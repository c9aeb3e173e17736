// The composition root of zyntradesk: creates the program's objects once, in start-up
// order, hands each its dependencies through its constructor, and destroys them in
// reverse order, before the application object.
#pragma once

#include <QString>
#include <memory>

#include "orchestration/benchsession.h"
#include "orchestration/ipcmanager.h"
#include "orchestration/plat.h"
#include "orchestration/settings.h"
#include "services/databasehandler.h"
#include "services/reportconsent.h"
#include "services/reporter.h"
#include "services/resulthandoff.h"

class MainWindow;

// What start-up tells the composition root besides the database.
struct DesktopSetup {
    // The per-user settings file, which keeps the answer to sending results. Empty (tests
    // that drive the window): nobody is asked, and every report handed over is sent.
    QString userSettingsFile;
    // Installed by the package manager: the updates come from it.
    bool installed = false;
};

class DesktopApp {
public:
    // After initSystemInformation, with the program's settings: the catalogue, the record
    // receiver, the bench session, extra trusted certificates, the database (databasePath,
    // else "<dataDir>memcache.dat"), the reporter with the send of a report left from
    // earlier runs, and the hand-off of finished runs.
    explicit DesktopApp(const Settings &settings, const QString &databasePath = QString(),
                        const DesktopSetup &setup = {});
    ~DesktopApp();
    DesktopApp(const DesktopApp &) = delete;
    DesktopApp &operator=(const DesktopApp &) = delete;

    // After the command-line options: the main window, initialised (its handle goes to the
    // receiver, the first hardware check runs, the first page is picked). Once.
    MainWindow &createWindow();
    MainWindow *window() const { return m_window.get(); }
    // After the window is shown: once the event loop runs, asks whether results may be
    // sent, unless the user has answered before. The answer is kept; quitting before an
    // answer keeps none.
    void askReportConsentOnce();

    const Settings &settings() const { return m_settings; }
    plat &catalog() { return m_catalog; }
    IPCManager &receiver() { return m_receiver; }
    BenchSession &session() { return m_session; }
    DatabaseHandler &database() { return m_database; }
    Reporter &reporter() { return m_reporter; }
    ResultHandoff &handoff() { return m_handoff; }
    ReportConsent *reportConsent() const { return m_consent.get(); }

private:
    // Declaration order is creation order.
    const Settings m_settings;
    plat m_catalog;
    IPCManager m_receiver;
    BenchSession m_session;
    DatabaseHandler m_database;
    Reporter m_reporter;
    std::unique_ptr<ReportConsent> m_consent;
    bool m_installed;
    ResultHandoff m_handoff;
    std::unique_ptr<MainWindow> m_window;
};
