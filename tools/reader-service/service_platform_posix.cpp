// The service's system part on Linux.
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cstdint>

#include "service_platform.h"

namespace service {

bool RandomBytes(unsigned char *out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = getrandom(out, size, 0);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void PrepareListeningSocket(std::intptr_t socket) {
    const int on = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

namespace {
void (*g_handler)() = nullptr;
extern "C" void OnSignal(int) {
    if (g_handler != nullptr) g_handler();
}
}  // namespace

void OnInterrupt(void (*handler)()) {
    g_handler = handler;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace service
