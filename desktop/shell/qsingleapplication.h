// The program's application object with the single-instance rule per user: the
// first start listens on a local endpoint in the private per-user directory, a later
// start finds it, brings the first window forward and exits.
#pragma once

#include <QApplication>
#include <QLockFile>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLocalServer;

class QSingleApplication : public QApplication {
    Q_OBJECT

public:
    QSingleApplication(int &argc, char **argv);
    ~QSingleApplication() override;

    bool alreadyRunning() const { return m_alreadyRunning; }
    // Why this start must not run (no private per-user directory); empty when it may.
    QString startProblem() const { return m_startProblem; }
    void setMainWindow(QWidget *window) { m_mainWindow = window; }
    // "<private dir>/<executable name>"; empty when no private directory can be made.
    QString serverPath() const { return m_serverPath; }
    bool isListening() const;

private slots:
    void _newLocalConnection();

private:
    void probe();

    QPointer<QWidget> m_mainWindow;
    bool m_alreadyRunning = false;
    QLocalServer *m_localServer = nullptr;
    QString m_serverName;
    QString m_serverPath;
    QString m_startProblem;
    // Held for the whole run: only its holder may remove a stale endpoint.
    std::unique_ptr<QLockFile> m_lock;
};
