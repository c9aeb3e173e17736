/*
 * Works out where the program reads and writes, and merges its config files into one table of
 * "group/key" entries. Settings::load picks the layout by the marker file, fills in the
 * directories, creates those it writes to and calls reloadConfig last; the getters then answer
 * from the table, with defaults for what is absent. The per-user settings file stays outside that
 * table: the free functions open it anew on each call, and installationId keeps its sealed id
 * there.
 */
#include "orchestration/settings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include "crypto/sealedtext.h"
#include "orchestration/logcategories.h"
#include "version/version.h"

namespace {
const char kDataRootName[] = "com.vorlix.llmbenchmark";
const char kInstalledMarker[] = "installed-layout";
const char kXdgName[] = "zyntra";

// An XDG base directory: the variable when it holds an absolute path, else the
// default under HOME, as the XDG base directory rules say.
QString xdgDir(const char *variable, const char *homeRelative)
{
    // An unset variable gives an empty string, which is not an absolute path, so it takes the
    // default just as a relative one does.
    const QString value = QProcessEnvironment::systemEnvironment().value(QLatin1String(variable));
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(homeRelative));
}

QString xdgAppDir(const char *variable, const char *homeRelative)
{
    // cleanPath strips a trailing slash, so it is put back here: callers append file names
    // directly.
    return xdgDir(variable, homeRelative) + QLatin1Char('/') + QLatin1String(kXdgName) + QLatin1Char('/');
}

// The machine-wide settings of an installed tree "<prefix>/lib/<package>/": "/etc" beside
// "/usr", found relative to the program so that a tree unpacked below another root
// (a package test) reads its own.
QString systemConfigFileOf(const QString &programDir)
{
    // "/usr/lib/zyntra" gives "/etc/zyntra/config.ini", and "/tmp/root/usr/lib/zyntra" gives
    // "/tmp/root/etc/zyntra/config.ini". The three steps up hold only for a program directory
    // exactly that deep below its root.
    return QDir::cleanPath(programDir + QStringLiteral("/../../../etc/zyntra/config.ini"));
}
} // namespace

InstallLayout installLayoutOf(const QString &programDir)
{
    // Only the marker's existence counts; its content is not read.
    return QFileInfo::exists(QDir(programDir).absoluteFilePath(QLatin1String(kInstalledMarker)))
               ? InstallLayout::System
               : InstallLayout::Stage;
}

QString logDirectoryOf(const QString &programDir)
{
    if (installLayoutOf(programDir) == InstallLayout::Stage)
        return {};
    const QString state = xdgAppDir("XDG_STATE_HOME", ".local/state");
    QDir().mkpath(state);
    return state;
}

Settings Settings::load(const QString &programDir, bool debugMode)
{
    Settings env;
    env.debugMode = debugMode;
    if (const char *text = zyntra_version_text())
        env.version = QString::fromUtf8(text);
    const QDir program(programDir);
    // Must be set before reloadConfig, which finds the installation's config file by the layout.
    env.layout = installLayoutOf(programDir);
    env.appDir = program.absoluteFilePath(QStringLiteral("./"));
    env.assetsDir = program.absoluteFilePath(QStringLiteral("assets/"));
    env.tempDir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (env.layout == InstallLayout::System) {
        // Nothing is written below the program: the tree belongs to the package manager.
        env.dataRoot = QDir::cleanPath(xdgAppDir("XDG_DATA_HOME", ".local/share"));
        const QDir root(env.dataRoot);
        // Here the data lies directly in the root, without the "data/" level of the stage tree.
        env.dataDir = env.dataRoot + QLatin1Char('/');
        env.modelsDir = root.absoluteFilePath(QStringLiteral("models/"));
        env.configDir = root.absoluteFilePath(QStringLiteral("config/"));
        env.cacheDir = xdgAppDir("XDG_CACHE_HOME", ".cache");
        env.stateDir = xdgAppDir("XDG_STATE_HOME", ".local/state");
        env.systemConfigFile = systemConfigFileOf(programDir);
        env.userConfigFile = xdgAppDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("config.ini");
        // mkpath also makes missing parents, so the data root comes into being with its models
        // directory. The directory of the user's config file is not created, as that file is only
        // read.
        for (const QString &dir : {env.modelsDir, env.configDir, env.cacheDir, env.stateDir})
            QDir().mkpath(dir);
        qCDebug(lcEnv).noquote() << "[AppEnv] installed layout: data" << env.dataRoot << "logs" << env.stateDir;
        env.reloadConfig();
        return env;
    }

    // APPDATA wins wherever it is set; otherwise the generic data location of the platform is
    // used.
    QString base = QProcessEnvironment::systemEnvironment().value(QStringLiteral("APPDATA"));
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir baseDir(base);
    if (!baseDir.exists())
        baseDir.mkpath(QStringLiteral("."));
    const QString rootPath = baseDir.absoluteFilePath(QLatin1String(kDataRootName));
    // mkdir makes a single level, so the base has to exist before this line, and this directory
    // before the three made in it below.
    baseDir.mkdir(QLatin1String(kDataRootName));

    env.modelsDir = program.absoluteFilePath(QStringLiteral("models/"));
    // Taken once, so a later change of the working directory does not move it.
    env.stateDir = QDir::currentPath() + QLatin1Char('/');
    const QDir root(rootPath);
    env.dataRoot = root.absolutePath();
    env.cacheDir = root.absoluteFilePath(QStringLiteral("cache/"));
    env.configDir = root.absoluteFilePath(QStringLiteral("config/"));
    env.dataDir = root.absoluteFilePath(QStringLiteral("data/"));

    root.mkdir(QStringLiteral("data"));
    root.mkdir(QStringLiteral("config"));
    root.mkdir(QStringLiteral("cache"));
    program.mkdir(QStringLiteral("models"));
    // Comes last because the config paths are built from the layout and assetsDir set above.
    env.reloadConfig();
    return env;
}

void Settings::reloadConfig()
{
    // Without this, a key deleted from a file would live on after a reload.
    m_config.clear();
    // An empty value counts as missing, so it never hides the installation's value.
    for (const QString &file : {configFilePath(), userConfigFilePath()}) {
        // In the stage layout the user's path is empty and is skipped here.
        if (file.isEmpty() || !QFileInfo::exists(file))
            continue;
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            qCDebug(lcEnv) << "[AppEnv] cannot read" << file;
        for (const QString &key : ini.allKeys()) {
            const QString value = ini.value(key).toString();
            // QSettings lists the keys of [General] without a group, so the prefix is put back for
            // configValue("General", key) to find them. The user's file is read second, and its
            // insert replaces the installation's value.
            if (!value.isEmpty())
                m_config.insert(key.contains(QLatin1Char('/')) ? key : QStringLiteral("General/") + key, value);
        }
    }
}

QString Settings::configFilePath() const
{
    if (layout == InstallLayout::System)
        return systemConfigFile;
    return QDir(assetsDir).absoluteFilePath(QStringLiteral("config.ini"));
}

QString Settings::userConfigFilePath() const
{
    return userConfigFile;
}

QString Settings::userSettingsPath() const
{
    // Lies in configDir and is not one of the two files reloadConfig merges, so configValue does
    // not see what is stored here.
    return QDir(configDir).absoluteFilePath(QStringLiteral("config.ini"));
}

QString installationId(const QString &userSettingsPath)
{
    // Empty also when the stored text cannot be decrypted; a new id then takes its place.
    const QString stored = readEncryptedSetting(userSettingsPath, QStringLiteral("common"), QStringLiteral("uid"));
    if (!stored.isEmpty())
        return stored;
    const QString uid = QUuid::createUuid().toString(QUuid::Id128);
    writeEncryptedSetting(userSettingsPath, QStringLiteral("common"), QStringLiteral("uid"), uid);
    return uid;
}

QString Settings::configValue(const QString &group, const QString &key) const
{
    return m_config.value(group + QLatin1Char('/') + key);
}

QString Settings::binDir() const
{
    const QString dir = configValue(QStringLiteral("llama"), QStringLiteral("bindir"));
    // A configured directory is returned as written, with no slash added; only the default is sure
    // to end in one.
    if (!dir.isEmpty())
        return dir;
    return QDir(appDir).absoluteFilePath(QStringLiteral("bin/"));
}

QString Settings::questionFilePath() const
{
    const QString path = configValue(QStringLiteral("model"), QStringLiteral("questionfile"));
    if (!path.isEmpty())
        return path;
    return QDir(assetsDir).absoluteFilePath(QStringLiteral("questions.dat"));
}

uint Settings::runnerTimeoutMs(uint defaultMs) const
{
    const QString text = configValue(QStringLiteral("common"), QStringLiteral("timeout"));
    bool ok = false;
    // Empty, negative or non-numeric text clears ok and gives the default, while "0" is valid and
    // returned as 0.
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : defaultMs;
}

int Settings::benchRepeat() const
{
    const QString text = configValue(QStringLiteral("bench"), QStringLiteral("repeat")).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Checked before the range so that an absent setting gives one pass without a log line.
    if (text.isEmpty())
        return 1;
    // Has to come before the range check, since "auto" is no number. A written "0" does not mean
    // auto although the constant is 0: it fails the check below and gives 1, as "21" does.
    if (text.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        return kBenchRepeatAuto;
    if (!ok || value < 1 || value > kMaxBenchRepeat) {
        qCDebug(lcEnv) << "[AppEnv] [bench] repeat" << text << "is not a whole number from 1 to" << kMaxBenchRepeat
                       << "- one pass";
        return 1;
    }
    return value;
}

bool Settings::isDualModel() const
{
    const QString text = configValue(QStringLiteral("common"), QStringLiteral("dualmodel"));
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // "1" and "-1" switch it on; "0", "true" and an absent value leave it off.
    return ok && value != 0;
}

QString readSetting(const QString &filePath, const QString &group, const QString &key)
{
    QSettings settings(filePath, QSettings::IniFormat);
    settings.beginGroup(group);
    const QString value = settings.value(key).toString();
    settings.endGroup();
    return value;
}

QString readEncryptedSetting(const QString &filePath, const QString &group, const QString &key)
{
    const QString sealed = readSetting(filePath, group, key);
    if (sealed.isEmpty())
        return {};
    // Held in a variable because the string_view only points into it.
    const QByteArray bytes = sealed.toLocal8Bit();
    const auto plain = decrypt_text(std::string_view(bytes.constData(), size_t(bytes.size())));
    // To the caller, text that fails to decrypt looks the same as a missing key.
    if (!plain)
        return {};
    return QString::fromUtf8(plain->data(), qsizetype(plain->size()));
}

void writeEncryptedSetting(const QString &filePath, const QString &group, const QString &key, const QString &value)
{
    // An empty value cannot clear a key: the stored entry stays as it was, as it does when sealing
    // fails.
    if (value.isEmpty())
        return;
    const QByteArray bytes = value.toLocal8Bit();
    const auto sealed = encrypt_text(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!sealed)
        return;
    QSettings settings(filePath, QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, QString::fromLatin1(sealed->data(), qsizetype(sealed->size())));
    settings.endGroup();
    // QSettings writes lazily; syncing now lets the status below tell whether this write worked.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCDebug(lcEnv) << "[AppEnv] cannot write" << filePath;
}

QString nvidiaSmiPath()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nvidia-smi"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/nvidia-smi") : found;
}
