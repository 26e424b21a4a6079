// The DLL's entry point: it only records the instance handle.
#include <windows.h>

#include "reader/reader_globals.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) reader::OnModuleAttach(instance);
    if (reason == DLL_PROCESS_DETACH) reader::OnModuleDetach();
    return TRUE;
}
