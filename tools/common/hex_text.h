// Bytes as hex digits, two a byte, upper case, nothing between: how the SDK
// spy's trace and the scenarios write binary data.
#ifndef READER_DRAVIK_HEX_TEXT_H
#define READER_DRAVIK_HEX_TEXT_H

#include <string>

namespace tooltext {

inline std::string HexText(const std::string &bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace tooltext

#endif
