/*
 * Matches the whole header value against one pattern, then checks the numbers it captured, and
 * gives either the start position or -1.
 */
#include "services/contentrange.h"

#include <QRegularExpression>
#include <QString>

qint64 contentRangeStart(const QByteArray &value)
{
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return -1;
    bool okFirst = false, okLast = false;
    // The pattern accepts any number of digits, so a position beyond 64 bits is caught by the
    // conversion flag.
    const qint64 first = m.captured(1).toLongLong(&okFirst);
    const qint64 last = m.captured(2).toLongLong(&okLast);
    if (!okFirst || !okLast || first > last)
        return -1;
    if (m.captured(3) != QLatin1String("*")) {
        bool okLength = false;
        const qint64 length = m.captured(3).toLongLong(&okLength);
        // Positions count from 0: "bytes 100-199/200" gives 100, while "bytes 100-199/199" gives
        // -1 because byte 199 lies past the end.
        if (!okLength || last >= length)
            return -1;
    }
    return first;
}
