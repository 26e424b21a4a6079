/*
 * Accepts WebSocket connections and queues each complete message to all sessions in the set, the
 * sender included. Start listens and then launches one thread that runs the accept, read and write
 * handlers, so the set and the queues are used without a lock. A session's handlers hold a
 * shared_ptr to it, which keeps it alive while an operation is pending.
 */
#include "echo_server.h"

#include <deque>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace bench {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

class Session;

}  // namespace

struct EchoServer::Impl {
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    std::set<std::shared_ptr<Session>> sessions;  // owned by the server's thread
    std::thread thread;
    void Accept();
};

namespace {

// A page's connection: what it sends goes to every page, each through a
// queue of its own, as the service writes to its pages.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(EchoServer::Impl &server, tcp::socket socket) : m_server(server), m_ws(std::move(socket)) {}

    void Run() {
        beast::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().set_option(tcp::no_delay(true), ignored);
        m_ws.read_message_max(64u << 20);
        m_ws.auto_fragment(false);  // as the service sends
        m_ws.async_accept([self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            // Joins the set only after the handshake, so no message is queued on a connection that
            // is still upgrading.
            self->m_server.sessions.insert(self);
            self->Read();
        });
    }

    void Send(const std::shared_ptr<const std::string> &text) {
        m_queue.push_back(text);
        // Size 1 after the push means no write was pending. With A being written, B makes the size
        // 2 and waits until A's handler pops A and starts B.
        if (m_queue.size() == 1) Write();
    }

private:
    // As the pages read (bench_pages.cpp): straight into a large buffer.
    void Read() {
        m_ws.async_read_some(net::buffer(m_chunk), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) {
                self->m_server.sessions.erase(self);
                return;
            }
            self->m_message.append(self->m_chunk.data(), n);
            if (self->m_ws.is_message_done()) {
                auto text = std::make_shared<const std::string>(std::move(self->m_message));
                // A moved-from string has an unspecified value, so it is emptied before the next
                // message is appended.
                self->m_message.clear();
                for (const auto &session : self->m_server.sessions) session->Send(text);
            }
            self->Read();
        });
    }

    void Write() {
        m_ws.text(true);
        m_ws.async_write(net::buffer(*m_queue.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            // Popped only now, because the buffer given to async_write points into this string,
            // which must live until the write ends.
            self->m_queue.pop_front();
            if (!self->m_queue.empty()) self->Write();
        });
    }

    EchoServer::Impl &m_server;
    websocket::stream<beast::tcp_stream> m_ws;
    std::vector<char> m_chunk = std::vector<char>(1u << 20);
    std::string m_message;
    std::deque<std::shared_ptr<const std::string>> m_queue;
};

}  // namespace

void EchoServer::Impl::Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;
        std::make_shared<Session>(*this, std::move(socket))->Run();
        Accept();
    });
}

EchoServer::EchoServer() : m_impl(std::make_unique<Impl>()) {}

EchoServer::~EchoServer() { Stop(); }

bool EchoServer::Start(std::string &error) {
    Impl &s = *m_impl;
    beast::error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "the echo server cannot listen on 127.0.0.1: " + ec.message();
        return false;
    }
    // The accept is queued before the thread starts, because run() returns at once when the
    // context has no work.
    s.Accept();
    s.thread = std::thread([&s] { s.ioc.run(); });
    return true;
}

int EchoServer::Port() const { return m_impl->acceptor.local_endpoint().port(); }

void EchoServer::Stop() {
    Impl &s = *m_impl;
    // Makes a second call, or one after a failed Start, do nothing. Below, the join precedes the
    // clear because the running thread uses the set.
    if (!s.thread.joinable()) return;
    s.ioc.stop();
    s.thread.join();
    s.sessions.clear();
}

}  // namespace bench
