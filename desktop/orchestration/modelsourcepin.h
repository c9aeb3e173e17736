// Where a downloaded model file came from, kept beside it as "<file>.source.json": the
// hub repository, file, the revision asked for and the commit it resolved to (or the
// catalogue's own address). A result names exactly which file it measured from it; it
// speaks for the file only while the file's SHA-256 is the one it records.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

struct ModelSourcePin {
    QString kind; // "hub" or "catalog"
    QString repo, file, revision, commit;
    QString url; // kind "catalog": the address the file came from
    QString sha256;
    qint64 size = -1;

    // The result document's "model_source": kind, repo, file, revision, commit (hub) or
    // kind and url (catalog).
    QJsonObject toSourceJson() const;

    static QString pathFor(const QString &modelPath) { return modelPath + QStringLiteral(".source.json"); }
    // Written beside the file, then renamed: never half a pin.
    bool writeFor(const QString &modelPath) const;
    // The pin of that file when it records this SHA-256; nothing otherwise.
    static std::optional<ModelSourcePin> readFor(const QString &modelPath, const QString &sha256);
    // The pin as written, whatever the file is now: what the file was when it was
    // downloaded, to check it against.
    static std::optional<ModelSourcePin> readRecorded(const QString &modelPath);
};
