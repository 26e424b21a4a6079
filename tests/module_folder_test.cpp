// The module's folder is everything before the last separator of its path.
// Paths are UTF-8 on every target, whose characters outside ASCII are made
// of bytes from 0x80 up: none is a separator, and none is a double-byte
// character of the ANSI code page to step over.
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

TEST(ModuleFolder, IsEverythingBeforeTheLastSeparator) {
    const bool windows = platform::kPathSeparator == '\\';
    const struct {
        const char *path;
        const char *folder;         // natively
        const char *windowsFolder;  // where '\' separates too
    } cases[] = {
        {"/opt/app/libreader_dravik.so", "/opt/app", "/opt/app"},
        {"libreader_dravik.so", "", ""},
        {"/libreader_dravik.so", "", ""},
        {"", "", ""},
        // 中 is E4 B8 AD: taken for double-byte characters of code page 936,
        // its last byte would swallow the separator after it.
        {"/x/\xE4\xB8\xAD/libreader_dravik.so", "/x/\xE4\xB8\xAD", "/x/\xE4\xB8\xAD"},
        {"/x/\xE4\xB8\xAD", "/x", "/x"},
        {"C:\\app\\reader_dravik.dll", "", "C:\\app"},
        {"C:\\", "", "C:"},
        {"C:\\app/reader_dravik.dll", "C:\\app", "C:\\app"},
        {"\\\\?\\C:\\a\\\xE8\xAF\xBB\\reader_dravik.dll", "", "\\\\?\\C:\\a\\\xE8\xAF\xBB"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::FolderOf(c.path), windows ? c.windowsFolder : c.folder) << c.path;
    }
    EXPECT_EQ(platform::NameOf("/x/\xE4\xB8\xAD/libreader_dravik.so"), "libreader_dravik.so");
    EXPECT_EQ(platform::NameOf("libreader_dravik.so"), "libreader_dravik.so");
    EXPECT_EQ(platform::JoinPath(platform::FolderOf("/x/\xE4\xB8\xAD/m.so"), "Lib160.so"),
              std::string("/x/\xE4\xB8\xAD") + platform::kPathSeparator + "Lib160.so");
}

}  // namespace
