// Receiver of runner result records. Holds the main window's handle (passed to every
// runner as "-w") and the copy-data listener of that handle.
#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

#include "record/progressrecord.h"

class CopyDataServer;

class IPCManager : public QObject {
public:
    using RecordSink = std::function<void(const ProgressRecord &)>;

    static IPCManager &instance();

    // Low 32 bits of the main window's winId().
    void setWindowHandle(uint32_t handle) { m_windowHandle = handle; }
    uint32_t windowHandle() const { return m_windowHandle; }

    // Starts the copy-data listener for windowHandle() on the calling thread's event
    // loop (call it on the GUI thread). False when the endpoint cannot be made.
    bool listen();
    // For programs without a window: picks a free handle derived from the pid,
    // sets it as windowHandle() and listens on it.
    bool listenOnOwnHandle();
    void stopListening();

    // Logs "invalid copy data" for a block whose size is not 3136.
    void checkCopyData(const void *data, qsizetype size);
    // One received copy-data block: validated, logged, and a type-1 record handed to
    // the sink (BenchSession::instance().notifyScore unless replaced).
    void handleCopyData(const QByteArray &data);

    // Tests and tools route records elsewhere; an empty sink restores the default.
    void setRecordSink(RecordSink sink) { m_sink = std::move(sink); }

private:
    IPCManager() = default;
    ~IPCManager() override;

    uint32_t m_windowHandle = 0;
    CopyDataServer *m_server = nullptr;
    RecordSink m_sink;
};
