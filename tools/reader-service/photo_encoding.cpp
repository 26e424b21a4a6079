#include "photo_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bmp_file.h"

namespace service {
namespace {

const std::array<std::uint32_t, 256> &CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t Crc32(const unsigned char *data, std::size_t size) {
    const std::array<std::uint32_t, 256> &table = CrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Put32(std::vector<unsigned char> &out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void Chunk(std::vector<unsigned char> &png, const char *type, const std::vector<unsigned char> &data) {
    Put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, Crc32(&png[start], png.size() - start));
}

// zlib data of stored deflate blocks (at most 65535 bytes each).
std::vector<unsigned char> ZlibStored(const std::vector<unsigned char> &raw) {
    std::vector<unsigned char> z{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32, the remainders taken once every 5552 bytes: the most
    // before b could pass 32 bits.
    std::uint32_t a = 1, b = 0;
    for (std::size_t from = 0; from < raw.size(); from += 5552) {
        const std::size_t to = std::min<std::size_t>(raw.size(), from + 5552);
        for (std::size_t i = from; i < to; ++i) {
            a += raw[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    Put32(z, (b << 16) | a);
    return z;
}

}  // namespace

std::vector<unsigned char> EncodePng(const host::PhotoPixels &photo) {
    const std::size_t line = 1 + 3 * static_cast<std::size_t>(photo.width);
    std::vector<unsigned char> raw(static_cast<std::size_t>(photo.height) * line);
    for (int y = 0; y < photo.height; ++y) {
        unsigned char *out = &raw[static_cast<std::size_t>(y) * line];
        *out++ = 0;  // no filter
        const unsigned char *row = &photo.rows[static_cast<std::size_t>(y) * photo.stride];
        for (int x = 0; x < photo.width; ++x, out += 3) {
            out[0] = row[3 * x + 2];  // the rows are blue, green, red
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
    }
    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    Put32(header, static_cast<std::uint32_t>(photo.width));
    Put32(header, static_cast<std::uint32_t>(photo.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter set, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", ZlibStored(raw));
    Chunk(png, "IEND", {});
    return png;
}

std::vector<unsigned char> EncodeBmp(const host::PhotoPixels &photo) {
    std::vector<unsigned char> file;
    host::EncodeBmp24(photo, file);
    return file;
}

std::string Base64(const std::vector<unsigned char> &bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char *o = &out[0];
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3, o += 4) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        o[0] = kDigits[v >> 18];
        o[1] = kDigits[(v >> 12) & 63];
        o[2] = kDigits[(v >> 6) & 63];
        o[3] = kDigits[v & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const std::uint32_t v = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
        o[0] = kDigits[v >> 18];
        o[1] = kDigits[(v >> 12) & 63];
        if (two) o[2] = kDigits[(v >> 6) & 63];
    }
    return out;
}

}  // namespace service
