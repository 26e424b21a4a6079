#include "bench_pages.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace bench {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
constexpr std::size_t kTail = 96;
}

// One thread and its io context; pages are handed out to the loops in turn.
struct Pages::Loop {
    net::io_context ioc{1};
    net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(ioc);
    std::thread thread;
};

struct Pages::Page {
    Page(Pages &owner, net::io_context &ioc, std::size_t n) : pages(owner), number(n), ws(ioc) {}

    // Straight into a large buffer, as a browser reads: Beast's read into
    // a dynamic buffer takes 1536 bytes a system call.
    void Read() {
        ws.async_read_some(net::buffer(chunk), [this](beast::error_code ec, std::size_t n) {
            if (ec) return;  // cut: the benchmark is over
            message.append(chunk.data(), n);
            if (!ws.is_message_done()) return Read();
            Received r;
            r.ns = pages.m_now();
            r.size = message.size();
            const std::size_t from = r.size > kTail ? r.size - kTail : 0;
            r.tail.assign(message, from, std::string::npos);
            message.clear();
            pages.Arrived(number, std::move(r));
            Read();
        });
    }

    void Write() {
        writing = true;
        ws.async_write(net::buffer(*queue.front()), [this](beast::error_code ec, std::size_t) {
            writing = false;
            if (ec) return;
            queue.pop_front();
            if (!queue.empty()) Write();
        });
    }

    Pages &pages;
    const std::size_t number;
    websocket::stream<beast::tcp_stream> ws;
    std::vector<char> chunk = std::vector<char>(1u << 20);
    std::string message;  // the one coming in
    std::deque<std::shared_ptr<const std::string>> queue;  // owned by the loop's thread
    bool writing = false;
    std::vector<Received> messages;  // guarded by pages.m_mutex
};

Pages::Pages(long long (*now)()) : m_now(now) {}

Pages::~Pages() {
    for (auto &loop : m_loops) loop->ioc.stop();
    for (auto &loop : m_loops) {
        if (loop->thread.joinable()) loop->thread.join();
    }
    m_pages.clear();  // the sockets close here, with no handler left to run
}

bool Pages::Connect(int port, int count, const std::string &origin, int threads, std::string &error) {
    for (int t = 0; t < threads; ++t) m_loops.push_back(std::make_unique<Loop>());
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    const std::string host = "127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < count; ++i) {
        auto page = std::make_unique<Page>(*this, m_loops[static_cast<std::size_t>(i % threads)]->ioc,
                                           static_cast<std::size_t>(i));
        beast::error_code ec;
        beast::get_lowest_layer(page->ws).socket().connect(endpoint, ec);
        if (!ec) {
            beast::get_lowest_layer(page->ws).socket().set_option(tcp::no_delay(true), ec);
            page->ws.set_option(websocket::stream_base::decorator(
                [origin](websocket::request_type &r) { r.set(http::field::origin, origin); }));
            page->ws.text(true);
            page->ws.read_message_max(64u << 20);
            page->ws.write_buffer_bytes(1u << 20);  // a message masked and sent in one piece
            page->ws.handshake(host, "/", ec);
        }
        if (ec) {
            error = "page " + std::to_string(i) + " did not connect: " + ec.message();
            return false;
        }
        m_pages.push_back(std::move(page));
    }
    for (auto &page : m_pages) page->Read();
    for (auto &loop : m_loops) {
        Loop *l = loop.get();
        l->thread = std::thread([l] { l->ioc.run(); });
    }
    return true;
}

void Pages::Send(int page, std::shared_ptr<const std::string> text) {
    Page *p = m_pages[static_cast<std::size_t>(page)].get();
    net::post(p->ws.get_executor(), [p, text = std::move(text)] {
        p->queue.push_back(text);
        if (!p->writing) p->Write();
    });
}

// Only the message that completes a wait wakes the waiter: a wake-up for
// each of a hundred pages would take the processor from the pages it times.
void Pages::Arrived(std::size_t page, Received message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &messages = m_pages[page]->messages;
    messages.push_back(std::move(message));
    if (m_pending > 0 && Matches(page, messages.size() - 1) && --m_pending == 0) m_arrived.notify_all();
}

// REQUIRES: m_mutex. Notes the page's message index when it is the first
// that the wait in progress looks for.
bool Pages::Matches(std::size_t page, std::size_t index) {
    if (m_found[page] != SIZE_MAX || index < m_from[page]) return false;
    if (m_pages[page]->messages[index].tail.find(m_mark) == std::string::npos) return false;
    m_found[page] = index;
    return true;
}

std::size_t Pages::Count(int page) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pages[static_cast<std::size_t>(page)]->messages.size();
}

std::vector<std::size_t> Pages::Counts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::size_t> counts;
    for (const auto &page : m_pages) counts.push_back(page->messages.size());
    return counts;
}

Received Pages::Get(int page, std::size_t index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pages[static_cast<std::size_t>(page)]->messages[index];
}

std::vector<std::size_t> Pages::WaitForEach(const std::vector<std::size_t> &from, const std::string &mark,
                                            int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_mark = mark;
    m_from = from;
    m_found.assign(m_pages.size(), SIZE_MAX);
    m_pending = static_cast<int>(m_pages.size());
    for (std::size_t p = 0; p < m_pages.size(); ++p) {
        for (std::size_t i = from[p]; i < m_pages[p]->messages.size(); ++i) {
            if (Matches(p, i)) {
                --m_pending;
                break;
            }
        }
    }
    const bool done = m_arrived.wait_until(lock, deadline, [this] { return m_pending == 0; });
    m_pending = 0;
    return done ? m_found : std::vector<std::size_t>();
}

}  // namespace bench
