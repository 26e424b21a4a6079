// The console's platform part on Windows: LoadLibrary, code pages, the
// console control handler, GDI.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "console_platform.h"

namespace console {

const char kSeparator = '\\';
const char kModuleFileName[] = "reader_dravik.dll";
const char kSdkFileName[] = "Lib160.dll";
const char kKxFileName[] = "kx.dll";
const char kKxElsewhere[] = " (one in the host program's folder serves the host too, but not this check)";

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

std::string SystemMessage(DWORD code) {
    char *text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    message = Narrow(CP_UTF8, Wide(CP_ACP, message));
    return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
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

// The altered search path finds kx.dll beside the module, wherever it is.
void *OpenLibrary(const std::string &path, std::string &error) {
    HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) error = SystemMessage(GetLastError());
    return reinterpret_cast<void *>(library);
}

void *FindSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string ProgramFile() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n < MAX_PATH ? n : 0);
}

std::string ProgramFolder() {
    const std::string p = ProgramFile();
    const size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

// "C:\x", "\\server\x", and "\x" rooted on the current drive.
bool IsAbsolutePath(const std::string &path) {
    return (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::string CurrentFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, path);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string(".");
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

std::vector<std::string> FileNamesIn(const std::string &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

bool WriteNewFile(const std::string &path, const std::vector<unsigned char> &bytes, bool &existed) {
    existed = false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        existed = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return false;
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return CloseHandle(file) && wrote && written == bytes.size();
}

bool CanCreateFileIn(const std::string &folder, std::string &error) {
    const std::string probe = folder + "\\reader-console-check-" + std::to_string(GetCurrentProcessId()) + ".tmp";
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return false;
    }
    CloseHandle(file);
    return true;
}

CodePage ProcessCodePage() {
    CodePage page;
    const UINT acp = GetACP();
    page.description = "the ANSI code page is " + std::to_string(acp);
    page.is936 = acp == 936;
    page.howToConvert = "MultiByteToWideChar(936, ...)";
    return page;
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

std::string Cp936ToUtf8(const std::string &bytes) { return Narrow(CP_UTF8, Wide(936, bytes)); }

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
