// What the spy answers about itself to reader-console --check, which thus
// tells it from a vendor's SDK and checks the vendor's library behind it:
//   int lib160_spy_vendor(char *buffer, int size)
// writes the path of the vendor's library that the spy forwards to (UTF-8,
// as its settings give it) and answers the size with the terminator; 0 when
// the spy's own folder, and so the library, cannot be found. A buffer
// smaller than that size is left alone. No session is made for it: no trace
// begins, no library is loaded. The default calling convention.
#include <cstring>
#include <exception>

#include "spy_session.h"

#if defined(_WIN32)
#define SPY_EXPORT __declspec(dllexport)
#else
#define SPY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" SPY_EXPORT int lib160_spy_vendor(char *buffer, int size) {
    try {
        const std::string vendor = spy::VendorPath();
        if (vendor.empty()) return 0;
        const int needed = static_cast<int>(vendor.size()) + 1;
        if (buffer != nullptr && size >= needed) std::memcpy(buffer, vendor.c_str(), static_cast<size_t>(needed));
        return needed;
    } catch (const std::exception &) {  // no exception leaves a C function
        return 0;
    }
}
