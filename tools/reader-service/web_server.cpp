#include "web_server.h"

#include <chrono>

#include "photo_encoding.h"
#include "server_parts.h"
#include "service_platform.h"

namespace service {

std::string ForLog(const std::string &text) {
    std::string out;
    for (char c : text.substr(0, 200)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return text.size() > 200 ? out + "..." : out;
}

std::shared_ptr<PreparedEvent> Prepare(const hub::EventPtr &event, const nlohmann::json &id) {
    auto prepared = std::make_shared<PreparedEvent>();
    prepared->event = event;
    if (event->kind != hub::Kind::IdCard) {
        prepared->text = std::make_shared<const std::string>(CardMessage(*event));
        return prepared;
    }
    prepared->body = IdCardJson(*event, id);
    if (!event->photo) {
        prepared->text = std::make_shared<const std::string>(Text(prepared->body));
        return prepared;
    }
    prepared->png = std::make_shared<const std::vector<unsigned char>>(EncodePng(*event->photo));
    nlohmann::json m = prepared->body;
    m["photo"] = PhotoJsonInline(PhotoFormat::Png, *event->photo);
    prepared->text = std::make_shared<const std::string>(TextWithBase64(m, Base64(*prepared->png)));
    return prepared;
}

// ---- One-time photo URLs ----

std::string PhotoStore::Add(PhotoFormat format, std::shared_ptr<const std::vector<unsigned char>> bytes,
                            int seconds, std::uint64_t page, const std::string &origin) {
    DropExpired();
    constexpr std::size_t kMostUrls = 256;
    while (m_entries.size() >= kMostUrls) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.expires < oldest->second.expires) oldest = it;
        }
        m_entries.erase(oldest);
    }
    unsigned char random[16];
    if (!RandomBytes(random, sizeof random)) return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : random) {
        token += kDigits[b >> 4];
        token += kDigits[b & 15];
    }
    m_entries[token] =
        Entry{format, std::move(bytes), std::chrono::steady_clock::now() + std::chrono::seconds(seconds), page, origin};
    return "/photo/" + token + (format == PhotoFormat::Png ? ".png" : ".bmp");
}

bool PhotoStore::Take(const std::string &token, const std::string &origin, PhotoFormat &format,
                      std::shared_ptr<const std::vector<unsigned char>> &bytes) {
    DropExpired();
    auto it = m_entries.find(token);
    if (it == m_entries.end()) return false;
    // A request without an Origin (an <img> of the page) carries only the
    // token; one with an Origin must come from the page's.
    if (!origin.empty() && origin != it->second.origin) return false;
    format = it->second.format;
    bytes = std::move(it->second.bytes);
    m_entries.erase(it);
    return true;
}

void PhotoStore::DropPage(std::uint64_t page) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        it = it->second.page == page ? m_entries.erase(it) : std::next(it);
    }
}

void PhotoStore::DropExpired() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        it = it->second.expires <= now ? m_entries.erase(it) : std::next(it);
    }
}

// ---- The server's thread ----

void WebServer::Impl::Accept(tcp::acceptor &acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || stopping) return;
        if (!ec) {
            if (pages.size() + static_cast<std::size_t>(httpSessions) >= MostConnections()) {
                beast::error_code ignored;
                socket.close(ignored);  // more than a counter's pages ever open: keep nothing of it
            } else {
                // Each message goes out whole at once: with Nagle's rule the
                // end of a photo would wait for the page's delayed
                // acknowledgement, tens of milliseconds.
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<HttpSession>(*this, std::move(socket))->Run();
            }
        }
        Accept(acceptor);
    });
}

std::shared_ptr<const std::string> WebServer::Impl::EventText(PreparedEvent &e, const PageSession &page) {
    const PhotoFormat format = page.Format();
    const PhotoDelivery delivery = page.Delivery();
    if (!e.event->photo || (format == PhotoFormat::Png && delivery == PhotoDelivery::Base64)) return e.text;
    const host::PhotoPixels &photo = *e.event->photo;
    if (format == PhotoFormat::Bmp && !e.bmp) e.bmp = std::make_shared<const std::vector<unsigned char>>(EncodeBmp(photo));
    if (delivery == PhotoDelivery::Base64) {
        if (!e.bmpText) {
            nlohmann::json m = e.body;
            m["photo"] = PhotoJsonInline(format, photo);
            e.bmpText = std::make_shared<const std::string>(TextWithBase64(m, Base64(*e.bmp)));
        }
        return e.bmpText;
    }
    // A URL of its own for each page: each is good once.
    nlohmann::json m = e.body;
    const auto &bytes = format == PhotoFormat::Png ? e.png : e.bmp;
    const std::string url = photos.Add(format, bytes, config.photoUrlSeconds, page.Number(), page.Origin());
    if (!url.empty()) m["photo"] = PhotoJsonUrl(format, photo, url, config.photoUrlSeconds);
    return std::make_shared<const std::string>(Text(m));
}

void WebServer::Impl::Broadcast(const std::shared_ptr<PreparedEvent> &event) {
    // A page that overflows drops out of the set while we go through it.
    const std::vector<PageSession *> now(pages.begin(), pages.end());
    for (PageSession *page : now) {
        if (pages.count(page)) page->SendEvent(event);
    }
}

void WebServer::Impl::BroadcastStatus() {
    const std::vector<PageSession *> now(pages.begin(), pages.end());
    for (PageSession *page : now) {
        if (pages.count(page)) page->SendStatus();
    }
}

// ---- WebServer ----

WebServer::WebServer(const Config &config, ServiceLog &log, std::string name)
    : m_impl(std::make_unique<Impl>(config, log, std::move(name))) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(hub::EventSource &source, std::string &problem) {
    Impl &s = *m_impl;
    s.source = &source;
    s.status = source.CurrentStatus();
    std::string failures;
    // The loopback interface and nothing else, whatever the configuration.
    for (const char *address : {"127.0.0.1", "::1"}) {
        const tcp::endpoint endpoint(net::ip::make_address(address), static_cast<unsigned short>(s.config.port));
        auto acceptor = std::make_unique<tcp::acceptor>(s.ioc);
        beast::error_code ec;
        acceptor->open(endpoint.protocol(), ec);
        if (!ec && endpoint.address().is_v6()) acceptor->set_option(net::ip::v6_only(true), ec);
        if (!ec) PrepareListeningSocket(static_cast<std::intptr_t>(acceptor->native_handle()));
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
        const std::string shown = endpoint.address().is_v6() ? "[::1]" : address;
        if (ec) {
            failures += (failures.empty() ? "" : "; ") + shown + ":" + std::to_string(s.config.port) + ": " + ec.message();
            continue;
        }
        s.log.Write("listening on " + shown + ":" + std::to_string(s.config.port));
        s.acceptors.push_back(std::move(acceptor));
    }
    if (s.acceptors.empty()) {
        problem = "cannot listen on the loopback interface (" + failures + ")";
        return false;
    }
    if (!failures.empty()) s.log.Write("not listening on " + failures);
    for (auto &acceptor : s.acceptors) s.Accept(*acceptor);
    s.thread = std::thread([&s] { s.ioc.run(); });
    return true;
}

void WebServer::Impl::PageGone() {
    if (stopping && pages.empty()) ioc.stop();
}

void WebServer::Stop() {
    Impl &s = *m_impl;
    if (!s.thread.joinable()) return;
    net::post(s.ioc, [&s] {
        s.stopping = true;
        for (auto &acceptor : s.acceptors) {
            beast::error_code ignored;
            acceptor->close(ignored);
        }
        // The pages' close frames get a moment; then whatever is left is cut.
        s.stopDeadline = std::make_unique<net::steady_timer>(s.ioc, std::chrono::milliseconds(1500));
        s.stopDeadline->async_wait([&s](beast::error_code) { s.ioc.stop(); });
        const std::vector<PageSession *> now(s.pages.begin(), s.pages.end());
        for (PageSession *page : now) page->GoAway();
        s.PageGone();
    });
    s.thread.join();
    s.log.Write("stopped serving pages");
}

void WebServer::OnEvent(const hub::EventPtr &event) {
    // Made here, on the delivery thread, so that the server's thread only
    // queues the finished text.
    auto prepared = Prepare(event, nullptr);
    Impl &s = *m_impl;
    net::post(s.ioc, [&s, prepared] { s.Broadcast(prepared); });
}

void WebServer::OnStatus(const hub::Status &status) {
    Impl &s = *m_impl;
    s.log.Write(std::string("reader ") + (status.readerOpen ? "open" : "closed") + ", card polling " +
                (status.polling ? "on" : "off") + ", identity discern " + (status.discern ? "on" : "off") +
                (status.problem.empty() ? "" : ": " + status.problem));
    net::post(s.ioc, [&s, status] {
        s.status = status;
        s.BroadcastStatus();
    });
}

}  // namespace service
