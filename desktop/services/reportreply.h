// What a report server's reply says. Only an object whose code is the number 0 (or that
// has no code) confirms: a code in text form, or a reply that is not an object, would
// otherwise read as 0 and delete a record the server never accepted.
#pragma once

#include <QByteArray>
#include <QString>

struct ReportReply {
    bool confirmed = false;
    QString code; // as the server wrote it, for the log
    QString msg;
    QString problem; // why the reply could not be read, empty when it could
};

// body is the sealed reply as received.
ReportReply readReportReply(const QByteArray &body);
