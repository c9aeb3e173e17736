// The program's settings value, and access to the per-user settings file.
#pragma once

#include <QHash>
#include <QString>

// Where the program's files live. A stage tree (development, tests, a copied folder)
// keeps everything next to the program; an installed tree is read-only, so per-user
// data, logs and settings go to the user's XDG directories.
enum class InstallLayout { Stage, System };

// More repetitions than this would keep a desktop busy for hours on a slow machine.
constexpr int kMaxBenchRepeat = 20;
// [bench] repeat = auto: repetitions until every figure is sure enough (see untilCiCheck).
constexpr int kBenchRepeatAuto = 0;

// The program's settings: its directories, the installation's config files and the
// command line's debug mode. The composition root (the desktop, the console) builds one
// at start-up and hands it, or the parts a class needs, to the constructors; a test builds
// its own. The config files are read once, when the value is built: an edit applies at the
// next start.
struct Settings {
    InstallLayout layout = InstallLayout::Stage;
    QString version;
    QString tempDir;
    QString appDir;    // "<program dir>/./"
    QString assetsDir; // "<program dir>/assets/"
    QString modelsDir; // "<program dir>/models/"
    QString dataRoot;  // "<APPDATA or XDG data home>/com.vorlix.llmbenchmark"
    QString dataDir;   // dataRoot + "/data/"
    QString cacheDir;  // dataRoot + "/cache/"
    QString configDir; // dataRoot + "/config/"
    QString stateDir;  // logs: the working directory (stage) or "<XDG state home>/zyntra/"
    QString systemConfigFile; // installed layout: "/etc/zyntra/config.ini" of its root
    QString userConfigFile;   // installed layout: "<XDG config home>/zyntra/config.ini"
    bool debugMode = false;   // the hidden option ttkm

    // The directories of the tree programDir belongs to, created when missing, and the
    // config files as they are now.
    static Settings load(const QString &programDir, bool debugMode = false);
    // Reads the config files again (a test that rewrote them).
    void reloadConfig();

    // "<assetsDir>config.ini" (read-only, optional) and the per-user settings file.
    // In the installed layout the machine's "/etc/zyntra/config.ini" takes the place
    // of the first, and the user's "<XDG config home>/zyntra/config.ini" wins over it.
    QString configFilePath() const;
    QString userConfigFilePath() const;
    QString userSettingsPath() const;

    QString versionText() const { return version; }

    // [llama] bindir, else "<appDir>bin/"
    QString binDir() const;
    // [model] questionfile, else "<assetsDir>questions.dat"
    QString questionFilePath() const;
    // [common] timeout as unsigned decimal, else defaultMs
    uint runnerTimeoutMs(uint defaultMs) const;
    // [bench] repeat: repetitions of a desktop run, 1 to 20, or kBenchRepeatAuto for "auto";
    // 1 when absent or neither
    int benchRepeat() const;
    // [common] dualmodel: on for a valid integer other than 0
    bool isDualModel() const;
    // Any key of the config files as they were read; empty when absent. For other areas,
    // e.g. configValue("network", "extra_ca_file"), configValue("report", "host").
    QString configValue(const QString &group, const QString &key) const;

private:
    QHash<QString, QString> m_config; // "group/key"; the user's file over the installation's
};

// The installation id kept sealed in the per-user settings file at path, created and stored
// there on first use. A file that cannot be written gives a new id at the next start.
QString installationId(const QString &userSettingsPath);

// The layout of the tree a program directory belongs to: installed when the package's
// marker file "installed-layout" lies beside the program.
InstallLayout installLayoutOf(const QString &programDir);
// Where log files go: "" (the working directory) in a stage tree; in an installed tree
// the per-user state directory "<XDG state home>/zyntra/", created here. Start-up opens
// its log file there before the settings are built.
QString logDirectoryOf(const QString &programDir);
// INI access through a fresh QSettings each time: the per-user settings file is written
// while the program runs.
QString readSetting(const QString &filePath, const QString &group, const QString &key);
QString readEncryptedSetting(const QString &filePath, const QString &group, const QString &key);
void writeEncryptedSetting(const QString &filePath, const QString &group, const QString &key, const QString &value);

// nvidia-smi on PATH, else /usr/bin/nvidia-smi. Existence is not checked.
QString nvidiaSmiPath();
