// The persistence tests' surroundings: the shared test environment, captured debug
// output and the local HTTPS server with the report role on loopback.
#pragma once

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <sys/stat.h>

#include "desktoptestenv.h"
#include "localserverprocess.h"

// Collects Qt debug output (the desktop's diagnostics) while alive.
class LogCapture {
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool contains(const QString &text) const { return count(text) > 0; }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_lock);
        return m_lines;
    }

private:
    // The program writes runs on a thread of its own, which logs too.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *current = s_current) {
            QMutexLocker lock(&current->m_lock);
            current->m_lines.append(message);
        }
    }
    static inline std::atomic<LogCapture *> s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_lock;
    QStringList m_lines;
};

// The local HTTPS server with the report role, started on a free loopback port.
class LocalServer {
public:
    bool start(const QString &caDir, const QString &storeDir, const QStringList &extra = {})
    {
        const QStringList role = {QStringLiteral("--roles"), QStringLiteral("report"), QStringLiteral("--seal-tool"),
                                  QStringLiteral(ZYNTRA_TEST_SEAL_TOOL), QStringLiteral("--store-dir"), storeDir};
        // A restart keeps the port, so a configured host stays valid.
        return m_process.start(caDir, storeDir + QStringLiteral(".port"), role + extra, m_process.port());
    }
    void stop() { m_process.stop(); }
    int port() const { return m_process.port(); }
    QString host() const { return QStringLiteral("https://") + m_process.host(); }

private:
    LocalServerProcess m_process;
};

// Payloads the server accepted, oldest first.
inline QStringList storedReports(const QString &storeDir)
{
    QDir dir(storeDir);
    QStringList names = dir.entryList({QStringLiteral("report-*.json")}, QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        static const QRegularExpression digits(QStringLiteral("(\\d+)"));
        return digits.match(a).captured(1).toInt() < digits.match(b).captured(1).toInt();
    });
    QStringList paths;
    for (const QString &n : names)
        paths << dir.absoluteFilePath(n);
    return paths;
}
