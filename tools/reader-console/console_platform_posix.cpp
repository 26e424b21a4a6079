// The console's terminal part on Linux: plain writes, signals.
#include <signal.h>

#include "console_platform.h"

namespace console {

void PrepareOutput() {}

void WriteText(std::FILE *stream, const std::string &utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

namespace {
std::atomic<bool> *g_flag = nullptr;
extern "C" void OnSignal(int) { g_flag->store(true); }
}  // namespace

void CatchInterrupt(std::atomic<bool> &interrupted) {
    g_flag = &interrupted;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace console
