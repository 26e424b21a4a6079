#ifndef READER_DRAVIK_COPY_OUT_H
#define READER_DRAVIK_COPY_OUT_H

#include <cstring>
#include <string>

namespace reader {

// Hands a text to a host buffer that has no size: copies it up to and
// including its first zero byte (its terminator, unless the text holds a
// zero itself) when buffer is non-null. Returns the text's length plus one,
// so a null buffer asks for the size alone.
inline int CopyOut(const std::string &text, char *buffer) {
    if (buffer != nullptr) {
        const std::size_t n = std::strlen(text.c_str());  // stops at an embedded zero
        std::memcpy(buffer, text.c_str(), n + 1);
    }
    return static_cast<int>(text.size()) + 1;
}

}  // namespace reader

#endif
