// The application environment: directories, configuration, version text, debug mode
// and installation id. One record per process; initAppEnv() fills it at start-up.
#pragma once

#include <QMutex>
#include <QString>

// Where the program's files live. A stage tree (development, tests, a copied folder)
// keeps everything next to the program; an installed tree is read-only, so per-user
// data, logs and settings go to the user's XDG directories.
enum class InstallLayout { Stage, System };

// More repetitions than this would keep a desktop busy for hours on a slow machine.
constexpr int kMaxBenchRepeat = 20;
// [bench] repeat = auto: repetitions until every figure is sure enough (see untilCiCheck).
constexpr int kBenchRepeatAuto = 0;

struct AppEnv {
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
    bool debugMode = false;
    QString uid;

    // "<assetsDir>config.ini" (read-only, optional) and the per-user settings file.
    // In the installed layout the machine's "/etc/zyntra/config.ini" takes the place
    // of the first, and the user's "<XDG config home>/zyntra/config.ini" wins over it.
    QString configFilePath() const;
    QString userConfigFilePath() const;
    QString userSettingsPath() const;

    QString versionText();
    QString installationId();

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
    // Any key of config.ini, read afresh; empty when absent. For other areas, e.g.
    // configValue("network", "extra_ca_file"), configValue("report", "host").
    QString configValue(const QString &group, const QString &key) const;

private:
    QMutex m_lazyLock; // version and uid are filled lazily from several threads
};

AppEnv &appEnv();
// The layout of the tree a program directory belongs to: installed when the package's
// marker file "installed-layout" lies beside the program.
InstallLayout installLayoutOf(const QString &programDir);
// Where log files go: "" (the working directory) in a stage tree; in an installed tree
// the per-user state directory "<XDG state home>/zyntra/", created here. Start-up opens
// its log file there before the environment is filled.
QString logDirectoryOf(const QString &programDir);
// Fills the directory fields from the program directory and APPDATA (else the XDG
// data home) and creates the directories; results of mkdir are ignored.
void initAppEnv(AppEnv &env);
// Same, with an explicit program directory (tests, tools).
void initAppEnv(AppEnv &env, const QString &programDir);

// INI access through a fresh QSettings each time, so edits apply at the next read.
QString readSetting(const QString &filePath, const QString &group, const QString &key);
QString readEncryptedSetting(const QString &filePath, const QString &group, const QString &key);
void writeEncryptedSetting(const QString &filePath, const QString &group, const QString &key, const QString &value);

// nvidia-smi on PATH, else /usr/bin/nvidia-smi. Existence is not checked.
QString nvidiaSmiPath();
