// The identity card's pure rules: space removal over double-byte texts, the
// bounded field text, and the whitening of the photo's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idcard/id_text.h"
#include "idcard/whitening.h"
#include "platform/platform.h"

namespace {

bool Cp936LeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool NoLeadByte(unsigned char) { return false; }

struct SpaceCase {
    std::string text;
    std::string kept;
};

TEST(RemoveSpaces, RemovesEverySpaceButNoneInsideADoubleByteCharacter) {
    const SpaceCase cases[] = {
        {"A B C", "ABC"},
        {"  No. 5  Road ", "No.5Road"},
        {"", ""},
        {"   ", ""},
        // 0xB0 0x20 and 0xC1 0x5C are single characters.
        {"\xB0\x20\xC1\x5C", "\xB0\x20\xC1\x5C"},
        {"\xB0\x20 \xC1\x5C A", "\xB0\x20\xC1\x5C\x41"},
        {" \xD5\xC5 \xC8\xFD ", "\xD5\xC5\xC8\xFD"},
        // A lead byte at the end has no second byte; the space before it goes.
        {"A \xB0", "A\xB0"},
        // Characters pair from the start: the third 0xB0 leads one whose
        // second byte is the space; the space after a pair goes.
        {"\xB0\xB0\xB0 ", "\xB0\xB0\xB0 "},
        {"\xB0\xB0 \xB0", "\xB0\xB0\xB0"},
    };
    for (const auto &c : cases) EXPECT_EQ(reader::RemoveSpaces(c.text, Cp936LeadByte), c.kept) << c.text;
}

TEST(RemoveSpaces, WithoutDoubleByteCharactersEverySpaceGoes) {
    EXPECT_EQ(reader::RemoveSpaces("\xB0\x20\xC1\x5C A", NoLeadByte), "\xB0\xC1\x5C\x41");
}

// With the process's own lead-byte test: natively code page 936 always; on
// Windows the ANSI code page, which is 936 under LC_ALL=zh_CN.UTF-8.
TEST(RemoveSpaces, PlatformLeadByteTest) {
    const std::string kept = reader::RemoveSpaces("\xB0\x20 \xC1\x5C", platform::IsLeadByte);
    if (platform::IsLeadByte(0xB0)) {
        EXPECT_EQ(kept, "\xB0\x20\xC1\x5C");
    } else {
        EXPECT_EQ(kept, "\xB0\xC1\x5C");
    }
}

TEST(BoundedText, StopsAtTheTerminatorOrTheBufferEnd) {
    const char terminated[8] = {'A', 'B', 0, 'C', 'D', 'E', 'F', 'G'};
    EXPECT_EQ(reader::BoundedText(terminated, sizeof terminated), "AB");
    const char full[4] = {'W', 'X', 'Y', 'Z'};
    EXPECT_EQ(reader::BoundedText(full, sizeof full), "WXYZ");
    const char empty[4] = {};
    EXPECT_EQ(reader::BoundedText(empty, sizeof empty), "");
}

// An image of `rows` rows at `distance` bytes, filled from the given rows and
// padded with 0xF5 bytes that the whitening must not touch.
std::vector<unsigned char> Image(const std::vector<std::vector<unsigned char>> &rows, size_t distance) {
    std::vector<unsigned char> image(rows.size() * distance, 0xF5);
    for (size_t y = 0; y < rows.size(); ++y)
        std::copy(rows[y].begin(), rows[y].end(), image.begin() + y * distance);
    return image;
}

struct Geometry {
    int width, height, bytesPerPixel, distance;
};

struct WhiteningCase {
    const char *what;
    Geometry geometry;
    std::vector<std::vector<unsigned char>> before, after;
};

TEST(WhitenPixels, RaisesNearWhitePixelsAndNothingElse) {
    const WhiteningCase cases[] = {
        {"colour: all three above 240",
         {3, 2, 3, 12},
         {{241, 241, 240, 241, 241, 241, 240, 255, 255}, {255, 255, 255, 0, 0, 0, 250, 245, 242}},
         {{241, 241, 240, 255, 255, 255, 240, 255, 255}, {255, 255, 255, 0, 0, 0, 255, 255, 255}}},
        {"one byte per pixel: each byte above 240",
         {5, 2, 1, 8},
         {{240, 241, 255, 0, 100}, {250, 239, 242, 128, 240}},
         {{240, 255, 255, 0, 100}, {255, 239, 255, 128, 240}}},
        {"four bytes per pixel: the three colour bytes, the fourth as it is",
         {4, 1, 4, 16},
         {{241, 242, 243, 0, 250, 240, 250, 250, 245, 246, 247, 255, 250, 250, 250, 240}},
         {{255, 255, 255, 0, 250, 240, 250, 250, 255, 255, 255, 255, 255, 255, 255, 240}}},
        {"other pixel sizes: nothing", {2, 1, 2, 4}, {{241, 242, 243, 244}}, {{241, 242, 243, 244}}},
        {"width 0", {0, 2, 3, 4}, {{250, 250, 250}, {250, 250, 250}}, {{250, 250, 250}, {250, 250, 250}}},
        {"height 0", {1, 0, 3, 4}, {{250, 250, 250}}, {{250, 250, 250}}},
        {"negative width", {-1, 1, 1, 4}, {{250, 250, 250}}, {{250, 250, 250}}},
        {"only `height` rows", {1, 1, 1, 4}, {{250}, {250}}, {{255}, {250}}},
    };
    for (const auto &c : cases) {
        const Geometry &g = c.geometry;
        std::vector<unsigned char> image = Image(c.before, g.distance);
        reader::WhitenPixels(image.data(), g.width, g.height, g.bytesPerPixel, g.distance);
        EXPECT_EQ(image, Image(c.after, g.distance)) << c.what;
    }
}

TEST(WhitenPixels, NoPixelsIsHarmless) { reader::WhitenPixels(nullptr, 4, 4, 3, 12); }

}  // namespace
