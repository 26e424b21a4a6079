// The DLL's entry point runs before the library's static destructors, and its
// reserved argument tells a process end from a FreeLibrary.
#include <windows.h>

#include <atomic>

#include "process_end.h"

namespace sim {
namespace {
std::atomic<bool> g_processEnding{false};
}  // namespace

bool ProcessEnding() { return g_processEnding.load(); }

}  // namespace sim

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) sim::g_processEnding = true;
    return TRUE;
}
