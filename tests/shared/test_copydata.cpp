// The copy-data channel between a runner and a desktop window, end to end on real sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "logtestutil.h"
#include "platform/copydata.h"
#include "platform/process.h"

namespace {

class CopyData : public testing::Test {
protected:
    void SetUp() override
    {
        runtime_ = make_temp_dir();
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    std::string runtime_;
};

sockaddr_un address(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

int listen_at(const std::string &path, int backlog = 4)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = address(path);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects without waiting; the connection stays queued at the listener until accepted.
int queue_connection(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_un addr = address(path);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Runs `command` through the shell as the unprivileged user nobody; its exit status.
int as_nobody(const std::string &command)
{
    const std::string line = "setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env sh -c '" + command +
                             "' 2>/dev/null";
    const int st = system(line.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A process that holds the handle's claim and listens, as a desktop does, until it is killed.
pid_t start_owner(uint32_t handle)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        const int claim = copydata::claim_endpoint(handle);
        const int fd = claim >= 0 ? listen_at(copydata::endpoint_path(handle)) : -1;
        const char ok = fd >= 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char ok = 0;
    const bool up = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
    if (!up) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

bool read_all(int fd, unsigned char *p, size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The permission bits of a directory itself (not of a link's target); -1 when it is missing.
int permissions(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Serves one message: connections that leave without one (liveness probes) are skipped.
std::string serve_one(int server, copydata::Header &header)
{
    for (;;) {
        const int c = accept(server, nullptr, nullptr);
        if (c < 0)
            return {};
        unsigned char h[copydata::kHeaderSize];
        if (!read_all(c, h, sizeof h)) {
            close(c);
            continue;
        }
        header = copydata::decode_header(h);
        std::string data(header.length, '\0');
        const unsigned char ok = 1;
        if (!read_all(c, reinterpret_cast<unsigned char *>(&data[0]), data.size()) || write(c, &ok, 1) != 1)
            data.clear();
        close(c);
        return data;
    }
}

}  // namespace

TEST_F(CopyData, EndpointDirIsPrivate)
{
    const std::string dir = copydata::endpoint_dir();
    EXPECT_EQ(dir, runtime_ + "/zyntradesk");
    EXPECT_EQ(permissions(dir), 0700);
    EXPECT_EQ(copydata::endpoint_path(0xAB12), dir + "/0000AB12.sock");
}

TEST_F(CopyData, RefusesADirectoryThatIsALink)
{
    ASSERT_EQ(symlink("/tmp", (runtime_ + "/zyntradesk").c_str()), 0);
    EXPECT_EQ(copydata::endpoint_dir(), "");
    EXPECT_FALSE(copydata::send(1, 0, 0, "x", 1, 200));
}

TEST_F(CopyData, SendWaitsForTheReplyAfterTheHandler)
{
    const int server = listen_at(copydata::endpoint_path(0x1234ABCD));
    ASSERT_GE(server, 0);
    std::string received;
    copydata::Header header;
    std::thread receiver([&] { received = serve_one(server, header); });
    EXPECT_TRUE(copydata::is_window(0x1234ABCD));
    EXPECT_TRUE(copydata::send(0x1234ABCD, 12, 0, "record", 6));
    receiver.join();
    close(server);
    EXPECT_EQ(received, "record");
    EXPECT_EQ(header.message, copydata::kMessageId);
    EXPECT_EQ(header.wparam, 12u);
    EXPECT_EQ(header.length, 6u);
}

TEST_F(CopyData, AStoppedReceiverDoesNotHangTheSender)
{
    const int server = listen_at(copydata::endpoint_path(7));  // listens, never accepts nor replies
    ASSERT_GE(server, 0);
    const int64_t start = platform::monotonic_ms();
    EXPECT_FALSE(copydata::send(7, 12, 0, "x", 1, 300));
    EXPECT_LT(platform::monotonic_ms() - start, 3000);
    close(server);
    EXPECT_FALSE(copydata::send(8, 12, 0, "x", 1, 300));  // nothing there at all
}

TEST_F(CopyData, SimultaneousFirstUseAllGetTheDirectory)
{
    // Every start made at once into a fresh directory must find it private, not only the one
    // whose mkdir won.
    for (int round = 0; round < 20; ++round) {
        const std::string runtime = make_temp_dir();
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::atomic<bool> go{false};
        std::atomic<int> empty{0};
        std::vector<std::thread> starts;
        for (int i = 0; i < 10; ++i)
            starts.emplace_back([&] {
                while (!go.load()) {
                }
                if (copydata::endpoint_dir().empty())
                    ++empty;
            });
        go = true;
        for (std::thread &t : starts)
            t.join();
        EXPECT_EQ(empty.load(), 0) << "round " << round;
    }
}

TEST_F(CopyData, StaleEndpointIsNotAWindowALiveOneIs)
{
    const uint32_t handle = 0x00000001;
    const std::string path = copydata::endpoint_path(handle);
    const pid_t owner = start_owner(handle);
    ASSERT_GT(owner, 0);
    EXPECT_TRUE(copydata::is_window(handle));
    EXPECT_EQ(copydata::claim_endpoint(handle), -1);  // a live owner's claim is not taken over

    // Killed without clean-up: the socket file stays behind, nothing accepts there.
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_FALSE(copydata::is_window(handle));
    EXPECT_FALSE(copydata::send(handle, 12, 0, "x", 1, 300));
    const int claim = copydata::claim_endpoint(handle);
    EXPECT_GE(claim, 0);
    EXPECT_TRUE(copydata::is_window(handle));  // claimed: its owner is on the way to listen
    copydata::release_endpoint(handle, claim);
    EXPECT_FALSE(copydata::is_window(handle));

    // A listener whose queue is full is busy, not gone.
    unlink(path.c_str());
    const int server = listen_at(path, 0);
    ASSERT_GE(server, 0);
    const int filler = queue_connection(path);
    ASSERT_GE(filler, 0);
    EXPECT_TRUE(copydata::is_window(handle));
    close(filler);
    close(server);
}

TEST_F(CopyData, SendRetriesWhileTheReceiversQueueIsFull)
{
    const std::string path = copydata::endpoint_path(0x42);
    const int server = listen_at(path, 0);
    ASSERT_GE(server, 0);
    const int filler = queue_connection(path);  // the queue (backlog 0) now holds one: full
    ASSERT_GE(filler, 0);
    EXPECT_FALSE(copydata::send(0x42, 12, 0, "x", 1, 300));  // full for the whole wait

    // The receiver starts accepting 1.5 s after the send began; the send's 5 s cover that
    // and leave room for a slow machine.
    std::string received;
    const int64_t start = platform::monotonic_ms();
    std::thread receiver([&] {
        const int64_t late = start + 1500 - platform::monotonic_ms();
        if (late > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(late));
        close(accept(server, nullptr, nullptr));  // the filler, or the send that failed above
        copydata::Header header;
        received = serve_one(server, header);
    });
    EXPECT_TRUE(copydata::send(0x42, 12, 0, "record", 6));
    EXPECT_GE(platform::monotonic_ms() - start, 1500);
    receiver.join();
    EXPECT_EQ(received, "record");
    close(filler);
    close(server);
}

// Without XDG_RUNTIME_DIR the directory lives in the user's own cache directory.
class CopyDataFallback : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = make_temp_dir();
        chmod(home_.c_str(), 0755);  // others may look in, as into most homes, but not write
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        setenv("HOME", home_.c_str(), 1);
    }
    std::string home_;
};

TEST_F(CopyDataFallback, InTheUsersCacheDirectory)
{
    const std::string dir = copydata::endpoint_dir();
    EXPECT_EQ(dir, home_ + "/.cache/zyntradesk");
    EXPECT_EQ(permissions(dir), 0700);
    EXPECT_EQ(copydata::endpoint_dir_problem(), "");

    const std::string cache = make_temp_dir();
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    EXPECT_EQ(copydata::endpoint_dir(), cache + "/zyntradesk");
    // A cache directory that others may write to would let them create ours first.
    chmod(cache.c_str(), 01777);
    EXPECT_EQ(copydata::endpoint_dir(), "");
    EXPECT_NE(copydata::endpoint_dir_problem().find("other users may write to it"), std::string::npos);
}

TEST_F(CopyDataFallback, AnotherUserCannotCreateItFirst)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    if (system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "setpriv is not installed";
    // The old fallback under the temp directory: another user could take the name.
    const std::string tmp = make_temp_dir();
    chmod(tmp.c_str(), 01777);
    EXPECT_EQ(as_nobody("mkdir " + tmp + "/zyntradesk-0"), 0);
    // The new one: neither the cache directory nor the directory in it.
    EXPECT_NE(as_nobody("mkdir -p " + home_ + "/.cache/zyntradesk"), 0);
    ASSERT_EQ(mkdir((home_ + "/.cache").c_str(), 0755), 0);
    EXPECT_NE(as_nobody("mkdir " + home_ + "/.cache/zyntradesk"), 0);
    setenv("TMPDIR", tmp.c_str(), 1);
    EXPECT_EQ(copydata::endpoint_dir(), home_ + "/.cache/zyntradesk");
    unsetenv("TMPDIR");
    // An ordinary user gets the same in a home of its own.
    const std::string theirs = make_temp_dir();
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        setenv("HOME", theirs.c_str(), 1);
        const std::string dir = copydata::endpoint_dir();
        struct stat st;
        _exit(dir == theirs + "/.cache/zyntradesk" && lstat(dir.c_str(), &st) == 0 && st.st_uid == 65534 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(CopyData, WindowLookupByProcessTitleAndClass)
{
    EXPECT_TRUE(copydata::publish_window_info({0x20, 4242, "MainWindow", "Other"}));
    EXPECT_TRUE(copydata::publish_window_info({0x30, 4242, "MainWindow", "Qt622dQWindowIcon"}));
    EXPECT_TRUE(copydata::publish_window_info({0x10, 99, "MainWindow", "Qt622dQWindowIcon"}));
    EXPECT_EQ(copydata::find_window(4242, "MainWindow", "Qt622dQWindowIcon").value_or(0), 0x30u);
    EXPECT_FALSE(copydata::find_window(5, "MainWindow", "Qt622dQWindowIcon"));
    copydata::remove_window_info(0x30);
    EXPECT_FALSE(copydata::find_window(4242, "MainWindow", "Qt622dQWindowIcon"));
}

TEST(Process, FindsItselfByName)
{
    const std::string exe = platform::executable_path();
    const std::string name = exe.substr(exe.rfind('/') + 1);
    const auto pids = platform::find_processes_by_name(name);
    EXPECT_NE(std::find(pids.begin(), pids.end(), static_cast<long>(getpid())), pids.end());
    EXPECT_TRUE(platform::find_processes_by_name("no-such-program-zyntra").empty());
    const auto mem = platform::memory_status();
    EXPECT_GT(mem.total, 0u);
    EXPECT_LE(mem.available, mem.total);
}
