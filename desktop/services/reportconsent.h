// The user's answer to whether results may be sent to the report service. Kept in the
// per-user settings file as "[report] send" (true or false); absent until the user was
// asked. While it is not true the desktop neither queues nor sends a report.
#pragma once

#include <QObject>
#include <QString>

class ReportConsent : public QObject {
    Q_OBJECT
public:
    // settingsFile: the per-user settings file (the one holding the installation id).
    explicit ReportConsent(QString settingsFile, QObject *parent = nullptr);

    // Whether the user has answered; the first start asks until then.
    bool asked() const;
    // Sending is allowed only by an answer of yes: unasked counts as no.
    bool allowed() const;
    // Stores the answer; false when the settings file could not be written (the answer
    // then holds for this session only).
    bool setAllowed(bool allowed);

signals:
    void sig_changed(bool allowed);

private:
    QString m_settingsFile;
    // Read once at start; the program is the only writer of this key.
    int m_answer = -1; // -1 not asked, 0 no, 1 yes
};
