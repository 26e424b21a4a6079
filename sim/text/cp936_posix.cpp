// Code page 936 and UTF-8 with glibc's iconv.
#include <iconv.h>

#include <cerrno>

#include "cp936.h"

namespace cp936 {

bool FromUtf8(const std::string &utf8, std::string &out) {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input = utf8;
    // Every character becomes at most two bytes in code page 936.
    std::string output(utf8.size() * 2 + 4, '\0');
    char *in = &input[0];
    size_t inLeft = input.size();
    char *to = &output[0];
    size_t toLeft = output.size();
    const size_t converted = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    if (converted == static_cast<size_t>(-1) || inLeft != 0) return false;
    output.resize(output.size() - toLeft);
    out = output;
    return true;
}

std::string ToUtf8(const std::string &bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string out;
    std::string input = bytes;
    char *in = &input[0];
    size_t inLeft = input.size();
    char chunk[256];
    while (inLeft > 0) {
        char *to = chunk;
        size_t toLeft = sizeof chunk;
        const size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(chunk, sizeof chunk - toLeft);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte that starts no character here: show it as "?" and go on.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace cp936
