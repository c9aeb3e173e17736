// Minimal Boost.Beast server for bench/http-stack-choice: answers every POST with a short body.
#include <cstdlib>
#include <iostream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// Listens on the loopback address and answers each request it can parse with the same JSON,
// whatever its method or path. Port 0, the default, lets the system pick a free port, so the bound
// port is printed and flushed before the first accept for the caller to read. Each connection gets
// a detached thread that owns its socket. The buffer outlives the single request because a read
// may already hold bytes of the next one, and the loop ends on an error or when the client does
// not keep the connection alive.
int main(int argc, char **argv)
{
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(argc > 1 ? std::atoi(argv[1]) : 0)});
    std::cout << acceptor.local_endpoint().port() << std::endl;
    for (;;) {
        tcp::socket socket = acceptor.accept();
        std::thread([s = std::move(socket)]() mutable {
            beast::flat_buffer buffer;
            beast::error_code ec;
            for (;;) {
                http::request<http::string_body> req;
                http::read(s, buffer, req, ec);
                if (ec)
                    break;
                http::response<http::string_body> res{http::status::ok, req.version()};
                res.set(http::field::content_type, "application/json");
                res.body() = "{\"code\":0,\"msg\":\"ok\"}";
                res.keep_alive(req.keep_alive());
                res.prepare_payload();
                http::write(s, res, ec);
                if (ec || !req.keep_alive())
                    break;
            }
        }).detach();
    }
}
