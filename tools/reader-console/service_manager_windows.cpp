// The service control manager's view of the reader service.
#include <windows.h>

#include <vector>

#include "service_check.h"
#include "windows_text.h"

namespace console {

InstalledService QueryReaderService() {
    InstalledService s;
    s.managerExists = true;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        s.problem = "the service control manager cannot be asked (error " + std::to_string(GetLastError()) + ")";
        return s;
    }
    SC_HANDLE service = OpenServiceW(manager, L"ReaderDravik", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
    if (service != nullptr) {
        s.installed = true;
        SERVICE_STATUS status{};
        s.running = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
        DWORD needed = 0;
        QueryServiceConfigW(service, nullptr, 0, &needed);
        std::vector<unsigned char> buffer(needed > 0 ? needed : 1);
        auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
        if (needed > 0 && QueryServiceConfigW(service, config, needed, &needed) && config->lpBinaryPathName) {
            s.command = host::Narrow(CP_UTF8, config->lpBinaryPathName);
        }
        CloseServiceHandle(service);
    } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
        s.problem = "the service control manager would not say (error " + std::to_string(GetLastError()) + ")";
    }
    CloseServiceHandle(manager);
    return s;
}

}  // namespace console
