#include <windows.h>

#include "photo_pixels.h"

namespace testphoto {

// GetDIBits into 32-bit rows, top row first: the copies are in the screen's
// format, whatever the photo file was.
bool Read(ReaderBitmapHandle handle, Pixels &pixels) {
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(handle);
    BITMAP info{};
    if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) == 0) return false;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = info.bmWidth;
    bmi.bmiHeader.biHeight = -info.bmHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bits(static_cast<size_t>(info.bmWidth) * info.bmHeight * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, info.bmHeight, bits.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != info.bmHeight) return false;
    pixels.width = info.bmWidth;
    pixels.height = info.bmHeight;
    pixels.bgr.clear();
    for (size_t i = 0; i + 3 < bits.size(); i += 4)
        pixels.bgr.push_back(Bgr{bits[i], bits[i + 1], bits[i + 2]});
    return true;
}

void Delete(ReaderBitmapHandle bitmap) { DeleteObject(reinterpret_cast<HBITMAP>(bitmap)); }

int GdiObjects() { return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)); }

}  // namespace testphoto
