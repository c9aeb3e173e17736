/*
 * Builds the desktop program's objects and wires them together. The constructor connects the
 * session to the record receiver and starts the services, createWindow() puts the main window on
 * top, and askReportConsentOnce() then queues the question about sending results. The objects are
 * handed to each other, so member order and teardown order both matter.
 */
#include "desktopapp.h"

#include <QProcessEnvironment>
#include <QTimer>

#include "orchestration/hubsettings.h"
#include "services/modelinspect.h"
#include "shell/mainwindow.h"
#include "shell/reportconsentdialog.h"

// The hand-off takes m_consent as a raw pointer, null when no user settings file is given, so
// m_consent must be declared before m_handoff.
DesktopApp::DesktopApp(const Settings &settings, const QString &databasePath, const DesktopSetup &setup)
    : m_settings(settings), m_catalog(m_settings), m_session(m_catalog, m_settings), m_reporter(m_database, m_settings),
      m_consent(setup.userSettingsFile.isEmpty() ? nullptr : std::make_unique<ReportConsent>(setup.userSettingsFile)),
      m_installed(setup.installed), m_handoff(m_catalog, m_settings, m_database, m_reporter, m_consent.get())
{
    // Direct: the record is stored before the runner's send returns.
    m_session.listenTo(m_receiver);
    m_session.useRepeatSetting(true);
    m_handoff.startServices(m_session, databasePath);
}

DesktopApp::~DesktopApp()
{
    // The window uses the session and the database, so it goes while both still exist.
    m_window.reset();
    // The hand-off goes before the session that points at it.
    m_session.setHandoff(nullptr);
}

MainWindow &DesktopApp::createWindow()
{
    if (!m_window) {
        ModelSources sources;
        sources.locations = ModelStoreLocations::fromEnvironment(
            ModelStoreLocations::foldersFromSetting(m_settings.userConfigFilePath(), m_settings.configFilePath()));
        sources.databaseFile = m_database.filePath();
        sources.runnerPath = modelInfoRunner(m_settings.binDir());
        ShellSettings settings;
        settings.program = m_settings;
        settings.contactLink = m_settings.configValue(QStringLiteral("contact"), QStringLiteral("link")).trimmed();
        settings.productVersion = m_settings.versionText();
        const QUrl reports(Reporter::reportUrl(m_settings));
        // Keeps scheme and authority: a port stays, path and query are dropped. An address without
        // a host leaves reportService empty.
        if (reports.isValid() && !reports.host().isEmpty())
            settings.reportService = QUrl(reports.scheme() + QStringLiteral("://") + reports.authority());
        settings.hub = HubSettings::from(m_settings.configValue(QStringLiteral("hub"), QStringLiteral("endpoint")),
                                         QProcessEnvironment::systemEnvironment());
        settings.packageUpdates = m_installed;
        settings.workloadTable = m_settings.assetsDir + QStringLiteral("workloads.json");
        settings.reportConsent = m_consent.get();
        // Asks for the current answer at each call, so a later change counts; without m_consent
        // the function stays unset.
        if (m_consent)
            settings.reportingAllowed = [consent = m_consent.get()] { return consent->allowed(); };
        m_window = std::make_unique<MainWindow>(m_catalog, m_receiver, m_session, m_database, nullptr,
                                                std::move(sources), settings);
        m_window->initialize();
        QObject::connect(&m_handoff, &ResultHandoff::sig_runNotStored, m_window.get(), &MainWindow::showRunNotStored);
    }
    return *m_window;
}

void DesktopApp::askReportConsentOnce()
{
    if (!m_consent || m_consent->asked() || !m_window)
        return;
    // The zero timer waits for the event loop; with the window as context, the call is dropped if
    // the window is gone by then.
    QTimer::singleShot(0, m_window.get(), [this] {
        ReportConsentDialog dialog(m_window.get());
        // finished comes from an answer only, not from an event loop ended by quitting.
        QObject::connect(&dialog, &QDialog::finished, m_consent.get(),
                         [this](int result) { m_consent->setAllowed(result == QDialog::Accepted); });
        dialog.exec();
    });
}
