/*
 * Decides whether a model file is the expected one, and spares repeated hashing by keeping digests
 * in the modelcheck table. verify() runs the cheap tests first and then calls lookupOrCompute(),
 * which asks remembered() for a row with the same path, size and modification time; on a miss
 * compute() reads the whole file and remember() stores the result. Paths are made absolute before
 * they serve as keys, so one file is not looked up under several relative spellings. A database
 * that cannot be opened or queried costs a fresh hash, not the check.
 */
#include "services/modelcheck.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/logcategories.h"

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Closes the descriptor on each of compute()'s early returns. It must not be copied, as both
// copies would close the same descriptor.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct FileStamp {
    qint64 size = -1;
    qint64 mtimeMs = 0;
    bool operator==(const FileStamp &o) const { return size == o.size && mtimeMs == o.mtimeMs; }
};

// Asks the open descriptor, not the name, so it describes the file being read even if the path is
// renamed or replaced meanwhile. Directories, pipes and devices give nothing.
std::optional<FileStamp> stampOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Whole milliseconds, the rest cut off: 5 s and 123456789 ns give 5123. The overload for paths
    // must round the same way, because stamps from both end up compared with the stored mtime.
    return FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
}

// stat() follows symbolic links, so the stamp of a link is that of its target.
std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
}

// Ends the digest; the context takes no more data afterwards. SHA-1's 20 bytes become 40
// characters and SHA-256's 32 become 64, the lengths remembered() insists on. Empty on failure.
QString finalHex(EVP_MD_CTX *ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

// Links are not resolved, so a file reached through a link is remembered under the link's path.
QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// One connection per call: a check may run on any thread, and a QSqlDatabase may not
// cross threads. The file must exist already: the check never creates memcache.dat.
class Connection {
public:
    explicit Connection(const QString &file)
    {
        // The name stays empty here, which makes isOpen() false and leaves the destructor nothing
        // to remove.
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        // Unique among the connections alive at once: each is named by its own address.
        m_name = QStringLiteral("modelcheck-%1").arg(quintptr(this), 0, 16);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        // Another connection may hold the lock; SQLite then waits up to 5000 ms before the
        // statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.setDatabaseName(file);
        // A failed open still leaves the name registered, so the destructor removes it in that
        // case too.
        if (!db.open())
            qCDebug(lcDownload) << "[modelcheck] cannot open" << file << db.lastError().text();
    }
    ~Connection()
    {
        if (m_name.isEmpty())
            return;
        {
            // The inner block destroys this handle before removeDatabase(), which requires that
            // nothing uses the connection any more. For the same reason callers declare their
            // QSqlQuery after the Connection, so that it is destroyed first.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // The name comes from this object's address; a copy would share it and remove the connection a
    // second time.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Passing false keeps database() from opening a closed connection on its own, so the answer
    // reflects what the constructor achieved.
    bool isOpen() const { return !m_name.isEmpty() && QSqlDatabase::database(m_name, false).isOpen(); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

bool isHex(const QString &text, int length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

} // namespace

ModelCheck::ModelCheck(QString databaseFile) : m_databaseFile(std::move(databaseFile)) {}

std::optional<ModelDigest> ModelCheck::compute(const QString &path, const std::atomic_bool *stop,
                                               const Progress &progress)
{
    Fd file;
    // O_CLOEXEC keeps the descriptor out of programs started while a long hash is running.
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return std::nullopt;
    const std::optional<FileStamp> before = stampOf(file.fd);
    if (!before)
        return std::nullopt;
    // Read ahead generously: the digests are limited by how fast the bytes arrive.
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    MdCtx sha1(EVP_MD_CTX_new());
    MdCtx sha256(EVP_MD_CTX_new());
    if (!sha1 || !sha256 || EVP_DigestInit_ex(sha1.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestInit_ex(sha256.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;

    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunkSize]);
    qint64 done = 0;
    if (progress)
        progress(0, before->size);
    for (;;) {
        // Looked at once per chunk, so a cancel waits for at most one read of 64 KiB and its
        // hashing. Relaxed order is enough, since the flag announces no other data. The caller
        // gets the same empty result as for a read error.
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        const ssize_t n = ::read(file.fd, buffer.get(), kChunkSize);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal interrupted the read before any byte arrived; nothing is lost by trying
            // again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (EVP_DigestUpdate(sha1.get(), buffer.get(), size_t(n)) != 1 ||
            EVP_DigestUpdate(sha256.get(), buffer.get(), size_t(n)) != 1)
            return std::nullopt;
        // Counts what read() delivered, which may be less than a full chunk.
        done += n;
        if (progress)
            progress(done, before->size);
    }
    // A file that changed while it was read has no digest of its own to remember.
    const std::optional<FileStamp> after = stampOf(file.fd);
    // The byte count must also match: if the file had 1000 bytes at the start and only 900 were
    // read, the digests describe neither state and are dropped.
    if (!after || !(*after == *before) || done != before->size)
        return std::nullopt;
    ModelDigest digest;
    digest.path = absolute(path);
    digest.size = before->size;
    digest.mtimeMs = before->mtimeMs;
    digest.sha1 = finalHex(sha1.get());
    digest.sha256 = finalHex(sha256.get());
    if (digest.sha1.isEmpty() || digest.sha256.isEmpty())
        return std::nullopt;
    return digest;
}

bool ModelCheck::isGguf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than four bytes yields fewer and so compares unequal.
    return file.read(4) == QByteArrayLiteral("GGUF");
}

std::optional<ModelDigest> ModelCheck::remembered(const QString &path, qint64 size, qint64 mtimeMs) const
{
    Connection connection(m_databaseFile);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.db());
    query.prepare(QStringLiteral("SELECT sha1, sha256 FROM modelcheck WHERE path = ? AND size = ? AND mtime = ?"));
    query.addBindValue(path);
    query.addBindValue(size);
    query.addBindValue(mtimeMs);
    if (!query.exec()) {
        qCDebug(lcDownload) << "[modelcheck] lookup failed:" << query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    ModelDigest digest{path, size, mtimeMs, query.value(0).toString(), query.value(1).toString()};
    // A row that is not two digests was not written by this program: check afresh.
    if (!isHex(digest.sha1, 40) || !isHex(digest.sha256, 64))
        return std::nullopt;
    return digest;
}

void ModelCheck::remember(const ModelDigest &digest) const
{
    Connection connection(m_databaseFile);
    if (!connection.isOpen())
        return;
    QSqlQuery query(connection.db());
    // One row per path: a file that changed replaces what was known of it.
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO modelcheck(path, size, mtime, sha1, sha256, checkedat) "
                                 "VALUES(?, ?, ?, ?, ?, ?)"));
    query.addBindValue(digest.path);
    query.addBindValue(digest.size);
    query.addBindValue(digest.mtimeMs);
    query.addBindValue(digest.sha1);
    query.addBindValue(digest.sha256);
    query.addBindValue(QDateTime::currentSecsSinceEpoch());
    // A failure is only logged: the caller already holds the digest, and the next check hashes the
    // file again.
    if (!query.exec())
        qCDebug(lcDownload) << "[modelcheck] cannot remember the check of" << digest.path << query.lastError().text();
}

void ModelCheck::rememberMoved(const ModelDigest &digest, const QString &newPath) const
{
    ModelDigest moved = digest;
    moved.path = absolute(newPath);
    // A rename keeps size and modification time, so the digest still holds for the new path. If
    // something else lies there, or nothing, no row is written. The row of the old path is left
    // alone.
    const std::optional<FileStamp> stamp = stampOf(moved.path);
    if (stamp && stamp->size == digest.size && stamp->mtimeMs == digest.mtimeMs)
        remember(moved);
}

std::optional<ModelDigest> ModelCheck::digestOf(const QString &path, const std::atomic_bool *stop,
                                                Progress progress) const
{
    // lookupOrCompute() writes through this pointer unconditionally, so it needs a target even
    // though the answer is not used here.
    bool known = false;
    return lookupOrCompute(absolute(path), stop, progress, &known);
}

std::optional<ModelDigest> ModelCheck::rememberedDigestOf(const QString &path) const
{
    const QString abs = absolute(path);
    const std::optional<FileStamp> stamp = stampOf(abs);
    return stamp ? remembered(abs, stamp->size, stamp->mtimeMs) : std::nullopt;
}

std::optional<ModelDigest> ModelCheck::lookupOrCompute(const QString &abs, const std::atomic_bool *stop,
                                                       const Progress &progress, bool *known) const
{
    *known = false;
    // This stamp serves the lookup only. compute() takes its own from the descriptor it reads, so
    // a file replaced in between is stored with the stamp that belongs to its digests.
    const std::optional<FileStamp> stamp = stampOf(abs);
    if (!stamp)
        return std::nullopt;
    if (auto digest = remembered(abs, stamp->size, stamp->mtimeMs)) {
        *known = true;
        // Reports the whole size as done at once, so a progress display ends full although nothing
        // was read.
        if (progress)
            progress(stamp->size, stamp->size);
        return digest;
    }
    std::optional<ModelDigest> digest = compute(abs, stop, progress);
    if (digest)
        remember(*digest);
    return digest;
}

ModelVerification ModelCheck::verify(const QString &path, const ModelExpectation &expected,
                                     const std::atomic_bool *stop, Progress progress) const
{
    using Verdict = ModelVerification::Verdict;
    ModelVerification v;
    v.path = absolute(path);
    const QFileInfo info(v.path);
    if (!info.exists()) {
        v.verdict = Verdict::Missing;
        v.message = QStringLiteral("%1: the model file is missing").arg(v.path);
        return v;
    }
    // Set before the remaining tests, so that their failures also carry the size found.
    v.foundSize = info.size();
    if (!info.isFile() || !info.isReadable()) {
        v.verdict = Verdict::Unreadable;
        v.message = QStringLiteral("%1: the model file cannot be read").arg(v.path);
        return v;
    }
    // A negative expectation skips the test, while 0 is a real one that only an empty file meets.
    // A truncated download is caught here without hashing it.
    if (expected.size >= 0 && info.size() != expected.size) {
        v.verdict = Verdict::WrongSize;
        v.what = QStringLiteral("size");
        v.expected = QString::number(expected.size);
        v.found = QString::number(info.size());
        v.message = QStringLiteral("%1: the model file has %2 bytes, %3 expected").arg(v.path, v.found, v.expected);
        return v;
    }
    if (!isGguf(v.path)) {
        v.verdict = Verdict::NotGguf;
        v.message = QStringLiteral("%1: the file is not a GGUF model").arg(v.path);
        return v;
    }
    // Computed digests are lower-case hex and are compared exactly, so a configured value in
    // capitals or with stray spaces has to be normalised first.
    const QString sha1 = expected.sha1.trimmed().toLower();
    const QString sha256 = expected.sha256.trimmed().toLower();
    // One configured digest is enough to go on. With neither, the check ends before the costly
    // read, and the file is not accepted.
    if (sha1.isEmpty() && sha256.isEmpty()) {
        v.verdict = Verdict::NoDigestConfigured;
        v.message = QStringLiteral("%1: no digest is configured to check the model file against").arg(v.path);
        return v;
    }
    v.digest = lookupOrCompute(v.path, stop, progress, &v.remembered);
    if (!v.digest) {
        // An empty digest does not say why, so the flag is read again to tell a cancel from a read
        // failure.
        const bool stopped = stop && stop->load(std::memory_order_relaxed);
        v.verdict = stopped ? Verdict::Cancelled : Verdict::Unreadable;
        v.message = stopped ? QStringLiteral("%1: the check was cancelled").arg(v.path)
                            : QStringLiteral("%1: the model file cannot be read to its end").arg(v.path);
        return v;
    }
    // The entries refer to the local strings and to v.digest without copying, so v.digest must not
    // be reassigned while the table is in use.
    const struct {
        const char *name;
        const QString &want;
        const QString &have;
    } digests[] = {{"SHA-1", sha1, v.digest->sha1}, {"SHA-256", sha256, v.digest->sha256}};
    for (const auto &d : digests) {
        // An unconfigured digest is skipped. SHA-1 comes first, so when both differ only the SHA-1
        // mismatch is reported.
        if (d.want.isEmpty() || d.want == d.have)
            continue;
        v.verdict = Verdict::DigestMismatch;
        v.what = QLatin1String(d.name);
        v.expected = d.want;
        v.found = d.have;
        v.message =
            QStringLiteral("%1: %2 mismatch: expected %3, the file has %4").arg(v.path, v.what, v.expected, v.found);
        return v;
    }
    // Reached only when at least one digest was configured and each configured one matched.
    v.verdict = Verdict::Accepted;
    v.message = QStringLiteral("%1: verified").arg(v.path);
    return v;
}
