#include "masking.h"

#include <vector>

namespace spy {
namespace {

constexpr char kHidden = '*';
constexpr int kHeadDigits = 6;
constexpr int kTailDigits = 4;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Digits, letters and anything beyond ASCII carry data; the rest is layout.
bool CarriesData(unsigned char c) { return IsDigit(c) || IsLetter(c) || c >= 0x80; }
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

struct Character {
    size_t at;
    size_t size;  // 1, or 2 for a double-byte character of code page 936
};

std::vector<Character> Characters(const std::string &b) {
    std::vector<Character> chars;
    for (size_t i = 0; i < b.size();) {
        const size_t size = IsLeadByte(static_cast<unsigned char>(b[i])) && i + 1 < b.size() ? 2 : 1;
        chars.push_back({i, size});
        i += size;
    }
    return chars;
}

bool IsSpace(const std::string &b, const Character &c) { return c.size == 1 && b[c.at] == ' '; }

// Keeps the first `head` and last `tail` characters that are not spaces;
// each byte of the others becomes "*" (or, with oneStarEach, each character).
std::string KeepEnds(const std::string &b, size_t head, size_t tail, bool oneStarEach) {
    const std::vector<Character> chars = Characters(b);
    size_t total = 0;
    for (const auto &c : chars) total += !IsSpace(b, c);
    std::string out;
    size_t index = 0;
    for (const auto &c : chars) {
        if (IsSpace(b, c)) {
            out += ' ';
            continue;
        }
        const bool keep = index < head || index + tail >= total;
        ++index;
        if (keep) {
            out.append(b, c.at, c.size);
        } else {
            out.append(oneStarEach ? 1 : c.size, kHidden);
        }
    }
    return out;
}

// Hides every byte that carries data except those marked to stay.
std::string HideAllBut(const std::string &b, const std::vector<bool> &stays) {
    std::string out = b;
    for (size_t i = 0; i < b.size(); ++i) {
        if (!stays[i] && CarriesData(static_cast<unsigned char>(b[i]))) out[i] = kHidden;
    }
    return out;
}

// The first six and the last four of the digits in [from, to) stay.
void KeepNumberEnds(const std::string &b, size_t from, size_t to, std::vector<bool> &stays) {
    int digits = 0;
    for (size_t i = from; i < to; ++i) digits += IsDigit(static_cast<unsigned char>(b[i]));
    int index = 0;
    for (size_t i = from; i < to; ++i) {
        if (!IsDigit(static_cast<unsigned char>(b[i]))) continue;
        stays[i] = index < kHeadDigits || index + kTailDigits >= digits;
        ++index;
    }
}

std::string CardNumber(const std::string &b) {
    std::vector<bool> stays(b.size(), false);
    KeepNumberEnds(b, 0, b.size(), stays);
    return HideAllBut(b, stays);
}

// A track: the format code after a "%" start sentinel, the ends of the card
// number (the first run of digits) and the first character of the name
// (after the first "^") stay.
std::string Track(const std::string &b) {
    std::vector<bool> stays(b.size(), false);
    if (b.size() > 1 && b[0] == '%' && IsLetter(static_cast<unsigned char>(b[1]))) stays[1] = true;
    size_t start = 0;
    while (start < b.size() && !IsDigit(static_cast<unsigned char>(b[start]))) ++start;
    size_t end = start;
    while (end < b.size() && IsDigit(static_cast<unsigned char>(b[end]))) ++end;
    KeepNumberEnds(b, start, end, stays);
    size_t name = b.find('^');
    if (name != std::string::npos) {
        ++name;
        while (name < b.size() && b[name] == ' ') ++name;
        if (name < b.size()) {
            stays[name] = true;
            if (IsLeadByte(static_cast<unsigned char>(b[name])) && name + 1 < b.size()) stays[name + 1] = true;
        }
    }
    return HideAllBut(b, stays);
}

}  // namespace

std::string Masked(Mask mask, const std::string &bytes) {
    switch (mask) {
    case Mask::None:
        return bytes;
    case Mask::CardNumber:
        return CardNumber(bytes);
    case Mask::Track:
        return Track(bytes);
    case Mask::Name:
        return KeepEnds(bytes, 1, 0, true);
    case Mask::IdNumber:
        return KeepEnds(bytes, kHeadDigits, kTailDigits, false);
    case Mask::Birthday:
        return KeepEnds(bytes, 4, 0, false);
    }
    return bytes;
}

}  // namespace spy
