// Hermetic surroundings for the orchestration tests: a program directory with
// assets/ and bin/, a private data root (APPDATA) and a fresh 0700 XDG_RUNTIME_DIR.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <sys/stat.h>

#include "appenv.h"
#include "util/log.h"

class TestEnv {
public:
    TestEnv()
    {
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("program/assets"));
        root.mkpath(QStringLiteral("program/bin"));
        root.mkpath(QStringLiteral("appdata"));
        root.mkpath(QStringLiteral("runtime"));
        ::chmod(QFile::encodeName(path("runtime")).constData(), 0700);
        qputenv("APPDATA", QFile::encodeName(path("appdata")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("runtime")));
    }

    QString path(const char *sub) const { return m_root.path() + QLatin1Char('/') + QLatin1String(sub); }
    QString programDir() const { return path("program"); }
    QString binDir() const { return path("program/bin"); }
    QString configFile() const { return path("program/assets/config.ini"); }

    void init()
    {
        initAppEnv(appEnv(), programDir());
        log_set_file(QFile::encodeName(path("zyntradesk.log")).toStdString());
    }

    void writeConfig(const QByteArray &text) const
    {
        QFile f(configFile());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        f.flush();
        // Successive writes in a test land within a millisecond; a real edit comes later.
        // Give each its own time stamp, as the settings cache compares size and time.
        f.setFileTime(QDateTime::currentDateTime().addSecs(++m_edits), QFileDevice::FileModificationTime);
    }

private:
    QTemporaryDir m_root;
    mutable int m_edits = 0;
};

// An executable shell script at `path` (parents created).
inline void writeScript(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Gone, or at most a zombie waiting for its new parent to reap it.
inline bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || QString::fromLatin1(stat.readAll()).section(' ', 2, 2) == "Z";
}
