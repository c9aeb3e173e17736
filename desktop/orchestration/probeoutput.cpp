/*
 * Turns the text a probe prints into one GPU record and a driver version, and compares such a
 * version with a toolkit's. Each parser scans the output by itself, so they can be called in
 * either order.
 */
#include "orchestration/probeoutput.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Digits only, because Qt's number parsers would also take a sign. Length is not limited here;
// overflow shows in the parser's ok flag.
bool isDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

std::optional<int> probeDriverVersion(const QString &output)
{
    // At most nine digits, so the value fits an int.
    static const QRegularExpression line(QStringLiteral("^driver\\|([0-9]{1,9})\r?$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(output);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

bool driverRunsToolkit(int driverVersion, int toolkitVersion)
{
    // Toolkit 12020 rounds down to 12000: driver 12000 passes, 11080 does not.
    return driverVersion > 0 && toolkitVersion > 0 && driverVersion >= toolkitVersion / 1000 * 1000;
}

std::optional<GpuInfo> firstProbeLine(const QString &output, ComputePlat plat)
{
    // The probes print one line per device; both line ends are accepted.
    static const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
    const QStringList lines = output.trimmed().split(lineEnd, Qt::KeepEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        // The two-field driver line is passed over here.
        if (fields.size() != 3)
            continue;
        GpuInfo gpu;
        gpu.plat = plat;
        gpu.name = fields.at(0);
        const QString total = fields.at(1).trimmed();
        const QString free = fields.at(2).trimmed();
        bool ok = false;
        gpu.total = isDecimal(total) ? total.toLongLong(&ok, 10) : 0;
        if (!ok)
            gpu.total = 0;
        gpu.free = isDecimal(free) ? free.toULongLong(&ok, 10) : 0;
        if (!ok)
            gpu.free = 0;
        return gpu;
    }
    return std::nullopt;
}
