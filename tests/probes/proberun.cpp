/*
 * Runs a program as a child process and collects its status and both output streams. The argument
 * and environment arrays are built before the fork, so the child only has to redirect its
 * descriptors and call execve. The parent waits for it to end and then reads the two temporary
 * files, which are removed when run_probe returns or throws.
 */
#include "proberun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

const std::set<std::string> kDriverVariables = {
    "OCL_ICD_VENDORS", "OPENCL_VENDOR_PATH", "OCL_ICD_FILENAMES", "OPENCL_LAYERS",
    "ZYNTRA_FAKE_OPENCL", "ZYNTRA_FAKE_CUDA", "LD_LIBRARY_PATH", "LD_PRELOAD",
    "VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_ADD_DRIVER_FILES", "ZYNTRA_FAKE_VULKAN", "ZYNTRA_PROBE_CPU_DEVICES"};

struct TempFile {
    std::string path;
    int fd = -1;
    TempFile() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/probe-run-XXXXXX";
        fd = mkstemp(path.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
    }
    ~TempFile() {
        close(fd);
        unlink(path.c_str());
    }
    // Opens the file by its path, so reading starts at offset 0; the offset of fd is shared with
    // the child and has moved with its writes.
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace

ProbeRun run_probe(const std::string& exe, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (!kDriverVariables.count(name) && !env.count(name)) env_text.push_back(entry);
    }
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);

    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers lead into env_text, which must not change from here until execve.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    TempFile out, err;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out.fd, STDOUT_FILENO);
        dup2(err.fd, STDERR_FILENO);
        execve(exe.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test process, and the caller sees status 127.
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    ProbeRun run;
    // A crash must never look like a status the desktop would act on.
    run.status = WIFEXITED(wstatus) ? probe_status(WEXITSTATUS(wstatus)) : 1000 + WTERMSIG(wstatus);
    run.out = out.contents();
    run.err = err.contents();
    return run;
}
