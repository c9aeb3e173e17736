// Receiver of runner result records: owns the copy-data endpoint of one window handle
// (passed to every runner as "-w"), decodes each block and emits the records.
#pragma once

#include <QByteArray>
#include <QObject>

#include "record/deviceattribution.h"
#include "record/progressrecord.h"
#include "record/workloadrecord.h"

class CopyDataServer;

class IPCManager : public QObject {
    Q_OBJECT
public:
    explicit IPCManager(QObject *parent = nullptr);
    ~IPCManager() override;

    uint32_t windowHandle() const { return m_windowHandle; }

    // Starts the copy-data listener for a window handle (the low 32 bits of the main
    // window's winId()) on the calling thread's event loop (call it on the GUI thread).
    // False when the endpoint cannot be made; the handle is kept either way.
    bool listen(uint32_t handle);
    // For programs without a window: picks a free handle derived from the pid and
    // listens on it.
    bool listenOnOwnHandle();
    void stopListening();
    bool isListening() const;

    // Logs "invalid copy data" for a block whose size is not 3136.
    void checkCopyData(const void *data, qsizetype size);
    // One received copy-data block (the endpoint's, or a native message's on a system
    // that has them): validated, logged, and a type-1 record emitted; a block with the
    // attribution's tag and size is emitted as an attribution instead. The block is only
    // valid during the call.
    void handleCopyData(const QByteArray &data, quint64 dataTag = 0);

signals:
    // Emitted directly on the receiving thread, before the runner's send returns.
    void recordReceived(const ProgressRecord &record);
    // The runner's device attribution, sent before its record.
    void attributionReceived(const DeviceAttribution &attribution);
    // The figures of one extended workload run; never a scored record.
    void workloadReceived(const WorkloadFigures &figures);

private:
    uint32_t m_windowHandle = 0;
    CopyDataServer *m_server = nullptr;
};
