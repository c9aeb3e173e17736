// The local HTTPS server with the update role, on 127.0.0.1 with a throw-away CA, for
// the tests of this folder. The server process is ended by its pid when the fixture goes.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "localserverprocess.h"
#include "services/tlstrust.h"

class UpdateServerFixture {
public:
    static constexpr const char *kSignText = "T3stS1gnTxt9";

    // Makes the CA, starts the server and trusts the CA for every TLS connection of
    // this process (as [network] extra_ca_file does for the program).
    bool start()
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("www/pc")))
            return false;
        const QString ca = m_dir.filePath(QStringLiteral("ca"));
        if (!makeTestCa(ca))
            return false;
        m_caFile = ca + QStringLiteral("/ca.pem");
        if (!run(0))
            return false;
        return TlsTrust::addCaFile(m_caFile) == 1;
    }
    // Nothing listens on the port until restart(), which takes the same port again.
    void stop() { m_server.stop(); }
    bool restart() { return run(m_server.port()); }
    bool isRunning() const { return m_server.isRunning(); }

    QString host() const { return m_server.host(); }
    QString baseUrl() const { return QStringLiteral("https://") + host(); }
    QString caFile() const { return m_caFile; }
    QString wwwDir() const { return m_dir.filePath(QStringLiteral("www")); }

    bool putInstaller(const QString &name, const QByteArray &bytes) const
    {
        QFile f(wwwDir() + QStringLiteral("/pc/") + name);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    bool putManifest(const QByteArray &body) const
    {
        QFile f(wwwDir() + QStringLiteral("/zyntra_pc_v1.dat"));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(body) == body.size();
    }
    // A manifest offering `bytes` as installer `name`; `edit` may change members.
    bool putManifestFor(const QString &version, const QString &urlPath, const QString &fileName,
                        const QByteArray &bytes, const QJsonObject &edit = {}) const
    {
        QJsonObject m{{"version", version},
                      {"url", baseUrl() + urlPath},
                      {"filesize", qint64(bytes.size())},
                      {"filename", fileName},
                      {"params", "--update"},
                      {"hash", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())},
                      {"changelog", QJsonObject{{"title", "新版本 " + version}, {"line1", "更快"}, {"line2", "更稳"}}}};
        for (auto it = edit.begin(); it != edit.end(); ++it) {
            if (it.value().isNull())
                m.remove(it.key());
            else
                m.insert(it.key(), it.value());
        }
        return putManifest(QJsonDocument(m).toJson(QJsonDocument::Compact));
    }

private:
    bool run(int port)
    {
        return m_server.start(m_dir.filePath(QStringLiteral("ca")), m_dir.filePath(QStringLiteral("port")),
                              {QStringLiteral("--roles"), QStringLiteral("update"), QStringLiteral("--update-dir"),
                               wwwDir(), QStringLiteral("--update-sign-text"), QString::fromLatin1(kSignText),
                               QStringLiteral("--update-ttl"), QStringLiteral("600")},
                              port);
    }

    QTemporaryDir m_dir;
    LocalServerProcess m_server;
    QString m_caFile;
};
