/*
 * Answers process and machine queries from /proc and the monotonic clock, keeping no state between
 * calls. Paths come from resolving exe links, which serves both the running program and the scan
 * over other processes. A failed read gives an empty string, an empty list or zeros instead of an
 * error.
 */
#include "platform/process.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

namespace {

std::string read_link(const std::string &path)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminator, so the returned count alone sets the string's length.
    std::string s(buf, static_cast<size_t>(n));
    // A binary replaced on disk while it runs still names the running process.
    const std::string deleted = " (deleted)";
    if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
        s.resize(s.size() - deleted.size());
    return s;
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string executable_path() { return read_link("/proc/self/exe"); }

std::string executable_dir()
{
    const std::string exe = executable_path();
    const size_t slash = exe.rfind('/');
    // An executable directly under the root gives an empty string, so appending "/name" still
    // forms a valid path.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::vector<long> find_processes_by_name(const std::string &name)
{
    std::vector<long> pids;
    DIR *d = opendir("/proc");
    if (!d)
        return pids;
    while (dirent *e = readdir(d)) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        const long pid = strtol(e->d_name, nullptr, 10);
        const std::string dir = std::string("/proc/") + e->d_name;
        std::string exe = base_name(read_link(dir + "/exe"));
        if (exe.empty()) {
            // Another user's process hides its exe link; its command line still names it.
            std::ifstream cmdline(dir + "/cmdline");
            std::string argv0;
            // Arguments in cmdline are separated by zero bytes, so reading up to the first one
            // yields argv[0] alone, spaces included.
            std::getline(cmdline, argv0, '\0');
            exe = base_name(argv0);
        }
        // A process that ended during the scan leaves exe empty and so matches no non-empty name.
        if (exe == name)
            pids.push_back(pid);
    }
    closedir(d);
    std::sort(pids.begin(), pids.end());
    return pids;
}

int64_t monotonic_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 3 s and 2500000 ns give 3002500 microseconds, which monotonic_ms cuts to 3002.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t monotonic_ms() { return monotonic_us() / 1000; }

MemoryStatus memory_status()
{
    MemoryStatus m;
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    // Each pass takes a key, a number and a unit. The figures are in kB, so 2048 becomes 2097152
    // bytes.
    while (in >> key >> value >> unit) {
        if (key == "MemTotal:")
            m.total = value * 1024;
        else if (key == "MemAvailable:")
            m.available = value * 1024;
    }
    return m;
}

uint64_t resident_bytes()
{
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    if (!(in >> size >> resident))
        return 0;
    // statm counts pages, so 250 resident pages of 4096 bytes make 1024000 bytes.
    return resident * uint64_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace platform
