// The Content-Range of a resumed download: "bytes first-last/length" (length may be "*").
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The first byte position, or -1 when the value is not a satisfiable range of that form:
// the positions must fit in 64 bits, first may not lie after last, and last must lie
// inside a stated length. A range the server got wrong must not be appended to a file.
qint64 contentRangeStart(const QByteArray &value);
