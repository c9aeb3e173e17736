// Bench helper: misbehaving and legitimate peers of a copy-data endpoint.
//   hold HANDLE COUNT BYTES SECONDS  COUNT peers each announce BYTES and send all but the last
//                                    byte, then hold their connections for up to SECONDS
//   flood HANDLE SECONDS             connect and close again, as fast as possible
//   send HANDLE COUNT INTERVAL_MS    COUNT records through the channel, one every INTERVAL_MS
// Each prints one line of figures.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/copydata.h"
#include "platform/process.h"
#include "record/progressrecord.h"

namespace {

// hold and flood reach the endpoint through this address; send goes through copydata::send
// instead. Copying one byte less than the zeroed field holds keeps the path terminated.
sockaddr_un address_of(uint32_t handle)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = copydata::endpoint_path(handle);
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// Returns a connected descriptor that the caller must close, or -1. On a Unix socket a
// non-blocking connect fails with EAGAIN while the listener's queue is full, so only that error is
// retried, about once a millisecond until the deadline; other errors end the attempt at once.
int connect_nonblocking(const sockaddr_un &addr, int64_t deadline_ms)
{
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
            return fd;
        // Saved first, because close may overwrite errno.
        const int err = errno;
        close(fd);
        if (err != EAGAIN || platform::monotonic_ms() >= deadline_ms)
            return -1;
        usleep(1000);
    }
}

// One connection of hold: fd turns to -1 once the peer is dropped, while sent keeps its count for
// the totals.
struct Peer {
    int fd = -1;
    size_t sent = 0;
};

int hold(uint32_t handle, int count, size_t bytes, int seconds)
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // One descriptor per peer and 64 to spare: a count of 2000 asks for 2064, cut to the hard
    // limit if that is lower.
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, rlim_t(count) + 64);
    setrlimit(RLIMIT_NOFILE, &lim);
    const sockaddr_un addr = address_of(handle);
    copydata::Header h;
    h.length = uint32_t(bytes);
    // The header announces the full length but the buffer stops one byte short: with BYTES 1000 it
    // holds the header and 999 bytes, so the record never completes. All peers send from this one
    // buffer.
    std::vector<unsigned char> message(copydata::kHeaderSize + bytes - 1, 'x');
    copydata::encode_header(h, message.data());
    const int64_t deadline = platform::monotonic_ms() + int64_t(seconds) * 1000;

    std::vector<Peer> peers;
    int refused = 0, dropped = 0;
    // Sends as much as the socket takes now. A full buffer or an interrupted call leaves the peer
    // open, for the poll loop to resume at p.sent; other failures close it and count it as
    // dropped. MSG_NOSIGNAL turns a closed far end into an error instead of a fatal SIGPIPE.
    const auto push = [&](Peer &p) {
        while (p.fd >= 0 && p.sent < message.size()) {
            const ssize_t n = ::send(p.fd, message.data() + p.sent, message.size() - p.sent, MSG_NOSIGNAL);
            if (n > 0) {
                p.sent += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            } else {
                close(p.fd);
                p.fd = -1;
                ++dropped;
            }
        }
    };
    for (int i = 0; i < count; ++i) {
        Peer p;
        p.fd = connect_nonblocking(addr, deadline);
        if (p.fd < 0) {
            ++refused;
            continue;
        }
        push(p);
        peers.push_back(p);
    }
    // Keep pushing until every peer has sent all it will, was dropped, or the time is up.
    while (platform::monotonic_ms() < deadline) {
        // Rebuilt in each round, as only open peers with bytes left need watching. owners runs
        // parallel to fds, and its pointers stay valid because peers no longer grows.
        std::vector<pollfd> fds;
        std::vector<Peer *> owners;
        for (Peer &p : peers)
            if (p.fd >= 0 && p.sent < message.size()) {
                fds.push_back({p.fd, POLLOUT, 0});
                owners.push_back(&p);
            }
        if (fds.empty())
            break;
        // The 100 ms limit brings the loop back to its deadline even when no socket becomes
        // writable.
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLHUP | POLLERR)) {
                close(owners[i]->fd);
                owners[i]->fd = -1;
                ++dropped;
            } else if (fds[i].revents & POLLOUT) {
                push(*owners[i]);
            }
        }
    }
    int full = 0;
    size_t total = 0;
    // Dropped peers are still in the list, so the connected count and the bytes sent include them;
    // refused ones never entered it.
    for (const Peer &p : peers) {
        total += p.sent;
        full += p.fd >= 0 && p.sent == message.size() ? 1 : 0;
    }
    printf("hold: peers %d, connected %zu, refused %d, dropped %d, holding a whole message but its last byte %d, "
           "sent %.1f MiB\n",
           count, peers.size(), refused, dropped, full, double(total) / (1 << 20));
    for (const Peer &p : peers)
        if (p.fd >= 0)
            close(p.fd);
    return 0;
}

int flood(uint32_t handle, int seconds)
{
    const sockaddr_un addr = address_of(handle);
    const int64_t deadline = platform::monotonic_ms() + int64_t(seconds) * 1000;
    long connected = 0, busy = 0;
    while (platform::monotonic_ms() < deadline) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 1;
        // There is no retry here: each failed connect is counted as busy and the next attempt
        // follows at once.
        if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
            ++connected;
        else
            ++busy;
        close(fd);
    }
    printf("flood: connect-and-close %ld, queue full %ld\n", connected, busy);
    return 0;
}

int send_records(uint32_t handle, int count, int interval_ms)
{
    ProgressRecord record;
    // Clears the padding too, since the structure is sent as raw bytes.
    memset(&record, 0, sizeof record);
    record.type = kProgressRecordTypeQuestion;
    int delivered = 0;
    int64_t slowest = 0;
    for (int i = 0; i < count; ++i) {
        record.qid = i + 1;
        const int64_t start = platform::monotonic_ms();
        delivered += copydata::send(handle, 12, 0, &record, sizeof record) ? 1 : 0;
        // Failed sends are timed as well, so one that waits and then gives up still shows in the
        // slowest figure.
        slowest = std::max(slowest, platform::monotonic_ms() - start);
        usleep(useconds_t(interval_ms) * 1000);
    }
    printf("send: delivered %d/%d, slowest %lld ms\n", delivered, count, static_cast<long long>(slowest));
    return delivered == count ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // The handle is read as hexadecimal, with or without a 0x prefix.
    const uint32_t handle = argc > 2 ? uint32_t(strtoul(argv[2], nullptr, 16)) : 0;
    if (mode == "hold" && argc == 6)
        return hold(handle, atoi(argv[3]), size_t(atol(argv[4])), atoi(argv[5]));
    if (mode == "flood" && argc == 4)
        return flood(handle, atoi(argv[3]));
    if (mode == "send" && argc == 5)
        return send_records(handle, atoi(argv[3]), atoi(argv[4]));
    fprintf(stderr, "usage: copydata_bench_peers hold HANDLE COUNT BYTES SECONDS | flood HANDLE SECONDS | "
                    "send HANDLE COUNT INTERVAL_MS\n");
    return 2;
}
