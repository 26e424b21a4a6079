// Inside the web server: the state its thread owns, and its two kinds of
// session. Everything here runs on the server's one thread (the io
// context's), but for what WebServer's Listener calls post to it.
#ifndef READER_SERVICE_SERVER_PARTS_H
#define READER_SERVICE_SERVER_PARTS_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "event_source.h"
#include "protocol.h"
#include "service_config.h"
#include "service_log.h"
#include "web_server.h"

namespace service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

class PageSession;

// An event as the pages get it: the common text made once on the delivery
// thread, the other photo forms made on the server's thread the first time
// a page asks for one.
struct PreparedEvent {
    hub::EventPtr event;
    std::shared_ptr<const std::string> text;  // a card; or an identity card with its photo as base64 PNG
    nlohmann::json body;                      // an identity card but for its photo
    std::shared_ptr<const std::string> bmpText;
    std::shared_ptr<const std::vector<unsigned char>> png, bmp;
};

// Makes the texts of an event (id: on the answer to a read); on any thread.
std::shared_ptr<PreparedEvent> Prepare(const hub::EventPtr &event, const nlohmann::json &id);

// One-time photo URLs: a random token, good once, for a while, and only
// while the page that it was made for is connected.
class PhotoStore {
public:
    // The path of a new URL for these bytes, for page number `page` of
    // `origin` (normalised; empty for a page that sent none). Empty when the
    // system gives no random bytes.
    std::string Add(PhotoFormat format, std::shared_ptr<const std::vector<unsigned char>> bytes, int seconds,
                    std::uint64_t page, const std::string &origin);
    // The bytes, once; false when the token is unknown, used or expired, or
    // when the request names an origin (normalised; empty: none) other than
    // the page's, which leaves the URL as it was.
    bool Take(const std::string &token, const std::string &origin, PhotoFormat &format,
              std::shared_ptr<const std::vector<unsigned char>> &bytes);
    // The page has gone: its URLs with it.
    void DropPage(std::uint64_t page);

private:
    struct Entry {
        PhotoFormat format;
        std::shared_ptr<const std::vector<unsigned char>> bytes;
        std::chrono::steady_clock::time_point expires;
        std::uint64_t page;
        std::string origin;
    };
    void DropExpired();
    std::map<std::string, Entry> m_entries;
};

struct WebServer::Impl {
    Impl(const Config &c, ServiceLog &l, std::string n) : config(c), log(l), name(std::move(n)) {}

    const Config config;
    ServiceLog &log;
    const std::string name;
    hub::EventSource *source = nullptr;

    // Owned by the server's thread. Declared before the io context, so
    // that they outlive the handlers (and sessions) it destroys last.
    std::set<PageSession *> pages;
    int httpSessions = 0;
    std::uint64_t nextPage = 1;
    PhotoStore photos;
    hub::Status status;
    bool stopping = false;

    net::io_context ioc{1};
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::unique_ptr<net::steady_timer> stopDeadline;
    std::thread thread;

    // While stopping: the last page has gone.
    void PageGone();
    void Accept(tcp::acceptor &acceptor);
    void Broadcast(const std::shared_ptr<PreparedEvent> &event);
    void BroadcastStatus();
    // The text for this page, in its photo format and delivery.
    std::shared_ptr<const std::string> EventText(PreparedEvent &event, const PageSession &page);
    // Connections at once, pages and HTTP requests together, beyond which
    // a new one is closed unanswered.
    std::size_t MostConnections() const { return static_cast<std::size_t>(config.maxPages) + 16; }
};

// One HTTP connection until it asks for a WebSocket: the page's files, the
// photo URLs, and the checks before an upgrade.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(WebServer::Impl &server, tcp::socket socket);
    ~HttpSession();
    void Run();

private:
    void Read();
    void OnRead(beast::error_code ec);
    void Handle(http::request<http::empty_body> request);
    void Upgrade(http::request<http::empty_body> request, const std::string &origin);
    void Respond(http::response<http::string_body> response);
    http::response<http::string_body> Answer(const http::request<http::empty_body> &request, http::status status,
                                             const std::string &type, std::string body);
    http::response<http::string_body> Refuse(const http::request<http::empty_body> &request, http::status status,
                                             const std::string &why);

    WebServer::Impl &m_server;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
};

// One page's WebSocket: its requests, what it wants, its queue of messages.
class PageSession : public std::enable_shared_from_this<PageSession> {
public:
    // origin: as the page sent it, normalised; empty when it sent none.
    PageSession(WebServer::Impl &server, tcp::socket socket, std::string origin);
    void Run(http::request<http::empty_body> request);

    // Queues a message; a page whose queue is full is told so and dropped.
    void Send(std::shared_ptr<const std::string> text);
    void SendEvent(const std::shared_ptr<PreparedEvent> &event);
    void SendStatus(const nlohmann::json &id = nullptr);
    // The service goes: close once what is queued is sent.
    void GoAway();

    std::uint64_t Number() const { return m_number; }
    const std::string &Origin() const { return m_normalOrigin; }  // normalised; empty: none
    PhotoFormat Format() const { return m_format; }
    PhotoDelivery Delivery() const { return m_delivery; }

private:
    void OnAccept(beast::error_code ec);
    void Read();
    void OnRead(beast::error_code ec);
    void HandleRequest(const std::string &text);
    void Want(bool cards, bool idcards, bool on);
    void Write();
    void OnWrite(beast::error_code ec);
    void CloseAfterQueue(websocket::close_reason reason);
    void StartClose();
    void OnClosed();
    void Release();  // unregisters, gives back what it wanted; once

    WebServer::Impl &m_server;
    websocket::stream<beast::tcp_stream> m_ws;
    beast::flat_buffer m_buffer;
    const std::string m_normalOrigin;
    const std::string m_origin;  // as the log shows it
    const std::uint64_t m_number;

    std::deque<std::shared_ptr<const std::string>> m_queue;
    bool m_writing = false;
    bool m_closing = false;   // no more messages; close once the queue is sent
    bool m_released = false;
    bool m_registered = false;
    bool m_closeStarted = false;
    websocket::close_reason m_closeReason;
    net::steady_timer m_deadline;  // ends a close that the page does not let through

    bool m_cards = false, m_idcards = false;
    bool m_reading = false;  // a read of this page is with the hub: one at a time
    PhotoFormat m_format = PhotoFormat::Png;
    PhotoDelivery m_delivery = PhotoDelivery::Base64;
};

// What a text from outside looks like in the log: printable ASCII, cut short.
std::string ForLog(const std::string &text);

}  // namespace service

#endif
