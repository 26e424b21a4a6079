// The photo's whitening over any width, height, bytes per pixel and row
// distance an image can report, in a pixel block that holds exactly the rows
// it reports (rows of width * bytes per pixel, one row distance apart, which
// may be negative or smaller than a row). Near-white means above 240; only
// the colour bytes of 3 and 4-byte pixels and the grey bytes of 1-byte ones
// may change, and nothing at any other depth.
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "idcard/whitening.h"

using namespace fuzzing;

namespace {

constexpr long long kMaxBlock = 1 << 16;

// The rule itself, written per pixel on a copy.
void ExpectedWhitening(std::vector<unsigned char> &block, std::size_t origin, int width, int height, int bpp,
                       long long rowDistance) {
    if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 3 && bpp != 4)) return;
    for (int y = 0; y < height; ++y) {
        const long long row = static_cast<long long>(origin) + y * rowDistance;
        if (bpp == 3 || bpp == 4) {
            for (int x = 0; x < width; ++x) {
                unsigned char *p = &block[row + static_cast<long long>(bpp) * x];
                if (p[0] > 240 && p[1] > 240 && p[2] > 240) p[0] = p[1] = p[2] = 255;
            }
        } else {
            for (int x = 0; x < width; ++x) {
                if (block[row + x] > 240) block[row + x] = 255;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const int width = static_cast<int>(in.InRange(-3, 200));
    const int height = static_cast<int>(in.InRange(-3, 100));
    const int bpp = static_cast<int>(in.InRange(-2, 5));
    // A byte per pixel at least, so that the other depths have pixels to leave alone.
    const long long rowBytes = static_cast<long long>(std::max(width, 0)) * std::max(bpp, 1);
    const long long rowDistance = in.InRange(-2 * rowBytes - 7, 2 * rowBytes + 7);
    const std::uint8_t noise = in.Byte();
    const std::string pixels = in.Rest();

    const long long rows = std::max(height, 0);
    const long long span = rows > 0 ? (rows - 1) * (rowDistance < 0 ? -rowDistance : rowDistance) : 0;
    const long long blockSize = std::max(1LL, span + rowBytes);
    if (blockSize > kMaxBlock) return 0;
    // The pointer the image hands out is its first row; with a negative row
    // distance the later rows lie before it.
    const std::size_t origin = rowDistance < 0 ? static_cast<std::size_t>(span) : 0;

    // Bytes near the threshold most of the time, so that both sides are met.
    std::vector<unsigned char> block(static_cast<std::size_t>(blockSize));
    for (std::size_t i = 0; i < block.size(); ++i) {
        const unsigned char b = pixels.empty()
                                    ? static_cast<unsigned char>(i * 37 + noise)
                                    : static_cast<unsigned char>(pixels[i % pixels.size()] + i / pixels.size());
        block[i] = (b ^ noise) & 1 ? b : static_cast<unsigned char>(236 + b % 20);
    }
    std::vector<unsigned char> expected = block;
    ExpectedWhitening(expected, origin, width, height, bpp, rowDistance);

    // Exactly the block on the heap, so that a byte outside it is caught.
    std::unique_ptr<unsigned char[]> image(new unsigned char[block.size()]);
    std::copy(block.begin(), block.end(), image.get());
    reader::WhitenPixels(image.get() + origin, width, height, bpp, static_cast<std::ptrdiff_t>(rowDistance));
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), image.get()),
               "width %d, height %d, %d bytes per pixel, row distance %lld", width, height, bpp, rowDistance);
    return 0;
}
