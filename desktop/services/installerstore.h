// Where a downloaded installer lives until it is started: a directory of the current
// user under the temporary directory, and one open descriptor of the checked file, so
// that the bytes that were hashed are the bytes that get started.
#pragma once

#include <QString>

class InstallerStore {
public:
    InstallerStore() = default;
    ~InstallerStore();
    InstallerStore(const InstallerStore &) = delete;
    InstallerStore &operator=(const InstallerStore &) = delete;

    // The last path component of a manifest file name ('/' and '\' both separate);
    // empty for names that would not denote a file of their own ("", ".", "..").
    static QString safeFileName(const QString &manifestName);

    // "<tempDir>/zyntradesk-update-<uid>", created 0700. A name that is taken by a
    // link, a file or another user's directory is passed over for a fresh mkdtemp one.
    // Empty when neither can be had.
    static QString privateDir(const QString &tempDir);

    // Chooses the local path for the manifest's file name and removes a stale file
    // there. False (and no path) for a refused name or no private directory.
    bool prepare(const QString &tempDir, const QString &manifestName);
    QString localPath() const { return m_localPath; }

    // Opens the downloaded file without following links, checks that it is a regular
    // file of ours with exactly expectedSize bytes, and takes away its write bit.
    bool open(qint64 expectedSize, QString *why);
    bool isOpen() const { return m_fd >= 0; }
    // A path that reaches the opened file itself, whatever happens to its name.
    QString openedPath() const;

    // After the digest matched: executable (and readable) for the owner only.
    bool markVerified();
    // Starts the opened, verified file detached with exactly one argument.
    bool startDetached(const QString &argument, qint64 *pid = nullptr);

    // Closes the file and deletes it from the private directory.
    void discard();
    void close();

private:
    QString m_localPath;
    int m_fd = -1;
    bool m_verified = false;
};
