/*
 * Turns a comma-separated list of behaviour names into a Misbehaviour, and provides what acting on
 * it takes: enlarged buffer sizes, filler bytes and photos at another depth. Each row of the table
 * carries a function that sets its own field, so the parser needs no code per name and a new
 * behaviour starts as a new row. A photo is decoded, its pixels are rewritten as four-byte groups
 * or as palette indices, and the result is encoded again. The functions share nothing but the
 * constant table.
 */
#include "misbehaviour.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "bmp_encode.h"
#include "bmp_image.h"
#include "reader/sdk/lib160_api.h"

namespace sim {

// The header's extern declaration gives this const external linkage; without it the name would be
// local to the file.
const char kMisbehaviourVariable[] = "LIB160_SIM_MISBEHAVE";

namespace {

// name=milliseconds, or the name alone for the default.
struct Entry {
    const char *name;
    const char *what;
    // Doubles as the mark that a name accepts "=MS": with 0 here, ParseMisbehaviour refuses any
    // value.
    int defaultMs;  // for the slow calls; 0 for the others
    // A plain function pointer, so the table's lambdas must not capture anything. Rows that are
    // mere switches ignore ms.
    void (*apply)(Misbehaviour &m, int ms);
};

const Entry kTable[] = {
    {"overlong", "every output buffer written past its documented size (fields 200 bytes, the CPU identifier 63)", 0,
     [](Misbehaviour &m, int) { m.overlong = true; }},
    {"m1-unwritten", "M1Request answers success and writes nothing", 0,
     [](Misbehaviour &m, int) { m.m1Unwritten = true; }},
    {"icc-empty", "IccInit answers success with a length byte of 0 in both slots", 0,
     [](Misbehaviour &m, int) { m.iccEmpty = true; }},
    {"no-id-number", "GetPeopleIDCode fails for every card", 0, [](Misbehaviour &m, int) { m.noIdNumber = true; }},
    {"slow-icc", "IccInit lasts 3 s (slow-icc=MS: MS milliseconds)", 3000,
     [](Misbehaviour &m, int ms) { m.slowIccMs = ms; }},
    {"slow-id-read", "writeIDData lasts 4 s (slow-id-read=MS)", 4000,
     [](Misbehaviour &m, int ms) { m.slowIdReadMs = ms; }},
    {"photo-32bpp", "zp.bmp written at 32 bits per pixel", 0,
     [](Misbehaviour &m, int) { m.photoBytesPerPixel = 4; }},
    {"photo-palette", "zp.bmp written at 8 bits per pixel with a colour palette", 0,
     [](Misbehaviour &m, int) { m.photoBytesPerPixel = 1; }},
};

std::string KnownNames() {
    std::string names;
    for (const Entry &e : kTable) names += std::string(names.empty() ? "" : ", ") + e.name;
    return names;
}

// A palette of the image's colours, the first one seen at index 255 and the
// next ones below it, so that colours sit at indices above 240 (which a rule
// for grey levels would take for near-white); with more than 256 colours,
// 3 bits of red and green and 2 of blue.
std::vector<unsigned char> Indexed(const kxsim::Image &image, bmp::Palette &palette) {
    // Keyed by the colour packed with the pixel's first byte lowest; the value is its palette
    // index.
    std::map<unsigned, int> indexOf;
    auto colourAt = [&](int x, int y) {
        const unsigned char *p = &image.pixels[static_cast<size_t>(y) * image.stride + x * image.bytesPerPixel];
        return image.bytesPerPixel == 1 ? (p[0] | p[0] << 8 | p[0] << 16) : (p[0] | p[1] << 8 | p[2] << 16);
    };
    // Stops at the 257th colour, which is enough to know that the exact palette will not do.
    for (int y = 0; y < image.height && indexOf.size() <= 256; ++y) {
        for (int x = 0; x < image.width && indexOf.size() <= 256; ++x) {
            // The size is read before the insertion: the first colour gets 255, the second 254,
            // the 256th 0. A 257th would get -1, but then the map is no longer used for indices.
            indexOf.emplace(colourAt(x, y), 255 - static_cast<int>(indexOf.size()));
        }
    }
    const bool exact = indexOf.size() <= 256;
    // Gives a value to the entries that no colour of the image takes.
    palette = bmp::GreyRamp();
    if (exact) {
        for (const auto &c : indexOf) {
            palette[c.second] = {static_cast<unsigned char>(c.first), static_cast<unsigned char>(c.first >> 8),
                                 static_cast<unsigned char>(c.first >> 16)};
        }
    } else {
        for (int i = 0; i < 256; ++i) {
            // Reverses the packing below. Index 241 has the fields 1, 4 and 7, which become the
            // bytes 85, 144 and 252.
            palette[i] = {static_cast<unsigned char>((i & 3) * 85), static_cast<unsigned char>((i >> 2 & 7) * 36),
                          static_cast<unsigned char>((i >> 5) * 36)};
        }
    }
    std::vector<unsigned char> indices(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned c = colourAt(x, y);
            // Bytes 0x40, 0x80, 0xFF keep their top 2, 3 and 3 bits: 1, 4 and 7, so 1 + 16 + 224 =
            // 241.
            indices[static_cast<size_t>(y) * image.width + x] = static_cast<unsigned char>(
                exact ? indexOf[c] : ((c >> 6) & 3) | ((c >> 13) & 7) << 2 | ((c >> 21) & 7) << 5);
        }
    }
    return indices;
}

}  // namespace

bool ParseMisbehaviour(const std::string &list, Misbehaviour &out, std::string &error) {
    // Starts from the defaults, so nothing of an earlier list remains. On failure out keeps what
    // the items before the bad one set.
    out = Misbehaviour();
    std::string::size_type start = 0;
    while (start <= list.size()) {
        const std::string::size_type end = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, end - start);
        start = end + 1;
        // Empty items are skipped, so an empty list or a trailing comma is accepted.
        if (item.empty()) continue;
        const std::string::size_type equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const Entry *entry = nullptr;
        for (const Entry &e : kTable) entry = name == e.name ? &e : entry;
        int ms = entry != nullptr ? entry->defaultMs : 0;
        if (entry != nullptr && equals != std::string::npos) {
            char *rest = nullptr;
            const long value = std::strtol(item.c_str() + equals + 1, &rest, 10);
            // "slow-icc=1500" gives 1500. "slow-icc=" (value 0), "slow-icc=5x" (text left over),
            // more than ten minutes and "overlong=1" (no default) all give -1, which is refused
            // below.
            ms = entry->defaultMs > 0 && *rest == '\0' && value > 0 && value <= 600000 ? static_cast<int>(value) : -1;
        }
        if (entry == nullptr || ms < 0) {
            error = std::string(kMisbehaviourVariable) + ": \"" + item + "\" is no behaviour of the simulated reader (" +
                    KnownNames() + ")";
            return false;
        }
        entry->apply(out, ms);
    }
    return true;
}

bool MisbehaviourFromEnvironment(Misbehaviour &out, std::string &error) {
    const char *list = std::getenv(kMisbehaviourVariable);
    return ParseMisbehaviour(list != nullptr ? list : "", out, error);
}

int OverlongSize(int documented) {
    switch (documented) {
    case LIB160_FIELD_BUFFER: return 200;
    case LIB160_ICC_BUFFER: return 63;
    default: return 2 * documented;
    }
}

void WriteJunk(unsigned char *buffer, int from, int to) {
    // Counted from the buffer's start, so the letter at an offset does not depend on from.
    for (int i = from; i < to; ++i) buffer[i] = static_cast<unsigned char>('a' + i % 26);
}

std::vector<unsigned char> PhotoAtDepth(const std::vector<unsigned char> &photo, int bytesPerPixel) {
    kxsim::Image image;
    // Also hands back the input itself when it cannot be parsed or already has the depth.
    if (bytesPerPixel == 0 || !kxsim::ParseBmp(photo, image) || image.bytesPerPixel == bytesPerPixel) return photo;
    if (bytesPerPixel == 1) {
        bmp::Palette palette;
        const std::vector<unsigned char> indices = Indexed(image, palette);
        return bmp::Encode(image.width, image.height, 1, indices.data(), image.width, 0, palette);
    }
    // The fourth byte of each pixel stays at this 0.
    std::vector<unsigned char> quads(static_cast<size_t>(image.width) * image.height * 4, 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned char *p = &image.pixels[static_cast<size_t>(y) * image.stride + x * image.bytesPerPixel];
            unsigned char *q = &quads[(static_cast<size_t>(y) * image.width + x) * 4];
            // A one-byte pixel repeats its value in all three channels.
            for (int k = 0; k < 3; ++k) q[k] = p[image.bytesPerPixel == 1 ? 0 : k];
        }
    }
    return bmp::Encode(image.width, image.height, 4, quads.data(), image.width * 4);
}

}  // namespace sim
