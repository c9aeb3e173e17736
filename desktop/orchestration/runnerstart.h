// A runner that could not start, told apart from one that ran and failed: what the system
// said about it, and what that means for the user.
#pragma once

#include <QByteArray>
#include <QString>

// True when the runner never got to work: the system could not run it (126, 127: a missing
// library, a file that is no program), or it ended by itself, failing, before it sent its
// first record. A runner that sent records and then failed had a bad question, not a bad
// platform.
bool isRunnerStartFailure(bool crashed, int exitCode, bool sentRecord);

// The line of the runner's standard error that says why it could not start: the loader's
// or the shell's message when there is one, else the last line it wrote; at most a few
// hundred characters. Empty when it wrote nothing.
QString runnerStartDetail(const QByteArray &errorOutput);

// The shared library a loader message names as missing ("libcuda.so.1"); empty when the
// message names none.
QString missingLibrary(const QString &detail);

// The library of a platform's GPU driver: never shipped, always the user's own.
bool isDriverLibrary(const QString &library);

// An English sentence for the console and the logs: "CUDA driver library not found:
// libcuda.so.1", "runtime library not found: libfoo.so.2", else the detail itself.
QString runnerStartText(const QString &detail);
