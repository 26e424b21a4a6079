// The DLL's entry point: it only records the instance handle.
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) platform::g_hModule = instance;
    if (reason == DLL_PROCESS_DETACH) platform::g_hModule = nullptr;
    return TRUE;
}
