/*
 * Picks the largest unit from Bytes to TB that a count reaches, in steps of 1024, and prints the
 * quotient with that unit.
 */
#include "orchestration/formatbytesize.h"

#include <cmath>

QString formatByteSize(qint64 bytes, int decimals)
{
    // A negative count is no size; show it as nothing rather than as 2^64 - n.
    if (bytes < 0)
        bytes = 0;
    if (bytes <= 1023)
        return QString::asprintf("%lluBytes", static_cast<unsigned long long>(bytes));
    const char *unit = "TB";
    double divisor = double(Q_INT64_C(1) << 40);
    if (bytes <= Q_INT64_C(1048575)) {
        unit = "KB";
        divisor = double(1 << 10);
    } else if (bytes <= Q_INT64_C(1073741823)) {
        unit = "MB";
        divisor = double(1 << 20);
    } else if (bytes <= Q_INT64_C(1099511627775)) {
        unit = "GB";
        divisor = double(1 << 30);
    }
    const double quotient = double(bytes) / divisor;
    if (decimals == 1)
        return QString::asprintf("%0.1f%s", quotient, unit);
    if (decimals == 2)
        return QString::asprintf("%0.2f%s", quotient, unit);
    // Rounding up can reach 1024 of a unit: 1048575 bytes give 1023.999 and print as "1024KB".
    // 4511907072 bytes are 4.202 GB, so "5GB" here but "4.2GB" with one decimal.
    return QString::asprintf("%d%s", int(std::ceil(quotient)), unit);
}
