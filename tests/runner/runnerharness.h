// Runs the staged runner as a child process inside a private installation tree.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "testutil.h"

// bin/<platform>/tokenmill (hard links to the staged build), assets/, models/ and a private
// XDG_RUNTIME_DIR, all inside one temporary directory that is also the working directory.
class Install {
public:
    explicit Install(const std::string &bin_dir = TOKENMILL_AVX2_DIR, const std::string &platform = "avx2");
    void questions(const std::string &json) const;
    // Makes a generated fixture model the file of model id `model_id`.
    void model(const std::string &fixture, int model_id) const;
    std::string runner() const { return m_runner; }
    const std::string &dir() const { return m_tmp.path(); }
    std::string file(const std::string &name) const { return m_tmp.file(name); }
    std::string runtime_dir() const { return m_tmp.file("xdg"); }

private:
    TempDir m_tmp;
    std::string m_runner;
};

class Child {
public:
    Child(const Install &inst, const std::string &program, const std::vector<std::string> &args,
          bool stdin_pipe = false);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    void write_stdin(const std::string &text) const;
    void signal(int sig) const;
    // Waits until stdout holds `needle` at least `count` times; false on timeout or exit.
    // The limits below only end a hang: a loaded machine may take a minute where an idle one takes a second.
    bool wait_stdout(const std::string &needle, int count = 1, int timeout_ms = 120000) const;
    // Exit status, or 128 + signal; -1 when it did not end in time (it is then killed).
    int wait(int timeout_ms = 120000);
    std::string out() const;
    std::string err() const;

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_out, m_err;
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

RunResult run_runner(const Install &inst, const std::vector<std::string> &args, int timeout_ms = 120000);

std::string model_fixture(const std::string &name);
int count_of(const std::string &text, const std::string &needle);
