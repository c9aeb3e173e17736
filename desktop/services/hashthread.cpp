/*
 * Hashes a file in fixed-size chunks with OpenSSL, looking at a cancel flag before each read.
 * run() hands the path and the flag to sha1Hex() on the worker thread and emits the result; a
 * failed read is emitted too, with an empty hash, while a cancelled run emits nothing.
 * setFilePath() has to come before start() and not during a run, because m_path is read there
 * without a lock.
 */
#include "services/hashthread.h"

#include <QDebug>
#include <QFile>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "services/logcategories.h"

namespace {

// Lets unique_ptr free the context on every early return.
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// Closes the descriptor on each way out of sha1Hex(); -1 means there is nothing to close.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

HashThread::HashThread(QObject *parent) : QThread(parent)
{
    qCDebug(lcDownload) << "HashThread::HashThread()";
}

HashThread::~HashThread()
{
    qCDebug(lcDownload) << "HashThread::~HashThread()";
}

QString HashThread::sha1Hex(const QString &path, const QAtomicInt *cancel, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    Fd file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return QString();
    // Read ahead generously: the digest is limited by how fast the bytes arrive.
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1)
        return QString();

    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunkSize]);
    for (;;) {
        // Relaxed order is enough: the flag carries no other data with it.
        if (cancel && cancel->loadRelaxed() != 0) {
            if (cancelled)
                *cancelled = true;
            return QString();
        }
        const ssize_t n = ::read(file.fd, buffer.get(), kChunkSize);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal interrupted the read before any byte came; the retry passes the cancel
            // check again.
            if (errno == EINTR)
                continue;
            return QString();
        }
        // Only n bytes are fresh, since read() may return less than a full chunk.
        if (EVP_DigestUpdate(ctx.get(), buffer.get(), size_t(n)) != 1)
            return QString();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return QString();
    // SHA-1 gives 20 bytes, hence 40 digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

void HashThread::run()
{
    qCDebug(lcDownload) << "HashThread start";
    m_result.clear();
    bool cancelled = false;
    m_result = sha1Hex(m_path, &m_cancel, &cancelled);
    if (cancelled)
        return;
    emit sig_fileHash(m_path, m_result);
    qCDebug(lcDownload) << "HashThread end";
}
