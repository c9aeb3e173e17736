// The update server's manifest: the offered version, where the installer lies and how
// to check it.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct UpdateManifest {
    QString version;
    QString url;
    qint64 fileSize = 0; // missing, not a number or negative → 0, which no real installer matches
    QString fileName;
    QString params;
    QString hash; // SHA-1, hexadecimal, any letter case
    QString title;
    QString line1;
    QString line2;

    // Empty unless the body is a JSON object with a string member "version"; other
    // members read as empty texts when missing or of another type.
    static std::optional<UpdateManifest> parse(const QByteArray &body);
};
