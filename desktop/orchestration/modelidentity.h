// Which model a run measured: the file's SHA-256 (and SHA-1), with what its GGUF header
// says it is. A run, a stored row, a report and a leaderboard entry name the model by this
// digest, so a model of the user's choice never mixes with a catalogue model.
#pragma once

#include <QJsonObject>
#include <QString>

// The header's fields as the runner reads them (`tokenmill --model-info`).
struct ModelHeader {
    QString name;         // general.name
    QString architecture; // general.architecture
    QString sizeLabel;    // general.size_label, often absent
    qint64 parameterCount = 0;
    QString fileType;     // the quantisation: "Q4_0", "Q4_K_M", ...
    qint64 contextLength = 0;
    bool chatTemplate = false;

    static ModelHeader fromJson(const QJsonObject &o);
};

struct ModelIdentity {
    QString path;     // absolute, as the user or the store named it
    QString fileName;
    qint64 size = 0;
    QString sha256, sha1; // lower-case hex, the file's own
    ModelHeader header;
    bool custom = false;
    QString foundIn; // "hub cache", "LM Studio", "Ollama", "folder", "command line", "file dialog", "models folder"

    bool isValid() const { return !sha256.isEmpty(); }
    // The header's name, else the file name.
    QString displayName() const;
    // The document's "model_identity" block; the path stays on the machine.
    QJsonObject toJson() const;
    static ModelIdentity fromJson(const QJsonObject &o);
};
