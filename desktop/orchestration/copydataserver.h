// Desktop end of the copy-data channel: listens on the private endpoint of one
// window handle, accepts only peers of the same user, reassembles each framed
// message and answers with one byte after the handler has returned.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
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
    // Removes a stale endpoint only when nothing answers at it; publishes the window
    // info beside the endpoint. False (and logged) when the endpoint cannot be made.
    bool listen(uint32_t handle, const QString &title = QStringLiteral("MainWindow"),
                const QString &windowClass = QStringLiteral("Qt622dQWindowIcon"));
    void close();
    bool isListening() const;
    uint32_t handle() const { return m_handle; }

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    struct Pending {
        QByteArray buffer;
        bool headerDone = false;
        copydata::Header header;
    };

    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, Pending> m_pending;
    Handler m_handler;
    uint32_t m_handle = 0;
};
