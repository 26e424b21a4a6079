// The host library's platform part on Windows: code pages, GDI.
#include <windows.h>

#include <vector>

#include "host_platform.h"
#include "windows_text.h"

namespace host {

const char kModuleFileName[] = "reader_dravik.dll";
const char kSdkFileName[] = "Lib160.dll";
const char kKxFileName[] = "kx.dll";

std::wstring Wide(UINT codePage, const std::string &text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string Narrow(UINT codePage, const std::wstring &wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr,
                            nullptr);
    }
    return text;
}

std::string SimulatorPath(const std::string &path) { return Narrow(CP_ACP, Wide(CP_UTF8, path)); }

// GetDIBits turns the device-dependent bitmap, in whatever format the screen
// has, into 24-bit rows.
bool ReadPhoto(ReaderBitmapHandle photo, PhotoPixels &out, std::string &error) {
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(photo);
    BITMAP info{};
    if (GetObjectA(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) {
        error = "GetObject gave no size";
        return false;
    }
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = info.bmWidth;
    bmi.bmiHeader.biHeight = -info.bmHeight;  // top row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    out.width = info.bmWidth;
    out.height = info.bmHeight;
    out.stride = (out.width * 3 + 3) / 4 * 4;
    out.rows.assign(static_cast<size_t>(out.stride) * out.height, 0);
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        error = "no screen device context";
        return false;
    }
    const int lines =
        GetDIBits(screen, bitmap, 0, static_cast<UINT>(out.height), out.rows.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (lines != out.height) {
        error = "GetDIBits copied " + std::to_string(lines) + " of " + std::to_string(out.height) + " rows";
        return false;
    }
    return true;
}

void DeletePhoto(ReaderBitmapHandle photo) { DeleteObject(reinterpret_cast<HBITMAP>(photo)); }

}  // namespace host
