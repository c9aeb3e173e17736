// Child processes that can be ended together with everything they started.
#pragma once

class QProcess;

namespace processgroup {

// Makes the next start of `process` put the child into a process group of its own.
void prepare(QProcess &process);
// Kills the child's whole group, then the child itself (QProcess::kill).
void killGroup(QProcess &process);

} // namespace processgroup
