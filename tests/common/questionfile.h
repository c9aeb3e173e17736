// Writes a sealed question set the way the installation ships it.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "crypto/sealedtext.h"

inline bool writeSealedQuestions(const QString &path, const QByteArray &json)
{
    const auto sealed = encrypt_text(std::string_view(json.constData(), size_t(json.size())));
    QFile f(path);
    if (!sealed || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(sealed->data(), qint64(sealed->size())) == qint64(sealed->size());
}

// n questions with indexes 1..n; the first `choices` are choice questions.
inline QByteArray questionSet(int n, int choices, const char *version = "1.0.0")
{
    QJsonArray list;
    for (int i = 1; i <= n; ++i)
        list.append(QJsonObject{{"index", i},
                                {"type", i <= choices ? "choice" : "overview"},
                                {"prompt", "p"},
                                {"question", QString("q%1").arg(i)},
                                {"answer", "A"}});
    return QJsonDocument(QJsonObject{{"version", version}, {"questions", list}}).toJson(QJsonDocument::Compact);
}
