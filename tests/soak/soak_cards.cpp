#include "soak_cards.h"

#include <cstdio>

#include "bmp_writer.h"
#include "code_page.h"

namespace soak {
namespace {

std::string Digits(unsigned long long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llu", width, value);
    return text;
}

// Parses `width` decimal digits at `at`; false if they are not all digits.
bool ParseDigits(const std::string &text, size_t at, size_t width, unsigned long long &value) {
    if (at + width > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// Leading decimal digits at `at`, at least one.
bool ParseNumber(const std::string &text, size_t at, unsigned long long &value) {
    size_t end = at;
    while (end < text.size() && end - at < 10 && text[end] >= '0' && text[end] <= '9') ++end;
    return end > at && ParseDigits(text, at, end - at, value);
}

bool ParseHex(const std::string &text, Bytes &bytes) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 3) {
        if (i + 2 > text.size() || digit(text[i]) < 0 || digit(text[i + 1]) < 0) return false;
        if (i + 2 < text.size() && text[i + 2] != ' ') return false;
        bytes.push_back(static_cast<unsigned char>(digit(text[i]) << 4 | digit(text[i + 1])));
    }
    return true;
}

Serial BigEndian(const Bytes &b, size_t at) {
    return static_cast<Serial>(b[at]) << 24 | static_cast<Serial>(b[at + 1]) << 16 |
           static_cast<Serial>(b[at + 2]) << 8 | b[at + 3];
}

void PutBigEndian(Bytes &b, Serial n) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(n >> shift));
}

// The space removal of the identity fields, by characters of the process's
// code page: a lead byte and the byte after it are one character.
std::string WithoutSpaces(const std::string &text) {
    std::string kept;
    for (size_t i = 0; i < text.size(); ++i) {
        if (testplat::AnsiLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
            kept += text.substr(i++, 2);
        } else if (text[i] != ' ') {
            kept += text[i];
        }
    }
    return kept;
}

std::string Part(const std::string &field, size_t offset, size_t length, bool dropZero) {
    std::string part = offset < field.size() ? field.substr(offset, length) : std::string();
    if (dropZero && !part.empty() && part[0] == '0') part = part.substr(1, 1);
    return part;
}

const char kNamePrefix[] = "\xD5\xC5\xC8\xFD";  // what the name keeps before its number
const char kIdPrefix[] = "110101";

struct PhotoSpec {
    int width, height, bytesPerPixel;
};
const PhotoSpec kPhotos[4] = {{0, 0, 0}, {4, 3, 3}, {5, 2, 1}, {2, 5, 3}};

// Pixel bytes near the whitening threshold, so that both sides appear.
unsigned char PhotoByte(int photo, int index) {
    return static_cast<unsigned char>(234 + (index * 7 + photo * 5) % 22);
}

testphoto::Pixels RawPhoto(int photo) {
    const PhotoSpec &spec = kPhotos[photo];
    testphoto::Pixels pixels;
    pixels.width = spec.width;
    pixels.height = spec.height;
    for (int i = 0; i < spec.width * spec.height; ++i) {
        if (spec.bytesPerPixel == 3) {
            pixels.bgr.push_back(
                {PhotoByte(photo, 3 * i), PhotoByte(photo, 3 * i + 1), PhotoByte(photo, 3 * i + 2)});
        } else {
            const unsigned char grey = PhotoByte(photo, i);
            pixels.bgr.push_back({grey, grey, grey});
        }
    }
    return pixels;
}

}  // namespace

int EventOf(int kind) {
    static const int kEvents[kPollKinds] = {4, 4, 3, 2};  // CPU, CPU, memory, M1
    return kEvents[kind];
}

int SlotOf(int kind) { return kind == kCpu5 ? 5 : 0; }

const char *KindName(int kind) {
    static const char *const kNames[kPollKinds] = {"CPU card in slot 0", "CPU card in slot 5", "memory card",
                                                   "M1 card"};
    return kNames[kind];
}

Bytes IdBytes(int kind, Serial n) {
    Bytes b;
    switch (kind) {
    case kCpu0:
    case kCpu5:
        b.push_back(static_cast<unsigned char>(0xC0 + kind));
        PutBigEndian(b, n);
        for (Serial i = 0; i < n % 5; ++i) b.push_back(static_cast<unsigned char>(n * 31 + i * 17));
        break;
    case kMemory:
        b.push_back(0x4D);
        PutBigEndian(b, n);
        b.push_back(static_cast<unsigned char>(n * 13));
        break;
    default: PutBigEndian(b, n); break;
    }
    return b;
}

std::string IdText(int kind, Serial n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : IdBytes(kind, n)) {
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

bool SerialOfIdText(int kind, const std::string &text, Serial &n) {
    Bytes b;
    if (!ParseHex(text, b)) return false;
    const size_t at = kind == kM1 ? 0 : 1;
    if (b.size() < at + 4) return false;
    n = BigEndian(b, at);
    return n != 0 && IdText(kind, n) == text;
}

std::string CreditNumber(int kind, Serial n) {
    return std::string("62") + (kind == kCpu5 ? "5" : "0") + Digits(n, 13);
}

bool SerialOfCreditNumber(const std::string &text, int &kind, Serial &n) {
    unsigned long long value;
    if (text.size() != 16 || text.compare(0, 2, "62") != 0 || !ParseDigits(text, 3, 13, value)) return false;
    kind = text[2] == '5' ? kCpu5 : kCpu0;
    n = static_cast<Serial>(value);
    return n != 0 && CreditNumber(kind, n) == text;
}

std::string MagNumber(Serial n) { return "6" + Digits(n, 15); }

std::array<std::string, 3> Tracks(Serial n) {
    const std::string number = MagNumber(n);
    static const char *const kEnds[3] = {"=2512101?", "?", "=99?"};  // the second has no "="
    return {"%B" + number + "^SOAK/CARD^2512?", ";" + number + kEnds[n % 3],
            n % 4 == 0 ? std::string() : ";01" + number + "=7247?"};
}

bool SerialOfMagNumber(const std::string &text, Serial &n) {
    unsigned long long value;
    if (text.size() != 16 || text[0] != '6' || !ParseDigits(text, 1, 15, value)) return false;
    n = static_cast<Serial>(value);
    return n != 0 && MagNumber(n) == text;
}

std::array<std::string, 9> IdFields(Serial n) {
    const std::string birthday = Digits(1950 + n % 50, 4) + Digits(1 + n % 12, 2) + Digits(1 + (n / 12) % 28, 2);
    const std::string startYear = Digits(2000 + n % 20, 4);
    const std::string monthDay = Digits(1 + (n / 3) % 12, 2) + Digits(1 + (n / 5) % 28, 2);
    static const char *const kDepartments[3] = {"Police", "City Office", "\xB9\xAB\xB0\xB2\xBE\xD6"};
    return {
        "\xD5\xC5 \xC8\xFD " + std::to_string(n), n % 2 ? "1" : "2", Digits(1 + n % 56, 2), birthday,
        // 0xB0 0x20 is one character in code page 936: its 0x20 stays there.
        "No. " + std::to_string(n) + " Soak Road \xB0\x20\xB1\xB1", kIdPrefix + Digits(n, 12), kDepartments[n % 3],
        startYear + monthDay,
        n % 7 == 0 ? "\xB3\xA4\xC6\xDA" : Digits(2020 + n % 20, 4) + monthDay,  // "long term" has no month
    };
}

std::vector<std::string> IdAnswers(Serial n) {
    std::array<std::string, 9> f = IdFields(n);
    for (auto &field : f) field = WithoutSpaces(field);
    return {f[0],
            f[1],
            f[2],
            Part(f[3], 0, 4, false),
            Part(f[3], 4, 2, true),
            Part(f[3], 6, 2, true),
            f[4],
            f[5],
            f[6],
            Part(f[7], 0, 4, false),
            Part(f[7], 4, 2, false),
            Part(f[7], 6, 2, false),
            Part(f[8], 0, 4, false),
            Part(f[8], 4, 2, false),
            Part(f[8], 6, 2, false)};
}

bool SerialOfIdNumber(const std::string &text, Serial &n) {
    unsigned long long value;
    if (text.size() != 18 || text.compare(0, 6, kIdPrefix) != 0 || !ParseDigits(text, 6, 12, value)) return false;
    n = static_cast<Serial>(value);
    return n != 0 && IdAnswers(n)[7] == text;
}

int PhotoOf(Serial n) { return static_cast<int>(n % 4); }

const char *PhotoFile(int photo) {
    static const char *const kFiles[4] = {nullptr, "soak_photo_1.bmp", "soak_photo_2.bmp", "soak_photo_3.bmp"};
    return kFiles[photo];
}

bool WritePhotoFiles() {
    bool written = true;
    for (int photo = 1; photo <= 3; ++photo) {
        const PhotoSpec &spec = kPhotos[photo];
        const testphoto::Pixels raw = RawPhoto(photo);
        if (spec.bytesPerPixel == 3) {
            std::vector<testing_support::Bgr> pixels(raw.bgr.begin(), raw.bgr.end());
            written &= testing_support::WriteBmp24(PhotoFile(photo), spec.width, spec.height, pixels);
        } else {
            std::vector<unsigned char> grey;
            for (const auto &p : raw.bgr) grey.push_back(p[0]);
            written &= testing_support::WriteBmp8(PhotoFile(photo), spec.width, spec.height, grey);
        }
    }
    return written;
}

const testphoto::Pixels &WhitenedPhoto(int photo) {
    static const std::array<testphoto::Pixels, 4> kWhitened = [] {
        std::array<testphoto::Pixels, 4> all;
        for (int p = 1; p <= 3; ++p) {
            all[p] = RawPhoto(p);
            for (auto &px : all[p].bgr) {
                if (px[0] > 240 && px[1] > 240 && px[2] > 240) px = {255, 255, 255};  // a grey byte: the same test
            }
        }
        return all;
    }();
    return kWhitened[photo];
}

IdAnswerCheck::IdAnswerCheck() {
    for (Serial n = 1; n <= 6000; ++n) {
        const std::vector<std::string> answers = IdAnswers(n);
        for (int selector = 1; selector <= 15; ++selector) m_values[selector - 1].insert(answers[selector - 1]);
    }
}

bool IdAnswerCheck::Plausible(int selector, const std::string &answer) const {
    unsigned long long value = 0;
    Serial n = 0;
    switch (selector) {
    case 1:  // the name ends in its card's number
        if (answer.compare(0, 4, kNamePrefix) != 0 || !ParseNumber(answer, 4, value)) return false;
        n = static_cast<Serial>(value);
        break;
    case 7:  // so does the start of the address
        if (answer.compare(0, 3, "No.") != 0 || !ParseNumber(answer, 3, value)) return false;
        n = static_cast<Serial>(value);
        break;
    case 8: return SerialOfIdNumber(answer, n);
    default: return selector >= 1 && selector <= 15 && m_values[selector - 1].count(answer) == 1;
    }
    return n != 0 && IdAnswers(n)[selector - 1] == answer;
}

}  // namespace soak
