/*
 * Turns copy-data blocks into typed signals. The server, made at the first listen and reused
 * afterwards, calls the handler for each message, and handleCopyData tries the tagged decoders
 * before the progress record. The signals are emitted inside that call, so a slow directly
 * connected slot delays the answer to the sender.
 */
#include "orchestration/ipcmanager.h"

#include <QDebug>

#include <unistd.h>

#include "orchestration/copydataserver.h"
#include "orchestration/logcategories.h"

IPCManager::IPCManager(QObject *parent) : QObject(parent) {}

IPCManager::~IPCManager()
{
    stopListening();
}

bool IPCManager::listen(uint32_t handle)
{
    m_windowHandle = handle;
    if (!m_server)
        m_server = new CopyDataServer(this);
    m_server->setHandler([this](const copydata::Header &header, const QByteArray &data) {
        // Only copy-data messages carry blocks, as on the native channel.
        if (header.message == copydata::kMessageId)
            handleCopyData(data, header.data_tag);
    });
    return m_server->listen(handle);
}

bool IPCManager::listenOnOwnHandle()
{
    // Distinct from real window ids in practice, and from other processes by the pid.
    const uint32_t base = 0x5A000000u ^ (uint32_t(::getpid()) << 4);
    // The base has its low four bits clear, so the sixteen tries stay in one block per shifted
    // pid: pid 1000 gives 0x5A003E80 to 0x5A003E8F.
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t handle = base + k;
        if (copydata::is_window(handle))
            continue;
        if (listen(handle))
            return true;
    }
    return false;
}

void IPCManager::stopListening()
{
    if (m_server)
        m_server->close();
}

bool IPCManager::isListening() const
{
    return m_server && m_server->isListening();
}

void IPCManager::checkCopyData(const void *data, qsizetype size)
{
    Q_UNUSED(data);
    if (size != qsizetype(kProgressRecordSize))
        qCDebug(lcIpc) << "invalid copy data";
}

void IPCManager::handleCopyData(const QByteArray &data, quint64 dataTag)
{
    // The tagged kinds go first because the progress decoder below is not given the tag.
    if (const auto attribution = decode_device_attribution(dataTag, data.constData(), size_t(data.size()))) {
        emit attributionReceived(*attribution);
        return;
    }
    if (const auto figures = decode_workload_record(dataTag, data.constData(), size_t(data.size()))) {
        emit workloadReceived(*figures);
        return;
    }
    // This only logs a wrong size; the decoder's empty result is what stops the block.
    checkCopyData(data.constData(), data.size());
    const std::optional<ProgressRecord> record = decode_progress_record(data.constData(), size_t(data.size()));
    if (!record)
        return;
    qCDebug(lcIpc).nospace() << "MSG: plat: " << record->plat << " type: " << record->type << " qid: " << record->qid
                             << " correct: " << (record->correct != 0);
    // Records of other types are logged above but not passed on.
    if (record->type != kProgressRecordTypeQuestion)
        return;
    emit recordReceived(*record);
}
