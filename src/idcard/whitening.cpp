#include "idcard/whitening.h"

#include <emmintrin.h>

#include <cstring>

namespace reader {
namespace {

constexpr unsigned char kNearWhite = 240;  // bytes above it count as white

// Pixels of blue, green and red, with a fourth byte after them at 32 bits
// per pixel, which is no colour and stays as it is.
template <int kBytesPerPixel>
void WhitenPixelRow(unsigned char *row, int width) {
    for (int x = 0; x < width; ++x, row += kBytesPerPixel) {
        if (row[0] > kNearWhite && row[1] > kNearWhite && row[2] > kNearWhite) {
            row[0] = row[1] = row[2] = 255;
        }
    }
}
void WhitenColourRow(unsigned char *row, int width) { WhitenPixelRow<3>(row, width); }
void WhitenQuadRow(unsigned char *row, int width) { WhitenPixelRow<4>(row, width); }

void WhitenByteRow(unsigned char *row, int width) {
    for (int x = 0; x < width; ++x) {
        if (row[x] > kNearWhite) row[x] = 255;
    }
}

// The same rules 16 bytes at a time, for processors with SSE2 (every x86-64,
// and every i686 that runs a current Windows). The compiler's generic vectors
// become SSE2 code in these functions only; the byte loops above serve other
// processors and the ends of rows. A byte-at-a-time loop runs at a tenth of
// the memory's speed, and a photo is whitened on every read of the card.
#define WHITEN_SSE2 __attribute__((target("sse2")))

using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Words4 = unsigned int __attribute__((vector_size(16)));

constexpr int kBlock = 48;  // 16 pixels: three vectors that start on a pixel

// Lanes of a vector that hold the first, second or third byte of a pixel,
// for each of the three vectors of a block.
constexpr Bytes16 kPixelByte0 = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF};
constexpr Bytes16 kPixelByte1 = {0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
constexpr Bytes16 kPixelByte2 = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0};
constexpr Bytes16 kFirstByte[3] = {kPixelByte0, kPixelByte2, kPixelByte1};
constexpr Bytes16 kSecondByte[3] = {kPixelByte1, kPixelByte0, kPixelByte2};
constexpr Bytes16 kThirdByte[3] = {kPixelByte2, kPixelByte1, kPixelByte0};

WHITEN_SSE2 inline Bytes16 Load(const unsigned char *p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
WHITEN_SSE2 inline void Store(unsigned char *p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }
WHITEN_SSE2 inline Bytes16 Min(Bytes16 a, Bytes16 b) { return a < b ? a : b; }
WHITEN_SSE2 inline Bytes16 Max(Bytes16 a, Bytes16 b) { return a > b ? a : b; }
WHITEN_SSE2 inline Bytes16 AboveNearWhite(Bytes16 v) {
    const Bytes16 limit = {kNearWhite, kNearWhite, kNearWhite, kNearWhite, kNearWhite, kNearWhite,
                           kNearWhite, kNearWhite, kNearWhite, kNearWhite, kNearWhite, kNearWhite,
                           kNearWhite, kNearWhite, kNearWhite, kNearWhite};
    return reinterpret_cast<Bytes16>(v > limit);  // 0xFF where above, 0 elsewhere
}
WHITEN_SSE2 inline bool Any(Bytes16 mask) {
    unsigned int words[4];
    std::memcpy(words, &mask, sizeof words);
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

// v's bytes `lanes` lanes later, zeros in the first ones (one SSE2 byte
// shift; the same for GCC and clang, whose generic shuffles differ).
template <int lanes>
WHITEN_SSE2 inline Bytes16 ShiftedIn(Bytes16 v) {
    return reinterpret_cast<Bytes16>(_mm_slli_si128(reinterpret_cast<__m128i>(v), lanes));
}

// For each byte of vector k of a block, the smallest byte of its pixel. p2
// and p1 are the 16 bytes c seen two and one bytes earlier, n1 and n2 one and
// two bytes later: a pixel's first byte finds its pixel in c, n1, n2, its
// second in p1, c, n1, and its third in p2, p1, c.
WHITEN_SSE2 inline Bytes16 PixelMinimum(int k, Bytes16 p2, Bytes16 p1, Bytes16 c, Bytes16 n1, Bytes16 n2) {
    const Bytes16 middle = Min(c, n1);
    return (Min(middle, n2) & kFirstByte[k]) | (Min(p1, middle) & kSecondByte[k]) |
           (Min(Min(p2, p1), c) & kThirdByte[k]);
}

// Whitens the 16 pixels at p; reads up to two bytes past them. Every byte is
// read before any is written: a load that overlaps a store just made stalls.
WHITEN_SSE2 void WhitenColourBlock(unsigned char *p) {
    const Bytes16 c0 = Load(p), c1 = Load(p + 16), c2 = Load(p + 32);
    if (!Any(AboveNearWhite(Max(Max(c0, c1), c2)))) return;  // a face, hair, clothes: nothing white
    // The first vector's bytes before p are never used: its first lanes
    // start a pixel. Shift them in from zero instead of reading before p.
    const Bytes16 b0 = ShiftedIn<1>(c0);
    const Bytes16 a0 = ShiftedIn<2>(c0);
    const Bytes16 w0 = PixelMinimum(0, a0, b0, c0, Load(p + 1), Load(p + 2));
    const Bytes16 w1 = PixelMinimum(1, Load(p + 14), Load(p + 15), c1, Load(p + 17), Load(p + 18));
    const Bytes16 w2 = PixelMinimum(2, Load(p + 30), Load(p + 31), c2, Load(p + 33), Load(p + 34));
    Store(p, c0 | AboveNearWhite(w0));
    Store(p + 16, c1 | AboveNearWhite(w1));
    Store(p + 32, c2 | AboveNearWhite(w2));
}

WHITEN_SSE2 void WhitenColourRowSse2(unsigned char *row, int width) {
    const std::ptrdiff_t bytes = 3 * static_cast<std::ptrdiff_t>(width);
    std::ptrdiff_t x = 0;
    for (; x + kBlock + 2 <= bytes; x += kBlock) WhitenColourBlock(row + x);
    if (x < bytes && bytes >= kBlock + 2) {
        // One more block that ends at the row's end, overlapping the last
        // one: whitening a pixel twice changes nothing.
        x = (bytes - kBlock - 2) / 3 * 3;
        WhitenColourBlock(row + x);
        x += kBlock;
    }
    WhitenColourRow(row + x, width - static_cast<int>(x / 3));  // at most one pixel
}

WHITEN_SSE2 inline void WhitenBytes16(unsigned char *p) {
    const Bytes16 v = Load(p);
    Store(p, v | AboveNearWhite(v));
}

WHITEN_SSE2 void WhitenByteRowSse2(unsigned char *row, int width) {
    if (width < 16) return WhitenByteRow(row, width);
    int x = 0;
    for (; x + 16 <= width; x += 16) WhitenBytes16(row + x);
    if (x < width) WhitenBytes16(row + width - 16);  // overlaps the last one: whitening twice changes nothing
}

// Four pixels of 32 bits: a pixel is white when the three bytes of its
// colour are all above the threshold; its fourth byte is left alone.
WHITEN_SSE2 inline void WhitenQuads16(unsigned char *p) {
    const Bytes16 v = Load(p);
    const Words4 colour = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    const Words4 above = reinterpret_cast<Words4>(AboveNearWhite(v)) & colour;
    const Words4 white = reinterpret_cast<Words4>(above == colour) & colour;
    Store(p, v | reinterpret_cast<Bytes16>(white));
}

WHITEN_SSE2 void WhitenQuadRowSse2(unsigned char *row, int width) {
    int x = 0;
    for (; x + 4 <= width; x += 4) WhitenQuads16(row + 4 * x);
    WhitenQuadRow(row + 4 * x, width - x);
}

bool HasSse2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2") != 0;
    }();
    return has;
}

}  // namespace

void WhitenPixels(unsigned char *pixels, int width, int height, int bytesPerPixel, std::ptrdiff_t rowDistance) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    const bool sse2 = HasSse2();
    void (*whitenRow)(unsigned char *, int);
    switch (bytesPerPixel) {
    case 1: whitenRow = sse2 ? WhitenByteRowSse2 : WhitenByteRow; break;
    case 3: whitenRow = sse2 ? WhitenColourRowSse2 : WhitenColourRow; break;
    case 4: whitenRow = sse2 ? WhitenQuadRowSse2 : WhitenQuadRow; break;
    default: return;  // a byte rule would change the colours of 16-bit pixels, say
    }
    for (int y = 0; y < height; ++y) whitenRow(pixels + y * rowDistance, width);
}

}  // namespace reader
