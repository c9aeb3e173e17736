/*
 * A signal becomes ordinary event-loop work here: the handler writes the signal number as one byte
 * into a non-blocking pipe, and the notifier on the read end calls onSignalled, which stops the
 * session before it calls the exit function. The pipe belongs to the process and stays open after
 * the object is gone, while the earlier signal actions are kept in the object and put back by its
 * destructor.
 */
#include "orchestration/stopsignals.h"

#include <QDebug>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "orchestration/benchsession.h"
#include "orchestration/logcategories.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Read end, write end. The handler may only write; the event loop reads.
int g_pipe[2] = {-1, -1};

void onSignal(int signo)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(BenchSession &session, std::function<void(int)> exit, QObject *parent)
    : QObject(parent), m_session(session), m_exit(std::move(exit))
{
    // A pipe left by an earlier object is used again.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCDebug(lcSignals) << "[signals] no pipe, signals keep their default action:" << std::strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::onSignalled);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &action, &m_previous[i]);
}

StopSignals::~StopSignals()
{
    // Without a notifier the constructor returned before it installed a handler, so m_previous
    // holds nothing to restore.
    if (!m_notifier)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
}

void StopSignals::onSignalled()
{
    unsigned char bytes[16];
    const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
    if (n <= 0 || m_stopping)
        return;
    m_stopping = true;
    // The first byte read decides the exit code: SIGINT is 2 and gives 130.
    const int signo = bytes[0];
    qCDebug(lcSignals) << "[signals]" << strsignal(signo) << "- stopping the benchmark";
    m_session.stopAll();
    m_exit(128 + signo);
}
