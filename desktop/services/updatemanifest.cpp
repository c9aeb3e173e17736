/*
 * Converts the manifest's JSON body into an UpdateManifest. Only malformed JSON, a body that is
 * not an object or a version that is not a string makes parse fail; the other members fall back to
 * empty texts or 0.
 */
#include "services/updatemanifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>

std::optional<UpdateManifest> UpdateManifest::parse(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();
    // Checked by type because toString would turn a numeric version into an empty text. An empty
    // string still passes.
    if (!obj.value(QLatin1String("version")).isString())
        return std::nullopt;

    UpdateManifest m;
    m.version = obj.value(QLatin1String("version")).toString();
    m.url = obj.value(QLatin1String("url")).toString();
    // A byte count below zero is as unusable as one that is not a number.
    m.fileSize = std::max<qint64>(0, obj.value(QLatin1String("filesize")).toInteger(0));
    m.fileName = obj.value(QLatin1String("filename")).toString();
    m.params = obj.value(QLatin1String("params")).toString();
    m.hash = obj.value(QLatin1String("hash")).toString();
    // A missing or non-object changelog becomes an empty object, which leaves the three texts
    // below empty.
    const QJsonObject log = obj.value(QLatin1String("changelog")).toObject();
    m.title = log.value(QLatin1String("title")).toString();
    m.line1 = log.value(QLatin1String("line1")).toString();
    m.line2 = log.value(QLatin1String("line2")).toString();
    return m;
}
