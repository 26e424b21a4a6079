#ifndef READER_DRAVIK_HEX_JOIN_H
#define READER_DRAVIK_HEX_JOIN_H

#include <cstddef>
#include <string>
#include <string_view>

namespace reader {

// The form of every card identifier we store: two upper-case hex digits per
// byte, one space between bytes ("3B 0A FF"); no bytes give "".
std::string HexJoin(const unsigned char *bytes, std::size_t count);

// The same text in a fixed buffer, for the poll cycle: a card that stays is
// read, logged and compared every 50 ms, and that must not touch the heap.
// Holds the longest identifier the reader gives (32 bytes); longer input is
// cut there.
class HexText {
public:
    static constexpr std::size_t kMaxBytes = 32;
    HexText(const unsigned char *bytes, std::size_t count);
    const char *c_str() const { return m_text; }
    std::string_view view() const { return std::string_view(m_text, m_length); }

private:
    char m_text[kMaxBytes * 3];  // "XX " per byte, the last space a terminator
    std::size_t m_length = 0;
};

}  // namespace reader

#endif
