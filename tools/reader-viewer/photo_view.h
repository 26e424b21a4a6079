// The photo box: the holder's photo scaled up by the largest whole factor
// that fits, every pixel repeated, never smoothed.
#ifndef READER_VIEWER_PHOTO_VIEW_H
#define READER_VIEWER_PHOTO_VIEW_H

#include <windows.h>

#include "host_platform.h"

namespace viewer {

class PhotoView {
public:
    static bool Register(HINSTANCE instance);
    // noPhoto: what the box says while it has no photo.
    static HWND Create(HWND parent, int id, HINSTANCE instance, const wchar_t *noPhoto);
    // Shows a copy of photo; null clears the box.
    static void Show(HWND box, const host::PhotoPixels *photo);

    // The whole factor a photo of width x height gets in a box of boxWidth x boxHeight (at least 1).
    static int Factor(int width, int height, int boxWidth, int boxHeight);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
};

}  // namespace viewer

#endif
