// The machine description that accompanies every result: texts from sysquill plus
// the installation id and version text.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

struct Settings;

struct SystemInfo {
    bool collected = false;
    QString osversion;
    QString computer;  // unfiltered
    QString mainboard;
    QString memorysize;
    QString cpuname;
    QString diskname;
    QString gpuname;
    // "uuid", "softver" and the seven texts above
    QJsonObject json;
};

// sysquill's initialisation; start-up calls it once before anything below.
void initSystemInformation();

// Fills info on its first call and does nothing afterwards.
void collectSystemInfo(SystemInfo &info, const Settings &settings);

QStringList cpuNames();
QStringList gpuNames();
// The computer model for display, without firmware placeholders.
QString computerModel();
// Removes "Default string" and "To be OEM" (any letter case) and trims.
QString cleanComputerModel(const QString &raw);
