// What the SDK spy needs from the operating system, one file per target
// (spy_platform_posix.cpp, spy_platform_windows.cpp), chosen by CMake.
#ifndef LIB160_SPY_PLATFORM_H
#define LIB160_SPY_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace spyplat {

extern const char kVendorFileName[];  // the vendor's library, renamed beside the spy

// The spy's own file, however long its path; empty when it cannot be found.
std::string OwnPath();
// Keeps the spy loaded until the process ends, whatever the host unloads:
// one trace and one time base for the whole process.
void PinSelf();

// False when the variable is not set. In UTF-8, as paths are.
bool Environment(const char *name, std::string &value);

// Creates a folder that only its owner can open; true when it is there
// afterwards (made now or before).
bool MakeFolder(const std::string &path);

// A file made new for this process, readable and writable by its owner only
// (mode 0600; on Windows a protected DACL with one entry, the user's). Each
// Append is one write to the operating system, so that a crash of the
// process loses nothing that was appended.
class OwnerOnlyFile {
public:
    OwnerOnlyFile() = default;
    ~OwnerOnlyFile();
    OwnerOnlyFile(const OwnerOnlyFile &) = delete;
    OwnerOnlyFile &operator=(const OwnerOnlyFile &) = delete;

    // False when the file exists already or cannot be made.
    bool Create(const std::string &path);
    bool Append(const char *data, std::size_t size);
    bool IsOpen() const { return m_handle != kClosed; }

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_handle = kClosed;  // a descriptor, or a HANDLE
};

unsigned long ThreadId();
unsigned long ProcessId();

// "20260501-101500" and "2026-05-01 10:15:00", local time.
struct Stamp {
    std::string compact;
    std::string readable;
};
Stamp Now();

}  // namespace spyplat

#endif
