// zyntra-reportd: receives sealed benchmark reports, keeps them in PostgreSQL and
// serves the leaderboard.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "httpserver.h"
#include "jsonlog.h"
#include "reportservice.h"
#include "reportstore.h"
#include "serverconfig.h"
#include "version/version.h"

namespace {

// The text goes to a neighbouring .tmp file that is then renamed over the path. A rename within
// one directory replaces the target in one step, so a process polling for the file finds the whole
// number or the previous state, not a half-written file. False means a failed write or rename.
bool writePortFile(const std::string &path, unsigned short port)
{
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << port << "\n";
        // Flushing here brings a write error such as a full disk to light; the destructor would
        // close the stream without reporting it. The inner block closes the file before the
        // rename.
        if (!out.flush())
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Every connection is a descriptor: take all the system allows this process, so the
// soft limit's default (often 1024) is not what ends a busy server's accepting.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
        jsonlog::info("descriptor_limit", {{"from", static_cast<unsigned long long>(before)},
                                           {"to", static_cast<unsigned long long>(limit.rlim_cur)}});
}

}  // namespace

int main(int argc, char **argv)
{
    // A write to a connection the peer has closed raises SIGPIPE, whose default action ends the
    // process; with the signal ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    ServerConfig config;
    const ConfigResult loaded = loadServerConfig(std::vector<std::string>(argv + 1, argv + argc), config);
    if (loaded.exitNow)
        return 0;
    if (!loaded.ok) {
        std::cerr << "zyntra-reportd: error: " << loaded.error << "\n" << serverUsage();
        return 2;
    }

    Metrics metrics;
    raiseDescriptorLimit();
    ReportStore store(config.databaseUrl, config.writers,
                      ReadSettings{config.pageThreads, config.pageQueue, config.pageTimeoutMs,
                                   config.pageDatabaseUrl},
                      SummarySettings{config.summaryIntervalMs, 5000, config.quarantineMachines, config.quarantineZ,
                                      config.retentionMonths});
    // Migration comes before upkeep and before the listener starts, so neither meets tables still
    // to be migrated. An exception here ends the process with status 1, where a bad configuration
    // gives 2.
    try {
        const std::vector<int> applied = store.migrate();
        jsonlog::info("migrations_applied", {{"versions", applied}});
        store.startUpkeep();
    } catch (const std::exception &e) {
        jsonlog::error("startup_failed", {{"detail", std::string("database migration: ") + e.what()}});
        return 1;
    }
    ReportService service(config, store, metrics);
    boost::asio::io_context io(config.threads);
    HttpServer server(io, config, service, metrics);
    std::string error;
    if (!server.start(error)) {
        jsonlog::error("startup_failed", {{"detail", error}});
        return 1;
    }
    // Written only once start() has succeeded, so a fresh port file means the server has bound its
    // address.
    if (!config.portFile.empty() && !writePortFile(config.portFile, server.port())) {
        jsonlog::error("startup_failed", {{"detail", "cannot write the port file"}});
        return 1;
    }
    jsonlog::info("listening", {{"address", config.listenAddress},
                                {"port", server.port()},
                                {"tls", !config.tlsCert.empty()},
                                {"threads", config.threads},
                                {"version", zyntra_version_text()}});

    bool clean = true;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code &ec, int signal) {
        if (ec)
            return;
        jsonlog::info("shutting_down", {{"signal", signal}});
        server.shutdown([&](bool allEnded) {
            clean = allEnded;
            // Every run() returns after this, which lets the joins below finish. The reference
            // captures stay valid because main's locals outlive those joins.
            io.stop();
        });
    });
    std::vector<std::thread> threads;
    // Counting starts at 1 because the main thread runs the loop as well: four configured threads
    // make three extra ones.
    for (int i = 1; i < config.threads; ++i)
        threads.emplace_back([&io] { io.run(); });
    io.run();
    for (std::thread &t : threads)
        t.join();
    // The writers finish while the io_context still exists, so their answers have somewhere to go.
    store.stop();
    jsonlog::info("stopped", {{"clean", clean}});
    return 0;
}
