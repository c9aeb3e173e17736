// A private installation for the shell's tests: program directory with assets,
// models and bin, per-user data root, runtime directory (0700) and database, all in
// one temporary directory.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "orchestration/benchsummary.h"
#include "orchestration/settings.h"

class ShellTestEnv {
public:
    // Sizes the catalogue expects of the two model files (written to config.ini).
    struct Catalog {
        qint64 orionSize = 1000;
        qint64 qianwenSize = 2000;
        bool dualModel = true;
        QString host; // download server "host:port"; empty: the built-in one
    };

    explicit ShellTestEnv(const Catalog &catalog);
    ShellTestEnv() : ShellTestEnv(Catalog()) {}

    bool isValid() const { return m_valid; }
    QString root() const { return m_dir.path(); }
    QString programDir() const { return m_dir.filePath(QStringLiteral("app")); }
    QString modelsDir() const;
    QString configPath() const;
    // The database the tests' DesktopApp opens.
    QString databasePath() const { return m_dir.filePath(QStringLiteral("memcache.dat")); }

    // The settings a program starting now reads (config.ini as it is now).
    Settings settings() const;
    // Rewrites config.ini; it applies to settings() built afterwards.
    void writeConfig(const Catalog &catalog, const QString &extra = QString()) const;
    // A model file of exactly `size` bytes (or removes it for size < 0): the GGUF magic and
    // zeros, which the settings describe by its SHA-1 when it is of the catalogue's size.
    void setModelFile(const QString &fileName, qint64 size) const;

    // Copies the staged runner build and question set into the program directory.
    bool installRunner(const QString &stageDir) const;

private:
    QTemporaryDir m_dir;
    Settings m_settings; // directories fixed at construction, under this env's APPDATA
    bool m_valid = false;
};

// A scored CPU run with its phases and accuracy (6 of 8 choice answers right), as a finished
// run reaches the result page.
BenchSummary scoredCpuRun();
