// What the viewer's windows share: the DPI a window is shown at, the system's
// message font for it, and a control's text, measured and changed.
#ifndef READER_VIEWER_WINDOW_TEXTS_H
#define READER_VIEWER_WINDOW_TEXTS_H

#include <windows.h>

#include <string>

namespace viewer {

UINT WindowDpi(HWND window);  // GetDpiForWindow where the system has it
UINT SystemDpi();
// The system's message font at this DPI.
LOGFONTW MessageFont(UINT dpi);
int Scaled(int pixels96, UINT dpi);

std::wstring TextOf(HWND control);
// Only a change repaints.
void SetText(HWND control, const std::wstring &text);
// The size of text in font on one line; with prefix, "&" marks an access key, as on a button.
SIZE LineSize(HFONT font, const std::wstring &text, bool prefix);
// The height of text in font wrapped at width, as a static control with
// SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL draws it (a word too long breaks too).
int WrappedHeight(HFONT font, const std::wstring &text, int width);
// The work area of the monitor the window is on (or will be, for a point).
RECT WorkAreaOf(HWND window);

}  // namespace viewer

#endif
