// reader-console --check, on the reader service for web pages: whether it
// is installed and running under the service control manager (Windows) and
// whether it answers on its port on 127.0.0.1.
#ifndef READER_CONSOLE_SERVICE_CHECK_H
#define READER_CONSOLE_SERVICE_CHECK_H

#include <string>
#include <vector>

namespace console {

struct ServiceFinding {
    bool fail = false;
    const char *mark = "note";  // "ok", "note" (fail: "FAIL")
    std::string text;
};

// programFolder: where reader-service.json lies when the service's own
// command line names no configuration.
std::vector<ServiceFinding> CheckReaderService(const std::string &programFolder);

// What the service control manager says of the service; one file per
// target (service_manager_windows.cpp, service_manager_posix.cpp).
struct InstalledService {
    bool managerExists = false;  // a service control manager to ask
    bool installed = false;
    bool running = false;
    std::string command;  // its command line, in UTF-8
    std::string problem;  // why the manager could not be asked
};
InstalledService QueryReaderService();

}  // namespace console

#endif
