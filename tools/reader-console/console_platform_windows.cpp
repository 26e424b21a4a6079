// The console's terminal part on Windows: UTF-16 to the console, the console
// control handler, the ANSI code page.
#include <windows.h>

#include <cstring>

#include "console_platform.h"
#include "platform/paths.h"
#include "platform/paths_windows.h"
#include "windows_text.h"

namespace console {

const char kKxElsewhere[] = " (one in the host program's folder serves the host too, but not this check)";

namespace {

std::atomic<bool> *g_flag = nullptr;

BOOL WINAPI OnControl(DWORD type) {
    g_flag->store(true);
    // Closing the window ends the process once this returns: give the main
    // thread time to stop the workers and close the reader first.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(4000);
    return TRUE;
}

}  // namespace

bool IsSystemLibrary(const std::string &name) {
    // API sets (api-ms-win-..., ext-ms-...) are the loader's own names.
    if (_strnicmp(name.c_str(), "api-ms-", 7) == 0 || _strnicmp(name.c_str(), "ext-ms-", 7) == 0) return true;
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    return n > 0 && n < MAX_PATH && platform::Exists(platform::JoinPath(platform::Utf8(system), name));
}

// Windows decides by the entry's and the folder's rights; the current folder
// took a new file already.
bool EntryRemovable(const std::string &, const std::string &) { return true; }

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

void CatchInterrupt(std::atomic<bool> &interrupted) {
    g_flag = &interrupted;
    SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace console
