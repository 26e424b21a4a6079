// No service control manager here: the service runs as a console program
// (or under the system's own service manager, which runs it as such).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "service_control.h"

namespace service {

const char kServiceName[] = "ReaderDravik";

void StopSignal::Wait() const {
    while (!Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

namespace {
int NotHere() {
    std::fprintf(stderr, "reader-service: install, uninstall and service are for Windows; here run it as a console "
                         "program (reader-service --listen PORT) under the system's own service manager\n");
    return 2;
}
}  // namespace

int InstallService(const std::string &) { return NotHere(); }
int UninstallService() { return NotHere(); }
int RunAsService(const std::function<int(StopSignal &)> &) { return NotHere(); }
std::string ServiceDataFolder() { return "."; }
bool ChangeFolder(const std::string &folder) { return chdir(folder.c_str()) == 0; }

}  // namespace service
