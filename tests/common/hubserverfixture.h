// The local HTTPS server with the hub role on 127.0.0.1 (and its storage server on a
// second port, named "localhost"), with a throw-away CA trusted by this process. Each
// repository is a folder <org>/<name>/ of files; the server is ended by its pid when the
// fixture goes.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "localserverfixture.h"

class HubServerFixture : public LocalServerFixture {
public:
    static constexpr const char *kToken = "hf_test_token_for_gated_repositories";
    // Where the catalogue's QianWen model comes from by default, and its file name on disk.
    static constexpr const char *kQianWenRepo = "Qwen/Qwen1.5-7B-Chat-GGUF";
    static constexpr const char *kQianWenHubFile = "qwen1_5-7b-chat-q4_0.gguf";
    static constexpr const char *kQianWenFile = "Qwen1_5-7B-Chat-q4_0.gguf";

    // extra: more server options, such as "--hub-gated", "org/name".
    bool start(const QStringList &extra = {})
    {
        return startRole(QStringLiteral("hub"), QStringLiteral("repos"),
                         QStringList{QStringLiteral("--hub-dir"), reposDir(), QStringLiteral("--hub-token"),
                                     QLatin1String(kToken)} +
                             extra);
    }

    QString endpoint() const { return QStringLiteral("https://%1").arg(host()); }
    QString reposDir() const { return dirPath(QStringLiteral("repos")); }

    bool put(const QString &repo, const QString &file, const QByteArray &bytes) const
    {
        return writeServed(reposDir() + QLatin1Char('/') + repo + QLatin1Char('/') + file, bytes);
    }

    bool setFault(const QByteArray &mode) { return call("fault", &mode, nullptr) == 204; }
    bool setRate(qint64 bytesPerSecond)
    {
        const QByteArray value = QByteArray::number(bytesPerSecond);
        return call("rate", &value, nullptr) == 204;
    }
    // Every request to both servers: server, host, method, path, sig, range,
    // authorization, status, sent.
    QJsonArray requests()
    {
        QByteArray body;
        call("requests", nullptr, &body);
        return QJsonDocument::fromJson(body).array();
    }
    // The requests of one server ("hub" or "storage") from index `from` on.
    QList<QJsonObject> requestsOf(const QString &server, int from = 0)
    {
        QList<QJsonObject> out;
        const QJsonArray all = requests();
        for (int i = from; i < all.size(); ++i)
            if (all[i].toObject().value(QLatin1String("server")).toString() == server)
                out << all[i].toObject();
        return out;
    }

private:
    int call(const char *what, const QByteArray *putBody, QByteArray *answer)
    {
        return control("_hub", what, putBody, answer);
    }
};
