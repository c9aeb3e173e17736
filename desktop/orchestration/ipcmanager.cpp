#include "orchestration/ipcmanager.h"

#include <QDebug>
#include <cstring>

#include <unistd.h>

#include "orchestration/benchsession.h"
#include "orchestration/copydataserver.h"

IPCManager &IPCManager::instance()
{
    static IPCManager manager;
    return manager;
}

IPCManager::~IPCManager()
{
    stopListening();
}

bool IPCManager::listen()
{
    if (!m_server)
        m_server = new CopyDataServer(this);
    m_server->setHandler([this](const copydata::Header &, const QByteArray &data) { handleCopyData(data); });
    return m_server->listen(m_windowHandle);
}

bool IPCManager::listenOnOwnHandle()
{
    // Distinct from real window ids in practice, and from other processes by the pid.
    const uint32_t base = 0x5A000000u ^ (uint32_t(::getpid()) << 4);
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t handle = base + k;
        if (copydata::is_window(handle))
            continue;
        m_windowHandle = handle;
        if (listen())
            return true;
    }
    return false;
}

void IPCManager::stopListening()
{
    if (m_server)
        m_server->close();
}

void IPCManager::checkCopyData(const void *data, qsizetype size)
{
    Q_UNUSED(data);
    if (size != qsizetype(kProgressRecordSize))
        qDebug() << "invalid copy data";
}

void IPCManager::handleCopyData(const QByteArray &data)
{
    checkCopyData(data.constData(), data.size());
    if (data.size() != qsizetype(kProgressRecordSize))
        return;
    ProgressRecord record;
    std::memcpy(&record, data.constData(), sizeof(record));
    qDebug().nospace() << "MSG: plat: " << record.plat << " type: " << record.type << " qid: " << record.qid
                       << " correct: " << (record.correct != 0);
    if (record.type != kProgressRecordTypeQuestion)
        return;
    if (m_sink)
        m_sink(record);
    else
        BenchSession::instance().notifyScore(record);
}
