// The command line's usage in a window of its own: the options as a table,
// each description wrapped in its column, sized to fit the screen, with the
// error above it when the command line was wrong. Enter, Escape or the
// OK button close it.
#ifndef READER_VIEWER_USAGE_WINDOW_H
#define READER_VIEWER_USAGE_WINDOW_H

#include <windows.h>

#include <string>

namespace viewer {

// Returns once the window is closed.
void ShowUsage(HINSTANCE instance, const std::wstring &error);

}  // namespace viewer

#endif
