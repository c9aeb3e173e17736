// A stand-in desktop window for runner tests: listens on the real copy-data channel for one
// record, saves header and bytes of it and of the messages before it, answers each with the
// one-byte reply (the record's only unless told not to).
// Built under the desktop program's name so that lookup by process name finds it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/copydata.h"

namespace {

bool read_all(int fd, unsigned char *p, size_t n) {
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t handle = 0x0001A2B4;
    std::string out, title = "MainWindow", klass = "Qt622dQWindowIcon";
    bool reply = true;
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--handle" && i + 1 < argc) handle = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 16));
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--title" && i + 1 < argc) title = argv[++i];
        else if (a == "--class" && i + 1 < argc) klass = argv[++i];
        else if (a == "--no-reply") reply = false;
        else if (a == "--busy") busy = true;
    }
    if (out.empty()) {
        fprintf(stderr, "usage: zyntradesk --out FILE [--handle HEX] [--title T] [--class C] [--no-reply] [--busy]\n");
        return 2;
    }
    const std::string path = copydata::endpoint_path(handle);
    if (path.empty() || path.size() >= sizeof(sockaddr_un{}.sun_path)) return 3;
    unlink(path.c_str());
    const int srv = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Busy until SIGUSR1: a queue of one, filled by a connection of its own, so that connecting
    // fails with EAGAIN until it starts accepting.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    if (bind(srv, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(srv, busy ? 0 : 4) != 0) {
        perror("bind");
        return 3;
    }
    int filler = -1;
    if (busy) {
        filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (connect(filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return 3;
    }
    copydata::publish_window_info({handle, static_cast<long>(getpid()), title, klass});
    printf("ready\n");
    fflush(stdout);
    if (busy) {
        int sig = 0;
        sigwait(&usr1, &sig);
        close(filler);
        printf("accepting\n");
        fflush(stdout);
    }

    for (;;) {
        const int c = accept(srv, nullptr, nullptr);
        if (c < 0) return 4;
        unsigned char head[copydata::kHeaderSize];
        if (!read_all(c, head, sizeof head)) {  // a probe (is_window) connects and leaves
            close(c);
            continue;
        }
        const copydata::Header h = copydata::decode_header(head);
        if (h.length > copydata::kMaxLength) return 5;
        std::string data(h.length, '\0');
        if (!read_all(c, reinterpret_cast<unsigned char *>(data.data()), h.length)) return 6;
        // Messages other than the record (data tag 0) go beside it, named by their tag.
        const bool record = h.data_tag == 0;
        const std::string file = record ? out : out + ".tag" + std::to_string(h.data_tag);
        FILE *f = fopen((file + ".part").c_str(), "wb");
        if (!f) return 7;
        fprintf(f, "%u %llu %llu %u\n", h.message, static_cast<unsigned long long>(h.wparam),
                static_cast<unsigned long long>(h.data_tag), h.length);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        rename((file + ".part").c_str(), file.c_str());
        if (record && !reply) pause();
        const unsigned char one = 1;
        if (write(c, &one, 1) != 1) return 8;
        close(c);
        if (record) break;
    }
    copydata::remove_window_info(handle);
    unlink(path.c_str());
    return 0;
}
