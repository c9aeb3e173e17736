#pragma once

#include <QString>
#include <QtGlobal>

// "512Bytes", "16GB" (0 decimals rounds up), "8.2GB" (1), "8.21GB" (2).
QString formatByteSize(qint64 bytes, int decimals);
