// The scenario parser: plain text, one action a line, "key=value" options,
// double quotes around values with spaces. See docs/scenario.md.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "cp936.h"
#include "id_date.h"
#include "lib160_sim.h"
#include "reader/sdk/lib160_api.h"
#include "scenario.h"

namespace sim {
namespace scenario {
namespace {

// Is 86,400,000,000, beyond 32 bits, hence the LL at the start of the product.
constexpr long long kLongestWaitUs = 24LL * 3600 * 1000 * 1000;
// At 60,000,000 it also fits the int of microseconds that sim_set_entry_delay_us takes.
constexpr long long kLongestDelayUs = 60LL * 1000 * 1000;
// The message in ParseIdCard spells this limit out, so the two change together.
constexpr int kPortraitStyles = 99;

// A problem found on the current line; Parse adds "name:line: ".
struct LineError {
    // The helpers throw it from any depth and LineParser::Line catches it. It does not derive from
    // std::exception, so a handler for that type does not take it.
    std::string message;
};

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

// Splits a line into words. Double quotes group a value with spaces (\" and
// \\ inside them); a word that begins with # starts a comment.
std::vector<std::string> Words(const std::string &line) {
    // Quotes may open in the middle of a word and are dropped: id="3B 8F" becomes the single word
    // id=3B 8F.
    std::vector<std::string> words;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Tested at the start of a word only, so "a#b" keeps its # and a word that opens with a
        // quote is never a comment.
        if (i == line.size() || line[i] == '#') break;
        std::string word;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted && c == '\\' && i + 1 < line.size() &&
                       (line[i + 1] == '"' || line[i + 1] == '\\')) {
                // Skips the backslash and takes the character after it. Before anything but a
                // quote or another backslash it stays, so "C:\photos\a.bmp" comes through whole.
                word += line[++i];
            } else {
                word += c;
            }
        }
        if (quoted) throw LineError{"a quote is not closed"};
        // A pair of quotes with nothing between them is pushed as an empty word.
        words.push_back(std::move(word));
    }
    return words;
}

// Plain ASCII whatever the locale, and defined for negative char values, unlike std::isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "1.5s", "300ms" or "2" (seconds) as microseconds.
long long Duration(const std::string &word, const std::string &action) {
    const std::string fail = "bad number " + Quoted(word) + " for " + action + " (write it as 2s, 1.5s or 300ms)";
    size_t i = 0;
    long long whole = 0;
    int wholeDigits = 0;
    // Twelve digits keep whole far from overflow. A thirteenth is left for the unit, which then
    // matches nothing and fails the word.
    while (i < word.size() && IsDigit(word[i]) && wholeDigits < 12) {
        whole = whole * 10 + (word[i++] - '0');
        ++wholeDigits;
    }
    long long fraction = 0, scale = 1;
    int fractionDigits = 0;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && IsDigit(word[i])) {
            // Digits after the sixth must still be digits but are dropped: 0.1234567 s is 123456
            // microseconds.
            if (fractionDigits < 6) {
                fraction = fraction * 10 + (word[i] - '0');
                scale *= 10;
            }
            ++fractionDigits;
            ++i;
        }
        if (fractionDigits == 0) throw LineError{fail};
    }
    if (wholeDigits == 0 && fractionDigits == 0) throw LineError{fail};
    const std::string unit = word.substr(i);
    long long unitUs;
    if (unit.empty() || unit == "s") {
        unitUs = 1000000;
    } else if (unit == "ms") {
        unitUs = 1000;
    } else {
        throw LineError{fail};
    }
    // Bounds whole before it is multiplied, so the product below stays within a day.
    if (whole > kLongestWaitUs / unitUs) throw LineError{action + " " + word + " is longer than a day"};
    // The division rounds down, so "0.0005ms" becomes 0.
    const long long us = whole * unitUs + fraction * unitUs / scale;
    // Catches what the fraction adds: 86400.5 passes the test on the whole part and is refused
    // here.
    if (us > kLongestWaitUs) throw LineError{action + " " + word + " is longer than a day"};
    return us;
}

int SmallNumber(const std::string &value, const std::string &key) {
    // Six digits at most, and no sign, so std::stoi cannot throw and the result lies between 0 and
    // 999999. Leading zeros count towards the six.
    if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), IsDigit)) {
        throw LineError{"bad number " + Quoted(value) + " for " + key};
    }
    return std::stoi(value);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "3B 8F 80 01", "3B8F8001" or "3B:8F:80:01".
std::vector<unsigned char> HexBytes(const std::string &value, const std::string &key) {
    std::vector<unsigned char> bytes;
    // The first digit of a byte that waits for its second, or -1 between bytes. For "3B" it holds
    // 3, and then 3 << 4 | 11 gives 59.
    int high = -1;
    for (char c : value) {
        const int d = HexDigit(c);
        // Separators go between whole bytes only.
        if ((c == ' ' || c == ':') && high < 0) continue;
        if (d < 0) throw LineError{"bad hex bytes " + Quoted(value) + " for " + key};
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<unsigned char>(high << 4 | d));
            high = -1;
        }
    }
    // An odd number of digits leaves high set; an empty value, or one of separators alone, leaves
    // no bytes.
    if (high >= 0 || bytes.empty()) {
        throw LineError{"bad hex bytes " + Quoted(value) + " for " + key + " (two hex digits a byte)"};
    }
    return bytes;
}

void CheckLength(const std::vector<unsigned char> &bytes, size_t least, size_t most, const std::string &key) {
    // Both ends are allowed; callers with a fixed size pass it twice and get the shorter message.
    if (bytes.size() >= least && bytes.size() <= most) return;
    const std::string n = std::to_string(bytes.size());
    if (least == most) throw LineError{key + " must be " + std::to_string(least) + " bytes, not " + n};
    throw LineError{key + " must be " + std::to_string(least) + " to " + std::to_string(most) +
                    " bytes, not " + n};
}

// Returns its own argument by reference, so the value must outlive the use of the result. Callers
// pass a string that their Options object holds.
const std::string &TextBytes(const std::string &value, size_t most, const std::string &key) {
    // Counts bytes, not characters, and lets an empty value through.
    if (value.size() > most) {
        throw LineError{key + " holds at most " + std::to_string(most) + " bytes, not " +
                        std::to_string(value.size())};
    }
    return value;
}

// Built from the range and not from a C string, so zero bytes in an identifier are kept.
std::string AsText(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

bool IsAbsolute(const std::string &path) {
    // Both systems' forms count on either system: a leading slash or backslash, or a colon in
    // second place as after a drive letter.
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

bool IsDirectory(const std::string &path) {
    // With an error code the query does not throw: a path that does not exist is simply no
    // directory, and opening it then gives the message.
    std::error_code ignored;
    return std::filesystem::is_directory(std::filesystem::path(path), ignored);
}

using Photo = std::shared_ptr<const std::vector<unsigned char>>;

// The photos of one scenario: each file and each portrait is read or drawn
// once, and every card that shows it shares it.
class Photos {
public:
    explicit Photos(std::string folder) : m_folder(std::move(folder)) {}

    Photo File(const std::string &value) {
        const std::string path = IsAbsolute(value) || m_folder.empty() ? value : m_folder + "/" + value;
        // The path as spelled is the key, so "a.bmp" and "./a.bmp" are read separately. The lookup
        // inserts a null entry, which stays null if Read throws.
        Photo &photo = m_files[path];
        if (!photo) photo = Read(path);
        return photo;
    }

    Photo Portrait(int style) {
        Photo &photo = m_portraits[style];
        // The caller checks the range of style first, which also bounds how many portraits this
        // map can hold.
        if (!photo) photo = std::make_shared<const std::vector<unsigned char>>(PortraitBmp(style));
        return photo;
    }

private:
    static Photo Read(const std::string &path) {
        // Asked before opening, because Linux opens a directory for reading without complaint and
        // fails at the first read.
        if (IsDirectory(path)) throw LineError{"cannot read photo file " + Quoted(path) + ": it is a directory"};
        std::ifstream in(path, std::ios::binary);
        if (!in) throw LineError{"cannot read photo file " + Quoted(path)};
        auto bytes = std::make_shared<std::vector<unsigned char>>();
        // An exception here, such as for memory that runs out, becomes a message that carries the
        // scenario's line.
        try {
            bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception &) {
            throw LineError{"cannot read photo file " + Quoted(path)};
        }
        // The size is tested first so that the two signature bytes exist. Nothing else of the
        // picture is examined here.
        if (bytes->size() < 54 || (*bytes)[0] != 'B' || (*bytes)[1] != 'M') {
            throw LineError{"photo file " + Quoted(path) + " is not a BMP file"};
        }
        return bytes;
    }

    const std::string m_folder;
    std::map<std::string, Photo> m_files;
    std::map<int, Photo> m_portraits;
};

// The key=value words after an action, checked against the keys it knows.
class Options {
public:
    // Does all the checking of the words from index first on, so an object that exists holds known
    // keys, each once. Required keys are checked later, by Get.
    Options(const std::vector<std::string> &words, size_t first, const std::string &action,
            std::vector<std::string> known)
        : m_action(action), m_known(std::move(known)) {
        for (size_t i = first; i < words.size(); ++i) {
            const std::string &w = words[i];
            // Splits at the first equals sign, so a track value such as ;6222=2512? keeps its own.
            const size_t eq = w.find('=');
            // With no known keys any further word is an error; ParseRemove relies on this.
            if (m_known.empty()) throw LineError{"unexpected " + Quoted(w) + " after " + action};
            if (eq == std::string::npos || eq == 0) {
                throw LineError{"expected key=value after " + action + ", found " + Quoted(w)};
            }
            const std::string key = w.substr(0, eq);
            if (std::find(m_known.begin(), m_known.end(), key) == m_known.end()) {
                throw LineError{"unknown key " + Quoted(key) + " for " + action + KnownList()};
            }
            // emplace leaves an existing key alone and reports it, which exposes the duplicate.
            // The value may be empty, and Has then still answers true.
            if (!m_values.emplace(key, w.substr(eq + 1)).second) {
                throw LineError{"key " + Quoted(key) + " given twice"};
            }
        }
    }

    bool Has(const std::string &key) const { return m_values.count(key) != 0; }
    // The reference lives as long as this object.
    const std::string &Get(const std::string &key) const {
        auto it = m_values.find(key);
        if (it == m_values.end()) throw LineError{m_action + " needs " + key + "="};
        return it->second;
    }

private:
    std::string KnownList() const {
        if (m_known.empty()) return " (it takes none)";
        std::string list = " (known: ";
        for (size_t i = 0; i < m_known.size(); ++i) list += (i ? ", " : "") + m_known[i];
        return list + ")";
    }

    std::string m_action;
    std::vector<std::string> m_known;
    std::map<std::string, std::string> m_values;
};

// The position is the index into IdCardData::fields, so the order must stay the module's.
const char *const kIdKeys[9] = {"name",   "sex",        "nation", "birthday", "address",
                                "number", "department", "start",  "end"};
// Positions of the three date keys in kIdKeys; they move with that table.
enum { kBirthdayKey = 3, kStartKey = 7, kEndKey = 8 };

// Bytes a UTF-8 character starting with lead takes; 0 for no lead byte.
size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Continuation bytes, 0xC0 and 0xC1 (which could only begin overlong forms) and leads beyond
    // U+10FFFF end up here.
    return 0;
}

// Why a field's UTF-8 text has no code page 936 form: the first byte that is
// no UTF-8, or the first character that code page lacks.
std::string Cp936Problem(const std::string &key, const std::string &utf8) {
    for (size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        size_t n = Utf8Length(lead);
        for (size_t k = 1; n != 0 && k < n; ++k) {
            // A sequence cut short by the end of the text, or broken by a byte that is no
            // continuation, counts as no UTF-8; setting n to 0 also ends the loop.
            if (at + k >= utf8.size() || (static_cast<unsigned char>(utf8[at + k]) & 0xC0) != 0x80) n = 0;
        }
        char hex[8];
        if (n == 0) {
            std::snprintf(hex, sizeof hex, "0x%02X", lead);
            // Positions are counted from 1, and the byte named is the sequence's first, even when
            // a later one breaks it.
            return key + ": byte " + std::to_string(at + 1) + " (" + hex +
                   ") is not UTF-8 (save the scenario file as UTF-8)";
        }
        const std::string character = utf8.substr(at, n);
        std::string ignored;
        if (!cp936::FromUtf8(character, ignored)) {
            // Strips the length bits from the lead, then adds six bits per following byte. F0 9F
            // 98 80 starts as 0 (mask 0x07) and goes through 0x1F and 0x7D8 to U+1F600.
            unsigned long code = n == 1 ? lead : lead & (0xFF >> (n + 1));
            for (size_t k = 1; k < n; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
            char point[16];
            std::snprintf(point, sizeof point, "U+%04lX", code);
            return key + ": the character " + Quoted(character) + " (" + point +
                   ") cannot be written in code page 936";
        }
        at += n;
    }
    // Reached when every character converts alone although the whole did not.
    return key + " " + Quoted(utf8) + " cannot be written in code page 936";
}

std::unique_ptr<const Payload> ParseIdCard(const Options &o, Photos &photos) {
    auto card = std::make_unique<IdCardData>();
    for (int i = 0; i < 9; ++i) {
        // The field keeps given = false, so its read will fail; "name=" with nothing after it is
        // instead a field given as empty text.
        if (!o.Has(kIdKeys[i])) continue;
        const std::string &value = o.Get(kIdKeys[i]);
        if (i == kBirthdayKey || i == kStartKey || i == kEndKey) {
            const std::string problem = iddate::Problem(kIdKeys[i], value);
            if (!problem.empty()) throw LineError{problem};
        }
        IdText &f = card->fields[i];
        if (!cp936::FromUtf8(value, f.bytes)) throw LineError{Cp936Problem(kIdKeys[i], value)};
        // The reader's field buffer also holds the terminator.
        if (f.bytes.size() > LIB160_FIELD_BUFFER - 1) {
            throw LineError{std::string(kIdKeys[i]) + " is " + std::to_string(f.bytes.size()) +
                            " bytes in code page 936; the reader holds at most 79"};
        }
        f.given = true;
    }
    if (o.Has("photo") && o.Has("portrait")) throw LineError{"give photo= or portrait=, not both"};
    if (o.Has("photo")) {
        card->photo = photos.File(o.Get("photo"));
    } else if (o.Has("portrait")) {
        const int style = SmallNumber(o.Get("portrait"), "portrait");
        if (style < 1 || style > kPortraitStyles) throw LineError{"portrait must be 1 to 99"};
        card->photo = photos.Portrait(style);
    }
    return card;
}

// Memory and M1 cards share this payload; the callers have already checked the length, 6 or 4.
std::unique_ptr<const Payload> Bytes(const std::vector<unsigned char> &bytes) {
    auto card = std::make_unique<CardBytes>();
    card->bytes = AsText(bytes);
    return card;
}

int Slot(const Options &o) {
    const int slot = SmallNumber(o.Get("slot"), "slot");
    // Compares the number, not the text, so "05" is slot 5.
    if (slot != 0 && slot != 5) throw LineError{"slot must be 0 or 5, not " + o.Get("slot")};
    return slot;
}

// Sets the kind and the payload together. Action::Card casts without a check, so each kind must
// get exactly the payload type that its readers ask for.
void ParsePresent(const std::vector<std::string> &w, Photos &photos, Action &a) {
    if (w.size() < 2) throw LineError{"present what? (cpu, memory, m1 or id)"};
    const std::string &what = w[1];
    const std::string action = "present " + what;
    if (what == "cpu") {
        Options o(w, 2, action, {"slot", "id", "credit"});
        a.kind = Kind::PresentCpu;
        a.slot = static_cast<std::uint8_t>(Slot(o));
        const std::vector<unsigned char> id = HexBytes(o.Get("id"), "id");
        // One byte less than the buffer, which leaves 32 for the identifier.
        CheckLength(id, 1, LIB160_ICC_BUFFER - 1, "id");
        auto card = std::make_unique<CpuCard>();
        card->id = AsText(id);
        if (o.Has("credit")) {
            card->credit = TextBytes(o.Get("credit"), LIB160_CREDIT_BUFFER - 1, "credit");
            // Tells a credit number given as empty text from one left out.
            card->hasCredit = true;
        }
        a.card = std::move(card);
    } else if (what == "memory") {
        Options o(w, 2, action, {"id"});
        a.kind = Kind::PresentMemory;
        const std::vector<unsigned char> id = HexBytes(o.Get("id"), "id");
        CheckLength(id, 6, 6, "id");
        a.card = Bytes(id);
    } else if (what == "m1") {
        Options o(w, 2, action, {"serial"});
        a.kind = Kind::PresentM1;
        const std::vector<unsigned char> serial = HexBytes(o.Get("serial"), "serial");
        CheckLength(serial, 4, 4, "serial");
        a.card = Bytes(serial);
    } else if (what == "id") {
        Options o(w, 2, action,
                  {"name", "sex", "nation", "birthday", "address", "number", "department", "start", "end",
                   "photo", "portrait"});
        a.kind = Kind::PresentId;
        a.card = ParseIdCard(o, photos);
    } else {
        throw LineError{"unknown card kind " + Quoted(what) + " (cpu, memory, m1 or id)"};
    }
}

void ParseRemove(const std::vector<std::string> &w, Action &a) {
    if (w.size() < 2) throw LineError{"remove what? (cpu, memory, m1 or id)"};
    const std::string &what = w[1];
    const std::string action = "remove " + what;
    if (what == "cpu") {
        Options o(w, 2, action, {"slot"});
        a.kind = Kind::RemoveCpu;
        a.slot = static_cast<std::uint8_t>(Slot(o));
        // The CPU card has its own option and is finished here; the other kinds go on to the
        // shared check at the end.
        return;
    }
    if (what == "memory") {
        a.kind = Kind::RemoveMemory;
    } else if (what == "m1") {
        a.kind = Kind::RemoveM1;
    } else if (what == "id") {
        a.kind = Kind::RemoveId;
    } else {
        throw LineError{"unknown card kind " + Quoted(what) + " (cpu, memory, m1 or id)"};
    }
    // Built for its constructor's check alone: "remove m1 slot=0" fails with "unexpected 'slot=0'
    // after remove m1".
    Options o(w, 2, action, {});
}

void ParseSwipe(const std::vector<std::string> &w, Action &a) {
    // Looked at before the options, since the bare word is no key=value and Options would refuse
    // it.
    if (w.size() >= 2 && w[1] == "unreadable") {
        if (w.size() > 2) throw LineError{"unexpected " + Quoted(w[2]) + " after swipe unreadable"};
        a.kind = Kind::SwipeUnreadable;
        return;
    }
    // Options start at word 1, not 2, because a swipe names no card kind.
    Options o(w, 1, "swipe", {"track1", "track2", "track3"});
    if (!o.Has("track1") && !o.Has("track2") && !o.Has("track3")) {
        throw LineError{"swipe needs track1=, track2= or track3= (or: swipe unreadable)"};
    }
    const char *const keys[3] = {"track1", "track2", "track3"};
    // In the order of keys, as the loop below uses one index for both.
    const size_t room[3] = {LIB160_TRACK1_BUFFER - 1, LIB160_TRACK2_BUFFER - 1, LIB160_TRACK3_BUFFER - 1};
    auto swipe = std::make_unique<SwipeTracks>();
    for (int k = 0; k < 3; ++k) {
        // A track left out stays an empty string, the same as one given empty.
        if (o.Has(keys[k])) swipe->tracks[k] = TextBytes(o.Get(keys[k]), room[k], keys[k]);
    }
    a.kind = Kind::Swipe;
    a.card = std::move(swipe);
}

std::int8_t CallNamed(const std::string &name) {
    for (int call = 0; call < SIM_CALL_COUNT; ++call) {
        // The match is exact, case included. The calls number 27, so the index fits the
        // std::int8_t of Action::call.
        if (name == sim_call_name(call)) return static_cast<std::int8_t>(call);
    }
    throw LineError{"unknown SDK call " + Quoted(name) + " (write its name as the SDK does: IccInit, writeIDData, ...)"};
}

int CallCount(const Options &o) {
    // The default for fail: without next= a single call fails. ParseDelay does not come here in
    // that case.
    if (!o.Has("next")) return 1;
    const int n = SmallNumber(o.Get("next"), "next");
    if (n < 1) throw LineError{"next must be 1 or more"};
    return n;
}

// fail CALL [next=N | always | off]
void ParseFail(const std::vector<std::string> &w, Action &a) {
    if (w.size() < 2) throw LineError{"fail which call? (for example: fail writeIDData)"};
    a.kind = Kind::Fail;
    a.call = CallNamed(w[1]);
    // The bare words are tried first; anything else in third place must be next=N.
    if (w.size() > 2 && (w[2] == "always" || w[2] == "off")) {
        if (w.size() > 3) throw LineError{"unexpected " + Quoted(w[3]) + " after fail " + w[1] + " " + w[2]};
        a.failMode = w[2] == "always" ? SIM_FAIL_ALWAYS : SIM_FAIL_OFF;
        static_assert(SIM_FAIL_ALWAYS <= INT8_MAX && SIM_FAIL_OFF <= INT8_MAX, "fail modes fit Action::failMode");
        return;
    }
    Options o(w, 2, "fail " + w[1], {"next"});
    a.failMode = SIM_FAIL_NEXT;
    a.count = CallCount(o);
}

// delay CALL DURATION [next=N]
void ParseDelay(const std::vector<std::string> &w, Action &a) {
    if (w.size() < 3) throw LineError{"delay which call, how long? (for example: delay writeIDData 300ms)"};
    a.kind = Kind::Delay;
    a.call = CallNamed(w[1]);
    a.us = Duration(w[2], "delay");
    // Duration allows up to a day, so the tighter limit is applied here: "90s" returns 90,000,000
    // and is refused.
    if (a.us > kLongestDelayUs) throw LineError{"delay " + w[2] + " is longer than a minute"};
    Options o(w, 3, "delay " + w[1], {"next"});
    // 0 stands for every call from now on. CallCount refuses next=0, so the two cannot be
    // confused.
    a.count = o.Has("next") ? CallCount(o) : 0;
}

// Needs at least one word; LineParser::Line returns early for a line without any.
Action ParseLine(const std::vector<std::string> &w, Photos &photos) {
    Action a;
    const std::string &verb = w[0];
    if (verb == "wait") {
        if (w.size() < 2) throw LineError{"wait how long? (for example: wait 1.5s)"};
        if (w.size() > 2) throw LineError{"unexpected " + Quoted(w[2]) + " after wait " + w[1]};
        a.kind = Kind::Wait;
        a.us = Duration(w[1], "wait");
    } else if (verb == "present") {
        ParsePresent(w, photos, a);
    } else if (verb == "remove") {
        ParseRemove(w, a);
    } else if (verb == "swipe") {
        ParseSwipe(w, a);
    } else if (verb == "fail") {
        ParseFail(w, a);
    } else if (verb == "delay") {
        ParseDelay(w, a);
    } else {
        throw LineError{"unknown action " + Quoted(verb) + " (wait, present, remove, swipe, fail or delay)"};
    }
    return a;
}

// A scenario a line at a time.
class LineParser {
public:
    // Feed it the lines in order through Line, stop at the first false, and call Take once after
    // the last.
    LineParser(const std::string &name, const std::string &folder) : m_photos(folder) { m_parsed.name = name; }

    // False with the message once a line is bad.
    bool Line(std::string content, std::string &error) {
        // Counted before anything else, so blank and comment lines keep the numbers in messages in
        // step with the file.
        ++m_line;
        // A byte order mark some editors write.
        if (m_line == 1 && content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
        // Lines are split at the line feed alone, so a CRLF file leaves a carriage return that
        // would otherwise become part of the last word.
        if (!content.empty() && content.back() == '\r') content.pop_back();
        try {
            const std::vector<std::string> words = Words(content);
            if (words.empty()) return true;
            Action a = ParseLine(words, m_photos);
            a.line = m_line;
            // Only waits take up time on the timeline; the us of a delay is the length of an SDK
            // call and is left out.
            if (a.kind == Kind::Wait) m_parsed.durationUs += a.us;
            m_parsed.actions.push_back(std::move(a));
            return true;
        } catch (const LineError &e) {
            error = m_parsed.name + ":" + std::to_string(m_line) + ": " + e.message;
            return false;
        }
    }

    // Moves the result out, so the parser is not to be used afterwards.
    Scenario Take() { return std::move(m_parsed); }

private:
    // Goes away with the parser; the cards keep their photos alive through their own shared
    // pointers.
    Photos m_photos;
    Scenario m_parsed;
    int m_line = 0;
};

}  // namespace

bool Parse(const std::string &name, const std::string &text, const std::string &folder, Scenario &out,
           std::string &error) {
    LineParser parser(name, folder);
    size_t start = 0;
    // With <= a text without a final newline still yields its last line. One that ends in a
    // newline yields an extra empty line, which adds no action.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (!parser.Line(text.substr(start, end - start), error)) return false;
        start = end + 1;
    }
    // Assigned after the last line has passed, so a failure leaves the caller's scenario
    // untouched.
    out = parser.Take();
    return true;
}

bool ParseFile(const std::string &path, const std::string &folder, Scenario &out, std::string &error) {
    // Tested first, as a directory may open like a file and would then fail only at the read, with
    // the less exact message.
    if (IsDirectory(path)) {
        error = "cannot read " + path + ": it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the scenario file";
        return false;
    }
    LineParser parser(path, folder);
    std::string line;
    // A read error ends getline as the end of the file does, with badbit set.
    while (std::getline(in, line)) {
        if (!parser.Line(line, error)) return false;
    }
    // Must come before Take: otherwise a file that broke off halfway would pass for a shorter
    // scenario.
    if (in.bad()) {
        error = path + ": cannot read the scenario file";
        return false;
    }
    out = parser.Take();
    return true;
}

}  // namespace scenario
}  // namespace sim
