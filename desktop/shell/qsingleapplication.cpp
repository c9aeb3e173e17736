#include "shell/qsingleapplication.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstdio>

#include "platform/copydata.h"
#include "shell/logcategories.h"

namespace {

bool answers(const QString &path, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

} // namespace

QSingleApplication::QSingleApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    m_serverName = QFileInfo(applicationFilePath()).fileName();
    const QString dir = QString::fromStdString(copydata::endpoint_dir());
    if (dir.isEmpty()) {
        // Without it there is neither single-instance protection nor a record endpoint, and
        // waiting does not mend an owner or mode that is wrong.
        m_startProblem = QStringLiteral("no private per-user directory: %1")
                             .arg(QString::fromStdString(copydata::endpoint_dir_problem()));
        qCDebug(lcShell) << "[instance]" << m_startProblem;
        return;
    }
    m_serverPath = dir + QLatin1Char('/') + m_serverName;
    probe();
}

QSingleApplication::~QSingleApplication()
{
    if (m_localServer)
        m_localServer->close();
}

bool QSingleApplication::isListening() const
{
    return m_localServer && m_localServer->isListening();
}

void QSingleApplication::probe()
{
    if (answers(m_serverPath, 500)) {
        std::fprintf(stderr, "%s already running.\n", m_serverName.toLocal8Bit().constData());
        m_alreadyRunning = true;
        return;
    }

    m_lock = std::make_unique<QLockFile>(m_serverPath + QStringLiteral(".lock"));
    // Stale only when its holder is gone, never by age: a long run keeps it.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // A live holder that did not answer is still starting: wait for its endpoint.
        const QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            if (answers(m_serverPath, 200)) {
                std::fprintf(stderr, "%s already running.\n", m_serverName.toLocal8Bit().constData());
                m_alreadyRunning = true;
                return;
            }
            if (m_lock->tryLock(0))
                break;
            QThread::msleep(50);
        }
        if (!m_alreadyRunning && m_lock->error() != QLockFile::NoError) {
            // Its holder lives but never listens; two windows are better than none.
            qCDebug(lcShell) << "[instance] lock held by a silent instance; running unprotected";
            m_lock.reset();
            return;
        }
    }

    m_localServer = new QLocalServer(this);
    m_localServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_localServer, &QLocalServer::newConnection, this, &QSingleApplication::_newLocalConnection);
    if (!m_localServer->listen(m_serverPath) && m_localServer->serverError() == QAbstractSocket::AddressInUseError) {
        // We hold the lock, so whatever is left at the name belongs to a dead instance.
        QLocalServer::removeServer(m_serverPath);
        m_localServer->listen(m_serverPath);
    }
}

void QSingleApplication::_newLocalConnection()
{
    QLocalSocket *socket = m_localServer->nextPendingConnection();
    if (!socket)
        return;
    socket->waitForReadyRead(1000);
    delete socket;
    if (m_mainWindow) {
        m_mainWindow->showNormal();
        m_mainWindow->activateWindow();
        m_mainWindow->raise();
    }
}
