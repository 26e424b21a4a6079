// What a host program of the module needs from the operating system beside
// the paths and the loader of tools/common, one file per target
// (host_platform_posix.cpp, host_platform_windows.cpp), chosen by CMake.
#ifndef READER_HOST_PLATFORM_H
#define READER_HOST_PLATFORM_H

#include <string>
#include <vector>

#include "reader_dravik.h"

namespace host {

extern const char kModuleFileName[];  // the module, as a host finds it
extern const char kSdkFileName[];     // the SDK the module loads from its folder
extern const char kKxFileName[];      // the image and log library the module imports

// A path as given to or made by this program, for showing it: paths are
// UTF-8 already on every target (platform/paths.h).
inline std::string PathToUtf8(const std::string &path) { return path; }
// A path as the simulated reader opens it: on Windows by its name in the
// ANSI code page (it takes narrow names); natively unchanged.
std::string SimulatorPath(const std::string &path);

// A photo as 24-bit rows, top row first, blue-green-red, each row padded to
// a multiple of four bytes.
struct PhotoPixels {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<unsigned char> rows;
};
bool ReadPhoto(ReaderBitmapHandle photo, PhotoPixels &out, std::string &error);
// The caller's copy of the photo goes back: DeleteObject on Windows, free() natively.
void DeletePhoto(ReaderBitmapHandle photo);

}  // namespace host

#endif
