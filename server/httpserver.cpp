/*
 * Accepts plain or TLS connections and runs each as a Session, which reads a request, hands it to
 * the ReportService, writes the answer and waits for the next one. Accepting and its retries run
 * on the acceptor's strand and each session on a strand of its own; the registry they share has a
 * mutex. Pending handlers keep a session alive, while the registry holds weak pointers. shutdown()
 * stops accepting, closes idle connections and gives the others a bounded time. HttpServer's own
 * handlers hold a bare this, so the server must outlive them.
 */
#include "httpserver.h"

#include <algorithm>
#include <array>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>
#include <optional>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "jsonlog.h"

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Lets the registry keep plain and TLS sessions, which are different template instances, in one
// set.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    // Closes the connection when it waits for a next request; a request in flight goes on.
    virtual void closeIfIdle() = 0;
};

namespace {

// A request goes through readHeader(), onHeader(), readBody(), onBody() and send(), each started
// from the handler of the one before, so reads and writes do not overlap. Must be owned by a
// shared_ptr. A handler that starts nothing further lets the last pointer go, and the destructor
// then closes the socket.
template <class Stream> class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... Args>
    Session(std::shared_ptr<SessionRegistry> registry, const ServerConfig &config, ReportService &service, std::string peer, Args &&...args)
        : m_registry(std::move(registry)), m_config(config), m_service(service), m_peer(std::move(peer)),
          m_stream(std::forward<Args>(args)...)
    {
    }
    // Counts down what run() counted up, so run() must have been called once on every session.
    ~Session() override { m_registry->closed(); }

    void run()
    {
        // Not possible in the constructor: shared_from_this() works only once a shared_ptr owns
        // the object.
        m_registry->opened(this->shared_from_this());
        net::dispatch(lowest().get_executor(), [self = this->shared_from_this()] { self->begin(); });
    }

    void closeIfIdle() override
    {
        // Callers run on other strands, so m_idle is read on this session's own. If a request's
        // header has arrived by then, m_idle is false and the request goes on. A connection still
        // in its TLS handshake does not count as idle either.
        net::post(lowest().get_executor(), [self = this->shared_from_this()] {
            if (self->m_idle) {
                beast::error_code ignored;
                self->lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
                // Closing makes the pending header read finish with an error, which ends the
                // session.
                self->lowest().socket().close(ignored);
            }
        });
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    beast::tcp_stream &lowest()
    {
        if constexpr (kTls)
            return beast::get_lowest_layer(m_stream);
        else
            return m_stream;
    }

    void begin()
    {
        // Bounds the handshake; readHeader() sets a new deadline for the request.
        lowest().expires_after(std::chrono::seconds(m_config.readTimeoutSeconds));
        if constexpr (kTls) {
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec) {
                                             jsonlog::warn("tls_handshake_failed",
                                                           {{"peer", self->m_peer}, {"detail", ec.message()}});
                                             return;
                                         }
                                         self->readHeader();
                                     });
        } else {
            readHeader();
        }
    }

    void readHeader()
    {
        // Catches a session that was busy when shutdown() closed the idle ones, such as one in its
        // handshake.
        if (m_registry->stopping) {
            close();
            return;
        }
        // A parser serves one message, so each request gets a new one. m_buffer is kept, since it
        // may already hold the start of the next request.
        m_parser.emplace();
        m_parser->body_limit(m_config.maxBodyBytes);
        // 16,384 bytes; a longer header ends in an error that onHeader() answers with 400.
        m_parser->header_limit(16 * 1024);
        m_idle = true;
        // One deadline for header and body together, as readBody() does not renew it. With a
        // timeout of 30 seconds, a header that took 20 leaves 10 for the body.
        lowest().expires_after(std::chrono::seconds(m_config.readTimeoutSeconds));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->m_idle = false;
                                    self->onHeader(ec);
                                });
    }

    void onHeader(beast::error_code ec)
    {
        // A stated length over the limit is refused before any of the body is read.
        if (ec == http::error::body_limit) {
            m_unreadInput = true;
            send(m_service.tooLarge(m_parser->get().version()), true);
            return;
        }
        if (ec) {
            m_unreadInput = true;
            // These errors mean that the peer has gone, the time ran out or the connection was
            // closed here, so no answer is sent. Others, such as a malformed header, get a 400.
            if (ec != http::error::end_of_stream && ec != net::error::operation_aborted && ec != beast::error::timeout &&
                ec != net::error::connection_reset && ec != net::error::eof && ec != net::ssl::error::stream_truncated)
                respondError(http::status::bad_request, "bad request\n");
            return;
        }
        // Such a client holds its body back until it sees the interim answer. The length check
        // comes first, so a body stated as too long is never asked for. cont is captured because
        // the write only refers to it.
        if (beast::iequals(m_parser->get()[http::field::expect], "100-continue")) {
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                          m_parser->get().version());
            http::async_write(m_stream, *cont, [self = this->shared_from_this(), cont](beast::error_code wec,
                                                                                       std::size_t) {
                if (!wec)
                    self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec)
    {
        // A chunked body states no length beforehand, so its excess shows only here.
        if (ec == http::error::body_limit) {
            m_unreadInput = true;
            send(m_service.tooLarge(m_parser->get().version()), true);
            return;
        }
        if (ec)
            return;
        HttpRequest request = m_parser->release();
        std::string peer = m_peer;
        if (m_config.trustForwardedFor) {
            const auto forwarded = request.find("X-Forwarded-For");
            // Any client can write this header, so it counts only when the configuration says so.
            // Its value is taken whole, even if it is a list.
            if (forwarded != request.end())
                peer = std::string(forwarded->value());
        }
        // Worked out now because the callback may run after request, a local, is gone.
        const bool close = !request.keep_alive();
        try {
            // The answer may come from a database writer's thread: back onto this connection's strand.
            m_service.handle(request, peer, [self = this->shared_from_this(), close](HttpResponse res) {
                // The callback holds self, so the session survives until the answer comes. No read
                // is pending meanwhile, so the next request cannot overtake this one.
                net::post(self->lowest().get_executor(), [self, close, res = std::move(res)]() mutable {
                    self->send(std::move(res), close);
                });
            });
        } catch (const std::exception &e) {
            // A fault of ours ends this request, never the service.
            jsonlog::error("request_failed", {{"detail", e.what()}, {"target", std::string(request.target())}});
            // Reached only by what handle() throws before it returns, not by a later failure on
            // another thread.
            respondError(http::status::internal_server_error, "internal error\n");
        }
    }

    void respondError(http::status status, const char *text)
    {
        HttpResponse res{status, 11};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = text;
        res.prepare_payload();
        send(std::move(res), true);
    }

    void send(HttpResponse res, bool close)
    {
        // During shutdown even a keep-alive client is told that the connection ends.
        close = close || m_registry->stopping;
        res.keep_alive(!close);
        // async_write keeps only a reference, so the handler owns the response until the write is
        // done.
        auto owned = std::make_shared<HttpResponse>(std::move(res));
        lowest().expires_after(std::chrono::seconds(m_config.readTimeoutSeconds));
        http::async_write(m_stream, *owned,
                          [self = this->shared_from_this(), owned, close](beast::error_code ec, std::size_t) {
                              if (ec || close)
                                  self->close();
                              else
                                  self->readHeader();
                          });
    }

    // An answer sent before the whole request was read (413 and the like) must not be lost:
    // closing over unread input makes the kernel reset the connection, and a client still
    // sending then gets a broken pipe instead of the answer. So, as a lingering close does,
    // half-close, read and drop what still comes for a bounded time and amount, then close.
    static constexpr auto kLingerTime = std::chrono::seconds(10);
    // 16,777,216 bytes. The total is checked after each read of at most 16,384 bytes, so it can be
    // passed by up to 16,383.
    static constexpr std::size_t kLingerBytes = std::size_t(16) << 20;

    void close()
    {
        if (!m_unreadInput) {
            finishClose();
            return;
        }
        m_unreadInput = false;
        // Under TLS the sending side must stay open, since finishClose() still has to send the
        // closing alert.
        if constexpr (!kTls) {
            beast::error_code ignored;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
        // Set once for the whole drain, so a client that trickles bytes cannot extend it.
        lowest().expires_after(kLingerTime);
        drain(0);
    }

    void drain(std::size_t drained)
    {
        m_stream.async_read_some(net::buffer(m_discard),
                                 [self = this->shared_from_this(), drained](beast::error_code ec, std::size_t n) {
                                     // The peer's end of input and the deadline both arrive as
                                     // errors and lead to the final close.
                                     if (!ec && drained + n < kLingerBytes)
                                         self->drain(drained + n);
                                     else
                                         self->finishClose();
                                 });
    }

    void finishClose()
    {
        if constexpr (kTls) {
            // async_shutdown also waits for the peer's closing alert, and a peer that never sends
            // one must not hold the session.
            lowest().expires_after(std::chrono::seconds(5));
            m_stream.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code ignored;
                self->lowest().socket().close(ignored);
            });
        } else {
            beast::error_code ignored;
            // Only the sending side ends here; the socket itself is closed by the destructor when
            // the last handler lets go.
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    // Shared, because the destructor still needs it if the session outlasts the server object.
    std::shared_ptr<SessionRegistry> m_registry;
    // Held by reference, as is the service: both must outlive every session.
    const ServerConfig &m_config;
    ReportService &m_service;
    std::string m_peer;
    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    bool m_idle = false;
    bool m_unreadInput = false;  // the answer goes out before the request was read to its end
    std::array<char, 16384> m_discard{};
};

bool readable(const std::string &path)
{
    std::ifstream f(path);
    return bool(f);
}

}  // namespace

// The retry timer uses the acceptor's strand, so its handler never runs beside the accept handler.
// It reads m_acceptor's executor, so m_acceptor must be initialised before it.
HttpServer::HttpServer(net::io_context &io, const ServerConfig &config, ReportService &service, Metrics &metrics)
    : m_io(io), m_config(config), m_service(service), m_acceptor(net::make_strand(io)),
      m_registry(std::make_shared<SessionRegistry>(metrics)), m_acceptRetry(m_acceptor.get_executor())
{
}

HttpServer::~HttpServer()
{
    if (m_spareFd >= 0)
        ::close(m_spareFd);
}

// Returns false with a text in error on the first failure. An empty tlsCert means plain HTTP. Each
// socket step runs only while ec is clear, so ec keeps the first error.
bool HttpServer::start(std::string &error)
{
    if (!m_config.tlsCert.empty()) {
        if (!readable(m_config.tlsCert) || !readable(m_config.tlsKey)) {
            error = "cannot read tls_cert or tls_key";
            return false;
        }
        m_tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        // With these versions switched off, TLS 1.2 is the lowest left.
        m_tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                           net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                           net::ssl::context::single_dh_use);
        beast::error_code ec;
        m_tls->use_certificate_chain_file(m_config.tlsCert, ec);
        if (!ec)
            m_tls->use_private_key_file(m_config.tlsKey, net::ssl::context::pem, ec);
        if (ec) {
            error = "cannot load the TLS certificate or key: " + ec.message();
            return false;
        }
    }
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(m_config.listenAddress, ec);
    if (ec) {
        error = "listen address \"" + m_config.listenAddress + "\" is not an IP address";
        return false;
    }
    const tcp::endpoint endpoint(address, m_config.listenPort);
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m_acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + m_config.listenAddress + ":" + std::to_string(m_config.listenPort) + ": " +
                ec.message();
        return false;
    }
    // Asked of the socket, because with listenPort 0 the system picks the port.
    m_port = m_acceptor.local_endpoint().port();
    keepSpareDescriptor();
    accept();
    return true;
}

// Keeps one accept pending; the handler starts the next, or acceptFailed() does after a pause.
void HttpServer::accept()
{
    m_acceptor.async_accept(net::make_strand(m_io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            // Returning without a new accept ends the loop once shutdown() has closed the
            // acceptor.
            if (ec == net::error::operation_aborted || !m_acceptor.is_open())
                return;
            acceptFailed(ec);
            return;
        }
        // A success makes the next failure start again from the shortest wait.
        m_acceptBackoff = std::chrono::milliseconds(0);
        if (m_registry->stopping) {
            return;
        } else {
            beast::error_code peerError;
            // Fails if the peer has already gone; the session then runs with "?" and ends at its
            // first read.
            const auto remote = socket.remote_endpoint(peerError);
            const std::string peer = peerError ? std::string("?") : remote.address().to_string();
            socket.set_option(tcp::no_delay(true), peerError);
            if (m_tls)
                std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(m_registry, m_config, m_service, peer,
                                                                                 std::move(socket), *m_tls)
                    ->run();
            else
                std::make_shared<Session<beast::tcp_stream>>(m_registry, m_config, m_service, peer, std::move(socket))
                    ->run();
        }
        keepSpareDescriptor();
        accept();
    });
}

// Holds one descriptor in reserve for acceptFailed() to give up. If open() fails, m_spareFd stays
// negative and the next accepted connection tries again.
void HttpServer::keepSpareDescriptor()
{
    if (m_spareFd < 0)
        m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void HttpServer::acceptFailed(const boost::system::error_code &ec)
{
    const auto now = std::chrono::steady_clock::now();
    // Logs the first failure, then at most one every 10 seconds. repeated counts the failures
    // since the last logged one, including it: the first line says 0, and if one more fails
    // unlogged, the next says 2.
    if (m_acceptFailures == 0 || now - m_acceptLoggedAt >= std::chrono::seconds(10)) {
        jsonlog::warn("accept_failed", {{"detail", ec.message()}, {"repeated", m_acceptFailures}});
        m_acceptLoggedAt = now;
        m_acceptFailures = 0;
    }
    ++m_acceptFailures;
    // If the process ran out of descriptors, this frees one for the next accept.
    if (m_spareFd >= 0) {
        ::close(m_spareFd);
        m_spareFd = -1;
    }
    // Connections waiting for a request hold descriptors a health check needs; they may
    // come again. Those with a request in flight finish it.
    if (m_acceptBackoff.count() == 0 || m_acceptBackoff.count() >= 500)
        for (const auto &session : m_registry->live())
            session->closeIfIdle();
    // The waits go 10, 20, 40, 80, 160, 320 and then 500 ms, as 0 is clamped up to 10 and 640 down
    // to 500. Idle sessions are closed on the first failure and again on each one after a 500 ms
    // wait, not in between.
    m_acceptBackoff = std::clamp(m_acceptBackoff * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(500));
    m_acceptRetry.expires_after(m_acceptBackoff);
    m_acceptRetry.async_wait([this](beast::error_code wait) {
        // The timer may have fired before shutdown() cancelled it, so the acceptor is checked as
        // well.
        if (wait || !m_acceptor.is_open())
            return;
        accept();
    });
}

void SessionRegistry::opened(const std::shared_ptr<SessionBase> &s)
{
    std::lock_guard<std::mutex> lock(mutex);
    sessions.insert(s);
    // Counted and reported under the lock, so the metric cannot receive two values out of order.
    metrics.setConnections(++open);
}

void SessionRegistry::closed()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Called from a session's destructor, when its weak pointer has already expired; that is how
    // the sweep finds it.
    for (auto it = sessions.begin(); it != sessions.end();)
        it = it->expired() ? sessions.erase(it) : std::next(it);
    metrics.setConnections(--open);
}

std::vector<std::shared_ptr<SessionBase>> SessionRegistry::live()
{
    // Strong pointers are handed out so that callers use the sessions after the lock is released.
    // A session destroyed under the lock would call closed(), which takes the same mutex.
    std::vector<std::shared_ptr<SessionBase>> list;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &w : sessions)
        if (auto s = w.lock())
            list.push_back(s);
    return list;
}

void HttpServer::shutdown(std::function<void(bool)> done)
{
    net::post(m_acceptor.get_executor(), [this, done = std::move(done)]() mutable {
        // Set before the idle sessions are closed: a session that turns idle later sees the flag
        // in readHeader() and closes itself.
        m_registry->stopping = true;
        beast::error_code ignored;
        m_acceptor.close(ignored);
        m_acceptRetry.cancel();
        for (const auto &s : m_registry->live())
            s->closeIfIdle();
        // One tick is 50 ms, so 20 make a second: a grace of 10 seconds is 200 ticks.
        waitForSessions(std::move(done), m_config.shutdownGraceSeconds * 20);
    });
}

// Checks the count every 50 ms and calls done once: true when no session is left, false when the
// ticks ran out. Sessions still open then are not closed here. A grace of 0 reports at the first
// check.
void HttpServer::waitForSessions(std::function<void(bool)> done, int ticksLeft)
{
    if (m_registry->open.load() == 0 || ticksLeft <= 0) {
        done(m_registry->open.load() == 0);
        return;
    }
    auto timer = std::make_shared<net::steady_timer>(m_io, std::chrono::milliseconds(50));
    // The handler holds the timer, which would otherwise be destroyed and cancelled on return.
    timer->async_wait([this, timer, done = std::move(done), ticksLeft](beast::error_code) mutable {
        waitForSessions(std::move(done), ticksLeft - 1);
    });
}
