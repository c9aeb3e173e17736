// Files for tests: a folder copied as the installation keeps it (links stay links), and a
// file's digest computed here, independently of the program's own check.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// The whole file, or nothing when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files of `from` (not its folders) into `to`; a link is made again as a link to the
// same name, as the staged llama.cpp libraries are.
inline bool copyDir(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + fi.fileName();
        const bool ok = fi.isSymLink() ? QFile::link(fi.symLinkTarget().section('/', -1), target)
                                       : QFile::copy(fi.absoluteFilePath(), target);
        if (!ok)
            return false;
    }
    return true;
}

// Lower-case hex; empty when the file cannot be read.
inline QString fileDigestHex(const QString &path, QCryptographicHash::Algorithm algorithm)
{
    QFile f(path);
    QCryptographicHash h(algorithm);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return QString();
    return QString::fromLatin1(h.result().toHex());
}
