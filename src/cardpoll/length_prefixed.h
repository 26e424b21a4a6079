#ifndef READER_DRAVIK_LENGTH_PREFIXED_H
#define READER_DRAVIK_LENGTH_PREFIXED_H

#include <cstddef>
#include <string>

namespace reader {

// Number of data bytes in a length-prefixed SDK buffer of `size` bytes: its
// first byte, clamped to the bytes that follow it, so that a reader claiming
// more than the buffer holds never makes us read past it.
inline std::size_t PrefixedLength(const unsigned char *buffer, std::size_t size) {
    const std::size_t claimed = buffer[0];
    return claimed < size - 1 ? claimed : size - 1;
}

// The data bytes themselves, as raw text (they may hold zero bytes).
inline std::string PrefixedData(const unsigned char *buffer, std::size_t size) {
    return std::string(reinterpret_cast<const char *>(buffer + 1), PrefixedLength(buffer, size));
}

}  // namespace reader

#endif
