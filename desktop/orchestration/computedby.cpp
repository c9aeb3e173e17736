/*
 * Returns the given class label unless a GPU-class run carries an attribution that is not on the
 * GPU; then builds a CPU label.
 */
#include "orchestration/computedby.h"

QString computedByLabel(const QString &deviceClass, bool gpuClass, const std::optional<DeviceAttribution> &attribution)
{
    if (!gpuClass || !attribution || attribution->onGpu())
        return deviceClass;
    const QString name = QString::fromStdString(attribution->device_name).simplified();
    return name.isEmpty() ? QStringLiteral("CPU") : QStringLiteral("CPU (%1)").arg(name);
}
