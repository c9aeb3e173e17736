/*
 * Defines the logging categories of the services, so that each area's output can be filtered by
 * name.
 */
#include "services/logcategories.h"

Q_LOGGING_CATEGORY(lcDb, "zyntra.db")
Q_LOGGING_CATEGORY(lcReport, "zyntra.report")
Q_LOGGING_CATEGORY(lcDownload, "zyntra.download")
Q_LOGGING_CATEGORY(lcUpdate, "zyntra.update")
Q_LOGGING_CATEGORY(lcTls, "zyntra.tls")
Q_LOGGING_CATEGORY(lcSysinfo, "zyntra.sysinfo")
Q_LOGGING_CATEGORY(lcModels, "zyntra.models")
