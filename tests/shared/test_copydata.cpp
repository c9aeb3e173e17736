// The copy-data channel between a runner and a desktop window, end to end on real sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

int listen_at(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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

}  // namespace

TEST_F(CopyData, EndpointDirIsPrivate)
{
    const std::string dir = copydata::endpoint_dir();
    EXPECT_EQ(dir, runtime_ + "/zyntradesk");
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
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
    std::thread receiver([&] {
        const int c = accept(server, nullptr, nullptr);
        unsigned char h[copydata::kHeaderSize];
        ASSERT_TRUE(read_all(c, h, sizeof h));
        header = copydata::decode_header(h);
        std::string data(header.length, '\0');
        ASSERT_TRUE(read_all(c, reinterpret_cast<unsigned char *>(&data[0]), data.size()));
        received = data;
        const unsigned char ok = 1;
        ASSERT_EQ(write(c, &ok, 1), 1);
        close(c);
    });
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
