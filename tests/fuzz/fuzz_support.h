// Shared by the fuzz targets: reading typed values off the fuzzer's bytes,
// the two lead-byte tests the module meets, an independent split of a text
// into characters, and a check that stops the run with a message.
#ifndef READER_DRAVIK_FUZZ_SUPPORT_H
#define READER_DRAVIK_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzing {

// Code page 936 (what the native module uses) and a single-byte code page.
inline bool Cp936LeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool NoLeadByte(unsigned char) { return false; }
using LeadTest = bool (*)(unsigned char);

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // A value in [low, high], from as many bytes as it needs.
    long long InRange(long long low, long long high) {
        const unsigned long long span = static_cast<unsigned long long>(high - low) + 1;
        unsigned long long value = 0;
        for (unsigned long long reach = 1; reach < span && !Empty(); reach <<= 8) value = value << 8 | Byte();
        return low + static_cast<long long>(value % span);
    }
    std::string Rest() {
        std::string rest(reinterpret_cast<const char *>(m_data + m_at), m_size - m_at);
        m_at = m_size;
        return rest;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The characters of text from position `from` up to its first zero byte: a
// lead byte and the non-zero byte after it make one character, every other
// byte is one. Each entry is the position where a character begins.
inline std::vector<std::size_t> CharacterStarts(const std::string &text, std::size_t from, LeadTest isLead) {
    std::vector<std::size_t> starts;
    std::size_t end = text.find('\0', from);
    if (end == std::string::npos) end = text.size();
    for (std::size_t i = from; i < end;) {
        starts.push_back(i);
        const bool pair = isLead(static_cast<unsigned char>(text[i])) && i + 1 < end;
        i += pair ? 2 : 1;
    }
    return starts;
}

inline std::string Printable(const std::string &text) {
    std::string out;
    char hex[5];
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

#define FUZZ_CHECK(condition, ...)                                                             \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                 \
            std::fprintf(stderr, "\n");                                                        \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

}  // namespace fuzzing

#endif
