#include "orchestration/copydataserver.h"

#include <QDebug>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// A peer that connects and never completes its message is dropped after this.
constexpr int kIdleTimeoutMs = 10000;

bool peerIsSameUser(QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    return cred.uid == ::geteuid();
}
} // namespace

CopyDataServer::CopyDataServer(QObject *parent) : QObject(parent) {}

CopyDataServer::~CopyDataServer()
{
    close();
}

bool CopyDataServer::listen(uint32_t handle, const QString &title, const QString &windowClass)
{
    close();
    if (copydata::endpoint_dir().empty()) {
        qDebug() << "[ipc] no private endpoint directory";
        return false;
    }
    const QString path = QString::fromStdString(copydata::endpoint_path(handle));
    if (QFile::exists(path)) {
        if (copydata::is_window(handle)) {
            qDebug() << "[ipc] endpoint in use:" << path;
            return false;
        }
        QFile::remove(path); // stale: nothing answers there
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qDebug() << "[ipc] cannot listen on" << path << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &CopyDataServer::onNewConnection);
    m_handle = handle;
    copydata::WindowInfo info;
    info.handle = handle;
    info.pid = long(::getpid());
    info.title = title.toStdString();
    info.window_class = windowClass.toStdString();
    if (!copydata::publish_window_info(info))
        qDebug() << "[ipc] cannot publish the window info of" << path;
    return true;
}

void CopyDataServer::close()
{
    if (!m_server)
        return;
    copydata::remove_window_info(m_handle);
    // abort() emits disconnected at once, whose handler removes the socket from
    // m_pending: walk a copy.
    const QList<QLocalSocket *> sockets = m_pending.keys();
    m_pending.clear();
    for (QLocalSocket *socket : sockets)
        socket->abort();
    m_server->close();
    delete m_server;
    m_server = nullptr;
    m_handle = 0;
}

bool CopyDataServer::isListening() const
{
    return m_server && m_server->isListening();
}

void CopyDataServer::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            qDebug() << "[ipc] refused a peer of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_pending.insert(socket, Pending());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        QTimer::singleShot(kIdleTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void CopyDataServer::onReadyRead(QLocalSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    Pending &p = *it;
    p.buffer.append(socket->readAll());
    if (!p.headerDone) {
        if (p.buffer.size() < qsizetype(copydata::kHeaderSize))
            return;
        p.header = copydata::decode_header(reinterpret_cast<const unsigned char *>(p.buffer.constData()));
        if (p.header.message != copydata::kMessageId || p.header.length > copydata::kMaxLength) {
            qDebug() << "[ipc] dropped a malformed message";
            m_pending.erase(it);
            socket->abort();
            return;
        }
        p.buffer.remove(0, qsizetype(copydata::kHeaderSize));
        p.headerDone = true;
    }
    if (p.buffer.size() < qsizetype(p.header.length))
        return;
    const copydata::Header header = p.header;
    const QByteArray data = p.buffer.left(qsizetype(header.length));
    m_pending.erase(it);
    // One message per connection: later bytes are not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (m_handler)
        m_handler(header, data);
    // The reply tells the sender that the handler has returned.
    const char ack = 1;
    socket->write(&ack, 1);
    socket->flush();
    socket->disconnectFromServer();
}
