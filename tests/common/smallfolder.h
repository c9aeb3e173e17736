// A real small file system over a folder, for what a user meets on a full or read-only
// disk: a 2 MiB tmpfs mounted on `dir` (root only), filled to a few free bytes or
// remounted read-only. Unmounted when the object goes, whatever the test did.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class SmallFolder {
public:
    explicit SmallFolder(const QString &dir) : m_dir(QDir(dir).absolutePath())
    {
        QDir().mkpath(m_dir);
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting a tmpfs needs root");
            return;
        }
        if (::mount("tmpfs", path(), "tmpfs", 0, "size=2m,mode=0755") != 0) {
            m_why = QStringLiteral("cannot mount a tmpfs on %1: %2")
                        .arg(m_dir, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallFolder() { unmount(); }
    SmallFolder(const SmallFolder &) = delete;
    SmallFolder &operator=(const SmallFolder &) = delete;

    bool mounted() const { return m_mounted; }
    QString whyNot() const { return m_why; }

    // Leaves about `freeBytes` free, in a filler file.
    bool fill(qint64 freeBytes)
    {
        QFile filler(m_dir + QStringLiteral("/.filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const QByteArray block(4096, 'f');
        while (available() > freeBytes && filler.write(block) == block.size() && filler.flush()) {
        }
        return available() <= freeBytes;
    }
    // Frees what fill() took.
    bool drain() { return QFile::remove(m_dir + QStringLiteral("/.filler")); }

    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", path(), "tmpfs", flags, "size=2m,mode=0755") == 0;
    }

    qint64 available() const
    {
        struct statvfs st {};
        return ::statvfs(path(), &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_frsize) : -1;
    }

    void unmount()
    {
        if (!m_mounted)
            return;
        // A file still open on it (a database connection) must not keep the mount alive.
        if (::umount(path()) != 0)
            ::umount2(path(), MNT_DETACH);
        m_mounted = false;
    }

private:
    const char *path() const
    {
        m_encoded = QFile::encodeName(m_dir);
        return m_encoded.constData();
    }

    QString m_dir;
    QString m_why;
    bool m_mounted = false;
    mutable QByteArray m_encoded;
};
