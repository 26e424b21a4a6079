#include "cardpoll/hex_join.h"

namespace reader {
namespace {

// Writes the 3 * count - 1 characters of the text (none for no bytes).
std::size_t PutHexJoin(const unsigned char *bytes, std::size_t count, char *out) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out[n++] = ' ';
        out[n++] = kDigits[bytes[i] >> 4];
        out[n++] = kDigits[bytes[i] & 0x0F];
    }
    return n;
}

}  // namespace

std::string HexJoin(const unsigned char *bytes, std::size_t count) {
    std::string text(count > 0 ? count * 3 - 1 : 0, '\0');
    PutHexJoin(bytes, count, &text[0]);
    return text;
}

HexText::HexText(const unsigned char *bytes, std::size_t count)
    : m_length(PutHexJoin(bytes, count < kMaxBytes ? count : kMaxBytes, m_text)) {
    m_text[m_length] = '\0';
}

}  // namespace reader
