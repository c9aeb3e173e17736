#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` whole or not at all: beside the target, renamed over it, and
// the size checked after the rename. On failure the target is what it was before, or gone
// when a cut-off copy had replaced it, and `error` (when given) says why.
//
// Unbuffered on purpose: with a buffered QSaveFile (Qt 6.4) the last flush happens inside
// commit(), whose failure there is not seen, so on a full disk a cut-off file was committed
// as if whole.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
