/*
 * Judges from a runner's exit state whether it got to start, and reduces its error output to one
 * line. runnerStartText then words that line by the library that missingLibrary finds in it.
 */
#include "orchestration/runnerstart.h"

#include <QList>
#include <QRegularExpression>

namespace {
constexpr qsizetype kDetailLimit = 300;
} // namespace

bool isRunnerStartFailure(bool crashed, int exitCode, bool sentRecord)
{
    // A crash has no meaningful exit code, so these two count only after a normal exit, and then
    // even if a record was sent.
    if (!crashed && (exitCode == 126 || exitCode == 127))
        return true;
    return !sentRecord && (crashed || exitCode != 0);
}

QString runnerStartDetail(const QByteArray &errorOutput)
{
    const QList<QByteArray> lines = errorOutput.split('\n');
    QString last;
    // A loader message ends the search at once; without one, the last line that is not blank wins.
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        // ld.so: "error while loading shared libraries"; sh and execve: "not found",
        // "Exec format error", "Permission denied".
        if (line.contains(QLatin1String("error while loading shared libraries")) ||
            line.contains(QLatin1String("cannot open shared object file")))
            return line.left(kDetailLimit);
        last = line;
    }
    return last.left(kDetailLimit);
}

QString missingLibrary(const QString &detail)
{
    // "/opt/libfoo.so.2: cannot open shared object file" gives "libfoo.so.2": no slash may stand
    // before ".so", so the directory drops off.
    static const QRegularExpression loader(
        QStringLiteral("(?:error while loading shared libraries: )?([^\\s:/]+\\.so[^\\s:]*): cannot open shared object file"));
    const QRegularExpressionMatch m = loader.match(detail);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool isDriverLibrary(const QString &library)
{
    return library.startsWith(QLatin1String("libcuda.so"));
}

QString runnerStartText(const QString &detail)
{
    const QString library = missingLibrary(detail);
    if (library.isEmpty())
        return detail;
    return isDriverLibrary(library) ? QStringLiteral("CUDA driver library not found: %1").arg(library)
                                    : QStringLiteral("runtime library not found: %1").arg(library);
}
