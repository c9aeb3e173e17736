/*
 * Supplies the pieces of an update check: the manifest address, its signature, the version
 * comparison and the settings, each falling back to a built-in default when the configuration has
 * no usable value.
 */
#include "services/updatecheck.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QUrl>

#include "orchestration/settings.h"

#ifndef ZYNTRA_UPDATE_SIGN_TEXT
#error "ZYNTRA_UPDATE_SIGN_TEXT must be defined by the build"
#endif

namespace UpdateCheck {

namespace {
const char kDefaultHost[] = "update.vorlix.com";
const char kManifestPath[] = "/ai/zyntra_pc_v1.dat";
constexpr int kDefaultCheckTimeoutMs = 30000;
} // namespace

bool isNewerVersion(const QString &current, const QString &offered)
{
    QStringList cur = current.split(QLatin1Char('.'));
    QStringList off = offered.split(QLatin1Char('.'));
    // Padding makes both lists equally long, so "1.2" and "1.2.0" compare as equal.
    while (cur.size() < off.size())
        cur.append(QStringLiteral("0"));
    while (off.size() < cur.size())
        off.append(QStringLiteral("0"));
    // The first differing part decides, compared as a number: "1.10" is newer than "1.9" because
    // 10 > 9, although it sorts lower as text.
    for (qsizetype i = 0; i < cur.size(); ++i) {
        const int c = cur.at(i).toInt(); // not a number → 0
        const int o = off.at(i).toInt();
        if (c < o)
            return true;
        if (c > o)
            return false;
    }
    return false;
}

QString signUrl(const QString &url, const QString &signText, qint64 expires)
{
    // The digest covers the decoded path alone, without host or query, so "%20" is signed as a
    // space.
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const QString stamp = QString::number(expires);
    const QByteArray text = (path + signText + stamp).toLatin1();
    const QString auth = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
    // Single-pass arg(): a '%' inside the url is never taken for a placeholder.
    return QStringLiteral("%1?auth_key=%2&expires=%3").arg(url, auth, stamp);
}

QString manifestUrl(const QString &host)
{
    return QStringLiteral("https://") + host + QLatin1String(kManifestPath);
}

QString updateHost(const Settings &settings)
{
    const QString host = settings.configValue(QStringLiteral("update"), QStringLiteral("host"));
    return host.isEmpty() ? QString::fromLatin1(kDefaultHost) : host;
}

QString signText(const Settings &settings)
{
    const QString text = settings.configValue(QStringLiteral("update"), QStringLiteral("sign_text"));
    return text.isEmpty() ? QStringLiteral(ZYNTRA_UPDATE_SIGN_TEXT) : text;
}

int checkTimeoutMs(const Settings &settings)
{
    bool ok = false;
    const int ms = settings.configValue(QStringLiteral("update"), QStringLiteral("check_timeout_ms")).toInt(&ok);
    // Text that is not a number, zero and negative values all give the default of 30000 ms.
    return ok && ms > 0 ? ms : kDefaultCheckTimeoutMs;
}

} // namespace UpdateCheck
