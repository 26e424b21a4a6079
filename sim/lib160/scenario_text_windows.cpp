// UTF-8 to code page 936 through UTF-16, with the system's tables.
#include <windows.h>

#include <vector>

#include "scenario.h"

namespace sim {
namespace scenario {

bool Utf8ToCp936(const std::string &utf8, std::string &out) {
    if (utf8.empty()) {
        out.clear();
        return true;
    }
    const int n = static_cast<int>(utf8.size());
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0);
    if (wide <= 0) return false;
    std::vector<wchar_t> text(static_cast<size_t>(wide));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, text.data(), wide);
    BOOL lossy = FALSE;
    const int bytes =
        WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0, nullptr, &lossy);
    if (bytes <= 0 || lossy) return false;
    std::string converted(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, text.data(), wide, &converted[0], bytes, nullptr, &lossy);
    if (lossy) return false;
    out = converted;
    return true;
}

}  // namespace scenario
}  // namespace sim
