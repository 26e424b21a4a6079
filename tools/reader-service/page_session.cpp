#include "server_parts.h"

namespace service {
namespace {

// A page that does not let its close frame through in this time is cut off.
constexpr auto kCloseDeadline = std::chrono::seconds(3);
// Application close codes (4000-4999): what a page's client can tell apart.
const auto kCloseOverflow = static_cast<websocket::close_code>(4001);
const auto kCloseGarbage = static_cast<websocket::close_code>(4002);

std::string Pages(std::size_t n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

}  // namespace

PageSession::PageSession(WebServer::Impl &server, tcp::socket socket, std::string origin)
    : m_server(server),
      m_ws(std::move(socket)),
      m_normalOrigin(std::move(origin)),
      m_origin(m_normalOrigin.empty() ? std::string("(no origin)") : m_normalOrigin),
      m_number(server.nextPage++),
      m_deadline(server.ioc) {}

void PageSession::Run(http::request<http::empty_body> request) {
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // A page that answers no ping for a minute is gone (a browser answers
    // them by itself, also in a background tab).
    timeouts.idle_timeout = std::chrono::seconds(60);
    timeouts.keep_alive_pings = true;
    m_ws.set_option(timeouts);
    m_ws.set_option(websocket::stream_base::decorator([name = m_server.name](websocket::response_type &r) {
        r.set(http::field::server, name);
    }));
    m_ws.read_message_max(m_server.config.maxMessageBytes);
    // A message in one frame and one write: a photo cut into frames of 4 KB
    // costs a system call for each, which under Wine is a round trip to the
    // wineserver.
    m_ws.auto_fragment(false);
    m_ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
}

void PageSession::OnAccept(beast::error_code ec) {
    if (ec) return;  // the handshake failed: nothing was registered
    if (m_server.stopping) {
        return CloseAfterQueue(websocket::close_reason(websocket::close_code::going_away));
    }
    if (m_server.pages.size() >= static_cast<std::size_t>(m_server.config.maxPages)) {
        m_server.log.Write("refused a page from '" + ForLog(m_origin) + "': " + Pages(m_server.pages.size()) +
                           " connected already (maxPages)");
        Send(std::make_shared<const std::string>(ErrorMessage(
            "too-many-pages", "the reader service serves " + std::to_string(m_server.config.maxPages) +
                                  " pages at once; close another page that uses the reader, or raise maxPages in "
                                  "reader-service.json")));
        return CloseAfterQueue(websocket::close_reason(websocket::close_code::try_again_later));
    }
    m_server.pages.insert(this);
    m_registered = true;
    m_server.log.Write("page " + std::to_string(m_number) + " connected from '" + ForLog(m_origin) + "'; " +
                       Pages(m_server.pages.size()));
    Send(std::make_shared<const std::string>(
        WelcomeMessage(m_server.name, m_server.config.maxMessageBytes, m_server.config.queueLimit)));
    SendStatus();
    Read();
}

void PageSession::Read() {
    m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

void PageSession::OnRead(beast::error_code ec) {
    if (ec) {
        if (ec == websocket::error::message_too_big) {
            m_server.log.Write("page " + std::to_string(m_number) + " sent a message over " +
                               std::to_string(m_server.config.maxMessageBytes) + " bytes: disconnected");
        } else if (ec != websocket::error::closed && ec != net::error::operation_aborted && !m_closing) {
            m_server.log.Write("page " + std::to_string(m_number) + " went: " + ec.message());
        }
        return OnClosed();
    }
    if (m_closing) return;  // what it says after garbage or an overflow no longer counts
    if (!m_ws.got_text()) {
        m_buffer.consume(m_buffer.size());
        m_server.log.Write("page " + std::to_string(m_number) + " sent a binary message: disconnected");
        Send(std::make_shared<const std::string>(
            ErrorMessage("bad-message", "the service takes JSON text messages only; this page is disconnected")));
        return CloseAfterQueue(websocket::close_reason(kCloseGarbage, "bad message"));
    }
    const std::string text = beast::buffers_to_string(m_buffer.data());
    m_buffer.consume(m_buffer.size());
    HandleRequest(text);
    if (!m_closing) Read();
}

void PageSession::HandleRequest(const std::string &text) {
    Request request;
    std::string code, message;
    switch (ParseRequest(text, request, code, message)) {
    case ParseOutcome::Garbage:
        m_server.log.Write("page " + std::to_string(m_number) + " sent a message that is no request: disconnected");
        Send(std::make_shared<const std::string>(ErrorMessage(code, message)));
        return CloseAfterQueue(websocket::close_reason(kCloseGarbage, "bad message"));
    case ParseOutcome::Refused:
        return Send(std::make_shared<const std::string>(ErrorMessage(code, message, request.id)));
    case ParseOutcome::Ok:
        break;
    }
    switch (request.type) {
    case Request::Type::Hello:
        m_format = request.format;
        m_delivery = request.delivery;
        return SendStatus(request.id);
    case Request::Type::Start:
    case Request::Type::Stop:
        Want(request.cards, request.idcards, request.type == Request::Type::Start);
        return SendStatus(request.id);
    case Request::Type::Status:
        return SendStatus(request.id);
    case Request::Type::Read: {
        // One at a time: every read is an SDK call on the hub's thread,
        // which the other pages' requests wait behind.
        if (m_reading) {
            return Send(std::make_shared<const std::string>(ErrorMessage(
                "read-pending", "this page's last read is not answered yet: wait for its answer", request.id)));
        }
        m_reading = true;
        std::weak_ptr<PageSession> weak = shared_from_this();
        WebServer::Impl &server = m_server;
        const nlohmann::json id = request.id;
        // Done on the hub's control thread: the answer is made there and
        // only queued on the server's.
        server.source->Read([weak, &server, id](const hub::ReadResult &result) {
            std::shared_ptr<const std::string> answer;
            std::shared_ptr<PreparedEvent> prepared;
            switch (result.error) {
            case hub::ReadError::ReaderUnavailable:
                answer = std::make_shared<const std::string>(ErrorMessage(
                    "reader-unavailable", "the card reader is not open: is it connected and powered?", id));
                break;
            case hub::ReadError::DiscernRunning:
                answer = std::make_shared<const std::string>(ErrorMessage(
                    "discern-running",
                    "identity cards are being read continuously for a page; the card comes as an idcard event", id));
                break;
            case hub::ReadError::NoCard:
                answer = std::make_shared<const std::string>(
                    ErrorMessage("no-card", "no identity card answered: put the card on the reader and try again", id));
                break;
            case hub::ReadError::None:
                prepared = Prepare(result.card, id);
                break;
            }
            net::post(server.ioc, [weak, &server, answer, prepared] {
                if (auto self = weak.lock()) {
                    self->m_reading = false;
                    self->Send(answer ? answer : server.EventText(*prepared, *self));
                }
            });
        });
        return;
    }
    }
}

void PageSession::Want(bool cards, bool idcards, bool on) {
    if (cards && m_cards != on) {
        m_cards = on;
        m_server.source->Want(hub::Worker::Cards, on);
    }
    if (idcards && m_idcards != on) {
        m_idcards = on;
        m_server.source->Want(hub::Worker::IdCards, on);
    }
}

void PageSession::SendStatus(const nlohmann::json &id) {
    PageState state;
    state.cards = m_cards;
    state.idcards = m_idcards;
    state.pages = static_cast<int>(m_server.pages.size());
    Send(std::make_shared<const std::string>(StatusMessage(m_server.status, state, id)));
}

void PageSession::SendEvent(const std::shared_ptr<PreparedEvent> &event) {
    // A page gets the events of what it asked for: cards, identity cards.
    if (!(event->event->kind == hub::Kind::IdCard ? m_idcards : m_cards)) return;
    Send(m_server.EventText(*event, *this));
}

void PageSession::Send(std::shared_ptr<const std::string> text) {
    if (m_closing) return;
    if (m_queue.size() >= m_server.config.queueLimit) {
        // A page that fell this far behind (a stalled tab, a page that does
        // not read) is dropped rather than let it hold up anything: what it
        // has not received is gone, and it is told so if it still reads.
        m_server.log.Write("page " + std::to_string(m_number) + " fell " + std::to_string(m_queue.size()) +
                           " messages behind (queueLimit): disconnected");
        const bool inFlight = m_writing;
        std::shared_ptr<const std::string> writing = inFlight ? m_queue.front() : nullptr;
        m_queue.clear();
        if (inFlight) m_queue.push_back(writing);
        m_queue.push_back(std::make_shared<const std::string>(ErrorMessage(
            "overflow", "this page fell too far behind the card events and is disconnected; events were lost "
                        "while it did not read; it may connect again")));
        return CloseAfterQueue(websocket::close_reason(kCloseOverflow, "overflow"));
    }
    m_queue.push_back(std::move(text));
    if (!m_writing) Write();
}

void PageSession::Write() {
    m_writing = true;
    m_ws.text(true);
    m_ws.async_write(net::buffer(*m_queue.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
}

void PageSession::OnWrite(beast::error_code ec) {
    m_writing = false;
    if (ec) {
        m_queue.clear();
        return OnClosed();
    }
    m_queue.pop_front();
    if (!m_queue.empty()) return Write();
    if (m_closing) StartClose();
}

void PageSession::CloseAfterQueue(websocket::close_reason reason) {
    if (m_closing) return;
    m_closing = true;
    m_closeReason = reason;
    Release();  // it no longer counts, nor gets events, from now on
    m_deadline.expires_after(kCloseDeadline);
    m_deadline.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec) return;  // cancelled: it closed in time
        beast::error_code ignored;
        beast::get_lowest_layer(self->m_ws).socket().close(ignored);
    });
    if (m_writing) return;  // OnWrite goes on with the queue, then closes
    if (!m_queue.empty()) return Write();
    StartClose();
}

void PageSession::StartClose() {
    if (m_closeStarted) return;
    m_closeStarted = true;
    m_ws.async_close(m_closeReason, [self = shared_from_this()](beast::error_code) { self->OnClosed(); });
}

void PageSession::GoAway() {
    if (m_closing) return;
    CloseAfterQueue(websocket::close_reason(websocket::close_code::going_away, "the service stops"));
}

void PageSession::OnClosed() {
    Release();
    m_deadline.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(m_ws).socket().close(ignored);
}

void PageSession::Release() {
    if (m_released) return;
    m_released = true;
    Want(true, true, false);
    m_server.photos.DropPage(m_number);
    if (m_registered) {
        m_server.pages.erase(this);
        m_registered = false;
        m_server.log.Write("page " + std::to_string(m_number) + " left; " + Pages(m_server.pages.size()));
        m_server.PageGone();
    }
}

}  // namespace service
