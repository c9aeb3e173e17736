/*
 * Carries messages between processes of one user over Unix stream sockets, and keeps the files by
 * which windows are found and claimed. Paths come from endpoint_dir, which works out and checks
 * the directory anew on each call; an unusable one gives an empty path, which the callers turn
 * into failure. An owner takes claim_endpoint before it counts as holding a handle, and is_window
 * accepts either an answering socket or that held claim. send connects, writes header and data and
 * waits for the reply, all against one deadline.
 */
#include "platform/copydata.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/process.h"

namespace copydata {

namespace {

// Shifting fixes the byte order whatever the host uses: 74 is written as 4A 00 00 00.
void put_u32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_u64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t get_u32(const unsigned char *p)
{
    uint32_t v = 0;
    // Starts at the last byte, the highest one, so each shift makes room for the next lower.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
uint64_t get_u64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// A directory is usable only when it is ours alone: a real directory, owned by us, no group
// or other access. Anything else could let another user plant or read endpoints. A directory
// that another start made a moment earlier is checked like any existing one.
std::string make_private_dir(const std::string &path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "'" + path + "' cannot be created: " + strerror(errno);
    struct stat st;
    // lstat does not follow a symlink, so a link fails the directory test below even when it
    // points to a good directory.
    if (lstat(path.c_str(), &st) != 0)
        return "'" + path + "' cannot be read: " + strerror(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return "'" + path + "' is not a directory of this user";
    // Ownership is settled by now, so loose permissions are tightened instead of refused: 0755 &
    // 077 is 055, which leads to the chmod.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        return "'" + path + "' cannot be made private: " + strerror(errno);
    return {};
}

// The base of the fallback must keep other users out, or they could create our directory first.
std::string check_own_base(const std::string &path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "'" + path + "' cannot be created: " + strerror(errno);
    struct stat st;
    // Unlike the check above, stat follows links, so the cache directory may be a symlink to a
    // directory of this user.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "'" + path + "' is not a directory";
    // 022 covers only the write bits of group and others: 0755 passes, 0775 does not.
    if (st.st_uid != geteuid() || (st.st_mode & 022) != 0)
        return "'" + path + "' is not this user's alone (other users may write to it)";
    return {};
}

std::string home_dir()
{
    const char *home = getenv("HOME");
    // A relative HOME is passed over, since the directory would then depend on where the process
    // was started. The password entry comes next, and an empty string means neither helped.
    if (home && *home == '/')
        return home;
    const passwd *pw = getpwuid(geteuid());
    return pw && pw->pw_dir && *pw->pw_dir == '/' ? pw->pw_dir : "";
}

// After resolve_endpoint_dir exactly one of the two is filled.
struct DirState {
    std::string path;
    std::string problem;
};

DirState resolve_endpoint_dir()
{
    DirState d;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        d.path = std::string(runtime) + "/zyntradesk";
    } else {
        const char *cache = getenv("XDG_CACHE_HOME");
        std::string base;
        if (cache && *cache == '/') {
            base = cache;
        } else {
            const std::string home = home_dir();
            if (home.empty()) {
                d.problem = "no home directory to keep the per-user directory in";
                return d;
            }
            base = home + "/.cache";
        }
        d.problem = check_own_base(base);
        d.path = base + "/zyntradesk";
    }
    // Its socket names must fit a socket address.
    if (d.problem.empty() && d.path.size() + 20 >= sizeof(sockaddr_un{}.sun_path))
        d.problem = "'" + d.path + "' is too long for a socket path";
    // Comes last, so a path refused above is never created.
    if (d.problem.empty())
        d.problem = make_private_dir(d.path);
    if (!d.problem.empty())
        d.path.clear();
    return d;
}

bool fill_address(const std::string &path, sockaddr_un &addr)
{
    // Equal size is refused too, because the copy below includes the terminating zero.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string claim_path(uint32_t handle)
{
    const std::string path = endpoint_path(handle);
    return path.empty() ? path : path + ".lock";
}

bool wait_fd(int fd, short events, int64_t deadline_ms)
{
    // The deadline is a point in time, so a poll interrupted by a signal resumes with only the
    // time left.
    for (;;) {
        const int64_t left = deadline_ms - platform::monotonic_ms();
        if (left <= 0)
            return false;
        struct pollfd p = {fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        // A hang-up or error counts as ready; the caller's next send or recv then reports what
        // happened.
        if (r > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// Sends first and waits only when the socket is full. A partial send moves data forward, and a
// length of 0 succeeds without touching data.
bool write_all(int fd, const unsigned char *data, size_t length, int64_t deadline_ms)
{
    while (length > 0) {
        // The leading :: picks the system call over this namespace's own send. MSG_NOSIGNAL turns
        // a closed peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!wait_fd(fd, POLLOUT, deadline_ms))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void encode_header(const Header &h, unsigned char out[kHeaderSize])
{
    // Fields go to offsets 0, 4, 12 and 20, which makes 24 bytes. Copying the struct instead would
    // include any padding the compiler puts between its members.
    put_u32(out, h.message);
    put_u64(out + 4, h.wparam);
    put_u64(out + 12, h.data_tag);
    put_u32(out + 20, h.length);
}

Header decode_header(const unsigned char in[kHeaderSize])
{
    // Nothing is validated here; a receiver has to compare message and length with kMessageId and
    // kMaxLength itself.
    Header h;
    h.message = get_u32(in);
    h.wparam = get_u64(in + 4);
    h.data_tag = get_u64(in + 12);
    h.length = get_u32(in + 20);
    return h;
}

std::string endpoint_dir()
{
    return resolve_endpoint_dir().path;
}

std::string endpoint_dir_problem()
{
    return resolve_endpoint_dir().problem;
}

std::string handle_text(uint32_t handle)
{
    // Eight digits and the terminating zero; handle 74 gives "0000004A".
    char buf[9];
    snprintf(buf, sizeof buf, "%08X", handle);
    return buf;
}

std::string endpoint_path(uint32_t handle)
{
    const std::string dir = endpoint_dir();
    return dir.empty() ? dir : dir + "/" + handle_text(handle) + ".sock";
}

std::string window_info_path(uint32_t handle)
{
    const std::string dir = endpoint_dir();
    return dir.empty() ? dir : dir + "/" + handle_text(handle) + ".window";
}

bool publish_window_info(const WindowInfo &info)
{
    const std::string path = window_info_path(info.handle);
    if (path.empty())
        return false;
    // In the same directory, so the rename stays within one file system, and with the process id,
    // so two processes do not write the same file. The longer name also keeps list_windows from
    // picking it up.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << "pid=" << info.pid << "\ntitle=" << info.title << "\nclass=" << info.window_class << "\n";
        // Flushing brings write errors out before the rename, so a failed write never replaces the
        // published file.
        if (!out.flush())
            return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void remove_window_info(uint32_t handle)
{
    const std::string path = window_info_path(handle);
    if (!path.empty())
        unlink(path.c_str());
}

std::vector<WindowInfo> list_windows()
{
    std::vector<WindowInfo> windows;
    const std::string dir = endpoint_dir();
    DIR *d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d)
        return windows;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // Eight hex digits and ".window" make 15 characters; sockets, locks and temporary files
        // drop out here.
        if (name.size() != 15 || name.compare(8, 7, ".window") != 0)
            continue;
        const std::string hex = name.substr(0, 8);
        char *end = nullptr;
        const unsigned long handle = strtoul(hex.c_str(), &end, 16);
        if (!end || *end != '\0')
            continue;
        std::ifstream in(dir + "/" + name);
        WindowInfo info;
        info.handle = static_cast<uint32_t>(handle);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("pid=", 0) == 0)
                info.pid = strtol(line.c_str() + 4, nullptr, 10);
            else if (line.rfind("title=", 0) == 0)
                info.title = line.substr(6);
            else if (line.rfind("class=", 0) == 0)
                info.window_class = line.substr(6);
        }
        // A file removed since readdir saw it cannot be read and leaves pid at 0, so it is skipped
        // like one without a usable pid line.
        if (info.pid > 0)
            windows.push_back(info);
    }
    closedir(d);
    // readdir promises no order; sorting makes find_window return the lowest matching handle.
    std::sort(windows.begin(), windows.end(),
              [](const WindowInfo &a, const WindowInfo &b) { return a.handle < b.handle; });
    return windows;
}

std::optional<uint32_t> find_window(long pid, const std::string &title, const std::string &window_class)
{
    for (const WindowInfo &w : list_windows())
        if (w.pid == pid && w.title == title && w.window_class == window_class)
            return w.handle;
    return std::nullopt;
}

// Returns the open descriptor that carries the lock. The claim lasts as long as it stays open, so
// the owner keeps it and later hands it to release_endpoint.
int claim_endpoint(uint32_t handle)
{
    const std::string path = claim_path(handle);
    if (path.empty())
        return -1;
    // Open-file-description locks: per open file, so that no other close in this process drops them.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        // Zeroed start and length cover the whole file, and this kind of lock requires l_pid to be
        // 0.
        struct flock lk{};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        // Does not wait: a lock held by another owner fails at once.
        if (fcntl(fd, F_OFD_SETLK, &lk) != 0) {
            close(fd);
            return -1;
        }
        // A releasing owner unlinks the file; a lock on the unlinked one claims nothing.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        // The file was replaced between open and lock, so try again with the one that now has the
        // name.
        close(fd);
    }
    return -1;
}

void release_endpoint(uint32_t handle, int claim)
{
    if (claim < 0)
        return;
    // Unlink while the lock is still held. Closing first would let a new owner claim the file, and
    // the unlink would then take that owner's file away.
    const std::string path = claim_path(handle);
    if (!path.empty())
        unlink(path.c_str());
    close(claim);
}

bool endpoint_answers(uint32_t handle)
{
    sockaddr_un addr;
    if (!fill_address(endpoint_path(handle), addr))
        return false;
    // Non-blocking, so a full queue is reported at once instead of stalling the caller. The
    // listener sees a connection that closes without a message.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A listener with a full queue answers EAGAIN: it lives, it is only busy.
    const bool accepts = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 || errno == EAGAIN ||
                         errno == EINPROGRESS;
    close(fd);
    return accepts;
}

bool is_window(uint32_t handle)
{
    if (endpoint_answers(handle))
        return true;
    // Reached when nothing answers, for example when an owner has claimed the handle but does not
    // listen yet. Without O_CREAT, asking never leaves a lock file behind.
    const int lock = open(claim_path(handle).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0)
        return false;
    struct flock lk{};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    // Asks whether a write lock could be placed without placing it; the kernel sets l_type to
    // F_UNLCK when nobody is in the way.
    const bool held = fcntl(lock, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
    close(lock);
    return held;
}

bool send(uint32_t handle, uint64_t wparam, uint64_t data_tag, const void *data, uint32_t length, int timeout_ms)
{
    sockaddr_un addr;
    if (!fill_address(endpoint_path(handle), addr) || length > kMaxLength)
        return false;

    // One deadline for connecting, writing and the reply together, not one for each.
    const int64_t deadline = platform::monotonic_ms() + timeout_ms;
    int fd = -1;
    // A Unix socket connects at once or fails; EAGAIN means the receiver's queue is full for
    // the moment (a busy or flooded receiver), so try again until the time is up.
    for (int64_t pause_ms = 5;; pause_ms = std::min<int64_t>(pause_ms * 2, 100)) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            break;
        // Saved at once, since close may overwrite errno.
        const int err = errno;
        close(fd);
        fd = -1;
        const int64_t left = deadline - platform::monotonic_ms();
        if (err != EAGAIN || left <= 0)
            return false;
        // Pauses run 5, 10, 20, 40, 80 and then 100 ms, cut to the time left so that the last one
        // does not overshoot the deadline.
        usleep(static_cast<useconds_t>(std::min(pause_ms, left) * 1000));
    }

    unsigned char header[kHeaderSize];
    Header h;
    h.wparam = wparam;
    h.data_tag = data_tag;
    h.length = length;
    encode_header(h, header);
    // With length 0 only the header goes out and data is not read, so it may then be null.
    bool ok = write_all(fd, header, kHeaderSize, deadline) &&
              write_all(fd, static_cast<const unsigned char *>(data), length, deadline);
    if (ok) {
        // The reply byte comes after the receiver's handler returned.
        ok = false;
        while (wait_fd(fd, POLLIN, deadline)) {
            unsigned char reply;
            const ssize_t n = recv(fd, &reply, 1, 0);
            if (n == 1) {
                ok = true;
                break;
            }
            // n of 0 means the peer closed without replying, which counts as failure.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
    }
    // False after the write does not prove the message was lost: the handler may have run while
    // its reply came too late, so sending again can deliver it twice.
    close(fd);
    return ok;
}

}  // namespace copydata
