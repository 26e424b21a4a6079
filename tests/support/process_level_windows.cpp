#include <windows.h>
// after windows.h
#include <malloc.h>
#include <tlhelp32.h>

#include "process_level.h"

namespace testlevel {

void PrepareHeap() {}

// The C runtime's heap, which serves malloc and operator new of the module,
// the stand-ins and the tests alike (all use msvcrt). (The process heap is
// left out: the system's own use of it comes and goes; and GDI keeps its
// bitmaps in neither.)
long long BytesInUse() {
    _HEAPINFO entry{};
    long long used = 0;
    int status;
    while ((status = _heapwalk(&entry)) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += static_cast<long long>(entry._size);
    }
    return status == _HEAPEND ? used : -1;
}

const char *HeapSource() { return "C runtime heap"; }

std::vector<HeapBlock> HeapBlocks() {
    std::vector<HeapBlock> blocks;
    blocks.reserve(4096);
    _HEAPINFO entry{};
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) {
            blocks.push_back({reinterpret_cast<const unsigned char *>(entry._pentry), entry._size});
        }
    }
    return blocks;
}

int ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int n = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        n += entry.th32OwnerProcessID == self;
    }
    CloseHandle(snapshot);
    return n;
}

}  // namespace testlevel
