/*
 * Holds a three-state answer in memory, backed by one key of an INI file. The constructor reads
 * the file once; afterwards asked() and allowed() look at m_answer alone, and setAllowed() updates
 * memory first and the file second.
 */
#include "services/reportconsent.h"

#include <QSettings>

#include "services/logcategories.h"

namespace {

const char kGroupKey[] = "report/send";

} // namespace

ReportConsent::ReportConsent(QString settingsFile, QObject *parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile))
{
    const QSettings settings(m_settingsFile, QSettings::IniFormat);
    // Compared as text because QVariant::toBool() would take a word such as "maybe" for true. Case
    // and outer blanks do not matter.
    const QString value = settings.value(QLatin1String(kGroupKey)).toString().trimmed().toLower();
    if (value == QLatin1String("true"))
        m_answer = 1;
    else if (value == QLatin1String("false"))
        m_answer = 0;
    else if (!value.isEmpty())
        // Anything else is no answer: the user is asked again rather than sent for.
        qCDebug(lcReport) << "[Reporter] [report] send is neither true nor false:" << value;
}

bool ReportConsent::asked() const
{
    return m_answer >= 0;
}

bool ReportConsent::allowed() const
{
    return m_answer == 1;
}

bool ReportConsent::setAllowed(bool allowed)
{
    // Unasked is -1, so a first answer of no also counts as a change.
    const bool changed = m_answer != int(allowed);
    m_answer = allowed ? 1 : 0;
    QSettings settings(m_settingsFile, QSettings::IniFormat);
    settings.setValue(QLatin1String(kGroupKey), allowed);
    // Writes now, so that status() below tells whether this write worked.
    settings.sync();
    const bool stored = settings.status() == QSettings::NoError;
    qCInfo(lcReport) << "[Reporter] sending results" << (allowed ? "allowed" : "refused")
                     << (stored ? "" : "(not stored: cannot write the settings file)");
    if (changed)
        emit sig_changed(allowed);
    return stored;
}
