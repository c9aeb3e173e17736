// Helpers of the orchestration tests on top of the shared test surroundings.
#pragma once

#include <QFileInfo>
#include <csignal>

#include "desktoptestenv.h"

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
