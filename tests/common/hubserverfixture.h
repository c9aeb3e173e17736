// The local HTTPS server with the hub role on 127.0.0.1 (and its storage server on a
// second port, named "localhost"), with a throw-away CA trusted by this process. Each
// repository is a folder <org>/<name>/ of files; the server is ended by its pid when the
// fixture goes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "localserverprocess.h"

class HubServerFixture {
public:
    static constexpr const char *kToken = "hf_test_token_for_gated_repositories";

    // extra: more server options, such as "--hub-gated", "org/name".
    bool start(const QStringList &extra = {})
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("repos")))
            return false;
        const QString ca = m_dir.filePath(QStringLiteral("ca"));
        if (!makeTestCa(ca))
            return false;
        m_caFile = ca + QStringLiteral("/ca.pem");
        if (!m_server.start(ca, m_dir.filePath(QStringLiteral("port")),
                            QStringList{QStringLiteral("--roles"), QStringLiteral("hub"), QStringLiteral("--hub-dir"),
                                        reposDir(), QStringLiteral("--hub-token"), QLatin1String(kToken)} +
                                extra))
            return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(QSslCertificate::fromPath(m_caFile));
        QSslConfiguration::setDefaultConfiguration(conf);
        return true;
    }

    QString endpoint() const { return QStringLiteral("https://%1").arg(m_server.host()); }
    QString caFile() const { return m_caFile; }
    QString reposDir() const { return m_dir.filePath(QStringLiteral("repos")); }

    bool put(const QString &repo, const QString &file, const QByteArray &bytes) const
    {
        const QString path = reposDir() + QLatin1Char('/') + repo + QLatin1Char('/') + file;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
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
        return controlRequest(QUrl(QStringLiteral("%1/_hub/%2").arg(endpoint(), QLatin1String(what))), putBody, answer);
    }

    QTemporaryDir m_dir;
    LocalServerProcess m_server;
    QString m_caFile;
};
