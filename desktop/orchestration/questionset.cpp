/*
 * Reads the whole file, opens its seal, parses the plain text as JSON and copies each usable entry
 * into a QuestionResult whose result fields keep their defaults. The stages run in that order, and
 * a failing one returns early with its reason in error, so the fields filled up to then tell how
 * far reading got.
 */
#include "orchestration/questionset.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "crypto/sealedtext.h"

QuestionSet readQuestionSet(const QString &path)
{
    QuestionSet set;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        set.error = file.errorString();
        return set;
    }
    set.opened = true;
    const QByteArray content = file.readAll();
    set.bytes = content.size();

    const auto plain = decrypt_text(std::string_view(content.constData(), size_t(content.size())));
    const QByteArray json = plain ? QByteArray(plain->data(), qsizetype(plain->size())) : QByteArray();
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // Tested ahead of the parse result: without plain text the parser was given an empty array and
    // fails too, and that JSON error would hide the real cause.
    if (!plain) {
        set.error = QStringLiteral("it is not a sealed question set (the seal does not open)");
        return set;
    }
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        set.error = parse.error != QJsonParseError::NoError
                        ? QStringLiteral("its content is not JSON (%1)").arg(parse.errorString())
                        : QStringLiteral("its content is not a JSON object");
        return set;
    }
    const QJsonObject root = doc.object();
    set.version =
        root.contains(QStringLiteral("version")) ? root.value(QStringLiteral("version")).toString() : QString();
    const QJsonValue list = root.value(QStringLiteral("questions"));
    if (list.isArray()) {
        for (const QJsonValue &element : list.toArray()) {
            // An element that is not an object ends the list, and the questions read before it are
            // kept; an object without a usable index is merely skipped.
            if (!element.isObject())
                break;
            const QJsonObject q = element.toObject();
            if (!q.contains(QStringLiteral("index")))
                continue;
            const int index = q.value(QStringLiteral("index")).toInt(0);
            // toInt(0) also yields 0 for text or a fractional number, so such an index is dropped
            // like a literal 0.
            if (index == 0)
                continue;
            QuestionResult r;
            r.index = index;
            r.qver = set.version;
            r.prompt = q.value(QStringLiteral("prompt")).toString();
            r.question = q.value(QStringLiteral("question")).toString();
            r.answer = q.value(QStringLiteral("answer")).toString();
            r.qtype = q.value(QStringLiteral("type")).toString() == QLatin1String("choice") ? 0 : 1;
            set.questions.append(r);
        }
    }
    if (set.questions.isEmpty())
        set.error = QStringLiteral("it holds no questions");
    return set;
}
