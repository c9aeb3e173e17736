// Logging categories of the services' areas; see orchestration/logcategories.h.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDb)       // zyntra.db: the local database and the history store
Q_DECLARE_LOGGING_CATEGORY(lcReport)   // zyntra.report: sealing, queueing and posting results
Q_DECLARE_LOGGING_CATEGORY(lcDownload) // zyntra.download: model downloads and their hashes
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // zyntra.update: the installer store of the update
Q_DECLARE_LOGGING_CATEGORY(lcTls)      // zyntra.tls: extra trusted certificates
Q_DECLARE_LOGGING_CATEGORY(lcSysinfo)  // zyntra.sysinfo: system information and the NVIDIA tool capture
Q_DECLARE_LOGGING_CATEGORY(lcModels)   // zyntra.models: the user's model stores and model identities
