// Desktop end of the copy-data channel: listens on the private endpoint of one
// window handle, accepts only peers of the same user, reassembles each framed
// message and answers with one byte after the handler has returned. Peers that
// have not finished their message are bounded in number and bytes, and dropped
// when idle, so a misbehaving local process cannot exhaust memory or the GUI thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>

#include "platform/copydata.h"

class QLocalServer;
class QLocalSocket;

class CopyDataServer : public QObject {
    Q_OBJECT
public:
    // Runs on the thread of the event loop that owns the server (the GUI thread).
    using Handler = std::function<void(const copydata::Header &header, const QByteArray &data)>;

    explicit CopyDataServer(QObject *parent = nullptr);
    ~CopyDataServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Claims the handle's endpoint; a socket file left by an owner that died is removed,
    // a live endpoint never. Publishes the window info beside the endpoint. False (and
    // logged) when the endpoint is in use or cannot be made.
    bool listen(uint32_t handle, const QString &title = QStringLiteral("MainWindow"),
                const QString &windowClass = QStringLiteral("Qt622dQWindowIcon"));
    void close();
    bool isListening() const;
    uint32_t handle() const { return m_handle; }

    // Bounds on peers whose message is not complete yet; the oldest idle one makes room.
    static constexpr int kMaxPeers = 64;
    static constexpr qint64 kMaxPendingBytes = qint64(8) << 20;
    // A peer that has sent nothing for this long is dropped by the periodic sweep.
    static constexpr int kIdleTimeoutMs = 10000;

    void setIdleTimeout(int ms);
    int pendingPeers() const { return int(m_pending.size()); }
    qint64 pendingBytes() const { return m_pendingBytes; }

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    void sweepIdlePeers();
    // Forgets a pending peer and closes it without an answer.
    void dropPeer(QLocalSocket *socket);
    void forget(QLocalSocket *socket);
    // Drops the longest idle peers other than `keep` until `bytes` more fit and a peer slot is free.
    void makeRoom(qint64 bytes, QLocalSocket *keep);

    struct Pending {
        QByteArray buffer;  // the message so far, header included
        qint64 lastActivityMs = 0;
    };

    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, Pending> m_pending;
    qint64 m_pendingBytes = 0;
    int m_idleTimeoutMs = kIdleTimeoutMs;
    QTimer m_sweep;
    Handler m_handler;
    uint32_t m_handle = 0;
    int m_claim = -1;
};
