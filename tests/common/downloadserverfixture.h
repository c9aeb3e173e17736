// The local HTTPS server with the download role on 127.0.0.1 and a throw-away CA, for
// the tests of this folder. The server process is ended by its pid when the fixture goes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include "localserverprocess.h"

class DownloadServerFixture {
public:
    // Makes the CA, starts the server and trusts the CA for every TLS connection of
    // this process (as [network] extra_ca_file does for the program).
    bool start(const QStringList &extra = {})
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("www")))
            return false;
        const QString ca = m_dir.filePath(QStringLiteral("ca"));
        if (!makeTestCa(ca))
            return false;
        m_caFile = ca + QStringLiteral("/ca.pem");
        if (!m_server.start(ca, m_dir.filePath(QStringLiteral("port")),
                            QStringList{QStringLiteral("--roles"), QStringLiteral("download"),
                                        QStringLiteral("--download-dir"), wwwDir()} +
                                extra))
            return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(QSslCertificate::fromPath(m_caFile));
        QSslConfiguration::setDefaultConfiguration(conf);
        return true;
    }

    QString host() const { return m_server.host(); }
    QString url(const QString &name) const { return QStringLiteral("https://%1/ai/pc_llm/%2").arg(host(), name); }
    QString caFile() const { return m_caFile; }
    QString wwwDir() const { return m_dir.filePath(QStringLiteral("www")); }

    bool put(const QString &name, const QByteArray &bytes) const
    {
        const QString path = wwwDir() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    bool setFault(const QByteArray &mode) { return control("fault", mode); }
    bool setRate(qint64 bytesPerSecond) { return control("rate", QByteArray::number(bytesPerSecond)); }

    // The file requests served so far: objects with path, range (null when none) and fault.
    QJsonArray requests()
    {
        QByteArray body;
        call("requests", nullptr, &body);
        return QJsonDocument::fromJson(body).array();
    }

private:
    bool control(const char *what, const QByteArray &value) { return call(what, &value, nullptr) == 204; }

    int call(const char *what, const QByteArray *putBody, QByteArray *answer)
    {
        return controlRequest(QUrl(QStringLiteral("https://%1/_download/%2").arg(host(), QLatin1String(what))), putBody,
                              answer);
    }

    QTemporaryDir m_dir;
    LocalServerProcess m_server;
    QString m_caFile;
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
