// Logging category of the window, its pages and dialogs; see orchestration/logcategories.h.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShell) // zyntra.shell: window, pages, dialogs, start-up of zyntradesk
