// Synthetic portraits for simulated identity cards: head, hair, shoulders on
// a plain background, drawn pixel by pixel into a 24-bit BMP file, so that a
// scenario needs no image file.
#include <array>
#include <cstdint>

#include "bmp_encode.h"
#include "scenario.h"

namespace sim {
namespace scenario {
namespace {

constexpr int kWidth = 102;  // the size of the photo on an identity card
constexpr int kHeight = 126;

struct Rgb {
    int r, g, b;
};

struct Look {
    Rgb background, skin, hair, clothes;
    bool longHair;
};

const std::array<Look, 4> kLooks = {{
    {{186, 214, 238}, {238, 200, 170}, {35, 30, 28}, {40, 60, 110}, false},
    {{232, 232, 226}, {241, 208, 182}, {60, 38, 28}, {150, 40, 50}, true},
    {{200, 222, 205}, {214, 170, 135}, {20, 20, 22}, {70, 70, 76}, false},
    {{214, 200, 236}, {228, 190, 160}, {90, 60, 40}, {30, 110, 100}, true},
}};

// Integer arithmetic in tenths of a pixel, so that every target draws the
// same bytes. Inside the ellipse with centre (cx, cy) and radii rx, ry.
bool In(long long x, long long y, long long cx, long long cy, long long rx, long long ry) {
    const long long dx = (x - cx) * ry, dy = (y - cy) * rx;
    return dx * dx + dy * dy <= rx * rx * ry * ry;
}

// c times f / 10000.
Rgb Scaled(Rgb c, long long f) {
    auto s = [f](int v) {
        const long long x = v * f / 10000;
        return static_cast<int>(x < 0 ? 0 : x > 255 ? 255 : x);
    };
    return {s(c.r), s(c.g), s(c.b)};
}

Rgb PixelAt(const Look &look, int px, int py) {
    const long long x = px * 10 + 5, y = py * 10 + 5;  // the pixel's centre
    const long long cx = kWidth * 10 / 2;
    Rgb c = Scaled(look.background, 10000 - 1200 * y / (kHeight * 10));
    if (look.longHair && In(x, y, cx, 600, 310, 440) && y < 1000) c = look.hair;
    if (In(x, y, cx, 1420, 540, 440)) {
        c = look.clothes;
        // An open collar over a white shirt.
        const long long half = (y - 980) * 45 / 100;
        if (y > 980 && x > cx - half && x < cx + half) c = {245, 245, 245};
    }
    if (x > cx - 100 && x < cx + 100 && y > 760 && y < 1040) c = Scaled(look.skin, 8600);
    if (In(x, y, cx, 560, 240, 310)) {
        const long long dx = x - cx;
        c = Scaled(look.skin, 10000 - 1400 * dx * dx / (240 * 240));
    }
    const bool hairTop = In(x, y, cx, 500, 270, 290);
    if (hairTop && y < 380 + 30 * ((px / 6) % 2)) c = look.hair;
    if (look.longHair && hairTop && y < 600 && (x < cx - 210 || x > cx + 210)) c = look.hair;
    if (y > 490 && y < 520 && ((x > cx - 150 && x < cx - 50) || (x > cx + 50 && x < cx + 150))) c = look.hair;
    if (In(x, y, cx - 90, 570, 36, 22) || In(x, y, cx + 90, 570, 36, 22)) c = {30, 25, 25};
    if (x > cx - 15 && x < cx + 15 && y > 600 && y < 700) c = Scaled(look.skin, 8400);
    if (In(x, y, cx, 760, 70, 22)) c = {178, 86, 86};
    return c;
}

}  // namespace

std::vector<unsigned char> PortraitBmp(int style) {
    const int count = static_cast<int>(kLooks.size());
    const Look &look = kLooks[static_cast<size_t>(((style - 1) % count + count) % count)];
    std::vector<unsigned char> rows;
    rows.reserve(static_cast<size_t>(kWidth) * 3 * kHeight);
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = PixelAt(look, x, row);
            rows.push_back(static_cast<unsigned char>(c.b));
            rows.push_back(static_cast<unsigned char>(c.g));
            rows.push_back(static_cast<unsigned char>(c.r));
        }
    }
    return bmp::Encode(kWidth, kHeight, 3, rows.data(), kWidth * 3);
}

}  // namespace scenario
}  // namespace sim
