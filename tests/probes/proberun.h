#pragma once

#include <map>
#include <string>
#include <vector>

// One finished run of a probe program.
struct ProbeRun {
    int status = 0;  // as the probe returned it: exit codes above 127 read as negative
    std::string out;
    std::string err;
};

// Runs `exe` with `args` in the test's environment minus every variable that selects a
// driver, plus `env`. Output goes through files, so a chatty probe cannot block.
ProbeRun run_probe(const std::string& exe, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {});

// Exit code 0..255 of a process to the probe's signed status.
inline int probe_status(int exit_code) { return exit_code > 127 ? exit_code - 256 : exit_code; }
