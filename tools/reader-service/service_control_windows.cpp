// The service under the service control manager (Wine's too).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "file_paths.h"
#include "service_control.h"
#include "windows_text.h"

namespace service {

const char kServiceName[] = "ReaderDravik";

namespace {

const wchar_t kName[] = L"ReaderDravik";
const wchar_t kDisplayName[] = L"reader_dravik card reader for web pages";
const wchar_t kDescription[] =
    L"Lets the web pages allowed in reader-service.json read the card reader over a WebSocket on 127.0.0.1.";
// The least account that does the work: no network identity, no rights
// beyond a user's.
const wchar_t kAccount[] = L"NT AUTHORITY\\LocalService";
constexpr DWORD kWaitMs = 30000;

// Handles of the service manager, closed when they go.
class ScHandle {
public:
    explicit ScHandle(SC_HANDLE h = nullptr) : m_h(h) {}
    ~ScHandle() {
        if (m_h) CloseServiceHandle(m_h);
    }
    ScHandle(const ScHandle &) = delete;
    ScHandle &operator=(const ScHandle &) = delete;
    SC_HANDLE get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    SC_HANDLE m_h;
};

std::string Why(const char *call) {
    const DWORD error = GetLastError();
    std::string text = std::string(call) + " failed (error " + std::to_string(error) + ")";
    if (error == ERROR_ACCESS_DENIED) text += ": run it as an administrator";
    return text;
}

int Fail(const std::string &text) {
    std::fprintf(stderr, "reader-service: %s\n", text.c_str());
    return 1;
}

bool WaitForState(SC_HANDLE service, DWORD wanted, DWORD &state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    SERVICE_STATUS status{};
    while (QueryServiceStatus(service, &status)) {
        state = status.dwCurrentState;
        if (state == wanted) return true;
        if (wanted == SERVICE_RUNNING && state == SERVICE_STOPPED) return false;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The service's state, for the manager and those who ask it.
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status{};
StopSignal *g_stop = nullptr;
const std::function<int(StopSignal &)> *g_body = nullptr;
int g_result = 0;

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    g_status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    g_status.dwServiceSpecificExitCode = exitCode;
    g_status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 10000;
    if (g_statusHandle) SetServiceStatus(g_statusHandle, &g_status);
}

DWORD WINAPI OnControl(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        Report(SERVICE_STOP_PENDING);
        if (g_stop) g_stop->Request();
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, LPWSTR *) {
    g_statusHandle = RegisterServiceCtrlHandlerExW(kName, OnControl, nullptr);
    if (!g_statusHandle) return;
    Report(SERVICE_START_PENDING);
    StopSignal stop;
    g_stop = &stop;
    Report(SERVICE_RUNNING);
    g_result = (*g_body)(stop);
    g_stop = nullptr;
    Report(SERVICE_STOPPED, static_cast<DWORD>(g_result));
}

}  // namespace

void StopSignal::Wait() const {
    while (!Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int InstallService(const std::string &arguments) {
    wchar_t program[32768];
    const DWORD n = GetModuleFileNameW(nullptr, program, 32768);
    if (n == 0 || n >= 32768) return Fail(Why("GetModuleFileName"));
    const std::wstring command = L"\"" + std::wstring(program, n) + L"\" service" + host::Wide(CP_ACP, arguments);
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) return Fail(Why("OpenSCManager"));
    ScHandle service(CreateServiceW(manager.get(), kName, kDisplayName, SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                    command.c_str(), nullptr, nullptr, nullptr, kAccount, L""));
    if (!service) {
        if (GetLastError() != ERROR_SERVICE_EXISTS) return Fail(Why("CreateService"));
        return Fail(std::string("the service ") + kServiceName +
                    " is installed already: uninstall it first (reader-service uninstall)");
    }
    SERVICE_DESCRIPTIONW description{const_cast<wchar_t *>(kDescription)};
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
    std::printf("reader-service: installed the service %s\n", kServiceName);
    if (!StartServiceW(service.get(), 0, nullptr)) return Fail(Why("StartService"));
    DWORD state = 0;
    if (!WaitForState(service.get(), SERVICE_RUNNING, state)) {
        return Fail("the service did not start (state " + std::to_string(state) + "): see its log file in " +
                    ServiceDataFolder());
    }
    std::printf("reader-service: the service %s runs\n", kServiceName);
    return 0;
}

int UninstallService() {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return Fail(Why("OpenSCManager"));
    ScHandle service(OpenServiceW(manager.get(), kName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            std::printf("reader-service: the service %s is not installed\n", kServiceName);
            return 0;
        }
        return Fail(Why("OpenService"));
    }
    SERVICE_STATUS status{};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        DWORD state = 0;
        if (!WaitForState(service.get(), SERVICE_STOPPED, state)) {
            return Fail("the service did not stop (state " + std::to_string(state) + ")");
        }
        std::printf("reader-service: stopped the service %s\n", kServiceName);
    }
    if (!DeleteService(service.get())) return Fail(Why("DeleteService"));
    std::printf("reader-service: removed the service %s\n", kServiceName);
    return 0;
}

int RunAsService(const std::function<int(StopSignal &)> &body) {
    g_body = &body;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t *>(kName), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        return Fail(Why("StartServiceCtrlDispatcher") +
                    ": 'service' is for the service control manager; run it without it as a console program");
    }
    return g_result;
}

std::string ServiceDataFolder() {
    char folder[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableA("ProgramData", folder, sizeof folder);
    const std::string base = n > 0 && n < sizeof folder ? std::string(folder, n) : toolplat::ProgramFolder();
    const std::string path = base + "\\reader_dravik";
    toolplat::MakeFolders(path);
    return path;
}

bool ChangeFolder(const std::string &folder) { return SetCurrentDirectoryA(folder.c_str()) != 0; }

}  // namespace service
