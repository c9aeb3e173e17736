/*
 * Reads the configured PEM file and adds its certificates to Qt's default TLS configuration; a
 * file that cannot be used is logged and leaves that configuration unchanged.
 */
#include "services/tlstrust.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "orchestration/settings.h"
#include "services/logcategories.h"

int TlsTrust::apply(const Settings &settings)
{
    const QString path = settings.configValue(QStringLiteral("network"), QStringLiteral("extra_ca_file"));
    // An empty setting means no extra file and is not logged.
    return path.isEmpty() ? 0 : addCaFile(path);
}

int TlsTrust::addCaFile(const QString &pemPath)
{
    // A relative path would depend on the working directory of whoever starts us.
    if (!QFileInfo(pemPath).isAbsolute()) {
        qCDebug(lcTls) << "[tls] extra_ca_file is not an absolute path, ignored:" << pemPath;
        return 0;
    }
    QFile file(pemPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcTls) << "[tls] cannot read extra_ca_file" << pemPath << file.errorString();
        return 0;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certs.isEmpty()) {
        qCDebug(lcTls) << "[tls] no PEM certificate in extra_ca_file" << pemPath;
        return 0;
    }
    // defaultConfiguration() returns a copy, so the additions take effect only once it is set
    // back. Starting from that copy keeps the authorities and settings already there.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(config);
    qCDebug(lcTls) << "[tls] trusting" << certs.size() << "extra certificate(s) from" << pemPath;
    return int(certs.size());
}
