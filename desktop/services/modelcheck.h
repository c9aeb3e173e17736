// The one check every model file passes before it is offered or run, however it arrived
// (download, manual copy, a user's store, a path on the command line): present, of the
// expected size, a GGUF, and matching every digest configured for it. SHA-1 and SHA-256
// come from one read pass; the outcome is remembered in memcache.dat per (absolute path,
// size, modification time), so a file of several gigabytes is read once, not per start.
// Any thread; each call opens its own short-lived connection to the database file.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

struct ModelDigest {
    QString path; // absolute
    qint64 size = -1;
    qint64 mtimeMs = 0;
    QString sha1, sha256; // lower-case hex
};

// What a file must be; an empty digest or a negative size is not configured.
struct ModelExpectation {
    qint64 size = -1;
    QString sha1, sha256;
};

struct ModelVerification {
    enum class Verdict {
        Accepted,
        Missing,
        NotGguf,
        WrongSize,
        DigestMismatch,
        NoDigestConfigured,
        Unreadable,
        Cancelled,
    };
    Verdict verdict = Verdict::Missing;
    QString path;                      // absolute
    qint64 foundSize = -1;             // -1 when missing
    std::optional<ModelDigest> digest; // set when the digest was computed or remembered
    bool remembered = false;           // the digest came from an earlier check
    // DigestMismatch: "SHA-1" or "SHA-256", what was expected and what the file has.
    // WrongSize: the sizes as decimal numbers.
    QString what, expected, found;
    // One English line naming the file and what is wrong (console, log).
    QString message;

    bool accepted() const { return verdict == Verdict::Accepted; }
};

class ModelCheck {
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // databaseFile: memcache.dat, already brought to its current version by
    // DatabaseHandler. Empty, missing or without the table: every call computes afresh
    // and nothing is remembered.
    explicit ModelCheck(QString databaseFile = {});

    // The file's digests, remembered when path, size and modification time are those
    // of an earlier check, else computed (and remembered). Empty when the file cannot be
    // read to its end or stop became true.
    std::optional<ModelDigest> digestOf(const QString &path, const std::atomic_bool *stop = nullptr,
                                        Progress progress = {}) const;

    // The digests an earlier check found for the file as it is now; nothing when it was
    // never checked in this state. Never reads the file.
    std::optional<ModelDigest> rememberedDigestOf(const QString &path) const;

    // The whole check, cheapest step first: presence, size, GGUF magic, then the digests.
    ModelVerification verify(const QString &path, const ModelExpectation &expected,
                             const std::atomic_bool *stop = nullptr, Progress progress = {}) const;

    // Both digests in one pass over the file, no memory involved.
    static std::optional<ModelDigest> compute(const QString &path, const std::atomic_bool *stop = nullptr,
                                              const Progress &progress = {});
    // Whether the file starts with the GGUF magic.
    static bool isGguf(const QString &path);

    // A file that was checked and then renamed (a download given its name) keeps its
    // outcome under the new name, when its size and modification time are unchanged.
    void rememberMoved(const ModelDigest &digest, const QString &newPath) const;

    // 64 KiB reads measured fastest here: the chunk stays in the processor's cache
    // between the copy out of the page cache and the digests.
    static constexpr qint64 kChunkSize = 64 * 1024;

private:
    std::optional<ModelDigest> lookupOrCompute(const QString &absolutePath, const std::atomic_bool *stop,
                                               const Progress &progress, bool *known) const;
    std::optional<ModelDigest> remembered(const QString &path, qint64 size, qint64 mtimeMs) const;
    void remember(const ModelDigest &digest) const;

    QString m_databaseFile;
};
