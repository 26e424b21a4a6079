// What the service needs from the system, one file per target
// (service_platform_posix.cpp, service_platform_windows.cpp), chosen by CMake.
#ifndef READER_SERVICE_PLATFORM_H
#define READER_SERVICE_PLATFORM_H

#include <string>

namespace service {

// Bytes from the system's cryptographic random source; false when it fails.
bool RandomBytes(unsigned char *out, std::size_t size);

// Before bind: on Windows no other program may bind the same port over
// ours (SO_EXCLUSIVEADDRUSE); elsewhere the port may be bound again right
// after a restart (SO_REUSEADDR, which on Windows would allow the former).
void PrepareListeningSocket(std::intptr_t socket);

// Ctrl-C and the like (SIGINT, SIGTERM; the console's control events) ask
// the console program to stop: handler runs on some thread, once.
void OnInterrupt(void (*handler)());

}  // namespace service

#endif
