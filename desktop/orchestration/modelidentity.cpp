/*
 * Converts a model's identity to and from one flat JSON object, in which digests, file facts and
 * header fields sit side by side at one level. ModelIdentity::fromJson therefore hands its whole
 * object to ModelHeader::fromJson, which picks out its own keys. The key names in toJson and in
 * both readers have to stay in step, since a key that is missing on reading just yields an empty
 * or zero value.
 */
#include "orchestration/modelidentity.h"

ModelHeader ModelHeader::fromJson(const QJsonObject &o)
{
    ModelHeader h;
    h.name = o.value(QStringLiteral("name")).toString();
    h.architecture = o.value(QStringLiteral("architecture")).toString();
    h.sizeLabel = o.value(QStringLiteral("size_label")).toString();
    // JSON numbers are doubles, so a count survives exactly up to 2^53; a missing key gives 0.
    h.parameterCount = qint64(o.value(QStringLiteral("parameter_count")).toDouble());
    h.fileType = o.value(QStringLiteral("file_type")).toString();
    h.contextLength = qint64(o.value(QStringLiteral("context_length")).toDouble());
    h.chatTemplate = o.value(QStringLiteral("chat_template")).toBool();
    return h;
}

QString ModelIdentity::displayName() const
{
    // A header name made only of spaces counts as absent, so "  " shows the file name.
    return header.name.trimmed().isEmpty() ? fileName : header.name.trimmed();
}

QJsonObject ModelIdentity::toJson() const
{
    return QJsonObject{
        {QStringLiteral("sha256"), sha256},
        {QStringLiteral("sha1"), sha1},
        {QStringLiteral("file_name"), fileName},
        {QStringLiteral("size"), double(size)},
        {QStringLiteral("name"), header.name},
        {QStringLiteral("architecture"), header.architecture},
        {QStringLiteral("size_label"), header.sizeLabel},
        {QStringLiteral("parameter_count"), double(header.parameterCount)},
        {QStringLiteral("file_type"), header.fileType},
        {QStringLiteral("context_length"), double(header.contextLength)},
        {QStringLiteral("chat_template"), header.chatTemplate},
        {QStringLiteral("custom"), custom},
        {QStringLiteral("found_in"), foundIn},
    };
}

ModelIdentity ModelIdentity::fromJson(const QJsonObject &o)
{
    // The path is not among the keys, so an identity read back has an empty one.
    ModelIdentity m;
    m.sha256 = o.value(QStringLiteral("sha256")).toString();
    m.sha1 = o.value(QStringLiteral("sha1")).toString();
    m.fileName = o.value(QStringLiteral("file_name")).toString();
    m.size = qint64(o.value(QStringLiteral("size")).toDouble());
    m.header = ModelHeader::fromJson(o);
    m.custom = o.value(QStringLiteral("custom")).toBool();
    m.foundIn = o.value(QStringLiteral("found_in")).toString();
    return m;
}
