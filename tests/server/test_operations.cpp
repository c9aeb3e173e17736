// Running the service: settings, TLS, health and metrics, shutdown with a request in flight.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "reportdtestenv.h"
#include "serverconfig.h"

using namespace reportdtest;
using nlohmann::json;

namespace {

TEST(ServerConfigTest, FileThenCommandLine)
{
    TempDir dir;
    const std::string file = dir.path() + "/reportd.conf";
    std::ofstream(file) << "# comment\n[reportd]\nlisten = 0.0.0.0:9000\ndatabase_url = dbname=a\nthreads = 3\n"
                           "hash_key = from-the-file-0123456789\nmax_body_bytes = 4096\n";
    ServerConfig c;
    ConfigResult r = loadServerConfig({"--config", file, "--listen", "127.0.0.1:9100", "--set", "threads=5"}, c);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(c.listenAddress, "127.0.0.1");
    EXPECT_EQ(c.listenPort, 9100);
    EXPECT_EQ(c.databaseUrl, "dbname=a");
    EXPECT_EQ(c.threads, 5);
    EXPECT_EQ(c.maxBodyBytes, 4096u);
    EXPECT_EQ(c.hashKey, "from-the-file-0123456789");
    EXPECT_EQ(c.keyPart.size(), 8u);  // the build's key part by default

    // The sample settings file is read as it ships, and says the documented defaults.
    ServerConfig sample;
    ConfigResult sr = loadServerConfig({"--config", std::string(ZYNTRA_TEST_SAMPLE_CONF), "--hash-key",
                                        "0123456789abcdef0"}, sample);
    ASSERT_TRUE(sr.ok) << sr.error;
    const ServerConfig defaults;
    EXPECT_EQ(sample.rateAddressPerMinute, defaults.rateAddressPerMinute);
    EXPECT_EQ(sample.rateInstallationBurst, defaults.rateInstallationBurst);
    EXPECT_EQ(sample.quarantineZ, 3.5);
    EXPECT_EQ(sample.quarantineMachines, defaults.quarantineMachines);
    EXPECT_EQ(sample.pageTimeoutMs, defaults.pageTimeoutMs);
    EXPECT_TRUE(sample.adminToken.empty());

    struct Bad {
        std::vector<std::string> args;
        const char *error;
    };
    const Bad bad[] = {
        {{"--hash-key", "short"}, "hash_key"},
        {{"--config", dir.path() + "/missing.conf"}, "cannot read"},
        {{"--hash-key", "0123456789abcdef0", "--threads", "0"}, "threads"},
        {{"--hash-key", "0123456789abcdef0", "--listen", "localhost"}, "listen"},
        {{"--hash-key", "0123456789abcdef0", "--colour", "red"}, "unknown setting"},
        {{"--hash-key", "0123456789abcdef0", "--tls-cert", "a.pem"}, "go together"},
        {{"--hash-key"}, "needs a value"},
        {{"--hash-key", "0123456789abcdef0", "--set", "admin_token=short"}, "admin_token"},
        {{"--hash-key", "0123456789abcdef0", "--set", "quarantine_z=0.5"}, "quarantine_z"},
        {{"--hash-key", "0123456789abcdef0", "--set", "rate_address_per_minute=-1"}, "rate_address_per_minute"},
    };
    for (const Bad &b : bad) {
        ServerConfig c2;
        const ConfigResult br = loadServerConfig(b.args, c2);
        EXPECT_FALSE(br.ok);
        EXPECT_NE(br.error.find(b.error), std::string::npos) << br.error;
    }
}

TEST(Operations, StartWithoutDatabaseFailsClearly)
{
    Reportd server;
    // The cluster answers but has no database of this name, so start() must report failure instead
    // of waiting for a port.
    EXPECT_FALSE(server.start(clusterUrl("no_such_database_here")));
    EXPECT_EQ(server.process().wait(), 1);
    EXPECT_NE(server.log().find("startup_failed"), std::string::npos) << server.log();
}

TEST(Operations, HealthAndMetricsInPrometheusText)
{
    TestDatabase db;
    Reportd server;
    ASSERT_TRUE(server.start(db.url())) << server.log();
    ReportClient c("127.0.0.1", server.port());
    const HttpResult health = c.request("GET", "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(json::parse(health.body)["database"], "ok");
    // This one accepted report accounts for the 200, stored and ingest counts of 1 below.
    ASSERT_EQ(replyCode(c.postReport(sealedBody(fullSample()))), 0);
    // The refused body must add one 400 and one "envelope" error, but nothing to the stored or
    // ingest counts.
    c.postReport("not sealed");
    const HttpResult metrics = c.request("GET", "/metrics");
    EXPECT_EQ(metrics.contentType.rfind("text/plain; version=0.0.4", 0), 0u);
    // Each sample ends in a space, the value and a newline, so " 1\n" does not match 10 or 1.5.
    // The counts hold only because the server is new and got exactly these requests.
    for (const char *line :
         {"zyntra_reportd_requests_total{route=\"report\",status=\"200\"} 1\n",
          "zyntra_reportd_requests_total{route=\"report\",status=\"400\"} 1\n",
          "zyntra_reportd_requests_total{route=\"healthz\",status=\"200\"} 1\n",
          "zyntra_reportd_report_errors_total{reason=\"envelope\"} 1\n", "zyntra_reportd_reports_stored_total 1\n",
          "zyntra_reportd_ingest_seconds_bucket{le=\"+Inf\"} 1\n", "zyntra_reportd_ingest_seconds_count 1\n",
          "# TYPE zyntra_reportd_ingest_seconds histogram\n"})
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
}

// Out of descriptors, the accept loop backs off instead of spinning, logs that rarely, and a
// health check still gets its answer; at start the soft limit is raised to the hard one.
TEST(Operations, OutOfDescriptorsTheServiceBacksOffAndStillAnswersHealth)
{
    TestDatabase db;
    Reportd server;
    server.process().limitDescriptors(40, 64);
    ASSERT_TRUE(server.start(db.url())) << server.log();
    const std::string limits = readFile("/proc/" + std::to_string(server.process().pid()) + "/limits");
    EXPECT_NE(limits.find("Max open files            64                   64"), std::string::npos) << limits;

    // More idle connections than descriptors: the kernel queues them, the service cannot take them all.
    std::vector<int> idle;
    for (int i = 0; i < 120; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.port());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        idle.push_back(fd);
    }
    for (int i = 0; i < 3000 && server.log().find("accept_failed") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(server.log().find("accept_failed"), std::string::npos) << server.log();
    // The health check may find its first connections closed while the service sheds idle ones.
    int status = 0;
    for (int attempt = 0; attempt < 200 && status != 200; ++attempt) {
        ReportClient c("127.0.0.1", server.port());
        status = c.request("GET", "/healthz").status;
    }
    EXPECT_EQ(status, 200) << server.log();
    for (int fd : idle)
        close(fd);
    const std::string log = server.log();
    size_t lines = 0;
    for (size_t at = log.find("accept_failed"); at != std::string::npos; at = log.find("accept_failed", at + 1))
        ++lines;
    // The first failure and at most one line per ten seconds after it.
    EXPECT_LE(lines, 4u) << log;
    EXPECT_TRUE(server.process().running());
    ReportClient after("127.0.0.1", server.port());
    EXPECT_EQ(replyCode(after.postReport(sealedBody(fullSample()))), 0);
}

// Page queries that cannot finish (their table locked) hold no thread that serves reports or
// health checks: reports are stored and /healthz answers meanwhile; the pages' bounded queue
// answers the surplus 503 at once, and the statement timeout ends the ones that waited.
TEST(Operations, StuckPageQueriesHoldNeitherReportsNorHealth)
{
    TestDatabase db;
    Reportd server;
    ASSERT_TRUE(server.start(db.url(), {"--set", "page_threads=1", "--set", "page_queue=1", "--set",
                                        "page_timeout_ms=1500"}))
        << server.log();
    ReportClient c("127.0.0.1", server.port());
    ASSERT_EQ(replyCode(c.postReport(sealedBody(fullSample()))), 0);
    ASSERT_TRUE(db.summarised());
    pqxx::connection holder(db.url());
    pqxx::work hold(holder);
    hold.exec("LOCK TABLE device_summary IN ACCESS EXCLUSIVE MODE");

    // Six pages at once, more than the serving threads (4): one runs, one waits, four are busy.
    constexpr int kPages = 6;
    std::vector<HttpResult> pages(kPages);
    std::atomic<int> answered{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kPages; ++i)
        readers.emplace_back([&, i] {
            ReportClient r("127.0.0.1", server.port());
            pages[i] = r.request("GET", "/api/v1/leaderboard?model=qianwen&device=cpu");
            ++answered;
        });
    for (int i = 0; i < 3000 && answered < kPages - 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // While they wait on the lock, reports are stored and the health check answers.
    EXPECT_EQ(replyCode(c.postReport(sealedBody(fullSample()))), 0);
    EXPECT_EQ(c.request("GET", "/healthz").status, 200);
    for (std::thread &t : readers)
        t.join();
    int busy = 0;
    int timedOut = 0;
    for (const HttpResult &r : pages) {
        EXPECT_EQ(r.status, 503) << r.body;
        EXPECT_EQ(r.headers.count("retry-after"), 1u);
        busy += r.body.find("too many page requests") != std::string::npos;
        timedOut += r.body.find("not available") != std::string::npos;
    }
    // The reader may not yet have taken the first when the second comes, so one or two waited.
    EXPECT_EQ(busy + timedOut, kPages);
    EXPECT_GE(busy, kPages - 2);
    EXPECT_GE(timedOut, 1);
    hold.commit();
    EXPECT_EQ(c.request("GET", "/api/v1/leaderboard?model=qianwen&device=cpu").status, 200);
    EXPECT_EQ(db.count(), 2);
}

TEST(Operations, DirectTlsWithAVerifiedCertificate)
{
    TempDir ca;
    // The script must leave ca.pem, server.pem and server.key in this folder, as the server and
    // the client below read them from there.
    ASSERT_EQ(std::system((std::string(ZYNTRA_TEST_MAKE_CA) + " " + ca.path()).c_str()), 0);
    TestDatabase db;
    Reportd server;
    ASSERT_TRUE(server.start(db.url(), {"--tls-cert", ca.path() + "/server.pem", "--tls-key", ca.path() + "/server.key"}))
        << server.log();
    ReportClient tls("127.0.0.1", server.port(), ca.path() + "/ca.pem");
    const HttpResult r = tls.postReport(sealedBody(fullSample()));
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(replyCode(r), 0);
    // Plain HTTP on the TLS port gets no answer and stores nothing.
    ReportClient plain("127.0.0.1", server.port());
    // Status 0 is the client's result when no HTTP reply arrived.
    EXPECT_EQ(plain.postReport(sealedBody(fullSample())).status, 0);
    EXPECT_EQ(db.count(), 1);
}

TEST(Operations, ShutdownFinishesTheRequestInFlight)
{
    TestDatabase db;
    Reportd server;
    ASSERT_TRUE(server.start(db.url())) << server.log();
    ReportClient idle("127.0.0.1", server.port());
    ASSERT_EQ(idle.request("GET", "/healthz").status, 200);  // a keep-alive connection left idle

    namespace net = boost::asio;
    net::io_context io;
    net::ip::tcp::socket s(io);
    s.connect({net::ip::make_address("127.0.0.1"), server.port()});
    const std::string body = sealedBody(fullSample());
    // The interim answer to Expect shows that the service has read the head: the request
    // is in flight before the signal comes.
    const std::string head = "POST /api/v1/report/pc/llm HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    net::write(s, net::buffer(head));
    std::string reply;
    boost::system::error_code ec;
    char buf[4096];
    while (reply.find("\r\n\r\n") == std::string::npos && !ec) {
        const size_t n = s.read_some(net::buffer(buf), ec);
        reply.append(buf, n);
    }
    ASSERT_EQ(reply.rfind("HTTP/1.1 100", 0), 0u) << reply;
    reply.clear();
    net::write(s, net::buffer(body.substr(0, body.size() / 2)));
    server.process().signal(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return server.log().find("\"shutting_down\"") != std::string::npos; }))
        << server.log();
    net::write(s, net::buffer(body.substr(body.size() / 2)));
    for (;;) {
        const size_t n = s.read_some(net::buffer(buf), ec);
        reply.append(buf, n);
        if (ec)
            break;
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    EXPECT_EQ(server.process().wait(), 0);
    EXPECT_NE(server.log().find("\"clean\":true"), std::string::npos) << server.log();
    EXPECT_EQ(db.count(), 1);
}

// Replaces the first match only. A missing text fails the test, so a changed site file cannot
// leave a documented port or path in use unnoticed. EXPECT is used because ASSERT cannot return
// from a function with a result.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The documented nginx site, with this test's ports and certificate: nginx ends TLS and
// hands plain HTTP to the service on loopback.
TEST(Operations, BehindNginxEndingTls)
{
    const std::string nginx = "/usr/sbin/nginx";
    if (access(nginx.c_str(), X_OK) != 0)
        GTEST_SKIP() << "nginx is not installed";
    TempDir dir;
    ASSERT_EQ(std::system((std::string(ZYNTRA_TEST_MAKE_CA) + " " + dir.path() + "/ca").c_str()), 0);
    TestDatabase db;
    Reportd server;
    ASSERT_TRUE(server.start(db.url(), {"--set", "trust_forwarded_for=true"})) << server.log();
    const unsigned short port = freePort();
    std::string site = readFile(ZYNTRA_TEST_NGINX_SITE);
    site = replaced(site, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port) + " ssl;");
    site = replaced(site, "server 127.0.0.1:8080;", "server 127.0.0.1:" + std::to_string(server.port()) + ";");
    site = replaced(site, "/etc/ssl/certs/reports.example.org.pem", dir.path() + "/ca/server.pem");
    site = replaced(site, "/etc/ssl/private/reports.example.org.key", dir.path() + "/ca/server.key");
    std::ofstream(dir.path() + "/site.conf") << site;
    // As root nginx hands its workers to nobody, who needs its own writable folder.
    const std::string tmp = dir.path() + "/tmp";
    mkdir(tmp.c_str(), 0777);
    chmod(tmp.c_str(), 0777);
    std::ofstream(dir.path() + "/nginx.conf")
        << "daemon off;\nworker_processes 1;\npid " << dir.path() << "/nginx.pid;\nerror_log stderr warn;\n"
        << (geteuid() == 0 ? "user nobody nogroup;\n" : "") << "events { worker_connections 64; }\nhttp {\n"
        << "access_log off;\nclient_body_temp_path " << tmp << "/body;\nproxy_temp_path " << tmp
        << "/proxy;\nfastcgi_temp_path " << tmp << "/fastcgi;\nuwsgi_temp_path " << tmp << "/uwsgi;\nscgi_temp_path "
        << tmp << "/scgi;\ninclude " << dir.path() << "/site.conf;\n}\n";
    ChildProcess proxy;
    ASSERT_TRUE(proxy.start({nginx, "-p", dir.path(), "-c", dir.path() + "/nginx.conf", "-e", "stderr"},
                            dir.path() + "/nginx.log"));
    ReportClient client("127.0.0.1", port, dir.path() + "/ca/ca.pem");
    HttpResult r;
    waitUntil([&] { return (r = client.postReport(sealedBody(fullSample()))).status != 0; });  // nginx is up
    EXPECT_EQ(r.status, 200) << r.error << proxy.log();
    EXPECT_EQ(replyCode(r), 0);
    EXPECT_EQ(replyCode(client.postReport("{}")), 1);  // the service's own error reply passes through
    EXPECT_EQ(client.request("GET", "/healthz").status, 200);
    EXPECT_EQ(db.count(), 1);
    proxy.stop();
}

}  // namespace
