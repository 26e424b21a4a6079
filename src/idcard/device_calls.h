// SDK calls of the identity reader, each made with the device lock held for
// that one call.
#ifndef READER_DRAVIK_DEVICE_CALLS_H
#define READER_DRAVIK_DEVICE_CALLS_H

#include <mutex>

#include "platform/platform.h"
#include "reader/sdk/lib160_table.h"

namespace reader {

template <class Fn>
int ByteCallHeld(platform::Mutex &device, Fn fn) {
    std::lock_guard<platform::Mutex> held(device);
    return ByteCall(fn);
}

template <class Fn>
void IgnoredCallHeld(platform::Mutex &device, Fn fn) {
    std::lock_guard<platform::Mutex> held(device);
    IgnoredCall(fn);
}

}  // namespace reader

#endif
