// Uploads finished results: each is sealed, queued in the local database and posted;
// a record leaves the queue only when the server confirms it with a sealed code 0.
// The newest record goes first, and each confirmation sends the next.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include "orchestration/settings.h"
#include "services/reporttask.h"
#include "services/systeminfo.h"

class DatabaseHandler;

class Reporter : public QObject {
    Q_OBJECT
public:
    Reporter(DatabaseHandler &database, const Settings &settings, QObject *parent = nullptr);

    // The sealed report body of a result document; empty (and logged) when the document
    // is empty or cannot be sealed.
    QString sealReport(const QJsonObject &result);
    // The same with the given machine description, filled on its first use; any thread.
    static QString sealReport(SystemInfo &machine, const Settings &settings, const QJsonObject &result);
    // sealReport, then queued in the database; false (and logged) when it was not queued.
    bool recordScore(const QJsonObject &result);
    // Sends the newest queued report, if any.
    void reportScore();
    void processTask(const ReportTask &task);

    // "<[report] host>/api/v1/report/pc/llm"; the host setting includes the scheme.
    static QString reportUrl(const Settings &settings);
    // 40 lower-case hex digits, unique per report.
    static QString makeRecordId(const SystemInfo &info);
    // `length` characters of [0-9a-z], each drawn from the system's random source.
    static QString randomText(int length);
    // 32 lower-case hex digits: 128 random bits naming one report across resends.
    static QString makeReportId();
    // {"gpv":"<sealed compact JSON>"}; empty when sealing fails.
    static QString sealBody(const QJsonObject &payload);

    const SystemInfo &systemInfo() const { return m_systemInfo; }

signals:
    // After each reply has been handled; confirmed when its records were deleted.
    void sig_replyHandled(bool confirmed);

public slots:
    void onNetworkFinished(QNetworkReply *reply);

private:
    static void writeDebugCopies(const QString &cacheDir, const QJsonObject &payload, const QString &body);

    DatabaseHandler &m_database;
    const Settings m_settings;
    SystemInfo m_systemInfo;
    QDateTime m_notBefore;  // the service asked for no report before then (429 Retry-After)
};
