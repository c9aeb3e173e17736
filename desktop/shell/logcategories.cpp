/*
 * Defines the lcShell category once for all users of its header.
 */
#include "shell/logcategories.h"

Q_LOGGING_CATEGORY(lcShell, "zyntra.shell")
