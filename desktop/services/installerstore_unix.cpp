/*
 * Holds a downloaded installer in a directory that only the current user can enter, and starts it
 * through an open descriptor instead of its path. prepare() settles the path, open() checks the
 * file that has since been downloaded there, markVerified() makes it executable and
 * startDetached() runs it, in that order. m_fd joins the steps: the file that was checked is the
 * one that runs, even if its name later leads elsewhere. close() drops the descriptor and the
 * verified mark together, so a reopened file needs markVerified() again.
 */
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/installerstore.h"
#include "services/logcategories.h"

namespace {

// Opens the directory itself, never a link in its place, so the checks and the mode
// repair apply to what was checked.
bool claimPrivateDir(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // Any group or other bit calls for the repair: 0755 & 077 leaves 055, so the mode becomes
    // 0700.
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Releases the descriptor only; the installer file stays on disk unless discard() was called.
InstallerStore::~InstallerStore()
{
    close();
}

// Keeps what follows the last separator of either kind: "a/b\setup.run" gives "setup.run". An
// empty result means refusal, as for a name ending in a separator.
QString InstallerStore::safeFileName(const QString &manifestName)
{
    QString name = manifestName;
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        return QString();
    return name;
}

QString InstallerStore::privateDir(const QString &tempDir)
{
    const QString base = QDir(tempDir).absolutePath();
    const QString named = base + QStringLiteral("/zyntradesk-update-") + QString::number(::geteuid());
    const QByteArray path = QFile::encodeName(named);
    // EEXIST is no failure yet: claimPrivateDir() decides whether what stands there can be used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        qCDebug(lcUpdate) << "[update] cannot create" << named << std::strerror(errno);
        return QString();
    }
    if (claimPrivateDir(path))
        return named;

    qCDebug(lcUpdate) << "[update]" << named << "is not a private directory of ours, using a fresh one";
    // mkdtemp() replaces the six X in place, so the template has to be a writable buffer.
    QByteArray tmpl = path + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        qCDebug(lcUpdate) << "[update] mkdtemp failed:" << std::strerror(errno);
        return QString();
    }
    return QFile::decodeName(tmpl);
}

bool InstallerStore::prepare(const QString &tempDir, const QString &manifestName)
{
    close();
    m_localPath.clear();
    const QString name = safeFileName(manifestName);
    if (name.isEmpty()) {
        qCDebug(lcUpdate) << "[update] refused installer file name" << manifestName;
        return false;
    }
    const QString dir = privateDir(tempDir);
    if (dir.isEmpty())
        return false;
    m_localPath = dir + QLatin1Char('/') + name;
    // A verified installer of an earlier run is read-only; the download must not trip on it.
    if (::unlink(QFile::encodeName(m_localPath).constData()) != 0 && errno != ENOENT)
        qCDebug(lcUpdate) << "[update] cannot remove old" << m_localPath << std::strerror(errno);
    return true;
}

bool InstallerStore::open(qint64 expectedSize, QString *why)
{
    close();
    // The text argument is built before this runs, so errno is read before close() can change it.
    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        close();
        return false;
    };
    if (m_localPath.isEmpty())
        return fail(QStringLiteral("no local path"));
    // O_NONBLOCK keeps a FIFO under this name from blocking the call; the S_ISREG check below then
    // rejects it.
    m_fd =
        ::open(QFile::encodeName(m_localPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return fail(QStringLiteral("not a regular file of ours"));
    if (st.st_size != expectedSize)
        return fail(QStringLiteral("size %1, expected %2").arg(qint64(st.st_size)).arg(expectedSize));
    if (::fchmod(m_fd, 0400) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

QString InstallerStore::openedPath() const
{
    return m_fd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

// Records the caller's verdict and examines no content itself. If the mode change fails, the file
// stays unverified and startDetached() refuses it.
bool InstallerStore::markVerified()
{
    m_verified = m_fd >= 0 && ::fchmod(m_fd, 0500) == 0;
    return m_verified;
}

bool InstallerStore::startDetached(const QString &argument, qint64 *pid)
{
    if (m_fd < 0 || !m_verified)
        return false;
    // The child needs a descriptor that survives exec: the started program reaches
    // itself through it (scripts are read through it by their interpreter).
    const int execFd = ::fcntl(m_fd, F_DUPFD, 3);
    if (execFd < 0)
        return false;
    // The child inherits the descriptor under the same number, so this path leads to the same file
    // there.
    const bool started =
        QProcess::startDetached(QStringLiteral("/proc/self/fd/%1").arg(execFd), QStringList{argument}, QString(), pid);
    ::close(execFd);
    return started;
}

void InstallerStore::discard()
{
    close();
    m_verified = false;
    if (!m_localPath.isEmpty())
        ::unlink(QFile::encodeName(m_localPath).constData());
}

void InstallerStore::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_verified = false;
}
