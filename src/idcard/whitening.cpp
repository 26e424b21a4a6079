#include "idcard/whitening.h"

namespace reader {
namespace {

constexpr unsigned char kNearWhite = 240;  // bytes above it count as white

void WhitenColourRow(unsigned char *row, int width) {
    for (int x = 0; x < width; ++x, row += 3) {
        if (row[0] > kNearWhite && row[1] > kNearWhite && row[2] > kNearWhite) {
            row[0] = row[1] = row[2] = 255;
        }
    }
}

void WhitenByteRow(unsigned char *row, int width) {
    for (int x = 0; x < width; ++x) {
        if (row[x] > kNearWhite) row[x] = 255;
    }
}

}  // namespace

void WhitenPixels(unsigned char *pixels, int width, int height, int bytesPerPixel,
                  std::ptrdiff_t rowDistance) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) {
        unsigned char *row = pixels + y * rowDistance;
        if (bytesPerPixel == 3) {
            WhitenColourRow(row, width);
        } else {
            WhitenByteRow(row, width);
        }
    }
}

}  // namespace reader
