// The local HTTPS test server (tools/localserver) as a child process on 127.0.0.1, with a
// throw-away certificate authority. Ended by its pid when the object goes.
#pragma once

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStringList>
#include <QTest>

// A throw-away certificate authority with a server certificate for 127.0.0.1 in `dir`.
inline bool makeTestCa(const QString &dir)
{
    return QProcess::execute(QStringLiteral(ZYNTRA_LOCALSERVER_DIR "/make-test-ca"), {dir}) == 0;
}

// config.ini text that sends reports to `host` and trusts the test CA in `caFile` besides
// the system's certificates.
inline QByteArray reportSettings(const QString &host, const QString &caFile)
{
    return "[report]\nhost=" + host.toUtf8() + "\n[network]\nextra_ca_file=" + QFile::encodeName(caFile) + "\n";
}

// One request to a role's control address: a PUT of putBody, or a GET without one. The
// status, 0 when there was no answer; the body into *answer when asked for.
inline int controlRequest(const QUrl &url, const QByteArray *putBody, QByteArray *answer)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    QNetworkReply *reply = putBody ? nam.put(request, *putBody) : nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (answer)
        *answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

class LocalServerProcess {
public:
    ~LocalServerProcess() { stop(); }

    // Starts the server with the CA's server certificate and the role arguments
    // ("--roles", "download", ...). Port 0 picks a free one; a restart may ask for the old.
    bool start(const QString &caDir, const QString &portFile, const QStringList &roleArgs, int port = 0)
    {
        stop();
        QFile::remove(portFile);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ZYNTRA_TEST_PYTHON3),
                        QStringList{QStringLiteral(ZYNTRA_LOCALSERVER_DIR "/zyntra-localserver"),
                                    QStringLiteral("--cert"), caDir + QStringLiteral("/server.pem"),
                                    QStringLiteral("--key"), caDir + QStringLiteral("/server.key"),
                                    QStringLiteral("--port"), QString::number(port), QStringLiteral("--port-file"),
                                    portFile} +
                            roleArgs);
        if (!m_process.waitForStarted(30000))
            return false;
        m_port = 0;
        // Until the port file appears or the server has died; the limit only ends a hang (a
        // loaded machine can take many seconds to start Python and its TLS context).
        (void)QTest::qWaitFor(
            [&] {
                QFile f(portFile);
                if (f.open(QIODevice::ReadOnly))
                    m_port = f.readAll().trimmed().toInt();
                return m_port > 0 || m_process.state() == QProcess::NotRunning;
            },
            120000);
        return m_port > 0;
    }

    // SIGTERM to our own child, then wait; the port is kept for a restart.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};
