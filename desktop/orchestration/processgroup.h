// Child processes that can be ended together with everything they started.
#pragma once

class QProcess;

namespace processgroup {

// Makes the next start of `process` put the child into a process group of its own, and
// has the kernel kill the child when the thread that started it ends: even a parent
// killed with SIGKILL, which no handler sees, leaves no runner or probe behind.
void prepare(QProcess &process);
// Kills the child's whole group, then the child itself (QProcess::kill).
void killGroup(QProcess &process);

} // namespace processgroup
