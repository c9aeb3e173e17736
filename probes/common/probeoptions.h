#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Command line shared by the GPU probes. The desktop's hardware check passes only the
// mode option; the other options are accepted so older callers keep working.
struct ProbeOptions {
    bool enabled = false;          // "--opencl" / "--cuda": without it nothing is enumerated
    bool dump = false;             // "--dump" (cheetah only), no effect
    uint32_t minmem = 0;           // minimum device memory in MiB, 0 lists every device
    uint32_t pid = 0;              // no effect
    uint32_t token = 0;            // hexadecimal, no effect
    uint32_t handle = 0;           // hexadecimal, no effect
    std::string question_file;
    std::vector<std::string> question_lines;
};

struct ProbeCommandLine {
    const char* mode_option;  // "--opencl" or "--cuda"
    bool accepts_dump;
};

// Fills `out` from argv. On an option error prints its message (stdout for a missing
// or malformed value, stderr for an unreadable question file) and returns false.
bool parse_probe_options(int argc, char** argv, const ProbeCommandLine& cli, ProbeOptions& out);

// Device memory threshold in bytes for a minmem value in MiB.
inline uint64_t probe_minmem_bytes(const ProbeOptions& o) { return uint64_t(o.minmem) << 20; }
