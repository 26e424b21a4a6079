// The texts the poll worker makes: hex identifiers, and the card number found
// on track 2 with and without double-byte characters.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "cardpoll/hex_join.h"
#include "cardpoll/mag_number.h"
#include "platform/platform.h"

namespace {

bool Cp936LeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool NoLeadByte(unsigned char) { return false; }

TEST(HexJoin, TwoUpperCaseDigitsPerByteOneSpaceBetween) {
    const unsigned char bytes[] = {0x3B, 0x0A, 0xFF, 0x00, 0xA5};
    EXPECT_EQ(reader::HexJoin(bytes, 3), "3B 0A FF");
    EXPECT_EQ(reader::HexJoin(bytes + 3, 2), "00 A5");
    EXPECT_EQ(reader::HexJoin(bytes + 2, 1), "FF");
    EXPECT_EQ(reader::HexJoin(bytes, 0), "");
}

struct NumberCase {
    std::string track;
    bool found;
    std::string number;
};

void ExpectNumbers(const NumberCase *cases, size_t count, reader::LeadByteTest isLeadByte) {
    for (size_t i = 0; i < count; ++i) {
        const NumberCase &c = cases[i];
        std::string number = "(none)";
        EXPECT_EQ(reader::MagCardNumber(c.track, isLeadByte, number), c.found) << c.track;
        if (c.found) {
            EXPECT_EQ(number, c.number) << c.track;
        }
    }
}

// Both code pages agree on these.
TEST(MagCardNumber, FirstEqualsThenFirstQuestionMarkUpToTheFirstZero) {
    const NumberCase cases[] = {
        {";1234567890123456=2512?", true, "1234567890123456"},
        {";123=456=789?", true, "123"},
        {";123?456=789", true, "123?456"},
        {";123456789?", true, "123456789"},
        {";=", true, ""},
        {"??", true, ""},
        {";", false, ""},
        {"", false, ""},
        {"=123", false, ""},  // position 0 is never searched
        {std::string(";12\0=3?", 7), false, ""},
        {std::string(";1?2\0=3", 7), true, "1"},
        {std::string("\0=12", 4), true, ""},  // the first byte is not where the search stops
    };
    ExpectNumbers(cases, std::size(cases), Cp936LeadByte);
    ExpectNumbers(cases, std::size(cases), NoLeadByte);
}

TEST(MagCardNumber, StepsOverDoubleByteCharactersOfCodePage936) {
    const NumberCase cases[] = {
        {";12\xB0\xA1=34?", true, "12\xB0\xA1"},
        {";12\x95=34?", true, "12\x95=34"},  // 0x95 0x3D is one character
        {";12\x95?5?", true, "12\x95?5"},
        {";\x95=\x95?", false, ""},
        {";12\x95", false, ""},                      // a lead byte with nothing after it
        {std::string(";12\x95\0=?", 7), false, ""},  // nor a zero after it
        {";12\x95\x95=", true, "12\x95\x95"},        // the second lead byte is a second byte
        {"\x95=12", true, ""},                       // the search starts at position 1
    };
    ExpectNumbers(cases, std::size(cases), Cp936LeadByte);
}

TEST(MagCardNumber, WithoutDoubleByteCharactersEveryByteCounts) {
    const NumberCase cases[] = {
        {";12\x95=34?", true, "12\x95"},
        {";12\x95?5?", true, "12\x95"},
        {";\x95=\x95?", true, "\x95"},
    };
    ExpectNumbers(cases, std::size(cases), NoLeadByte);
}

// With the process's own lead-byte test: natively code page 936 always; on
// Windows the ANSI code page, which is 936 under LC_ALL=zh_CN.UTF-8.
TEST(MagCardNumber, PlatformLeadByteTest) {
    if (!platform::IsLeadByte(0x95)) GTEST_SKIP() << "the ANSI code page is not double-byte here";
    std::string number;
    ASSERT_TRUE(reader::MagCardNumber(";12\x95=34?", platform::IsLeadByte, number));
    EXPECT_EQ(number, "12\x95=34");
}

}  // namespace
