#include "bmp_image.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kxsim {
namespace {

using Colour = std::array<unsigned char, 3>;  // blue, green, red

uint32_t U32(const std::vector<unsigned char> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<unsigned char> &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The file's palette, completed to 256 entries with the grey ramp (entry i
// grey level i) where the file gives fewer.
std::array<Colour, 256> PaletteOf(const std::vector<unsigned char> &file, uint32_t headerSize, uint32_t dataOffset,
                                  int bits) {
    std::array<Colour, 256> palette;
    for (int i = 0; i < 256; ++i) {
        const auto grey = static_cast<unsigned char>(i);
        palette[i] = {grey, grey, grey};
    }
    uint32_t colours = U32(file, 46);
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
    // In 64 bits: a header size near 4 GiB must not wrap round on a 32-bit target.
    const uint64_t paletteAt = 14 + static_cast<uint64_t>(headerSize);
    for (uint32_t i = 0; i < colours && paletteAt + 4ull * i + 4 <= dataOffset; ++i) {
        const auto p = static_cast<size_t>(paletteAt + 4ull * i);
        palette[i] = {file[p], file[p + 1], file[p + 2]};
    }
    return palette;
}

bool IsGreyRamp(const std::array<Colour, 256> &palette) {
    for (int i = 0; i < 256; ++i) {
        if (palette[i] != Colour{static_cast<unsigned char>(i), static_cast<unsigned char>(i),
                                 static_cast<unsigned char>(i)}) {
            return false;
        }
    }
    return true;
}

// Palette index of pixel x in a row of 1, 4 or 8 bits per pixel.
unsigned IndexAt(const unsigned char *row, int x, int bits) {
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4: return (row[x / 2] >> (x % 2 != 0 ? 0 : 4)) & 0xFu;
    default: return row[x];
    }
}

}  // namespace

bool ParseBmp(const std::vector<unsigned char> &file, Image &image) {
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
    const uint32_t dataOffset = U32(file, 10);
    const uint32_t headerSize = U32(file, 14);
    const auto width = static_cast<int32_t>(U32(file, 18));
    const auto rawHeight = static_cast<int32_t>(U32(file, 22));
    const uint16_t bits = U16(file, 28);
    const uint32_t compression = U32(file, 30);
    if (headerSize < 40 || compression != 0 || width <= 0 || width > 16384) return false;
    if (rawHeight == 0 || rawHeight < -16384 || rawHeight > 16384) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    const int fileStride = ((width * bits + 31) / 32) * 4;
    const uint64_t need = static_cast<uint64_t>(dataOffset) + static_cast<uint64_t>(fileStride) * height;
    if (need > file.size()) return false;
    auto fileRow = [&](int row) {
        return &file[dataOffset + static_cast<size_t>(topDown ? row : height - 1 - row) * fileStride];
    };

    std::array<Colour, 256> palette{};
    const bool indexed = bits <= 8;
    if (indexed) palette = PaletteOf(file, headerSize, dataOffset, bits);
    if (!indexed || (bits == 8 && IsGreyRamp(palette))) {
        // The file's own rows: colour, or grey levels.
        image.bytesPerPixel = bits / 8;
        image.stride = fileStride;
        image.pixels.resize(static_cast<size_t>(fileStride) * height);
        for (int row = 0; row < height; ++row) {
            std::memcpy(&image.pixels[static_cast<size_t>(row) * fileStride], fileRow(row), fileStride);
        }
    } else {
        // Every other palette image in colour: its indices mean nothing
        // without the palette, which the image does not carry.
        image.bytesPerPixel = 3;
        image.stride = (width * 3 + 3) / 4 * 4;
        image.pixels.assign(static_cast<size_t>(image.stride) * height, 0);
        for (int row = 0; row < height; ++row) {
            const unsigned char *from = fileRow(row);
            unsigned char *to = &image.pixels[static_cast<size_t>(row) * image.stride];
            for (int x = 0; x < width; ++x) {
                const Colour &c = palette[IndexAt(from, x, bits)];
                std::memcpy(to + 3 * x, c.data(), 3);
            }
        }
    }
    image.width = width;
    image.height = height;
    return true;
}

bool LoadBmp(const std::string &path, Image &image) {
    // Only a regular file: a directory would read as a file of a size beyond
    // any memory, and opening a pipe would wait for a writer for ever.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    // One read of the whole file: a byte-at-a-time read cost more than
    // everything the module does with the photo.
    std::vector<unsigned char> file(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char *>(file.data()), size)) return false;
    return ParseBmp(file, image);
}

}  // namespace kxsim
