#include "orchestration/processgroup.h"

#include <QProcess>
#include <csignal>

#include <unistd.h>

namespace processgroup {

void prepare(QProcess &process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void killGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    // The leader is not reaped yet, so its pid still names this group.
    if (pid > 0 && process.state() != QProcess::NotRunning)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
}

} // namespace processgroup
