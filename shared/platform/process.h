// Small process and machine queries of the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Absolute path of the running executable (/proc/self/exe); empty on failure.
std::string executable_path();
// Directory of executable_path(), without a trailing slash.
std::string executable_dir();

// Pids of processes whose executable file name equals `name` exactly, ascending.
std::vector<long> find_processes_by_name(const std::string &name);

// Milliseconds of a monotonic clock (CLOCK_MONOTONIC).
int64_t monotonic_ms();
int64_t monotonic_us();

struct MemoryStatus {
    uint64_t total = 0;      // bytes, MemTotal
    uint64_t available = 0;  // bytes, MemAvailable
};
// From /proc/meminfo; zeros when it cannot be read.
MemoryStatus memory_status();

// Resident memory of this process in bytes (/proc/self/statm); 0 when it cannot be read.
uint64_t resident_bytes();

}  // namespace platform
