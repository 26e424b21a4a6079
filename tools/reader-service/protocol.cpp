#include "protocol.h"

#include "reader_dravik.h"

namespace service {
namespace {

using nlohmann::json;

bool AllDigits(const std::string &text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

json Optional(const std::optional<std::string> &text) { return text ? json(*text) : json(nullptr); }

// The whole date as the card holds it ("19900105"); a long-term card's end
// as its text; null when the card did not give it.
json WholeDate(const hub::CardEvent &card, int yearSelector) {
    const auto &year = card.fields[yearSelector];
    const auto &month = card.fields[yearSelector + 1];
    const auto &day = card.fields[yearSelector + 2];
    if (!year) return nullptr;
    if (!AllDigits(*year)) return *year;  // "long-term", no digits in it
    if (!month || !day || !AllDigits(*month) || !AllDigits(*day)) return nullptr;
    auto two = [](const std::string &p) { return p.size() == 1 ? "0" + p : p; };
    return *year + two(*month) + two(*day);
}

json DateParts(const hub::CardEvent &card, int yearSelector) {
    return json{{"year", Optional(card.fields[yearSelector])},
                {"month", Optional(card.fields[yearSelector + 1])},
                {"day", Optional(card.fields[yearSelector + 2])}};
}

bool TakeWhat(const json &what, Request &r) {
    std::vector<std::string> names;
    if (what.is_string()) {
        names.push_back(what.get<std::string>());
    } else if (what.is_array()) {
        for (const json &w : what) {
            if (!w.is_string()) return false;
            names.push_back(w.get<std::string>());
        }
    } else {
        return false;
    }
    for (const std::string &n : names) {
        if (n == "cards") {
            r.cards = true;
        } else if (n == "idcards") {
            r.idcards = true;
        } else {
            return false;
        }
    }
    return !names.empty();
}

}  // namespace

const char *FormatName(PhotoFormat format) { return format == PhotoFormat::Png ? "png" : "bmp"; }
const char *MimeType(PhotoFormat format) { return format == PhotoFormat::Png ? "image/png" : "image/bmp"; }

ParseOutcome ParseRequest(const std::string &text, Request &r, std::string &code, std::string &message) {
    json m = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (m.is_discarded() || !m.is_object() || !m.contains("type") || !m["type"].is_string()) {
        code = "bad-message";
        message = "the service takes JSON objects with a \"type\" (see the protocol); this page sent something else "
                  "and is disconnected";
        return ParseOutcome::Garbage;
    }
    if (m.contains("id")) {
        const json &id = m["id"];
        if (id.is_number() || (id.is_string() && id.get<std::string>().size() <= 64)) r.id = id;
    }
    const std::string type = m["type"].get<std::string>();
    if (type == "hello") {
        r.type = Request::Type::Hello;
        if (m.contains("protocol")) {
            if (!m["protocol"].is_number_integer() || m["protocol"].get<long long>() != kProtocolVersion) {
                code = "unsupported-protocol";
                message = "this service speaks protocol " + std::to_string(kProtocolVersion) +
                          "; use the client that comes with it";
                return ParseOutcome::Refused;
            }
        }
        if (m.contains("photo")) {
            const json &p = m["photo"];
            const json format = p.is_object() && p.contains("format") ? p["format"] : json("png");
            const json delivery = p.is_object() && p.contains("delivery") ? p["delivery"] : json("base64");
            if (!p.is_object() || (format != "png" && format != "bmp") || (delivery != "base64" && delivery != "url")) {
                code = "bad-request";
                message = "\"photo\" takes \"format\": \"png\" or \"bmp\" and \"delivery\": \"base64\" or \"url\"";
                return ParseOutcome::Refused;
            }
            r.format = format == "bmp" ? PhotoFormat::Bmp : PhotoFormat::Png;
            r.delivery = delivery == "url" ? PhotoDelivery::Url : PhotoDelivery::Base64;
        }
        return ParseOutcome::Ok;
    }
    if (type == "start" || type == "stop") {
        r.type = type == "start" ? Request::Type::Start : Request::Type::Stop;
        if (!m.contains("what") || !TakeWhat(m["what"], r)) {
            code = "bad-request";
            message = "\"" + type + "\" needs \"what\": \"cards\", \"idcards\" or both in a list";
            return ParseOutcome::Refused;
        }
        return ParseOutcome::Ok;
    }
    if (type == "read") {
        r.type = Request::Type::Read;
        return ParseOutcome::Ok;
    }
    if (type == "status") {
        r.type = Request::Type::Status;
        return ParseOutcome::Ok;
    }
    code = "unknown-request";
    message = "the service knows no request \"" + type.substr(0, 40) +
              "\"; it takes hello, start, stop, read and status";
    return ParseOutcome::Refused;
}

std::string Text(const json &message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string WelcomeMessage(const std::string &service, std::size_t maxMessageBytes, std::size_t queueLimit) {
    return Text(json{{"type", "welcome"},
                     {"protocol", kProtocolVersion},
                     {"service", service},
                     {"limits", {{"maxMessageBytes", maxMessageBytes}, {"queueLimit", queueLimit}}}});
}

std::string StatusMessage(const hub::Status &status, const PageState &page, const json &id) {
    json m{{"type", "status"},
           {"reader",
            {{"open", status.readerOpen},
             {"polling", status.polling},
             {"discern", status.discern},
             {"problem", status.problem.empty() ? json(nullptr) : json(status.problem)}}},
           {"page", {{"cards", page.cards}, {"idcards", page.idcards}}},
           {"pages", page.pages},
           {"lost", status.lost}};
    if (!id.is_null()) m["id"] = id;
    return Text(m);
}

std::string ErrorMessage(const std::string &code, const std::string &message, const json &id) {
    json m{{"type", "error"}, {"code", code}, {"message", message}};
    if (!id.is_null()) m["id"] = id;
    return Text(m);
}

std::string CardMessage(const hub::CardEvent &card) {
    json m{{"type", "card"}, {"seq", card.sequence}, {"kind", hub::KindName(card.kind)}};
    if (card.kind == hub::Kind::Mag) {
        m["number"] = card.id.empty() ? json(nullptr) : json(card.id);
    } else {
        m["id"] = card.id.empty() ? json(nullptr) : json(card.id);
    }
    if (card.kind == hub::Kind::Cpu) m["creditCardNumber"] = Optional(card.creditCardNumber);
    return Text(m);
}

json IdCardJson(const hub::CardEvent &card, const json &id) {
    const auto &f = card.fields;
    json m{{"type", "idcard"},
           {"fields",
            {{"name", Optional(f[IDCARD_NAME])},
             {"sex", Optional(f[IDCARD_SEX])},
             {"nation", Optional(f[IDCARD_NATION])},
             {"birthday", WholeDate(card, IDCARD_BIRTH_YEAR)},
             {"address", Optional(f[IDCARD_ADDRESS])},
             {"idNumber", Optional(f[IDCARD_ID_NUMBER])},
             {"department", Optional(f[IDCARD_DEPARTMENT])},
             {"validFrom", WholeDate(card, IDCARD_START_YEAR)},
             {"validTo", WholeDate(card, IDCARD_END_YEAR)}}},
           {"dates",
            {{"birth", DateParts(card, IDCARD_BIRTH_YEAR)},
             {"validFrom", DateParts(card, IDCARD_START_YEAR)},
             {"validTo", DateParts(card, IDCARD_END_YEAR)}}},
           {"photo", nullptr}};
    if (card.sequence != 0) m["seq"] = card.sequence;
    if (!id.is_null()) m["id"] = id;
    return m;
}

json PhotoJsonInline(PhotoFormat format, const host::PhotoPixels &photo) {
    return json{{"format", FormatName(format)}, {"width", photo.width}, {"height", photo.height}, {"base64", ""}};
}

std::string TextWithBase64(json message, const std::string &base64) {
    message["photo"]["base64"] = "";
    std::string text = Text(message);
    // The only place these bytes can stand: inside a text a quote is \".
    const std::string empty = "\"base64\":\"\"";
    const std::size_t at = text.rfind(empty);
    if (at == std::string::npos) return text;
    text.insert(at + empty.size() - 1, base64);
    return text;
}

json PhotoJsonUrl(PhotoFormat format, const host::PhotoPixels &photo, const std::string &url, int seconds) {
    return json{{"format", FormatName(format)},
                {"width", photo.width},
                {"height", photo.height},
                {"url", url},
                {"expiresInMs", seconds * 1000}};
}

}  // namespace service
