// SDK calls of the identity reader, each made with the device lock held for
// that one call.
#ifndef READER_DRAVIK_DEVICE_CALLS_H
#define READER_DRAVIK_DEVICE_CALLS_H

#include <mutex>

#include "reader/sdk/lib160_table.h"

namespace reader {

template <class Fn>
int ByteCallHeld(std::mutex &device, Fn fn) {
    std::lock_guard<std::mutex> held(device);
    return ByteCall(fn);
}

template <class Fn>
void IgnoredCallHeld(std::mutex &device, Fn fn) {
    std::lock_guard<std::mutex> held(device);
    IgnoredCall(fn);
}

}  // namespace reader

#endif
