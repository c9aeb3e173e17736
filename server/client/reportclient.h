// A small blocking HTTP/1.1 client on Boost.Beast for the tests, the load bench and
// seeding: one keep-alive connection, TLS verified against a given CA file.
#pragma once

#include <map>
#include <memory>
#include <string>

struct HttpResult {
    int status = 0;  // 0: no answer (error says why)
    std::string body;
    std::string contentType;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string error;
};

class ReportClient {
public:
    // caFile empty: plain HTTP; otherwise HTTPS, the server's certificate checked for host.
    ReportClient(std::string host, unsigned short port, std::string caFile = std::string());
    ~ReportClient();

    HttpResult request(const std::string &method, const std::string &target, const std::string &body = std::string(),
                       const std::string &contentType = std::string());
    HttpResult postReport(const std::string &body, const std::string &contentType = "application/json");
    void disconnect();
    // Sent as the Authorization header of every later request (empty: none).
    void setAuthorization(std::string value) { m_authorization = std::move(value); }

private:
    struct Connection;
    std::string m_host;
    unsigned short m_port;
    std::string m_caFile;
    std::string m_authorization;
    std::unique_ptr<Connection> m_connection;
};
