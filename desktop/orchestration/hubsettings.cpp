/*
 * Builds the hub settings from the environment and the configured address, and checks the names
 * that go into hub requests. HubSettings::from takes the first usable address, with an invalid
 * QUrl standing for a rejected one, and adds the token from the environment or a file. The three
 * name checks are independent of it and only accept or refuse, never repair.
 */
#include "orchestration/hubsettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QUrl usableEndpoint(const QString &text)
{
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery() ||
        !url.userInfo().isEmpty())
        return QUrl();
    // Paths are appended to it: no trailing slash.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path);
    return url;
}

} // namespace

HubSettings HubSettings::from(const QString &configuredEndpoint, const QProcessEnvironment &env)
{
    HubSettings s;
    const QString fromEnv = env.value(QStringLiteral("HF_ENDPOINT"));
    // The environment comes first; when it is blank or unusable the configured address still gets
    // its turn before the default.
    for (const QString &candidate : {fromEnv, configuredEndpoint}) {
        if (candidate.trimmed().isEmpty())
            continue;
        s.endpoint = usableEndpoint(candidate);
        if (s.endpoint.isValid())
            break;
    }
    if (!s.endpoint.isValid())
        s.endpoint = QUrl(QLatin1String(kDefaultEndpoint));
    s.token = tokenFrom(env);
    return s;
}

QByteArray HubSettings::tokenFrom(const QProcessEnvironment &env)
{
    const QByteArray fromEnv = env.value(QStringLiteral("HF_TOKEN")).trimmed().toUtf8();
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString home = env.value(QStringLiteral("HF_HOME"));
    // A variable set to an empty string counts as unset, here and for the cache folder.
    if (home.isEmpty()) {
        const QString cache = env.value(QStringLiteral("XDG_CACHE_HOME"));
        home =
            (cache.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : cache) + QStringLiteral("/huggingface");
    }
    QFile file(home + QStringLiteral("/token"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // One line; a token is short, anything longer is not one.
    const QByteArray token = file.read(4096).trimmed();
    // The final newline went with trimmed(), so one still here means several lines, and the
    // content is refused whole.
    return token.contains('\n') || token.contains('\r') ? QByteArray() : token;
}

bool isHubRepoName(const QString &repo)
{
    static const QRegularExpression shape(
        QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,95}/[A-Za-z0-9_-][A-Za-z0-9._-]{0,95}$"));
    // The pattern allows dots after the first character, so "a..b/c" would pass without this
    // second test.
    return shape.match(repo).hasMatch() && !repo.contains(QStringLiteral(".."));
}

bool isHubFileName(const QString &file)
{
    if (file.isEmpty() || file.size() > 1024 || file.startsWith(QLatin1Char('/')) || file.contains(QLatin1Char('\\')))
        return false;
    // split keeps empty parts, so "a//b" and "a/" are refused here.
    for (const QString &part : file.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        for (const QChar c : part)
            if (c.unicode() < 0x20 || c == QLatin1Char('?') || c == QLatin1Char('#'))
                return false;
    }
    return true;
}

bool isHubRevision(const QString &revision)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._/-]{0,199}$"));
    return shape.match(revision).hasMatch() && !revision.contains(QStringLiteral("..")) &&
           !revision.endsWith(QLatin1Char('/'));
}
