/*
 * Asks the model hub which files a repository holds at a revision and turns the JSON answer into a
 * HubRepoInfo. fetchRepo() checks the names, builds the address with apiUrl(), sends one GET and
 * then either hands the body to parseRepo() or picks an error line by HTTP status. Both outcomes
 * reach the caller through the done callback, told apart by ok(). The request runs on the event
 * loop of the object's thread, so nothing here blocks.
 */
#include "services/hubclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <memory>

#include "services/logcategories.h"

namespace {

bool isHex(const QString &text, int length)
{
    // Matches lower-case digits only, which is why parseRepo() lowers the hub's strings before
    // asking.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return text.size() == length && hex.match(text).hasMatch();
}

QByteArray encodedPath(const QString &path)
{
    // Encodes part by part so that the slashes stay separators: "org/my model" becomes
    // "org/my%20model", whereas encoding the whole would turn the slash into %2F.
    QByteArrayList parts;
    for (const QString &part : path.split(QLatin1Char('/')))
        parts << QUrl::toPercentEncoding(part);
    return parts.join('/');
}

} // namespace

const HubFileInfo *HubRepoInfo::file(const QString &name) const
{
    // The result points into files, so it is valid only while this object lives and its list is
    // unchanged. Names are compared exactly, case included.
    for (const HubFileInfo &f : files)
        if (f.name == name)
            return &f;
    return nullptr;
}

HubClient::HubClient(HubSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_manager(new QNetworkAccessManager(this))
{
}

HubClient::~HubClient() = default;

QByteArray HubClient::authorization() const
{
    return m_settings.token.isEmpty() ? QByteArray() : QByteArrayLiteral("Bearer ") + m_settings.token;
}

QUrl HubClient::apiUrl(const QString &repo, const QString &revision) const
{
    // The revision is encoded as a whole, unlike the repository: "a/b" becomes "a%2Fb" and stays
    // one path segment. fromEncoded() takes the escapes as they are instead of escaping their
    // percent signs again.
    return QUrl::fromEncoded(m_settings.endpoint.toEncoded() + "/api/models/" + encodedPath(repo) + "/revision/" +
                             QUrl::toPercentEncoding(revision) + "?blobs=true");
}

QUrl HubClient::resolveUrl(const QString &repo, const QString &revision, const QString &file) const
{
    return QUrl::fromEncoded(m_settings.endpoint.toEncoded() + '/' + encodedPath(repo) + "/resolve/" +
                             QUrl::toPercentEncoding(revision) + '/' + encodedPath(file));
}

HubRepoInfo HubClient::parseRepo(const QByteArray &json, const QString &repo, const QString &revision)
{
    HubRepoInfo info;
    info.repo = repo;
    info.revision = revision;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        info.error =
            QStringLiteral("the hub's answer for %1 is not a JSON object (%2)").arg(repo, parseError.errorString());
        return info;
    }
    const QJsonObject root = doc.object();
    info.commit = root.value(QLatin1String("sha")).toString().toLower();
    // Without a full commit id the whole answer is refused, before a single file is listed.
    if (!isHex(info.commit, 40)) {
        info.error = QStringLiteral("the hub's answer for %1 names no commit").arg(repo);
        return info;
    }
    for (const QJsonValue &v : root.value(QLatin1String("siblings")).toArray()) {
        const QJsonObject o = v.toObject();
        HubFileInfo f;
        f.name = o.value(QLatin1String("rfilename")).toString();
        // Refused names are dropped without an error, so files can be shorter than the hub's own
        // list.
        if (!isHubFileName(f.name))
            continue;
        const QJsonObject lfs = o.value(QLatin1String("lfs")).toObject();
        const QString sha = lfs.value(QLatin1String("sha256")).toString().toLower();
        // A missing or malformed hash leaves sha256 empty; the file is still listed.
        if (isHex(sha, 64))
            f.sha256 = sha;
        // The size in the LFS entry wins over the file's own. A size that is absent, not a number
        // or negative becomes -1, while 0 is kept as a real size.
        const QJsonValue size =
            lfs.contains(QLatin1String("size")) ? lfs.value(QLatin1String("size")) : o.value(QLatin1String("size"));
        f.size = size.isDouble() && size.toDouble() >= 0 ? qint64(size.toDouble()) : -1;
        info.files << f;
    }
    return info;
}

void HubClient::fetchRepo(const QString &repo, const QString &revision, std::function<void(const HubRepoInfo &)> done)
{
    // On this path done runs before fetchRepo() returns, so the caller must be ready for it at the
    // time of the call.
    if (!isHubRepoName(repo) || !isHubRevision(revision)) {
        HubRepoInfo info;
        info.repo = repo;
        info.revision = revision;
        info.error =
            QStringLiteral("\"%1\" at \"%2\" is not a repository name and revision of the hub").arg(repo, revision);
        done(info);
        return;
    }
    QNetworkRequest request(apiUrl(repo, revision));
    // The hub answers a renamed repository with a redirect on its own host; nothing else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(30000);
    if (!m_settings.token.isEmpty())
        request.setRawHeader("Authorization", authorization());
    qCDebug(lcDownload).noquote() << "[hub] metadata of" << repo << "at" << revision << "from"
                                  << m_settings.endpoint.toString();
    QNetworkReply *reply = m_manager->get(request);
    // Aborting makes the reply finish with an error, so the handler below still runs and reports a
    // failure instead of parsing a partial body.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxAnswerBytes)
            reply->abort();
    });
    // With this object as the context, destroying the client drops the connection and done is no
    // longer called.
    connect(reply, &QNetworkReply::finished, this, [this, reply, repo, revision, done = std::move(done)] {
        // The reply is the sender of the running signal, so its deletion waits for the event loop;
        // it can still be read below.
        reply->deleteLater();
        // Without an HTTP answer the attribute is unset and converts to 0, which selects the
        // "cannot be reached" line.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        HubRepoInfo info;
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            info = parseRepo(reply->readAll(), repo, revision);
        } else {
            info.repo = repo;
            info.revision = revision;
            const QString where = m_settings.endpoint.host();
            if (status == 401 || status == 403)
                info.error = m_settings.token.isEmpty()
                                 ? QStringLiteral("%1 on %2 needs a token: set HF_TOKEN or put it in the hub's token "
                                                  "file ($HF_HOME/token)")
                                       .arg(repo, where)
                                 : QStringLiteral("%1 on %2 refused the token (status %3): it has no access to this "
                                                  "repository")
                                       .arg(repo, where)
                                       .arg(status);
            else if (status == 404)
                info.error = QStringLiteral("%1 at revision %2 was not found on %3").arg(repo, revision, where);
            else if (status != 0)
                info.error = QStringLiteral("%1 on %2 answered with status %3").arg(repo, where).arg(status);
            else
                info.error = QStringLiteral("the hub %1 cannot be reached: %2").arg(where, reply->errorString());
        }
        // Set after parseRepo(), which leaves it 0. An answer of 200 with an unusable body
        // therefore carries both status 200 and an error.
        info.status = status;
        if (!info.ok())
            qCDebug(lcDownload).noquote() << "[hub]" << info.error;
        done(info);
    });
}
