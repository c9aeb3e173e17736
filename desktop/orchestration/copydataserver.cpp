/*
 * Takes one message per connection from local peers and hands it to the handler. listen() claims
 * the endpoint, clears a stale socket file and opens the server; close() undoes this and gives the
 * claim back last. A new peer enters m_pending, where its bytes gather until the frame is
 * complete; it then leaves the table, the handler runs and the acknowledgement is written.
 * m_pendingBytes equals the sum of the buffers in that table, so entries are removed only through
 * forget(). Everything runs on one event loop, without locks.
 */
#include "orchestration/copydataserver.h"

#include <QDebug>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <limits>

#include <sys/socket.h>
#include <unistd.h>

#include "orchestration/logcategories.h"
#include "platform/copydataframe.h"
#include "platform/process.h"

namespace {
// What Qt itself buffers per peer; the rest waits in the kernel until it is asked for.
constexpr qint64 kSocketReadBuffer = qint64(64) << 10;

// The kernel supplies these credentials, so the peer cannot choose what it reports. A closed
// socket (descriptor -1) or a failed query counts as another user.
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

CopyDataServer::CopyDataServer(QObject *parent) : QObject(parent)
{
    setIdleTimeout(kIdleTimeoutMs);
    connect(&m_sweep, &QTimer::timeout, this, &CopyDataServer::sweepIdlePeers);
}

void CopyDataServer::setIdleTimeout(int ms)
{
    m_idleTimeoutMs = ms;
    // One timer for all peers, a tenth of the limit apart: a peer goes at most 10 % late.
    m_sweep.setInterval(std::max(1, ms / 10));
}

CopyDataServer::~CopyDataServer()
{
    close();
}

bool CopyDataServer::listen(uint32_t handle, const QString &title, const QString &windowClass)
{
    // A server listens on one handle at a time, so an earlier endpoint is given up even when the
    // new one then fails.
    close();
    if (copydata::endpoint_dir().empty()) {
        qCDebug(lcIpc) << "[ipc] no private endpoint directory:" << copydata::endpoint_dir_problem().c_str();
        return false;
    }
    const QString path = QString::fromStdString(copydata::endpoint_path(handle));
    // The claim decides between two owners; an endpoint that answers without one (another
    // build) is left alone too.
    const int claim = copydata::claim_endpoint(handle);
    if (claim < 0 || copydata::endpoint_answers(handle)) {
        copydata::release_endpoint(handle, claim);
        qCDebug(lcIpc) << "[ipc] endpoint in use:" << path;
        return false;
    }
    // Binding fails while a socket file exists at the path. Removal comes only after the claim is
    // held and nobody answers, so the file has no live owner.
    if (QFile::exists(path) && !QFile::remove(path)) {
        copydata::release_endpoint(handle, claim);
        qCDebug(lcIpc) << "[ipc] cannot remove the stale endpoint" << path;
        return false;
    }
    m_server = new QLocalServer(this);
    // Limits the socket file to its user; the option has to be set before listen() to take effect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qCDebug(lcIpc) << "[ipc] cannot listen on" << path << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        copydata::release_endpoint(handle, claim);
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &CopyDataServer::onNewConnection);
    // Stored only once the server listens. Each failure above returns with m_server null and the
    // claim released, so close() then has nothing to undo.
    m_handle = handle;
    m_claim = claim;
    m_sweep.start();
    copydata::WindowInfo info;
    info.handle = handle;
    info.pid = long(::getpid());
    info.title = title.toStdString();
    info.window_class = windowClass.toStdString();
    // A failure here is only logged: the endpoint accepts messages all the same.
    if (!copydata::publish_window_info(info))
        qCDebug(lcIpc) << "[ipc] cannot publish the window info of" << path;
    return true;
}

void CopyDataServer::close()
{
    // Makes a repeated call harmless, as when the destructor follows an explicit close().
    if (!m_server)
        return;
    m_sweep.stop();
    copydata::remove_window_info(m_handle);
    // abort() emits disconnected at once, whose handler removes the socket from
    // m_pending: walk a copy.
    const QList<QLocalSocket *> sockets = m_pending.keys();
    for (QLocalSocket *socket : sockets)
        dropPeer(socket);
    m_server->close();
    delete m_server;
    m_server = nullptr;
    // Released only after the server is gone, so that a new owner cannot obtain the claim while
    // this one still listens.
    copydata::release_endpoint(m_handle, m_claim);
    m_claim = -1;
    m_handle = 0;
}

bool CopyDataServer::isListening() const
{
    return m_server && m_server->isListening();
}

void CopyDataServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            qCDebug(lcIpc) << "[ipc] refused a peer of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Called before the insertion, so the newcomer itself cannot be picked for dropping.
        makeRoom(0, nullptr);
        // These bytes are not part of m_pendingBytes: 64 peers can hold up to 4 MiB here beyond
        // the 8 MiB of that bound.
        socket->setReadBufferSize(kSocketReadBuffer);
        Pending p;
        p.lastActivityMs = platform::monotonic_ms();
        m_pending.insert(socket, p);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before the connection above was made may raise no further readyRead.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void CopyDataServer::onReadyRead(QLocalSocket *socket)
{
    // Reads no more than the message still needs, so a peer's memory is bounded by its header.
    for (;;) {
        auto it = m_pending.find(socket);
        if (it == m_pending.end())
            return;
        it->lastActivityMs = platform::monotonic_ms();
        const copydata::Frame frame = copydata::read_frame(
            reinterpret_cast<const unsigned char *>(it->buffer.constData()), size_t(it->buffer.size()));
        if (frame.status == copydata::FrameStatus::Invalid) {
            qCDebug(lcIpc) << "[ipc] dropped a malformed message";
            dropPeer(socket);
            return;
        }
        if (frame.status == copydata::FrameStatus::NeedMore) {
            // If 20 bytes are held, frame.size is 100 and 50 are available, 50 are read; the next
            // pass wants min(30, 0) = 0 and returns until more arrive.
            const qint64 want = std::min(qint64(frame.size) - it->buffer.size(), socket->bytesAvailable());
            if (want <= 0)
                return;
            makeRoom(want, socket);
            // Dropping others may move the table's entries.
            it = m_pending.find(socket);
            const QByteArray chunk = socket->read(want);
            it->buffer.append(chunk);
            m_pendingBytes += chunk.size();
            continue;
        }
        const copydata::Header header = frame.header;
        // Header and data are copied out first, because forget() destroys the buffer.
        const QByteArray data = it->buffer.mid(qsizetype(copydata::kHeaderSize));
        // Done before the handler runs, so that neither the sweep nor makeRoom() can drop this
        // peer while its message is being handled.
        forget(socket);
        // One message per connection: later bytes are not read.
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        if (m_handler)
            m_handler(header, data);
        // The reply tells the sender that the handler has returned.
        const char ack = 1;
        socket->write(&ack, 1);
        socket->flush();
        // Closes once the reply is written; the disconnected handler then deletes the socket.
        socket->disconnectFromServer();
        return;
    }
}

void CopyDataServer::sweepIdlePeers()
{
    // Idle peers are collected first, since dropPeer() erases from the table being walked.
    const qint64 now = platform::monotonic_ms();
    QList<QLocalSocket *> idle;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (now - it->lastActivityMs >= m_idleTimeoutMs)
            idle << it.key();
    for (QLocalSocket *socket : idle)
        dropPeer(socket);
}

void CopyDataServer::dropPeer(QLocalSocket *socket)
{
    // Forgotten first, so the disconnected handler that abort() triggers finds no entry. Deletion
    // is deferred because the call may come from within the socket's own signal.
    forget(socket);
    socket->abort();
    socket->deleteLater();
}

// Does nothing for a peer already removed, so its bytes are not subtracted twice.
void CopyDataServer::forget(QLocalSocket *socket)
{
    const auto it = m_pending.constFind(socket);
    if (it == m_pending.cend())
        return;
    m_pendingBytes -= it->buffer.size();
    m_pending.erase(it);
}

void CopyDataServer::makeRoom(qint64 bytes, QLocalSocket *keep)
{
    // Without `keep` a new peer is about to join, so it needs a slot as well.
    while (m_pendingBytes + bytes > kMaxPendingBytes || (!keep && m_pending.size() >= kMaxPeers)) {
        QLocalSocket *oldest = nullptr;
        qint64 oldestMs = std::numeric_limits<qint64>::max();
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            if (it.key() != keep && it->lastActivityMs < oldestMs) {
                oldest = it.key();
                oldestMs = it->lastActivityMs;
            }
        }
        // Only `keep` is left, or nobody: there is nothing more to drop and the caller goes on.
        if (!oldest)
            return;
        dropPeer(oldest);
    }
}
