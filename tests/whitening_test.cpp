// The whitening of the photo's pixels, on every row width, against the rule
// written out pixel by pixel: the whitening works on 16-pixel blocks and on
// row ends, so every width from 1 to past several blocks is checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "idcard/whitening.h"

namespace {

// The rule, one pixel at a time.
void Reference(std::vector<unsigned char> &image, int width, int height, int bytesPerPixel, int distance) {
    for (int y = 0; y < height; ++y) {
        unsigned char *row = &image[static_cast<size_t>(y) * distance];
        if (bytesPerPixel == 3 || bytesPerPixel == 4) {
            for (int x = 0; x < width; ++x) {
                unsigned char *p = row + bytesPerPixel * x;
                if (p[0] > 240 && p[1] > 240 && p[2] > 240) p[0] = p[1] = p[2] = 255;
            }
        } else {
            for (int x = 0; x < width; ++x) {
                if (row[x] > 240) row[x] = 255;
            }
        }
    }
}

// Bytes mostly next to the threshold, so that pixels with one, two or three
// bytes above it are common; rows padded with near-white bytes that must stay.
std::vector<unsigned char> Noisy(int width, int height, int bytesPerPixel, int distance, std::uint32_t seed) {
    static const unsigned char kValues[] = {0, 100, 239, 240, 240, 241, 241, 242, 250, 254, 255, 255};
    std::vector<unsigned char> image(static_cast<size_t>(distance) * height, 0xF5);
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * bytesPerPixel; ++i) {
            seed = seed * 1664525u + 1013904223u;
            image[static_cast<size_t>(y) * distance + i] = kValues[(seed >> 16) % sizeof kValues];
        }
    }
    return image;
}

TEST(WhitenPixels, MatchesThePixelRuleOnEveryRowWidth) {
    for (int bytesPerPixel : {3, 4, 1}) {
        for (int width = 1; width <= 150; ++width) {
            const int distance = (width * bytesPerPixel + 3) / 4 * 4 + 4;  // padding after every row
            const int height = 3;
            std::vector<unsigned char> image = Noisy(width, height, bytesPerPixel, distance, 77u + width);
            std::vector<unsigned char> expected = image;
            Reference(expected, width, height, bytesPerPixel, distance);
            reader::WhitenPixels(image.data(), width, height, bytesPerPixel, distance);
            ASSERT_EQ(image, expected) << bytesPerPixel << " bytes per pixel, width " << width;
        }
    }
}

TEST(WhitenPixels, WhiteAndDarkBlocksAndTheLastByteOfTheImage) {
    // Whole blocks of white, of dark and of mixed pixels, and a white pixel
    // in the very last bytes of the buffer (no row distance padding).
    const int width = 64, height = 2, distance = 3 * width;
    std::vector<unsigned char> image(static_cast<size_t>(distance) * height);
    for (int i = 0; i < distance * height; ++i) {
        const int pixel = (i % distance) / 3;
        image[i] = pixel < 16 ? 245 : pixel < 32 ? 30 : (pixel % 2 ? 241 : 240);
    }
    image[image.size() - 3] = image[image.size() - 2] = image[image.size() - 1] = 250;
    std::vector<unsigned char> expected = image;
    Reference(expected, width, height, 3, distance);
    reader::WhitenPixels(image.data(), width, height, 3, distance);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(image.back(), 255);
}

}  // namespace
