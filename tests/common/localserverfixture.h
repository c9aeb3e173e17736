// The local HTTPS server with one role on 127.0.0.1 and a throw-away CA that every TLS
// connection of this process trusts (as [network] extra_ca_file does for the program). The
// server process is ended by its pid when the fixture goes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "localserverprocess.h"

class LocalServerFixture {
public:
    QString host() const { return m_server.host(); }
    QString caFile() const { return m_caFile; }

protected:
    // role: "download", "hub", ...; options: the role's own, with extra ones of the test.
    // folder: made inside the fixture's directory first, for the files the role serves.
    bool startRole(const QString &role, const QString &folder, const QStringList &options)
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(folder))
            return false;
        const QString ca = m_dir.filePath(QStringLiteral("ca"));
        if (!makeTestCa(ca))
            return false;
        m_caFile = ca + QStringLiteral("/ca.pem");
        if (!m_server.start(ca, m_dir.filePath(QStringLiteral("port")), QStringList{QStringLiteral("--roles"), role} + options))
            return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(QSslCertificate::fromPath(m_caFile));
        QSslConfiguration::setDefaultConfiguration(conf);
        return true;
    }

    QString dirPath(const QString &sub) const { return m_dir.filePath(sub); }

    // A served file, with the folders it lies in.
    static bool writeServed(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    // The role's control call "https://<host>/<prefix>/<what>": a PUT of putBody, else a GET.
    int control(const char *prefix, const char *what, const QByteArray *putBody, QByteArray *answer) const
    {
        return controlRequest(QUrl(QStringLiteral("https://%1/%2/%3").arg(host(), QLatin1String(prefix), QLatin1String(what))),
                              putBody, answer);
    }

private:
    QTemporaryDir m_dir;
    LocalServerProcess m_server;
    QString m_caFile;
};
