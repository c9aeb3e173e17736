// The report service's test surroundings: a database of its own in the throw-away
// PostgreSQL cluster that CTest starts (fixture reportd_pg), and zyntra-reportd as a
// child process on a free loopback port, ended by its pid.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include "reportclient.h"
#include "samplereport.h"

namespace reportdtest {

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Connection string of a database in the cluster; "postgres" is the maintenance one.
inline std::string clusterUrl(const std::string &dbname)
{
    const std::string state = ZYNTRA_TEST_PG_STATE;
    return "host=" + readFile(state + "/pgdir") + " port=5432 user=" + readFile(state + "/pguser") +
           " dbname=" + dbname;
}

class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/zyntra-reportd-test.XXXXXX";
        m_path = mkdtemp(name) ? name : "";
    }
    ~TempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// A database created for one test and dropped afterwards.
class TestDatabase {
public:
    TestDatabase()
    {
        static std::atomic<int> counter{0};
        m_name = "reportd_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        pqxx::connection c(clusterUrl("postgres"));
        pqxx::nontransaction tx(c);
        tx.exec("CREATE DATABASE " + tx.quote_name(m_name));
    }
    ~TestDatabase()
    {
        try {
            pqxx::connection c(clusterUrl("postgres"));
            pqxx::nontransaction tx(c);
            tx.exec("DROP DATABASE IF EXISTS " + tx.quote_name(m_name) + " WITH (FORCE)");
        } catch (const std::exception &) {
        }
    }
    std::string url() const { return clusterUrl(m_name); }
    // Waits until the service's upkeep has summarised every stored report (false after a minute).
    bool summarised() const
    {
        for (int i = 0; i < 6000; ++i) {
            pqxx::connection c(url());
            pqxx::nontransaction tx(c);
            if (tx.exec("SELECT count(*) FROM summary_pending")[0][0].as<long long>() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    long long count(const std::string &where = "true") const
    {
        pqxx::connection c(url());
        pqxx::nontransaction tx(c);
        return tx.exec("SELECT count(*) FROM report WHERE " + where)[0][0].as<long long>();
    }

private:
    std::string m_name;
};

// Polls until `done` holds; the limit is there to end a hang, not to time anything.
template <class Done> bool waitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A loopback port that was free a moment ago (for programs that must be told one).
inline unsigned short freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    unsigned short port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A child process with its standard error in a file; ended by its pid.
class ChildProcess {
public:
    ~ChildProcess() { stop(); }
    // Descriptor limits the child starts with (0: inherited).
    void limitDescriptors(rlim_t soft, rlim_t hard)
    {
        m_fdSoft = soft;
        m_fdHard = hard;
    }
    pid_t pid() const { return m_pid; }
    bool start(const std::vector<std::string> &argv, const std::string &logPath)
    {
        m_log = logPath;
        m_pid = fork();
        if (m_pid == 0) {
            if (m_fdHard) {
                const rlimit limit{m_fdSoft, m_fdHard};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(fd, 2);
            dup2(fd, 1);
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return m_pid > 0;
    }
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_status = status;
            m_pid = -1;
            return false;
        }
        return true;
    }
    void signal(int sig)
    {
        if (m_pid > 0)
            ::kill(m_pid, sig);
    }
    // Waits up to timeout for the exit; returns the exit status, or -1 (still running / killed by a signal).
    // The limit only ends a hang: a loaded machine may take seconds to wind a server down.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (m_pid > 0)
            return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    void stop()
    {
        if (m_pid > 0) {
            signal(SIGTERM);
            if (wait() < 0 && m_pid > 0) {
                signal(SIGKILL);
                wait();
            }
        }
    }
    std::string log() const { return readFile(m_log); }

private:
    pid_t m_pid = -1;
    rlim_t m_fdSoft = 0;
    rlim_t m_fdHard = 0;
    int m_status = 0;
    std::string m_log;
};

constexpr const char *kHashKey = "test-hash-key-0123456789";

// zyntra-reportd against a database; extra options go after the defaults, so they win.
class Reportd {
public:
    bool start(const std::string &databaseUrl, const std::vector<std::string> &extra = {})
    {
        m_portFile = m_dir.path() + "/port";
        std::remove(m_portFile.c_str());
        std::vector<std::string> argv = {ZYNTRA_TEST_REPORTD, "--listen",   "127.0.0.1:0", "--port-file",
                                         m_portFile,          "--database-url", databaseUrl, "--hash-key",
                                         kHashKey,            "--threads",  "4",
                                         "--set",             "summary_interval_ms=20"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!m_process.start(argv, m_dir.path() + "/reportd.log"))
            return false;
        // The port file appears once the migrations are in and the port is taken; on a loaded
        // machine that can take many seconds, so the limit is only there to end a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < until) {
            const std::string port = readFile(m_portFile);
            if (!port.empty()) {
                m_port = static_cast<unsigned short>(std::stoi(port));
                return true;
            }
            if (!m_process.running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    unsigned short port() const { return m_port; }
    ChildProcess &process() { return m_process; }
    std::string log() const { return m_process.log(); }
    const std::string &dir() const { return m_dir.path(); }

private:
    TempDir m_dir;
    ChildProcess m_process;
    std::string m_portFile;
    unsigned short m_port = 0;
};

// The reply's code, or -1 when the body does not open as a sealed {"code":..,"msg":..}.
inline int replyCode(const HttpResult &r)
{
    const nlohmann::json reply = nlohmann::json::parse(openReply(r.body), nullptr, false);
    if (!reply.is_object() || !reply.contains("code") || !reply["code"].is_number_integer())
        return -1;
    return reply["code"].get<int>();
}

inline nlohmann::json fullSample(const std::string &reportId = randomHex(32))
{
    SampleRun run;
    run.reportId = reportId;
    run.cpu = SampleDevice{"Intel(R) Core(TM) i7-12700K", "AVX2", 30500, 12, 0.75, 9.5, 80.25};
    run.gpu = SampleDevice{"NVIDIA GeForce RTX 3060", "CUDA12.2", 96000, 60, 1.0, 58.5, std::nullopt};
    return samplePayload(run);
}

}  // namespace reportdtest
