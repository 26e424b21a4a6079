// The messages between the service and a page (protocol 1, written down in
// docs/web-service.md): JSON text frames, one message each.
#ifndef READER_SERVICE_PROTOCOL_H
#define READER_SERVICE_PROTOCOL_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "card_event.h"
#include "event_source.h"

namespace service {

constexpr int kProtocolVersion = 1;

enum class PhotoFormat { Png, Bmp };
enum class PhotoDelivery { Base64, Url };  // in the message, or a one-time URL

// A page's request. id, when the page gave one, comes back on the answer.
struct Request {
    enum class Type { Hello, Start, Stop, Read, Status } type = Type::Status;
    nlohmann::json id;  // null without one
    int protocol = kProtocolVersion;
    PhotoFormat format = PhotoFormat::Png;
    PhotoDelivery delivery = PhotoDelivery::Base64;
    bool cards = false, idcards = false;  // Start, Stop: which workers
};

enum class ParseOutcome {
    Ok,
    Garbage,  // no JSON object with a "type": the page is disconnected
    Refused,  // a request the service cannot do; code and message say why
};

// code and message are set for Garbage and Refused.
ParseOutcome ParseRequest(const std::string &text, Request &request, std::string &code, std::string &message);

std::string WelcomeMessage(const std::string &service, std::size_t maxMessageBytes, std::size_t queueLimit);

struct PageState {
    bool cards = false, idcards = false;  // what this page asked for
    int pages = 0;                        // connected now
};
std::string StatusMessage(const hub::Status &status, const PageState &page, const nlohmann::json &id);

std::string ErrorMessage(const std::string &code, const std::string &message, const nlohmann::json &id = nullptr);

// A card event without a photo (every kind but IdCard).
std::string CardMessage(const hub::CardEvent &card);

// An identity card's message but for its photo; the photo goes in as
// PhotoJson* gives it. id is set on the answer to a read.
nlohmann::json IdCardJson(const hub::CardEvent &card, const nlohmann::json &id);
// The photo in the message: its file as base64 goes in with TextWithBase64.
nlohmann::json PhotoJsonInline(PhotoFormat format, const host::PhotoPixels &photo);
nlohmann::json PhotoJsonUrl(PhotoFormat format, const host::PhotoPixels &photo, const std::string &url, int seconds);
std::string Text(const nlohmann::json &message);  // invalid UTF-8 replaced
// Text of a message whose "photo" is PhotoJsonInline's, with the file's
// base64 put in as it is: base64 needs no escaping, and looking at each of
// its tens of thousands of characters for that took longer than the rest
// of the way to the page.
std::string TextWithBase64(nlohmann::json message, const std::string &base64);

const char *FormatName(PhotoFormat format);  // "png", "bmp"
const char *MimeType(PhotoFormat format);

}  // namespace service

#endif
