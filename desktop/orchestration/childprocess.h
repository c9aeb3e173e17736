// One run of a child program by a worker thread: the child in a process group of its own,
// ended with everything it started when its time is up or a stop is requested.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QProcess>
#include <QStringList>
#include <functional>

class ChildProcess {
public:
    // Its lines go to the category of the area that runs the child.
    explicit ChildProcess(const QLoggingCategory &log);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // For settings before start(): working directory, output files.
    QProcess &process() { return m_process; }
    // Keeps at most `limit` bytes of standard output; what comes beyond is read and dropped,
    // so a child that prints without end cannot fill memory before its time is up.
    void captureOutput(qsizetype limit) { m_outputLimit = limit; }

    // Whether the child started within `startMs`.
    bool start(const QString &program, const QStringList &arguments, int startMs);
    // Waits for the child to end, looking at `stop` every `pollMs`. When `limitMs` has passed
    // or `stop` answers true, kills the child's group and returns false. The limit is rounded
    // up to whole polling steps, as the runner's time limit has always been counted.
    bool finish(qint64 limitMs, int pollMs, const std::function<bool()> &stop = {});

    // Only after finish(); the first `limit` bytes of captureOutput().
    const QByteArray &output() const { return m_output; }

private:
    void drain();

    const QLoggingCategory &m_log;
    QProcess m_process;
    qsizetype m_outputLimit = -1;
    QByteArray m_output;
};
