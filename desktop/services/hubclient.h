// The model hub's metadata call: a repository's files at a revision, with each file's
// size and SHA-256 (its LFS object id) and the commit the revision resolves to. The
// file itself comes through resolveUrl() and QDownloader, which follows the hub's
// redirect to its storage and sends the token to the hub's own origin only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "orchestration/hubsettings.h"

class QNetworkAccessManager;

struct HubFileInfo {
    QString name;
    qint64 size = -1;
    QString sha256; // lower-case hex; empty for a file the hub keeps outside LFS
};

struct HubRepoInfo {
    QString repo, revision;
    QString commit; // 40 hex digits
    QList<HubFileInfo> files;
    // Empty on success; else one English line saying what went wrong.
    QString error;
    int status = 0; // HTTP status of the answer, 0 without one

    bool ok() const { return error.isEmpty(); }
    const HubFileInfo *file(const QString &name) const;
};

class HubClient : public QObject {
    Q_OBJECT
public:
    explicit HubClient(HubSettings settings, QObject *parent = nullptr);
    ~HubClient() override;

    const HubSettings &settings() const { return m_settings; }
    // "Bearer <token>", or empty without a token.
    QByteArray authorization() const;

    // GET <endpoint>/api/models/<repo>/revision/<revision>?blobs=true; done is called once,
    // on this object's thread. Bad names are refused without a request.
    void fetchRepo(const QString &repo, const QString &revision, std::function<void(const HubRepoInfo &)> done);

    QUrl apiUrl(const QString &repo, const QString &revision) const;
    // <endpoint>/<repo>/resolve/<revision>/<file>, each part percent-encoded.
    QUrl resolveUrl(const QString &repo, const QString &revision, const QString &file) const;

    // The answer of the metadata call, as parsed; error set when it is not one.
    static HubRepoInfo parseRepo(const QByteArray &json, const QString &repo, const QString &revision);

    // Answers larger than this are refused: a repository's file list is far smaller.
    static constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

private:
    HubSettings m_settings;
    QNetworkAccessManager *m_manager;
};
