#include "desktopapp.h"

#include <QProcessEnvironment>

#include "orchestration/appenv.h"
#include "orchestration/hubsettings.h"
#include "services/modelinspect.h"
#include "shell/mainwindow.h"

DesktopApp::DesktopApp(const QString &databasePath)
    : m_session(m_catalog), m_reporter(m_database), m_handoff(m_catalog, m_database, m_reporter)
{
    // Direct: the record is stored before the runner's send returns.
    m_session.listenTo(m_receiver);
    m_session.useRepeatSetting(true);
    m_handoff.startServices(m_session, databasePath);
}

DesktopApp::~DesktopApp()
{
    m_window.reset();
    // The hand-off goes before the session that points at it.
    m_session.setHandoff(nullptr);
}

MainWindow &DesktopApp::createWindow()
{
    if (!m_window) {
        ModelSources sources;
        sources.locations = ModelStoreLocations::fromEnvironment(
            ModelStoreLocations::foldersFromSetting(appEnv().userConfigFilePath(), appEnv().configFilePath()));
        sources.databaseFile = m_database.filePath();
        sources.runnerPath = modelInfoRunner(appEnv().binDir());
        ShellSettings settings;
        settings.contactLink = appEnv().configValue(QStringLiteral("contact"), QStringLiteral("link")).trimmed();
        settings.productVersion = appEnv().versionText();
        const QUrl reports(Reporter::reportUrl());
        if (reports.isValid() && !reports.host().isEmpty())
            settings.reportService = QUrl(reports.scheme() + QStringLiteral("://") + reports.authority());
        settings.hub = HubSettings::from(appEnv().configValue(QStringLiteral("hub"), QStringLiteral("endpoint")),
                                         QProcessEnvironment::systemEnvironment());
        m_window = std::make_unique<MainWindow>(m_catalog, m_receiver, m_session, m_database, nullptr,
                                                std::move(sources), settings);
        m_window->initialize();
        QObject::connect(&m_handoff, &ResultHandoff::sig_runNotStored, m_window.get(), &MainWindow::showRunNotStored);
    }
    return *m_window;
}
