// What the window's pages and dialogs take from the installation's settings, read once
// by the composition root and handed to the window.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "orchestration/hubsettings.h"
#include "orchestration/settings.h"

class ReportConsent;

struct ShellSettings {
    // The program's settings: directories, version, debug mode, config values.
    Settings program;
    // [contact] link: the address the contact dialog shows as a QR code; empty, no code.
    QString contactLink;
    // The program's version, named in what the result page shares.
    QString productVersion;
    // Scheme and authority of the report service, asked where a run stands; invalid: never
    // asked. reportingAllowed (when set) is asked before each question: while reporting
    // is off nothing is sent and nothing is shown.
    QUrl reportService;
    std::function<bool()> reportingAllowed;
    // Where the download page fetches catalogue models from: [hub] endpoint, HF_ENDPOINT,
    // the token. Without one, the environment's.
    HubSettings hub = HubSettings::from(QString(), QProcessEnvironment::systemEnvironment());
    // Installed by the package manager: updates come from it, so the menu checks for none.
    bool packageUpdates = false;
    // The runner's workload table, whose token counts give the platform page the time the
    // extended tests add; empty: that time is not shown.
    QString workloadTable;
    // The answer to sending results, which the menu turns over; none: no such entry.
    ReportConsent *reportConsent = nullptr;
};
