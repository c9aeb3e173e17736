/*
 * Exposes the ZYNTRA_VERSION_TEXT macro through a function, so callers need not have it defined.
 */
#include "version/version.h"

const char *zyntra_version_text() { return ZYNTRA_VERSION_TEXT; }
