// HTTP/1.1 on Boost.Beast: one acceptor, sessions on a pool of threads, optional TLS
// (OpenSSL). Shutting down stops accepting, lets requests in flight finish and closes
// idle keep-alive connections.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "reportservice.h"

class SessionBase;

// What the sessions share with the server; it outlives both, so a session that ends
// after the server object (while the io_context winds down) still finds it.
struct SessionRegistry {
    explicit SessionRegistry(Metrics &m) : metrics(m) {}
    void opened(const std::shared_ptr<SessionBase> &s);
    void closed();
    std::vector<std::shared_ptr<SessionBase>> live();

    Metrics &metrics;
    std::atomic<bool> stopping{false};
    std::atomic<long> open{0};
    std::mutex mutex;
    std::set<std::weak_ptr<SessionBase>, std::owner_less<std::weak_ptr<SessionBase>>> sessions;
};

class HttpServer {
public:
    HttpServer(boost::asio::io_context &io, const ServerConfig &config, ReportService &service, Metrics &metrics);
    ~HttpServer();

    // Binds and starts accepting; false with error when the address cannot be taken.
    bool start(std::string &error);
    unsigned short port() const { return m_port; }
    // Stops accepting; calls done once the last session has ended or the grace time is over.
    void shutdown(std::function<void(bool clean)> done);

private:
    void accept();
    // Out of descriptors an accept fails again at once: wait a little longer each time, log
    // the failure at most every ten seconds, and let one waiting connection in at a time on
    // the spare descriptor, so that a health check still gets its answer.
    void acceptFailed(const boost::system::error_code &ec);
    void keepSpareDescriptor();
    void waitForSessions(std::function<void(bool)> done, int ticksLeft);

    boost::asio::io_context &m_io;
    const ServerConfig &m_config;
    ReportService &m_service;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::unique_ptr<boost::asio::ssl::context> m_tls;
    unsigned short m_port = 0;
    std::shared_ptr<SessionRegistry> m_registry;
    boost::asio::steady_timer m_acceptRetry;
    std::chrono::milliseconds m_acceptBackoff{0};
    std::chrono::steady_clock::time_point m_acceptLoggedAt{};
    unsigned long m_acceptFailures = 0;  // since the last log line
    int m_spareFd = -1;
};
