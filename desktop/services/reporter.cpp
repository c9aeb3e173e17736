#include "services/reporter.h"

#include <algorithm>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include "crypto/sealedtext.h"
#include "orchestration/settings.h"
#include "orchestration/wholefile.h"
#include "services/databasehandler.h"
#include "services/logcategories.h"
#include "services/reportreply.h"

namespace {

const char kDefaultHost[] = "https://report.vorlix.com";
const char kReportPath[] = "/api/v1/report/pc/llm";
const char kTaskProperty[] = "callback_userdata";

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QString error;
    if (writeWholeFile(path, bytes, &error))
        return true;
    qCDebug(lcReport) << "[Reporter] cannot write" << path << error;
    return false;
}

}  // namespace

// Sends still in flight at exit go with this object's network managers, which the
// composition root destroys before the application object.
Reporter::Reporter(DatabaseHandler &database, const Settings &settings, QObject *parent)
    : QObject(parent), m_database(database), m_settings(settings)
{
}

QString Reporter::reportUrl(const Settings &settings)
{
    QString host = settings.configValue(QStringLiteral("report"), QStringLiteral("host"));
    if (host.isEmpty())
        host = QLatin1String(kDefaultHost);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    // A malformed setting is not replaced by the default: the reports would go to a
    // server the installation did not choose. The send fails and the records wait.
    const QUrl url(host);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        qCDebug(lcReport) << "[Reporter] [report] host is not scheme://host[:port]:" << host;
    return host + QLatin1String(kReportPath);
}

QString Reporter::randomText(int length)
{
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The system's source: two ids drawn in one millisecond, or on two machines, differ.
    QRandomGenerator *random = QRandomGenerator::system();
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(kAlphabet[random->bounded(36)]));
    return text;
}

QString Reporter::makeRecordId(const SystemInfo &info)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    QString text = randomText(40);
    text += QUuid::createUuid().toString(QUuid::Id128);
    text += QString::number(ms);
    text += info.computer;
    text += info.mainboard;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString Reporter::makeReportId()
{
    // From the system's random source: the id must not repeat across machines or restarts.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    for (quint32 w : words)
        id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return id;
}

QString Reporter::sealBody(const QJsonObject &payload)
{
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    const std::optional<std::string> sealed = encrypt_text(std::string_view(json.constData(), size_t(json.size())));
    if (!sealed)
        return QString();
    return QStringLiteral("{\"gpv\":\"%1\"}").arg(QString::fromStdString(*sealed));
}

QString Reporter::sealReport(const QJsonObject &result) { return sealReport(m_systemInfo, m_settings, result); }

QString Reporter::sealReport(SystemInfo &machine, const Settings &settings, const QJsonObject &result)
{
    qCDebug(lcReport) << QThread::currentThreadId() << "Reporter recordScore";
    if (result.isEmpty()) {
        qCDebug(lcReport) << "reportScore QJsonObject isEmpty!";
        return QString();
    }
    collectSystemInfo(machine, settings);

    QJsonObject payload;
    payload.insert(QStringLiteral("reporttime"), QDateTime::currentSecsSinceEpoch());
    payload.insert(QStringLiteral("tid"), makeRecordId(machine));
    // Sealed into the queued body, so every resend of this record carries the same id
    // and a server can tell a repeat from a new report.
    payload.insert(QStringLiteral("report_id"), makeReportId());
    for (auto it = machine.json.constBegin(); it != machine.json.constEnd(); ++it)
        payload.insert(it.key(), it.value());
    for (auto it = result.constBegin(); it != result.constEnd(); ++it)
        payload.insert(it.key(), it.value());

    const QString body = sealBody(payload);
    if (body.isEmpty()) {
        qCDebug(lcReport) << "[Reporter] cannot seal the report";
        return QString();
    }
    if (settings.debugMode)
        writeDebugCopies(settings.cacheDir, payload, body);
    return body;
}

bool Reporter::recordScore(const QJsonObject &result)
{
    const QString body = sealReport(result);
    if (body.isEmpty())
        return false;
    if (!m_database.insertScore(body)) {
        qCDebug(lcReport) << "[Reporter] the report could not be queued in the local database";
        return false;
    }
    return true;
}

void Reporter::writeDebugCopies(const QString &cacheDir, const QJsonObject &payload, const QString &body)
{
    const QByteArray indented = QJsonDocument(payload).toJson(QJsonDocument::Indented);
    qCDebug(lcReport).noquote() << indented;
    qCDebug(lcReport).noquote() << body;
    const QString score = QString::number(payload.value(QStringLiteral("score")).toInt());
    const QDir cache(cacheDir);
    writeWhole(cache.absoluteFilePath(QStringLiteral("gpv-%1.json").arg(score)), indented);
    writeWhole(cache.absoluteFilePath(QStringLiteral("gpv-%1.dat").arg(score)), body.toUtf8());
}

void Reporter::reportScore()
{
    if (m_notBefore.isValid() && QDateTime::currentDateTimeUtc() < m_notBefore)
        return;
    qCDebug(lcReport) << QThread::currentThreadId() << "Reporter reportScore start";
    int recordId = 0;
    QString body;
    m_database.selectLatestScore(recordId, body);
    if (body.isEmpty()) {
        qCDebug(lcReport) << "[Reporter] no score records";
        return;
    }
    ReportTask task;
    task.kind = 0;
    task.url = reportUrl(m_settings);
    task.body = body;
    task.recordIds = {recordId};
    processTask(task);
    qCDebug(lcReport) << QThread::currentThreadId() << "Reporter reportScore end";
}

void Reporter::processTask(const ReportTask &task)
{
    qCDebug(lcReport) << QThread::currentThreadId() << "Reporter processTask start";
    // A fresh client per send; it deletes itself (and its reply) once the reply is handled.
    auto *client = new QNetworkAccessManager(this);
    connect(client, &QNetworkAccessManager::finished, this, &Reporter::onNetworkFinished);
    connect(client, &QNetworkAccessManager::finished, client, &QObject::deleteLater);

    QNetworkRequest request{QUrl(task.url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = client->post(request, task.body.toUtf8());
    reply->setProperty(kTaskProperty, QVariant::fromValue(task));
    qCDebug(lcReport) << QThread::currentThreadId() << "Reporter processTask end";
}

void Reporter::onNetworkFinished(QNetworkReply *reply)
{
    // The log lines keep their first spelling: log readers search for it.
    qCDebug(lcReport) << QThread::currentThreadId() << "Reporter onNetwrokFinished";
    if (reply->error() != QNetworkReply::NoError) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        qCDebug(lcReport).noquote() << QStringLiteral("[Reporter] report upload failed: %1 (%2%3); the record stays queued")
                                           .arg(reply->errorString(),
                                                QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>()
                                                                        .valueToKey(reply->error())),
                                                status.isValid() ? QStringLiteral(", HTTP %1").arg(status.toInt())
                                                                 : QString());
    }
    if (!reply->isReadable() || reply->bytesAvailable() <= 0) {
        emit sig_replyHandled(false);
        return;
    }
    const QByteArray payload = reply->readAll();
    qCDebug(lcReport) << "onNetwrokFinished payload" << payload << payload.size();
    const ReportReply answer = readReportReply(payload);
    if (!answer.problem.isEmpty()) {
        qCDebug(lcReport) << "[Reporter] json parse error" << answer.problem;
        emit sig_replyHandled(false);
        return;
    }
    const ReportTask task = reply->property(kTaskProperty).value<ReportTask>();
    if (!answer.confirmed) {
        qCDebug(lcReport) << "[Reporter] server response error" << answer.code << answer.msg;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 429) {
            // Still queued; sent again once the service's Retry-After has passed, not before.
            const int seconds = std::clamp(reply->rawHeader("Retry-After").trimmed().toInt(), 1, 3600);
            m_notBefore = QDateTime::currentDateTimeUtc().addSecs(seconds);
            QTimer::singleShot(seconds * 1000, this, &Reporter::reportScore);
        } else if (status == 400 && task.kind == 0) {
            // The service refused this report for what it holds: resending cannot help, and
            // as the newest record it would hold back every older one.
            m_database.deleteScores(task.recordIds);
        }
        emit sig_replyHandled(false);
        return;
    }
    if (task.kind == 0) {
        const bool deleted = m_database.deleteScores(task.recordIds);
        emit sig_replyHandled(true);
        // The newest record would be the one just confirmed: sending again would
        // repeat it without end. It waits for the next start instead.
        if (!deleted) {
            qCDebug(lcReport) << "[Reporter] confirmed record not deleted; the queue waits";
            return;
        }
        reportScore();
        return;
    }
    emit sig_replyHandled(false);
}

