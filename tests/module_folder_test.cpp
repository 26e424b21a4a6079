// The module's folder is found by the last separator that is not the second
// byte of a double-byte character.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "reader/module_folder.h"

namespace {

bool Cp936LeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool NoLeadByte(unsigned char) { return false; }

struct FolderCase {
    const char *path;
    const char *folder;
};

TEST(ModuleFolder, StepsOverDoubleByteCharactersOfCodePage936) {
    const FolderCase cases[] = {
        {"C:\\app\\reader_dravik.dll", "C:\\app"},
        {"reader_dravik.dll", ""},
        {"\\reader_dravik.dll", ""},
        {"C:\\", "C:"},
        {"", ""},
        // 0x95 0x5C is one character whose second byte looks like a backslash.
        {"C:\\\x95\x5C\\reader_dravik.dll", "C:\\\x95\x5C"},
        {"C:\\app\\\x95\x5Creader.dll", "C:\\app"},
        {"C:\\a\x95\x5C", "C:"},
        // A lead byte at the very end has no second byte to skip.
        {"C:\\a\\\x95", "C:\\a"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reader::ModuleFolder(c.path, '\\', Cp936LeadByte), c.folder) << c.path;
    }
}

TEST(ModuleFolder, WithoutDoubleByteCharactersEveryBackslashCounts) {
    EXPECT_EQ(reader::ModuleFolder("C:\\app\\\x95\x5Creader.dll", '\\', NoLeadByte), "C:\\app\\\x95");
    EXPECT_EQ(reader::ModuleFolder("/opt/app/libreader.so", '/', Cp936LeadByte), "/opt/app");
}

// With the process's own lead-byte test: natively code page 936 always; on
// Windows the ANSI code page, which is 936 under LC_ALL=zh_CN.UTF-8.
TEST(ModuleFolder, PlatformLeadByteTest) {
    if (!platform::IsLeadByte(0x95)) GTEST_SKIP() << "the ANSI code page is not double-byte here";
    EXPECT_EQ(reader::ModuleFolder("C:\\\x95\x5C\\reader_dravik.dll", '\\', platform::IsLeadByte), "C:\\\x95\x5C");
    EXPECT_EQ(reader::ModuleFolder("C:\\app\\\x95\x5Creader.dll", '\\', platform::IsLeadByte), "C:\\app");
}

}  // namespace
