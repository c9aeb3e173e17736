// The local HTTPS server with the download role on 127.0.0.1 and a throw-away CA, for
// the tests of this folder. The server process is ended by its pid when the fixture goes.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "localserverfixture.h"

class DownloadServerFixture : public LocalServerFixture {
public:
    bool start(const QStringList &extra = {})
    {
        return startRole(QStringLiteral("download"), QStringLiteral("www"),
                         QStringList{QStringLiteral("--download-dir"), wwwDir()} + extra);
    }

    QString url(const QString &name) const { return QStringLiteral("https://%1/ai/pc_llm/%2").arg(host(), name); }
    QString wwwDir() const { return dirPath(QStringLiteral("www")); }

    bool put(const QString &name, const QByteArray &bytes) const
    {
        return writeServed(wwwDir() + QLatin1Char('/') + name, bytes);
    }

    bool setFault(const QByteArray &mode) { return setControl("fault", mode); }
    bool setRate(qint64 bytesPerSecond) { return setControl("rate", QByteArray::number(bytesPerSecond)); }

    // The file requests served so far: objects with path, range (null when none) and fault.
    QJsonArray requests()
    {
        QByteArray body;
        call("requests", nullptr, &body);
        return QJsonDocument::fromJson(body).array();
    }

private:
    bool setControl(const char *what, const QByteArray &value) { return call(what, &value, nullptr) == 204; }

    int call(const char *what, const QByteArray *putBody, QByteArray *answer)
    {
        return control("_download", what, putBody, answer);
    }
};

// Bytes that differ at every offset a test may resume from.
inline QByteArray patternBytes(qint64 size, quint32 seed = 1)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}
