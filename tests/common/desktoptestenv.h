// Hermetic surroundings for desktop tests without a window: a program directory with
// assets/ and bin/, a private data root (APPDATA), a fresh 0700 XDG_RUNTIME_DIR and the
// log file, all in one temporary directory.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "catalogdigests.h"
#include "orchestration/settings.h"
#include "util/log.h"

class TestEnv {
public:
    TestEnv()
    {
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("program/assets"));
        root.mkpath(QStringLiteral("program/bin"));
        root.mkpath(QStringLiteral("appdata"));
        root.mkpath(QStringLiteral("runtime"));
        ::chmod(QFile::encodeName(path("runtime")).constData(), 0700);
        qputenv("APPDATA", QFile::encodeName(path("appdata")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("runtime")));
    }

    QString path(const QString &sub) const { return m_root.path() + QLatin1Char('/') + sub; }
    QString programDir() const { return path("program"); }
    QString binDir() const { return path("program/bin"); }
    QString configFile() const { return path("program/assets/config.ini"); }

    void init()
    {
        m_settings = Settings::load(programDir());
        log_set_file(QFile::encodeName(path("zyntradesk.log")).toStdString());
    }

    // The settings of this installation as a program starting now would read them: the
    // config files are read again, so a test that rewrote them sees its own values.
    Settings settings() const
    {
        Settings s = m_settings;
        s.reloadConfig();
        return s;
    }

    // The models present are described after the text, as an installation does.
    void writeConfig(const QByteArray &text) const
    {
        QFile f(configFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        const QByteArray models = catalogDigests(programDir() + QStringLiteral("/models"), true);
        if (!models.isEmpty())
            f.write("\n[catalog]\n" + models);
        f.flush();
        // Successive writes in a test land within a millisecond; a real edit comes later.
        // Give each its own time stamp, as QSettings' cache compares size and time.
        f.setFileTime(QDateTime::currentDateTime().addSecs(++m_edits), QFileDevice::FileModificationTime);
    }

private:
    QTemporaryDir m_root;
    Settings m_settings;
    mutable int m_edits = 0;
};
