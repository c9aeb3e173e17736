/*
 * Opens the server's sealed reply, parses the JSON in it and decides whether it confirms; a
 * failure at either step leaves confirmed false.
 */
#include "services/reportreply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/sealedtext.h"

ReportReply readReportReply(const QByteArray &body)
{
    ReportReply r;
    const std::optional<std::string> opened = decrypt_text(std::string_view(body.constData(), size_t(body.size())));
    // A reply that can't be opened becomes empty text, which the parser rejects, so problem is set
    // below.
    const QByteArray text = opened ? QByteArray::fromStdString(*opened) : QByteArray();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        r.problem = error.errorString();
        return r;
    }
    const QJsonObject answer = doc.object();
    const QJsonValue code = answer.value(QStringLiteral("code"));
    r.code = code.toVariant().toString();
    r.msg = answer.value(QStringLiteral("msg")).toString();
    // object() of an array is empty and would pass as "no code", hence isObject().
    r.confirmed = doc.isObject() && (code.isUndefined() || (code.isDouble() && code.toDouble() == 0));
    return r;
}
