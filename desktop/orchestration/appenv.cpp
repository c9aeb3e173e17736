/*
 * Works out where the program's files live and reads and writes its INI settings. initAppEnv() has
 * to run first, because the path and setting methods build on the directories it fills in.
 * Settings pass through readSetting(), where a missing key comes back empty, and callers turn that
 * into their default. Version text and installation id are filled on first use under one lock.
 */
#include "appenv.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutexLocker>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include "crypto/sealedtext.h"
#include "version/version.h"

namespace {
const char kDataRootName[] = "com.vorlix.llmbenchmark";
}

AppEnv &appEnv()
{
    static AppEnv env;
    return env;
}

void initAppEnv(AppEnv &env)
{
    // applicationDirPath() needs a living QCoreApplication, so this overload has to wait for the
    // application object.
    initAppEnv(env, QCoreApplication::applicationDirPath());
}

void initAppEnv(AppEnv &env, const QString &programDir)
{
    const QDir program(programDir);
    QString base = QProcessEnvironment::systemEnvironment().value(QStringLiteral("APPDATA"));
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir baseDir(base);
    // mkdir() makes one level and needs its parent, so the base comes first, then the data root,
    // then the folders inside it.
    if (!baseDir.exists())
        baseDir.mkpath(QStringLiteral("."));
    const QString rootPath = baseDir.absoluteFilePath(QLatin1String(kDataRootName));
    baseDir.mkdir(QLatin1String(kDataRootName));

    env.appDir = program.absoluteFilePath(QStringLiteral("./"));
    env.modelsDir = program.absoluteFilePath(QStringLiteral("models/"));
    env.assetsDir = program.absoluteFilePath(QStringLiteral("assets/"));
    const QDir root(rootPath);
    env.dataRoot = root.absolutePath();
    env.cacheDir = root.absoluteFilePath(QStringLiteral("cache/"));
    env.configDir = root.absoluteFilePath(QStringLiteral("config/"));
    env.dataDir = root.absoluteFilePath(QStringLiteral("data/"));
    env.tempDir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);

    root.mkdir(QStringLiteral("data"));
    root.mkdir(QStringLiteral("config"));
    root.mkdir(QStringLiteral("cache"));
    program.mkdir(QStringLiteral("models"));
}

QString AppEnv::configFilePath() const
{
    return QDir(assetsDir).absoluteFilePath(QStringLiteral("config.ini"));
}

QString AppEnv::userSettingsPath() const
{
    return QDir(configDir).absoluteFilePath(QStringLiteral("config.ini"));
}

QString AppEnv::versionText()
{
    QMutexLocker lock(&m_lazyLock);
    if (version.isEmpty()) {
        const char *text = zyntra_version_text();
        if (text)
            version = QString::fromUtf8(text);
    }
    return version;
}

QString AppEnv::installationId()
{
    // The lock covers both the read and the write, so two threads can't each create an id. The
    // mutex is not recursive: nothing called from here may call versionText() or installationId().
    QMutexLocker lock(&m_lazyLock);
    if (!uid.isEmpty())
        return uid;
    const QString path = userSettingsPath();
    const QString stored = readEncryptedSetting(path, QStringLiteral("common"), QStringLiteral("uid"));
    if (!stored.isEmpty()) {
        uid = stored;
        return uid;
    }
    // Reached when no id is stored or the stored one can't be decrypted. Id128 gives 32 hex digits
    // without braces or dashes. If the write fails, the id still holds for this process.
    uid = QUuid::createUuid().toString(QUuid::Id128);
    writeEncryptedSetting(path, QStringLiteral("common"), QStringLiteral("uid"), uid);
    return uid;
}

QString AppEnv::configValue(const QString &group, const QString &key) const
{
    return readSetting(configFilePath(), group, key);
}

QString AppEnv::binDir() const
{
    const QString dir = configValue(QStringLiteral("llama"), QStringLiteral("bindir"));
    // A configured directory is returned as written: a relative one isn't resolved and no closing
    // slash is added, while the default ends in one.
    if (!dir.isEmpty())
        return dir;
    return QDir(appDir).absoluteFilePath(QStringLiteral("bin/"));
}

QString AppEnv::questionFilePath() const
{
    const QString path = configValue(QStringLiteral("model"), QStringLiteral("questionfile"));
    if (!path.isEmpty())
        return path;
    return QDir(assetsDir).absoluteFilePath(QStringLiteral("questions.dat"));
}

uint AppEnv::runnerTimeoutMs(uint defaultMs) const
{
    const QString text = configValue(QStringLiteral("common"), QStringLiteral("timeout"));
    bool ok = false;
    // "30000" gives 30000 and "0" gives 0; "-5", "0x10" and an absent key fail to parse and give
    // defaultMs.
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : defaultMs;
}

bool AppEnv::isDualModel() const
{
    const QString text = configValue(QStringLiteral("common"), QStringLiteral("dualmodel"));
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // "1" and "-1" switch it on; "0", "true" and an absent key leave it off.
    return ok && value != 0;
}

QString readSetting(const QString &filePath, const QString &group, const QString &key)
{
    QSettings settings(filePath, QSettings::IniFormat);
    settings.beginGroup(group);
    // An unquoted comma makes the INI value a list, and toString() on a list of several items is
    // empty, so such values need quotes.
    const QString value = settings.value(key).toString();
    settings.endGroup();
    return value;
}

QString readEncryptedSetting(const QString &filePath, const QString &group, const QString &key)
{
    const QString sealed = readSetting(filePath, group, key);
    if (sealed.isEmpty())
        return {};
    const QByteArray bytes = sealed.toLocal8Bit();
    const auto plain = decrypt_text(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!plain)
        return {};
    return QString::fromUtf8(plain->data(), qsizetype(plain->size()));
}

void writeEncryptedSetting(const QString &filePath, const QString &group, const QString &key, const QString &value)
{
    // An empty value writes nothing, so an existing entry stays and can't be cleared this way.
    if (value.isEmpty())
        return;
    const QByteArray bytes = value.toLocal8Bit();
    const auto sealed = encrypt_text(std::string_view(bytes.constData(), size_t(bytes.size())));
    // When sealing fails the file is left alone; the plain value is not written instead.
    if (!sealed)
        return;
    QSettings settings(filePath, QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, QString::fromLatin1(sealed->data(), qsizetype(sealed->size())));
    settings.endGroup();
    // sync() writes now, so status() can report a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qDebug() << "[AppEnv] cannot write" << filePath;
}

QString nvidiaSmiPath()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nvidia-smi"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/nvidia-smi") : found;
}
