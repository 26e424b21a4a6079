#include <windows.h>

#include "child_process.h"
#include "test_platform.h"

namespace testplat {
namespace {

// One argument as CommandLineToArgvW and the C runtime read it back.
std::string Quoted(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// Paths and arguments come as UTF-8, as std::filesystem gives them here.
std::wstring Wide(const std::string &utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

HANDLE OutputFile(const std::string &path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string ProgramPath(const std::string &name) { return ExeDir() + "\\" + name + ".exe"; }

Child::~Child() {
    if (m_running) Wait();
}

bool Child::Start(const std::vector<std::string> &args, const std::string &outPath,
                  const std::string &errPath) {
    std::string line;
    for (const std::string &a : args) line += (line.empty() ? "" : " ") + Quoted(a);
    std::wstring wideLine = Wide(line);
    HANDLE out = OutputFile(outPath);
    HANDLE err = OutputFile(errPath);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE none = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // A group of its own, so that a Ctrl-Break reaches it and not us.
    const BOOL started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         CreateProcessW(Wide(args[0]).c_str(), &wideLine[0], nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
    for (HANDLE h : {out, err, none}) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!started) return false;
    CloseHandle(info.hThread);
    m_process = reinterpret_cast<long long>(info.hProcess);
    m_id = info.dwProcessId;
    m_running = true;
    return true;
}

bool Child::Interrupt() { return m_running && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, m_id) != FALSE; }

void Child::Kill() {
    if (m_running) TerminateProcess(reinterpret_cast<HANDLE>(m_process), 1);
}

int Child::Wait() {
    if (!m_running) return -1;
    HANDLE process = reinterpret_cast<HANDLE>(m_process);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    m_running = false;
    return static_cast<int>(code);
}

bool Child::WaitFor(int timeoutMs, int &exitCode) {
    if (!m_running) return false;
    HANDLE process = reinterpret_cast<HANDLE>(m_process);
    if (WaitForSingleObject(process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
    exitCode = Wait();
    return true;
}

// Wine lets anyone write into a folder marked read-only.
bool ReadOnlyFoldersHold(std::vector<std::string> &prefix) {
    prefix.clear();
    return false;
}

int Run(const std::vector<std::string> &args, const std::string &outPath, const std::string &errPath) {
    Child child;
    if (!child.Start(args, outPath, errPath)) return -1;
    return child.Wait();
}

}  // namespace testplat
