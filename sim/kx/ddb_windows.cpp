// On Windows a bitmap is a GDI device-dependent bitmap compatible with the
// screen, filled from the image's rows.
#include <windows.h>

#include <vector>

#include "ddb.h"

namespace kxsim {

ReaderBitmapHandle MakeBitmap(const Image &image) {
    if (image.width <= 0 || image.height <= 0) return nullptr;
    std::vector<unsigned char> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biWidth = image.width;
    bmi->bmiHeader.biHeight = -image.height;  // rows top-down
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = static_cast<WORD>(image.bytesPerPixel * 8);
    bmi->bmiHeader.biCompression = BI_RGB;
    if (image.bytesPerPixel == 1) {  // grey levels
        for (int i = 0; i < 256; ++i) {
            RGBQUAD &q = bmi->bmiColors[i];
            q.rgbBlue = q.rgbGreen = q.rgbRed = static_cast<BYTE>(i);
            q.rgbReserved = 0;
        }
        bmi->bmiHeader.biClrUsed = 256;
    }
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(screen, image.width, image.height);
    if (bitmap != nullptr &&
        SetDIBits(screen, bitmap, 0, image.height, image.pixels.data(), bmi, DIB_RGB_COLORS) == 0) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    ReleaseDC(nullptr, screen);
    return reinterpret_cast<ReaderBitmapHandle>(bitmap);
}

}  // namespace kxsim
