// The service's system part on Windows.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "service_platform.h"

namespace service {

namespace {
// RtlGenRandom, exported by advapi32 as SystemFunction036.
using GenRandom = BOOLEAN(WINAPI *)(PVOID, ULONG);
}  // namespace

bool RandomBytes(unsigned char *out, std::size_t size) {
    static const GenRandom gen = [] {
        HMODULE advapi = LoadLibraryA("advapi32.dll");
        return advapi ? reinterpret_cast<GenRandom>(reinterpret_cast<void *>(GetProcAddress(advapi, "SystemFunction036"))) : nullptr;
    }();
    return gen != nullptr && gen(out, static_cast<ULONG>(size)) != FALSE;
}

void PrepareListeningSocket(std::intptr_t socket) {
    BOOL on = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on),
               sizeof on);
}

namespace {
void (*g_handler)() = nullptr;
BOOL WINAPI OnControl(DWORD) {
    if (g_handler != nullptr) g_handler();
    return TRUE;
}
}  // namespace

void OnInterrupt(void (*handler)()) {
    g_handler = handler;
    SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace service
