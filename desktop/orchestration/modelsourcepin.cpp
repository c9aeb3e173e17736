/*
 * Saves and reloads the JSON record that sits next to a model file. writeFor extends the object
 * from toSourceJson with digest and size, readRecorded parses and validates it, and readFor adds
 * the comparison with a digest the caller supplies. A record that cannot be opened, parsed or
 * validated gives nullopt.
 */
#include "orchestration/modelsourcepin.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include "orchestration/wholefile.h"

QJsonObject ModelSourcePin::toSourceJson() const
{
    if (kind == QLatin1String("hub"))
        return QJsonObject{{QStringLiteral("kind"), kind},
                           {QStringLiteral("repo"), repo},
                           {QStringLiteral("file"), file},
                           {QStringLiteral("revision"), revision},
                           {QStringLiteral("commit"), commit}};
    return QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("url"), url}};
}

bool ModelSourcePin::writeFor(const QString &modelPath) const
{
    QJsonObject o = toSourceJson();
    o.insert(QStringLiteral("sha256"), sha256);
    o.insert(QStringLiteral("size"), double(size));
    return writeWholeFile(pathFor(modelPath), QJsonDocument(o).toJson(QJsonDocument::Indented));
}

std::optional<ModelSourcePin> ModelSourcePin::readFor(const QString &modelPath, const QString &sha256)
{
    std::optional<ModelSourcePin> pin = readRecorded(modelPath);
    // An empty digest matches nothing. The stored digest is lower case by the check in
    // readRecorded, so ignoring case serves callers that pass upper case.
    if (!pin || sha256.isEmpty() || pin->sha256.compare(sha256, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return pin;
}

std::optional<ModelSourcePin> ModelSourcePin::readRecorded(const QString &modelPath)
{
    QFile file(pathFor(modelPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read stops at 64 KiB. Text that does not parse yields an empty object, whose missing
    // digest is refused below.
    const QJsonObject o = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    ModelSourcePin pin;
    pin.kind = o.value(QLatin1String("kind")).toString();
    pin.repo = o.value(QLatin1String("repo")).toString();
    pin.file = o.value(QLatin1String("file")).toString();
    pin.revision = o.value(QLatin1String("revision")).toString();
    pin.commit = o.value(QLatin1String("commit")).toString();
    pin.url = o.value(QLatin1String("url")).toString();
    pin.sha256 = o.value(QLatin1String("sha256")).toString();
    // A missing size becomes -1, the struct's own default, and does not invalidate the pin.
    pin.size = qint64(o.value(QLatin1String("size")).toDouble(-1));
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex64.match(pin.sha256).hasMatch() || (pin.kind != QLatin1String("hub") && pin.kind != QLatin1String("catalog")))
        return std::nullopt;
    return pin;
}
