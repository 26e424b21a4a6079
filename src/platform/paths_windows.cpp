// Windows implementation of paths.h: every path goes to the wide calls.
#include <windows.h>

#include <cwchar>

#include "platform/paths.h"
#include "platform/paths_windows.h"

namespace platform {

const char kPathSeparator = '\\';
const char kLibrarySuffix[] = ".dll";

namespace {

constexpr DWORD kLongestPath = 32768;  // Windows' own limit, in characters
// Shorter paths work as they are everywhere (CreateDirectory takes twelve
// characters fewer than MAX_PATH); longer ones only in the extended form.
constexpr std::size_t kPlainPath = MAX_PATH - 12;

// An answer of the system into a buffer that grows until it fits. ask(buffer,
// size) answers the characters it wrote without the terminator, 0 on
// failure, or size or more when the buffer was too small.
template <class Ask>
std::wstring Grown(Ask ask) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(text.size());
        const DWORD n = ask(&text[0], size);
        if (n == 0) return std::wstring();
        if (n < size) return text.substr(0, n);
        if (size >= kLongestPath) return std::wstring();
        text.assign(n > size ? n + 1 : size * 2, L'\0');
    }
}

bool StartsWith(const std::wstring &text, const wchar_t *head) { return text.compare(0, wcslen(head), head) == 0; }

}  // namespace

std::wstring Utf16(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string Utf8(const std::wstring &wide) {
    if (wide.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr, nullptr);
    return text;
}

std::wstring WidePath(const std::string &path) {
    const std::wstring wide = Utf16(path);
    if (wide.size() < kPlainPath || StartsWith(wide, L"\\\\?\\")) return wide;
    // The extended form takes only a full path without "." or "..", which
    // the system makes of it.
    const std::wstring full =
        Grown([&](wchar_t *buffer, DWORD size) { return GetFullPathNameW(wide.c_str(), size, buffer, nullptr); });
    if (full.empty()) return wide;
    return StartsWith(full, L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

std::string ModuleFileName(void *module) {
    // GetModuleFileNameW cuts a path that does not fit: a cut path names
    // another folder.
    return Utf8(Grown([&](wchar_t *buffer, DWORD size) {
        return GetModuleFileNameW(static_cast<HMODULE>(module), buffer, size);
    }));
}

std::string SystemMessage(unsigned long code) {
    wchar_t *text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? Utf8(std::wstring(text, n)) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

bool IsAbsolutePath(const std::string &path) {
    return (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::string CurrentDirectory() {
    return Utf8(Grown([](wchar_t *buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); }));
}

std::string ProgramFile() { return ModuleFileName(nullptr); }

std::string LibraryFileOf(const void *address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return std::string();
    }
    return ModuleFileName(module);
}

FileStamp StampOf(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FileStamp stamp;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return stamp;
    // A reparse point (a link, a junction) is described as itself.
    stamp.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::Other
                 : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::Folder
                                                                             : EntryKind::File;
    stamp.readOnly = stamp.kind == EntryKind::File && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    stamp.size = static_cast<long long>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    stamp.written = static_cast<long long>((static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                           data.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

bool IsFolder(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string &path) { return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool RemoveEntry(const std::string &path) {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Either call removes a link itself, never what it points to.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(wide.c_str()) != FALSE
                                                        : DeleteFileW(wide.c_str()) != FALSE;
}

bool ReadWholeFile(const std::string &path, std::string &bytes) {
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;  // a folder opens only with FILE_FLAG_BACKUP_SEMANTICS
    bytes.clear();
    bool ok = GetFileType(file) == FILE_TYPE_DISK;
    char chunk[65536];
    DWORD n = 0;
    while (ok && (ok = ReadFile(file, chunk, sizeof chunk, &n, nullptr) != 0) && n > 0) bytes.append(chunk, n);
    CloseHandle(file);
    return ok;
}

void *LoadLibraryFile(const std::string &path, std::string *error) {
    // LOAD_LIBRARY_SEARCH_* where the system has them (AddDllDirectory
    // comes with them): the library's own folder for what it imports, then
    // the program's and the system's, never the current directory nor PATH.
    // Elsewhere LOAD_WITH_ALTERED_SEARCH_PATH, which puts its folder first.
    static const bool searchFlags =
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
    const DWORD flags = searchFlags ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                                    : LOAD_WITH_ALTERED_SEARCH_PATH;
    HMODULE library = LoadLibraryExW(WidePath(AbsolutePath(path)).c_str(), nullptr, flags);
    if (library == nullptr && error != nullptr) *error = SystemMessage(GetLastError());
    return reinterpret_cast<void *>(library);
}

void *ResolveSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibrary(void *library) {
    if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform
