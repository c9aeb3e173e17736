// The GGUF files a user already keeps: the model hub's cache, LM Studio's folders, Ollama's
// store and the folders the settings add. Finding reads directories and small manifests
// only; a file's digest is its check's business (ModelCheck), never taken on trust here.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where to look, built once by the composition root from the environment and the settings.
struct ModelStoreLocations {
    QString hubCache;        // "<...>/hub": models--<org>--<name>/snapshots/<commit>/<file>
    QStringList lmStudio;    // "<...>/models": <publisher>/<repo>/*.gguf
    QString ollama;          // "<...>/models": manifests/... and blobs/sha256-<hex>
    QStringList folders;     // [models] folders: *.gguf in them and their subfolders

    // HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub; ~/.lmstudio/models
    // and ~/.cache/lm-studio/models; OLLAMA_MODELS, else ~/.ollama/models.
    static ModelStoreLocations fromEnvironment(const QStringList &folders);
    // The [models] folders setting: a list ("a, b" in INI) or one text with ';' between paths.
    static QStringList foldersFromSetting(const QString &firstConfigFile, const QString &secondConfigFile);
};

struct FoundModel {
    enum class Store { HubCache, LmStudio, Ollama, Folder };
    Store store = Store::Folder;
    QString path;        // the file as the store names it (a snapshot link, a blob, a file)
    QString target;      // the file itself, all links resolved
    QString label;       // "org/name/file" (hub, LM Studio), "name:tag" (Ollama), the file name
    QString revision;    // hub: the snapshot's commit
    qint64 size = 0;
    qint64 mtimeMs = 0;
    // The SHA-256 the store's own naming claims (hub and Ollama blobs); a claim, which
    // the file's check must confirm before the file counts as anything.
    QString claimedSha256;

    QString storeName() const; // "hub cache", "LM Studio", "Ollama", "folder"
};

class ModelStores {
public:
    explicit ModelStores(ModelStoreLocations locations) : m_locations(std::move(locations)) {}

    // Every GGUF found, once per file (the same blob named twice is one entry, the first
    // store's), in store order, then label order.
    QList<FoundModel> scan() const;

    const ModelStoreLocations &locations() const { return m_locations; }

private:
    ModelStoreLocations m_locations;
};

// 64 lower-case hex digits.
bool isSha256Hex(const QString &text);
