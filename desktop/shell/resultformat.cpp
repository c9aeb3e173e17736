#include "shell/resultformat.h"

#include <QCoreApplication>
#include <QDateTime>

#include "orchestration/deviceresult.h"

namespace resultformat {

QString rate(double v)
{
    return QStringLiteral("%1 t/s").arg(QString::number(v, 'f', v < 100 ? 1 : 0));
}

QString accuracyText(const DeviceResult &r)
{
    if (r.n_choice <= 0)
        return QString();
    return QCoreApplication::translate("ResultHandler", "选择题正确 %1/%2").arg(r.n_correct).arg(r.n_choice);
}

QString phaseLine(const DevicePhases &p)
{
    if (p.n_questions == 0)
        return QString();
    return QCoreApplication::translate("ResultHandler", "生成 %1 · 提示 %2 · 首字 %3 ms")
        .arg(rate(p.gen_tps), rate(p.prompt_tps), QString::number(p.ttft_ms, 'f', 0));
}

QString dateTime(qint64 seconds)
{
    if (seconds <= 0)
        return QString();
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace resultformat
