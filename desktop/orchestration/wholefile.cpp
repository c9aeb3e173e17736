/*
 * Writes through QSaveFile, then compares the size found at the path with the byte count.
 */
#include "orchestration/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    const qint64 written = QFileInfo(path).size();
    if (written == bytes.size())
        return true;
    // The rename has already replaced the old target, so the short copy is removed lest it be read
    // as whole.
    QFile::remove(path);
    if (error)
        *error = QStringLiteral("the file was cut short (%1 of %2 bytes written)").arg(written).arg(bytes.size());
    return false;
}
