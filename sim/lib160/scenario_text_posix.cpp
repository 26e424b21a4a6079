// UTF-8 to code page 936 with glibc's iconv.
#include <iconv.h>

#include <cerrno>

#include "scenario.h"

namespace sim {
namespace scenario {

bool Utf8ToCp936(const std::string &utf8, std::string &out) {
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

}  // namespace scenario
}  // namespace sim
