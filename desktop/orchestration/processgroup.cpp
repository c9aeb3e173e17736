#include "orchestration/processgroup.h"

#include <QProcess>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace processgroup {

void prepare(QProcess &process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the request above took effect.
        if (::getppid() != parent)
            ::_exit(127);
    });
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
