/*
 * Serves one HTTP connection: it reads a request, checks it, and answers with a card photo or a
 * built-in web file, or hands the socket to a PageSession for a WebSocket. Control goes from Read
 * through OnRead to Handle, which ends in Respond or Upgrade; Respond goes back to Read while the
 * connection is kept alive. Each pending operation holds a shared pointer to the session, so it
 * has to be owned by one before Run, and it goes once nothing is pending.
 */
#include "access_rules.h"
#include "server_parts.h"
#include "web_content.h"

namespace service {
namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr std::uint32_t kHeaderLimit = 8 * 1024;

// Returns the token and sets format: /photo/ab12.png gives ab12 and Png. An empty result means the
// target is no photo URL; that covers /photo/.png and also /photo/ab12.png?x, whose extension
// reads as .png?x.
std::string PhotoToken(const std::string &target, PhotoFormat &format) {
    const std::string prefix = "/photo/";
    if (target.compare(0, prefix.size(), prefix) != 0) return std::string();
    std::string name = target.substr(prefix.size());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    const std::string extension = name.substr(dot);
    if (extension != ".png" && extension != ".bmp") return std::string();
    format = extension == ".png" ? PhotoFormat::Png : PhotoFormat::Bmp;
    return name.substr(0, dot);
}

}  // namespace

HttpSession::HttpSession(WebServer::Impl &server, tcp::socket socket)
    : m_server(server), m_stream(std::move(socket)) {
    // Counted for as long as the object lives, with the destructor taking it back, so m_server has
    // to outlive every session.
    ++m_server.httpSessions;
}

HttpSession::~HttpSession() { --m_server.httpSessions; }

void HttpSession::Run() { Read(); }

void HttpSession::Read() {
    // A parser takes one message only, so each request gets a new one. m_buffer stays, as it may
    // already hold the start of the next request.
    m_parser.emplace();
    m_parser->header_limit(kHeaderLimit);
    // Set anew for each request, so a kept-alive connection that sends nothing for ten seconds
    // ends in OnRead with an error.
    m_stream.expires_after(kRequestTimeout);
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

void HttpSession::OnRead(beast::error_code ec) {
    if (ec) {
        // Closed, timed out, or no HTTP at all (a header too large, a body
        // where none belongs): the connection goes, nothing is answered.
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        return;
    }
    Handle(m_parser->release());
}

http::response<http::string_body> HttpSession::Answer(const http::request<http::empty_body> &request,
                                                      http::status status, const std::string &type,
                                                      std::string body) {
    http::response<http::string_body> r{status, request.version()};
    r.set(http::field::server, m_server.name);
    r.set(http::field::content_type, type);
    r.set("X-Content-Type-Options", "nosniff");
    r.set("X-Frame-Options", "DENY");
    r.set("Referrer-Policy", "no-referrer");
    r.set(http::field::cache_control, "no-store");
    r.keep_alive(request.keep_alive());
    r.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come before the body is cleared for HEAD:
    // the answer then states the length a GET would have had, without the bytes.
    r.prepare_payload();
    if (request.method() == http::verb::head) r.body().clear();
    return r;
}

http::response<http::string_body> HttpSession::Refuse(const http::request<http::empty_body> &request,
                                                      http::status status, const std::string &why) {
    auto r = Answer(request, status, "text/plain; charset=utf-8", why + "\n");
    // Makes Respond shut the connection down after this answer instead of reading another request.
    r.keep_alive(false);
    return r;
}

void HttpSession::Handle(http::request<http::empty_body> request) {
    const Config &config = m_server.config;
    // A request without a Host header gives an empty string here, which HostAllowed refuses.
    const std::string host(request[http::field::host]);
    // Another site's name pointed at 127.0.0.1 still sends that name.
    if (!HostAllowed(host, config.port)) {
        m_server.log.Write("refused a request for host '" + ForLog(host) + "': not this service's address");
        return Respond(Refuse(request, http::status::forbidden,
                              "This service answers only to 127.0.0.1, localhost and [::1] on port " +
                                  std::to_string(config.port) + "."));
    }
    // Looked up apart from the value, because a missing header and an empty one both read as an
    // empty string, yet CheckOrigin treats them differently: the first depends on
    // allowWithoutOrigin.
    const bool hasOrigin = request.find(http::field::origin) != request.end();
    const std::string origin(request[http::field::origin]);
    // Worked out for each request but enforced only for the WebSocket and for photos; the web
    // files below are served whatever the verdict.
    const OriginVerdict verdict = CheckOrigin(hasOrigin, origin, config);
    const std::string target(request.target());

    if (websocket::is_upgrade(request)) {
        // The whole target is compared, query included, so an upgrade at /?x is refused too.
        if (target != "/") {
            return Respond(Refuse(request, http::status::not_found, "The WebSocket is at /."));
        }
        if (verdict != OriginVerdict::Allowed) {
            const std::string shown = hasOrigin ? "'" + ForLog(origin) + "'" : "without an Origin";
            m_server.log.Write("refused a page " + (hasOrigin ? "from " + shown : shown) +
                               ": not on the allow-list (allowedOrigins)");
            return Respond(Refuse(request, http::status::forbidden,
                                  "This page's origin may not use the card reader: add it to allowedOrigins in "
                                  "reader-service.json beside the service."));
        }
        std::string normal, why;
        // Without an Origin header normal stays empty, which PageSession shows as (no origin).
        if (hasOrigin) NormaliseOrigin(origin, normal, why);  // allowed: it is an origin
        return Upgrade(std::move(request), normal);
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return Respond(Refuse(request, http::status::method_not_allowed, "Only GET and HEAD are served here."));
    }
    PhotoFormat format = PhotoFormat::Png;
    const std::string token = PhotoToken(target, format);
    if (!token.empty()) {
        // The token is the page's proof, good only for the page it was made
        // for: a request that names another origin is refused, and the URL
        // stays good for the page.
        std::string normal, why;
        // The order matters: NormaliseOrigin runs only for an allowed origin, and it also fills
        // normal, which Take needs below. Without an Origin header normal stays empty.
        if (hasOrigin && (verdict != OriginVerdict::Allowed || !NormaliseOrigin(origin, normal, why))) {
            return Respond(Refuse(request, http::status::forbidden, "This page's origin may not use the card reader."));
        }
        PhotoFormat stored = PhotoFormat::Png;
        std::shared_ptr<const std::vector<unsigned char>> bytes;
        // The extension asked for has to be the stored format, since MimeType(format) labels the
        // bytes below.
        if (!m_server.photos.Take(token, normal, stored, bytes) || stored != format) {
            return Respond(Refuse(request, http::status::not_found,
                                  "No such photo: a photo URL is good once, for a short while, for the page that "
                                  "got it while it is connected."));
        }
        auto r = Answer(request, http::status::ok, MimeType(format), std::string(bytes->begin(), bytes->end()));
        if (hasOrigin) {
            // The header's own text goes back, not the normalised form, because the browser
            // compares it with the origin it sent.
            r.set(http::field::access_control_allow_origin, origin);
            r.set(http::field::vary, "Origin");
        }
        return Respond(std::move(r));
    }
    // Drops a query: /?a=1 becomes /. Without a question mark find gives npos and the whole target
    // stays.
    const std::string path = target.substr(0, target.find('?'));
    const WebFile *file = FindWebFile(path);
    if (file == nullptr) {
        return Respond(Refuse(request, http::status::not_found, "Nothing here: the service's page is at /."));
    }
    auto r = Answer(request, http::status::ok, file->type,
                    std::string(reinterpret_cast<const char *>(file->data), file->size));
    if (file->script) {
        // The client and its declarations are public code: any page may load them.
        r.set(http::field::access_control_allow_origin, "*");
    }
    if (path == "/") {
        std::string sockets;
        for (const std::string &own : OwnOrigins(config.port)) sockets += " ws" + own.substr(4);
        r.set("Content-Security-Policy",
              "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; connect-src "
              "'self'" + sockets + "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    }
    Respond(std::move(r));
}

void HttpSession::Upgrade(http::request<http::empty_body> request, const std::string &origin) {
    // The request deadline ends here: PageSession::Run sets timeouts of its own for the WebSocket.
    m_stream.expires_never();
    std::make_shared<PageSession>(m_server, m_stream.release_socket(), origin)->Run(std::move(request));
}

void HttpSession::Respond(http::response<http::string_body> response) {
    // async_write only refers to the message, so the handler holds it, and the session, until the
    // write is done.
    auto message = std::make_shared<http::response<http::string_body>>(std::move(response));
    http::async_write(m_stream, *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
        if (!ec && message->keep_alive()) return self->Read();
        beast::error_code ignored;
        // Shuts only the sending side, so the client can still read the answer to its end. No
        // handler holds the session after this, and its socket closes with it.
        self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
}

}  // namespace service
