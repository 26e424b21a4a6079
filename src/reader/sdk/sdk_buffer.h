// The output buffer of one SDK call. The SDK is documented to write
// kDocumented bytes; versions of it in the field write more (200 bytes into
// an 80-byte field, 63 into the 33 of a CPU identifier), so each buffer has
// room for twice that, 256 bytes at least, all zeroed. Only the documented
// bytes are ever read: what lies beyond is no part of the answer.
#ifndef READER_DRAVIK_SDK_BUFFER_H
#define READER_DRAVIK_SDK_BUFFER_H

#include <cstddef>

namespace reader {

template <std::size_t Documented>
class SdkBuffer {
public:
    static constexpr std::size_t kDocumented = Documented;
    static constexpr std::size_t kRoom = 2 * Documented > 256 ? 2 * Documented : 256;

    // What the SDK is given.
    unsigned char *bytes() { return m_bytes; }
    char *chars() { return reinterpret_cast<char *>(m_bytes); }
    const unsigned char *bytes() const { return m_bytes; }
    const char *chars() const { return reinterpret_cast<const char *>(m_bytes); }

private:
    unsigned char m_bytes[kRoom] = {};
};

}  // namespace reader

#endif
