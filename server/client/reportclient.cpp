/*
 * Sends blocking HTTP/1.1 requests over one connection, opened on first use and kept for later
 * calls. request() connects if needed, writes, reads the whole answer and turns an exception into
 * a result with status 0, dropping the connection so that the next call starts afresh. Plain and
 * TLS connections part ways only where the stream type matters. Nothing here locks, so calls on
 * one object must not overlap.
 */
#include "reportclient.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Once request() has connected, exactly one of plain and secure is set. Members are destroyed in
// reverse order, so the streams go before the TLS context and io_context they were built on.
// buffer can hold bytes read past the end of an answer and so must live as long as the connection.
struct ReportClient::Connection {
    net::io_context io;
    std::unique_ptr<net::ssl::context> tls;
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;

    beast::tcp_stream &lowest() { return secure ? beast::get_lowest_layer(*secure) : *plain; }
};

ReportClient::ReportClient(std::string host, unsigned short port, std::string caFile)
    : m_host(std::move(host)), m_port(port), m_caFile(std::move(caFile))
{
}

ReportClient::~ReportClient() { disconnect(); }

// Does nothing without a connection, so repeated calls are fine. Errors are ignored because the
// peer may have closed already.
void ReportClient::disconnect()
{
    if (!m_connection)
        return;
    beast::error_code ignored;
    m_connection->lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_connection->lowest().socket().close(ignored);
    m_connection.reset();
}

HttpResult ReportClient::request(const std::string &method, const std::string &target, const std::string &body,
                                 const std::string &contentType)
{
    HttpResult result;
    try {
        if (!m_connection) {
            // Stays local until the connection is ready: if resolving, connecting or the handshake
            // throws, m_connection is still empty.
            auto c = std::make_unique<Connection>();
            tcp::resolver resolver(c->io);
            const auto endpoints = resolver.resolve(m_host, std::to_string(m_port));
            if (m_caFile.empty()) {
                c->plain = std::make_unique<beast::tcp_stream>(c->io);
                c->plain->expires_after(std::chrono::seconds(30));
                c->plain->connect(endpoints);
            } else {
                c->tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
                // Only the CAs in this file count, as the system's default paths are not loaded.
                // An unreadable file throws.
                c->tls->load_verify_file(m_caFile);
                c->tls->set_verify_mode(net::ssl::verify_peer);
                c->secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(c->io, *c->tls);
                // verify_peer alone checks the certificate chain; this callback ties the
                // certificate to m_host.
                c->secure->set_verify_callback(net::ssl::host_name_verification(m_host));
                // The server name travels in the first handshake message, so it must be set before
                // handshake().
                SSL_set_tlsext_host_name(c->secure->native_handle(), m_host.c_str());
                beast::get_lowest_layer(*c->secure).expires_after(std::chrono::seconds(30));
                beast::get_lowest_layer(*c->secure).connect(endpoints);
                c->secure->handshake(net::ssl::stream_base::client);
            }
            c->lowest().socket().set_option(tcp::no_delay(true));
            m_connection = std::move(c);
        }
        http::request<http::string_body> req{http::string_to_verb(method), target, 11};
        req.set(http::field::host, m_host + ":" + std::to_string(m_port));
        req.set(http::field::user_agent, "zyntra-reportd-client");
        if (!m_authorization.empty())
            req.set(http::field::authorization, m_authorization);
        if (!contentType.empty())
            req.set(http::field::content_type, contentType);
        // An empty POST passes through here too, so that it states Content-Length: 0.
        if (!body.empty() || method == "POST") {
            req.body() = body;
            req.prepare_payload();
        }
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 << 20);
        m_connection->lowest().expires_after(std::chrono::seconds(30));
        // A server may answer before it has read the whole request (413 on a body over its
        // limit) and stop reading: the answer can be there even when the write failed.
        beast::error_code writeError;
        beast::error_code readError;
        if (m_connection->secure) {
            http::write(*m_connection->secure, req, writeError);
            http::read(*m_connection->secure, m_connection->buffer, parser, readError);
        } else {
            http::write(*m_connection->plain, req, writeError);
            http::read(*m_connection->plain, m_connection->buffer, parser, readError);
        }
        // A failed write alone does not count if an answer was read. When both failed, the write's
        // error is reported because it came first.
        if (readError)
            throw beast::system_error(writeError ? writeError : readError);
        const auto &res = parser.get();
        result.status = static_cast<int>(res.result_int());
        result.body = res.body();
        for (const auto &f : res) {
            std::string name(f.name_string());
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
            // A repeated header keeps only its last value.
            result.headers[name] = std::string(f.value());
        }
        result.contentType = result.headers["content-type"];
        if (!res.keep_alive())
            disconnect();
    } catch (const std::exception &e) {
        result.status = 0;
        result.error = e.what();
        // The exchange may have stopped halfway, and leftover bytes would be read as the next
        // answer.
        disconnect();
    }
    return result;
}

HttpResult ReportClient::postReport(const std::string &body, const std::string &contentType)
{
    return request("POST", "/api/v1/report/pc/llm", body, contentType);
}
