// Running as a Windows service under the service control manager:
// install (register and start), uninstall (stop and remove), and the
// service's own entry when the manager starts it. One file per target
// (service_control_windows.cpp; service_control_posix.cpp says there is no
// such thing there), chosen by CMake.
#ifndef READER_SERVICE_CONTROL_H
#define READER_SERVICE_CONTROL_H

#include <atomic>
#include <functional>
#include <string>

namespace service {

extern const char kServiceName[];  // the name under the service control manager

// Set once to ask the running service to end; Wait returns then.
class StopSignal {
public:
    void Request() { m_stop.store(true); }
    bool Requested() const { return m_stop.load(); }
    void Wait() const;  // polls the flag, which a signal handler may set

private:
    std::atomic<bool> m_stop{false};
};

// Registers this program as an automatically started service whose command
// line is "PROGRAM service" plus arguments (in the ANSI code page, each
// quoted already), and starts it.
// Prints what it did; returns the program's exit status.
int InstallService(const std::string &arguments);
// Stops and removes the service; returns the exit status.
int UninstallService();
// Hands this process to the service control manager, which calls body on
// a thread of its own with a signal that a stop request sets; returns when
// the service has ended, with body's status.
int RunAsService(const std::function<int(StopSignal &)> &body);

// The folder where the service keeps its work files and, with a relative
// name, its log ("%ProgramData%\reader_dravik"); made when missing.
std::string ServiceDataFolder();
bool ChangeFolder(const std::string &folder);

}  // namespace service

#endif
