// Tests that run once per language (ZYNTRA_TEST_LANG cn or en) and save the window's
// pictures to ZYNTRA_SCREENSHOT_DIR when it is set, named "<name>-cn.png" / "<name>-en.png".
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTranslator>
#include <QWidget>

inline bool english()
{
    return qEnvironmentVariable("ZYNTRA_TEST_LANG") == QLatin1String("en");
}

inline void saveShot(QWidget *w, const QString &name)
{
    const QByteArray dir = qgetenv("ZYNTRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + (english() ? "-en" : "-cn") + ".png");
}

// In English, the staged translation; false when it cannot be loaded.
inline bool installLanguage(QTranslator &translator, const QString &stageDir)
{
    if (!english())
        return true;
    if (!translator.load(stageDir + QStringLiteral("/assets/benchmark_en_US.qm")))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}
