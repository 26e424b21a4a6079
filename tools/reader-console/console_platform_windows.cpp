// The console's platform part on Windows: code pages, the console control
// handler, GDI.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "console_platform.h"

namespace console {

const char kSeparator = '\\';
const char kModuleFileName[] = "reader_dravik.dll";
const char kSdkFileName[] = "Lib160.dll";

namespace {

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

std::atomic<bool> *g_flag = nullptr;

BOOL WINAPI OnControl(DWORD type) {
    g_flag->store(true);
    // Closing the window ends the process once this returns: give the main
    // thread time to stop the workers and close the reader first.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(4000);
    return TRUE;
}

}  // namespace

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string p(path, n < MAX_PATH ? n : 0);
    const size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

bool FileExists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolders(const std::string &path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '\\' && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (part.size() == 2 && part[1] == ':') continue;  // a drive
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void PrepareOutput() { SetConsoleOutputCP(CP_UTF8); }

// A console gets UTF-16 (right on every Windows version); a pipe or a file
// gets the UTF-8 bytes.
void WriteText(std::FILE *stream, const std::string &utf8) {
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        const std::wstring wide = Wide(CP_UTF8, utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

std::string PathToUtf8(const std::string &path) { return Narrow(CP_UTF8, Wide(CP_ACP, path)); }

void CatchInterrupt(std::atomic<bool> &interrupted) {
    g_flag = &interrupted;
    SetConsoleCtrlHandler(OnControl, TRUE);
}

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

}  // namespace console
