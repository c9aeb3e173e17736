// What the service answers: report ingestion, the leaderboard page and its JSON API,
// the machine page, health and metrics. Transport-free: the HTTP server hands it whole
// requests and writes back what it returns.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/beast/http.hpp>

#include "metrics.h"
#include "ratelimit.h"
#include "reportstore.h"
#include "serverconfig.h"

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

class ReportService {
public:
    ReportService(const ServerConfig &config, ReportStore &store, Metrics &metrics);

    using Respond = std::function<void(HttpResponse)>;
    // respond runs once: at once for most requests, from a database writer for a report.
    void handle(const HttpRequest &request, const std::string &peer, Respond respond);
    // The reply to a report whose body went over the size limit (the server never reads it whole).
    HttpResponse tooLarge(unsigned version);

    static constexpr const char *kReportPath = "/api/v1/report/pc/llm";

private:
    void ingest(const HttpRequest &request, const std::string &peer, Respond respond);
    HttpResponse reportReply(const HttpRequest &request, http::status status, int code, const std::string &msg);
    void leaderboard(const HttpRequest &request, const std::string &query, Respond respond);
    void machine(const HttpRequest &request, const std::string &hash, const std::string &query, Respond respond);
    void percentile(const HttpRequest &request, const std::string &query, Respond respond);
    HttpResponse admin(const HttpRequest &request, const std::string &path, const std::string &peer);
    bool adminAllowed(const HttpRequest &request) const;
    void answerRead(const HttpRequest &request, std::optional<nlohmann::json> value, const std::string &error,
                    bool busy, const Respond &respond);
    HttpResponse health(const HttpRequest &request);
    HttpResponse staticFile(const HttpRequest &request, const std::string &name);

    const ServerConfig &m_config;
    ReportStore &m_store;
    Metrics &m_metrics;
    RateLimiter m_byAddress;
    RateLimiter m_byInstallation;
    std::string m_adminDigest;  // keyed digest of the admin token, compared in constant time
    std::string m_digestKey;
};
