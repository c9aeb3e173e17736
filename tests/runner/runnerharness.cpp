/*
 * Builds a throwaway installation tree, starts programs inside it and collects what they print. An
 * Install hands its paths to a Child, which forks, points stdout and stderr at files in that tree
 * and execs the program; the parent then polls those files and the process state. Since output
 * goes to files instead of pipes, a child cannot stall on a full pipe, and its text stays readable
 * after exit for as long as the Install lives. Child::wait reaps the process and clears the pid,
 * so signals have to be sent before it.
 */
#include "runnerharness.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

std::string model_fixture(const std::string &name) { return std::string(RUNNER_MODELS_DIR) + "/" + name + ".gguf"; }

// Counts matches that do not overlap: "aa" occurs once in "aaa". The needle must not be empty, as
// the search position would then never advance.
int count_of(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
    return n;
}

Install::Install(const std::string &bin_dir, const std::string &platform) {
    const fs::path bin = fs::path(m_tmp.path()) / "bin" / platform;
    fs::create_directories(bin);
    fs::create_directories(fs::path(m_tmp.path()) / "assets");
    fs::create_directories(fs::path(m_tmp.path()) / "models");
    mkdir(runtime_dir().c_str(), 0700);
    // Hard links keep the runner's own path (and so its default paths) inside this tree.
    for (const auto &e : fs::directory_iterator(bin_dir)) {
        const fs::path to = bin / e.path().filename();
        // Links are recreated with their target text unchanged, so a relative target resolves
        // inside the new bin directory.
        if (e.is_symlink()) {
            fs::create_symlink(fs::read_symlink(e.path()), to);
        } else if (link(e.path().c_str(), to.c_str()) != 0) {
            // A hard link cannot cross file systems, so a temp directory on another mount ends up
            // here with a copy.
            fs::copy_file(e.path(), to);
            fs::permissions(to, fs::status(e.path()).permissions());
        }
    }
    m_runner = (bin / "tokenmill").string();
}

void Install::questions(const std::string &json) const { write_sealed(file("assets/questions.dat"), json); }

void Install::model(const std::string &fixture, int model_id) const {
    // model_id indexes this table, so only 0 and 1 are valid. Creating the link throws if it
    // already exists, which allows one fixture per id in an Install.
    static const char *const names[] = {"Orion-14B-Chat-Int4_Q4_K_M.gguf", "Qwen1_5-7B-Chat-q4_0.gguf"};
    fs::create_symlink(model_fixture(fixture), file(std::string("models/") + names[model_id]));
}

Child::Child(const Install &inst, const std::string &program, const std::vector<std::string> &args,
             bool stdin_pipe)
    : m_out(inst.file("stdout." + std::to_string(now_ms()) + "." + std::to_string(rand()))),
      m_err(m_out + ".err") {
    int in[2] = {-1, -1};
    if (stdin_pipe && pipe(in) != 0) throw std::runtime_error("pipe");
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork");
    if (m_pid == 0) {
        if (chdir(inst.dir().c_str()) != 0) _exit(120);
        const int o = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        if (stdin_pipe) {
            dup2(in[0], 0);
            // Without this the child would hold a write end of its own stdin pipe and never read
            // end of file.
            close(in[1]);
        } else {
            const int nul = open("/dev/null", O_RDONLY);
            dup2(nul, 0);
        }
        setenv("XDG_RUNTIME_DIR", inst.runtime_dir().c_str(), 1);
        // The signal mask survives fork and exec, so a signal blocked in the test process would
        // stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        // Two threads per runner keep parallel test runs from starving each other.
        static std::string threads_opt = "--threads", threads_val = "2";
        if (program == inst.runner()) {
            argv.push_back(threads_opt.data());
            argv.push_back(threads_val.data());
        }
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    if (stdin_pipe) {
        close(in[0]);
        m_stdin = in[1];
    }
}

Child::~Child() {
    // wait leaves the pid at -1; passing that to kill would signal every process the user may
    // signal.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_stdin >= 0) close(m_stdin);
}

void Child::write_stdin(const std::string &text) const {
    if (m_stdin >= 0 && write(m_stdin, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("write to child");
}

void Child::signal(int sig) const {
    if (m_pid > 0) kill(m_pid, sig);
}

bool Child::wait_stdout(const std::string &needle, int count, int timeout_ms) const {
    const int64_t end = now_ms() + timeout_ms;
    while (now_ms() < end) {
        if (count_of(out(), needle) >= count) return true;
        // WNOHANG makes waitid succeed even when nothing has ended, so the zeroed si_pid tells the
        // cases apart. WNOWAIT leaves the exit status for wait to collect. The output is counted
        // once more because the child may have written between the first count and its exit.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid)
            return count_of(out(), needle) >= count;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int Child::wait(int timeout_ms) {
    const int64_t end = now_ms() + timeout_ms;
    int st = 0;
    for (;;) {
        const pid_t r = waitpid(m_pid, &st, WNOHANG);
        if (r == m_pid) break;
        if (now_ms() >= end) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &st, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    // A child ended by SIGKILL (9) on its own gives 137, while one killed for running out of time
    // has already returned -1.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string Child::out() const { return read_file(m_out); }
std::string Child::err() const { return read_file(m_err); }

RunResult run_runner(const Install &inst, const std::vector<std::string> &args, int timeout_ms) {
    Child c(inst, inst.runner(), args);
    const int status = c.wait(timeout_ms);
    return {status, c.out(), c.err()};
}
