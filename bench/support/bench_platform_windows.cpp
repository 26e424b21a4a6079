/*
 * Takes CPU time from GetProcessTimes, handles photos as GDI bitmaps, and builds the repeated wait
 * on one event that Run waits on and Stop sets.
 */
#include <windows.h>

#include "bench_platform.h"

namespace benchplat {

long long ProcessCpuNs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto ns = [](const FILETIME &t) {
        // FILETIME counts units of 100 ns in two 32-bit halves; a low half of 20000 gives
        // 2,000,000 ns.
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) *
               100;
    };
    return ns(kernel) + ns(user);
}

void DeletePhoto(ReaderBitmapHandle photo) { DeleteObject(reinterpret_cast<HBITMAP>(photo)); }

long long PhotoBytes(ReaderBitmapHandle photo) {
    BITMAP info{};
    if (photo == nullptr || GetObjectA(reinterpret_cast<HBITMAP>(photo), sizeof info, &info) == 0) return 0;
    return static_cast<long long>(info.bmWidthBytes) * info.bmHeight;
}

const char *TargetName() { return "win32"; }

// Manual reset, initially unset: once Stop sets it, it stays set, so a Run that begins later
// returns from its first wait.
EventWait::EventWait() : m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
EventWait::~EventWait() {
    if (m_event != nullptr) CloseHandle(m_event);
}
bool EventWait::Run(int ms) {
    if (m_event == nullptr) return false;
    while (WaitForSingleObject(m_event, static_cast<DWORD>(ms)) == WAIT_TIMEOUT) {
    }
    return true;
}
void EventWait::Stop() {
    if (m_event != nullptr) SetEvent(m_event);
}

}  // namespace benchplat
