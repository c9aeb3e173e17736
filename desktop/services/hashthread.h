// Computes a file's SHA-1 digest on a thread of its own, so that a file of several
// gigabytes never blocks the window.
#pragma once

#include <QAtomicInt>
#include <QString>
#include <QThread>

class HashThread : public QThread {
    Q_OBJECT
public:
    explicit HashThread(QObject *parent = nullptr);
    ~HashThread() override;

    // Also clears a cancel left from before: clearing it inside run() could undo a
    // cancel that arrived between start() and the thread's first instruction.
    void setFilePath(const QString &path)
    {
        m_path = path;
        m_cancel.storeRelaxed(0);
    }
    // Makes a running digest stop at its next chunk without emitting anything.
    void cancel() { m_cancel.storeRelaxed(1); }

    // 40 lower-case hex digits; empty when the file cannot be read to its end or when
    // cancelled (then *cancelled is true).
    static QString sha1Hex(const QString &path, const QAtomicInt *cancel = nullptr, bool *cancelled = nullptr);

    // Measured fastest here: the chunk stays in the processor's cache between the copy
    // out of the page cache and the digest, and below malloc's mmap threshold.
    static constexpr qint64 kChunkSize = 64 * 1024;

signals:
    void sig_fileHash(QString path, QString hash);

protected:
    void run() override;

private:
    QString m_path;
    QString m_result;
    QAtomicInt m_cancel{0};
};
