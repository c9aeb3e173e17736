/*
 * Finds GGUF files that other programs or the user keep on this machine and lists each underlying
 * file once. ModelStoreLocations works out the roots from the environment, defaults under the home
 * directory and the user's folders; ModelStores::scan() then walks them with one function for each
 * store's layout. These functions append entries whose size, time and real path come from
 * describe(). They read folder listings and manifests but no model's contents, so a claimedSha256
 * is the store's word until someone computes the digest. The order of the scans matters, because
 * the first entry for a file is the one that stays.
 */
#include "services/modelstores.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include "services/logcategories.h"

namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxManifestBytes = 1 << 20;
// Folders the user names are walked this deep, so a home directory named by mistake
// does not turn into a walk of the whole disk.
constexpr int kMaxFolderDepth = 4;

QString homeRelative(const QString &relative)
{
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + relative);
}

QString envPath(const QProcessEnvironment &env, const char *name)
{
    // An unset or relative value gives an empty string, which the callers answer with the default.
    // cleanPath() drops a trailing slash, so "/data/hf/" becomes "/data/hf" and "/hub" can be
    // added to it.
    const QString value = env.value(QLatin1String(name));
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// Fills size, time and the resolved file; false when the path is no readable regular file.
bool describe(FoundModel &m)
{
    // Only path has to be set by the caller. A link whose file has gone fails here, because
    // exists() follows links.
    const QFileInfo info(m.path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return false;
    // The path with all links resolved is what scan() recognises duplicates by.
    m.target = info.canonicalFilePath();
    if (m.target.isEmpty())
        return false;
    const QFileInfo target(m.target);
    m.size = target.size();
    m.mtimeMs = target.lastModified().toMSecsSinceEpoch();
    // An empty file is refused as well, although its fields are filled by then.
    return m.size > 0;
}

void scanHubCache(const QString &root, QList<FoundModel> &out)
{
    // QDir takes an empty path for the current directory, so an unset root has to be turned away
    // first.
    if (root.isEmpty())
        return;
    const QDir cache(root);
    for (const QString &repoDir : cache.entryList({QStringLiteral("models--*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                                                  QDir::Name)) {
        // "models--owner--my-model" loses its first 8 characters, splits at the double dash and
        // becomes "owner/my-model". Single dashes stay.
        const QStringList parts = repoDir.mid(int(qstrlen("models--"))).split(QStringLiteral("--"));
        const QString repo = parts.join(QLatin1Char('/'));
        const QDir repoPath(cache.filePath(repoDir));
        // Canonical, because it is compared as text with the folder of a canonical target. It is
        // empty when there is no blobs folder.
        const QString blobs = QFileInfo(repoPath.filePath(QStringLiteral("blobs"))).canonicalFilePath();
        const QDir snapshots(repoPath.filePath(QStringLiteral("snapshots")));
        for (const QString &commit : snapshots.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString base = snapshots.filePath(commit);
            // Goes into subfolders too, and the label keeps them: "q4/m.gguf" in a snapshot
            // becomes "owner/my-model/q4/m.gguf". Two snapshots that link to one blob give two
            // entries here, which scan() reduces to one.
            QDirIterator it(base, {QStringLiteral("*.gguf"), QStringLiteral("*.GGUF")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                FoundModel m;
                m.store = FoundModel::Store::HubCache;
                m.path = it.next();
                m.revision = commit;
                m.label = repo + QLatin1Char('/') + QDir(base).relativeFilePath(m.path);
                if (!describe(m))
                    continue;
                // A snapshot file links into blobs/, named by the file's SHA-256.
                const QFileInfo target(m.target);
                // A name counts as a digest only for a file directly in blobs/ with the full form
                // of 64 hex digits. A plain copy in the snapshot, or a blob with a 40-digit name,
                // is still listed but claims nothing.
                if (!blobs.isEmpty() && target.absolutePath() == blobs && isSha256Hex(target.fileName()))
                    m.claimedSha256 = target.fileName();
                out.append(m);
            }
        }
    }
}

void scanLmStudio(const QString &root, QList<FoundModel> &out)
{
    if (root.isEmpty())
        return;
    const QDir models(root);
    for (const QString &publisher : models.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir pub(models.filePath(publisher));
        // Exactly two levels, publisher and repository; a file lying higher or deeper is not
        // listed. This layout states no digest, so claimedSha256 stays empty.
        for (const QString &repo : pub.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QDir dir(pub.filePath(repo));
            for (const QString &file : dir.entryList({QStringLiteral("*.gguf"), QStringLiteral("*.GGUF")}, QDir::Files,
                                                     QDir::Name)) {
                FoundModel m;
                m.store = FoundModel::Store::LmStudio;
                m.path = dir.filePath(file);
                m.label = publisher + QLatin1Char('/') + repo + QLatin1Char('/') + file;
                if (describe(m))
                    out.append(m);
            }
        }
    }
}

// manifests/<registry>/<namespace>/<model>/<tag>: the layer of media type
// "application/vnd.ollama.image.model" names the weights as "sha256:<hex>", stored as
// blobs/sha256-<hex>. The digest is checked for its form before it makes a path.
void scanOllama(const QString &root, QList<FoundModel> &out)
{
    if (root.isEmpty())
        return;
    const QDir store(root);
    const QString manifests = store.filePath(QStringLiteral("manifests"));
    QDirIterator it(manifests, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order. Sorting makes the list the same on each run, and with it the
    // label that survives when two tags name the same blob.
    files.sort();
    for (const QString &manifestPath : files) {
        QFile file(manifestPath);
        // The size is tested before anything is read, so a huge file never gets into memory. The
        // limit is 1048576 bytes.
        if (file.size() > kMaxManifestBytes || !file.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (!doc.isObject())
            continue;
        const QStringList parts = QDir(manifests).relativeFilePath(manifestPath).split(QLatin1Char('/'));
        // At least a folder, a model and a tag are needed to form a name.
        if (parts.size() < 3)
            continue;
        // registry/namespace/model/tag; the default namespace "library" goes unsaid, as Ollama says it.
        const QString tag = parts.at(parts.size() - 1);
        // Counted from the end, so the registry part does not matter: "reg/library/mill/7b" gives
        // "mill:7b" and "reg/team/mill/7b" gives "team/mill:7b". With just three parts the
        // namespace is left out.
        const QString model = parts.at(parts.size() - 2);
        const QString space = parts.size() >= 4 ? parts.at(parts.size() - 3) : QString();
        const QString name = (space.isEmpty() || space == QLatin1String("library") ? QString() : space + QLatin1Char('/')) +
                             model + QLatin1Char(':') + tag;
        // A manifest without a "layers" array yields an empty one, and the loop does nothing.
        for (const QJsonValue &layer : doc.object().value(QStringLiteral("layers")).toArray()) {
            const QJsonObject o = layer.toObject();
            if (o.value(QStringLiteral("mediaType")).toString() != QLatin1String("application/vnd.ollama.image.model"))
                continue;
            const QString digest = o.value(QStringLiteral("digest")).toString();
            // "sha256:" is 7 characters long, so mid(7) is the bare hex. Past this test it holds
            // no slash or dot that could lead the path out of blobs/.
            if (!digest.startsWith(QLatin1String("sha256:")) || !isSha256Hex(digest.mid(7))) {
                qCDebug(lcModels).noquote() << "[models] Ollama manifest" << manifestPath << "names no SHA-256 digest";
                continue;
            }
            FoundModel m;
            m.store = FoundModel::Store::Ollama;
            m.path = store.filePath(QStringLiteral("blobs/sha256-") + digest.mid(7));
            m.label = name;
            m.claimedSha256 = digest.mid(7);
            // Drops a model whose manifest is there but whose blob is missing or unreadable.
            if (describe(m))
                out.append(m);
        }
    }
}

void scanFolder(const QString &root, QList<FoundModel> &out)
{
    const QDir base(root);
    if (root.isEmpty() || !base.exists())
        return;
    // Links to folders are not followed, so a link back to a parent cannot make the walk go in
    // circles.
    QDirIterator it(root, {QStringLiteral("*.gguf"), QStringLiteral("*.GGUF")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString path = it.next();
        // The depth is the number of slashes below the root: "a/b/c/m.gguf" has 3 and is kept,
        // "a/b/c/d/m.gguf" has 4 and is dropped.
        if (base.relativeFilePath(path).count(QLatin1Char('/')) < kMaxFolderDepth)
            files << path;
    }
    files.sort();
    for (const QString &path : files) {
        FoundModel m;
        m.store = FoundModel::Store::Folder;
        m.path = path;
        m.label = QFileInfo(path).fileName();
        if (describe(m))
            out.append(m);
    }
}

QStringList settingList(const QString &file)
{
    if (file.isEmpty() || !QFileInfo::exists(file))
        return {};
    QSettings settings(file, QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("models/folders"));
    QStringList items = value.toStringList();
    if (items.isEmpty() && !value.toString().isEmpty())
        items << value.toString();
    QStringList paths;
    // QSettings has already split an unquoted comma list into items; here each item is split again
    // at semicolons. An item "/a; /b;" gives "/a" and "/b", and blank pieces are dropped.
    for (const QString &item : items)
        for (const QString &path : item.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!path.trimmed().isEmpty())
                paths << QDir::cleanPath(path.trimmed());
    return paths;
}

} // namespace

bool isSha256Hex(const QString &text)
{
    // Upper-case hex does not pass, so that claimed digests can be compared as plain text. The
    // pattern is static and is built once.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

QString FoundModel::storeName() const
{
    // There is no default label, so a compiler can warn when a new store is added but not named
    // here.
    switch (store) {
    case Store::HubCache:
        return QStringLiteral("hub cache");
    case Store::LmStudio:
        return QStringLiteral("LM Studio");
    case Store::Ollama:
        return QStringLiteral("Ollama");
    case Store::Folder:
        break;
    }
    return QStringLiteral("folder");
}

ModelStoreLocations ModelStoreLocations::fromEnvironment(const QStringList &folders)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ModelStoreLocations l;
    // The most specific setting wins: HF_HUB_CACHE as it stands, then HF_HOME with "/hub" added,
    // then the folder under the home directory.
    l.hubCache = envPath(env, "HF_HUB_CACHE");
    if (l.hubCache.isEmpty()) {
        const QString home = envPath(env, "HF_HOME");
        l.hubCache = home.isEmpty() ? homeRelative(QStringLiteral(".cache/huggingface/hub")) : home + QStringLiteral("/hub");
    }
    // Both places are scanned. One that does not exist lists no entries and is no error.
    l.lmStudio = {homeRelative(QStringLiteral(".lmstudio/models")), homeRelative(QStringLiteral(".cache/lm-studio/models"))};
    l.ollama = envPath(env, "OLLAMA_MODELS");
    if (l.ollama.isEmpty())
        l.ollama = homeRelative(QStringLiteral(".ollama/models"));
    l.folders = folders;
    return l;
}

QStringList ModelStoreLocations::foldersFromSetting(const QString &firstConfigFile, const QString &secondConfigFile)
{
    // The first file that names folders wins, as for every other key.
    const QStringList first = settingList(firstConfigFile);
    // A first file whose setting holds nothing but blanks and semicolons counts as naming no
    // folders, so the second is asked.
    return first.isEmpty() ? settingList(secondConfigFile) : first;
}

QList<FoundModel> ModelStores::scan() const
{
    QList<FoundModel> all;
    // The hub cache goes first and the user's folders last. If a folder also covers the cache, the
    // files keep their hub entry, with its label and claimed digest, and the folder's bare one is
    // dropped below.
    scanHubCache(m_locations.hubCache, all);
    for (const QString &dir : m_locations.lmStudio)
        scanLmStudio(dir, all);
    scanOllama(m_locations.ollama, all);
    for (const QString &dir : m_locations.folders)
        scanFolder(dir, all);
    QList<FoundModel> unique;
    QSet<QString> seen;
    for (const FoundModel &m : all) {
        // Compares the resolved file and not the path it was found by, so several links to one
        // blob count once.
        if (seen.contains(m.target))
            continue;
        seen.insert(m.target);
        unique.append(m);
    }
    qCDebug(lcModels) << "[models] found" << unique.size() << "GGUF files in the stores";
    return unique;
}
