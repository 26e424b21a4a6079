// Code page 936 and UTF-8 through UTF-16, with the system's tables.
#include <windows.h>

#include <vector>

#include "cp936.h"

namespace cp936 {

bool FromUtf8(const std::string &utf8, std::string &out) {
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

std::string ToUtf8(const std::string &bytes) {
    if (bytes.empty()) return std::string();
    const int n = static_cast<int>(bytes.size());
    const int wide = MultiByteToWideChar(936, 0, bytes.data(), n, nullptr, 0);
    if (wide <= 0) return std::string();
    std::vector<wchar_t> text(static_cast<size_t>(wide));
    MultiByteToWideChar(936, 0, bytes.data(), n, text.data(), wide);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, &out[0], size, nullptr, nullptr);
    return out;
}

}  // namespace cp936
