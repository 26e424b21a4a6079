// A synthetic identity photo: a near-white background with sensor noise
// around the whitening threshold (so that whitening has real work and its
// branches are not all predictable), a head and shoulders in skin and dark
// tones. Deterministic, any size.
#ifndef READER_DRAVIK_BENCH_PORTRAIT_H
#define READER_DRAVIK_BENCH_PORTRAIT_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp_writer.h"

namespace bench {

// Pixel rows, top row first, each width * bytesPerPixel bytes apart (no
// padding), blue-green-red for 3 bytes per pixel, grey for 1.
inline std::vector<unsigned char> PortraitRows(int width, int height, int bytesPerPixel) {
    std::vector<unsigned char> rows(static_cast<std::size_t>(width) * height * bytesPerPixel);
    std::uint32_t noise = 12345;
    auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<int>((noise >> 24) % 13) - 6;  // -6 to 6
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width / 2.0) / (width * 0.33);
            const double dy = (y - height * 0.42) / (height * 0.30);
            const bool head = dx * dx + dy * dy < 1.0;
            const bool shoulders = y > height * 0.72 && (x - width / 2.0) * (x - width / 2.0) < width * width * 0.2;
            const bool hair = head && dy < -0.45;
            unsigned char *p = &rows[(static_cast<std::size_t>(y) * width + x) * bytesPerPixel];
            for (int c = 0; c < bytesPerPixel; ++c) {
                int base = 244;  // background, just above the threshold of 240
                if (hair || shoulders) base = 40;
                else if (head) base = bytesPerPixel == 1 ? 170 : (c == 0 ? 140 : c == 1 ? 160 : 200);
                const int v = base + next();
                p[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
            }
        }
    }
    return rows;
}

// The same picture as a 24-bit BMP file.
inline bool WritePortraitBmp(const std::string &path, int width, int height) {
    const std::vector<unsigned char> rows = PortraitRows(width, height, 3);
    std::vector<testing_support::Bgr> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = {rows[3 * i], rows[3 * i + 1], rows[3 * i + 2]};
    return testing_support::WriteBmp24(path, width, height, pixels);
}

// The picture laid out as an image in memory: rows `stride` bytes apart,
// stride rounded up to four bytes as in a BMP.
struct ImageBuffer {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    int stride = 0;
    std::vector<unsigned char> bytes;
};

inline ImageBuffer PortraitImage(int width, int height, int bytesPerPixel) {
    ImageBuffer image;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = bytesPerPixel;
    image.stride = (width * bytesPerPixel + 3) / 4 * 4;
    image.bytes.assign(static_cast<std::size_t>(image.stride) * height, 0xF5);
    const std::vector<unsigned char> rows = PortraitRows(width, height, bytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        std::copy(rows.begin() + y * rowBytes, rows.begin() + (y + 1) * rowBytes,
                  image.bytes.begin() + static_cast<std::size_t>(y) * image.stride);
    }
    return image;
}

}  // namespace bench

#endif
