// Logging categories of the core's areas. A message keeps its bracketed tag and its text;
// the category lets a reader turn an area's lines off or on with QT_LOGGING_RULES
// ("zyntra.ipc.debug=false"). The other libraries declare theirs beside their code.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBench)   // zyntra.bench: the bench session, its thread and scoring
Q_DECLARE_LOGGING_CATEGORY(lcCheck)   // zyntra.check: the hardware check and its probes
Q_DECLARE_LOGGING_CATEGORY(lcIpc)     // zyntra.ipc: the record receiver and its endpoint
Q_DECLARE_LOGGING_CATEGORY(lcEnv)     // zyntra.env: the program's folders and settings
Q_DECLARE_LOGGING_CATEGORY(lcSignals) // zyntra.signals: the stop on SIGINT, SIGTERM and SIGHUP

// Qt's default output puts "<category>: " before a message of a named category. Installed
// first thing in a program that leaves its lines to that output, this keeps the zyntra.*
// lines as they always read (users and scripts search for them); other categories keep
// their prefix.
void keepLogLinesPlain();
