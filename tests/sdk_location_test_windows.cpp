// The SDK is loaded from the module's own folder and from nowhere else, even
// when the module's path is longer than a Windows path: a cut path would
// name the root of the current drive, where anyone may have put a
// Lib160.dll.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;

namespace {

// The extended form, which the wide calls take for paths of any length.
std::wstring Extended(const fs::path &path) { return L"\\\\?\\" + path.wstring(); }

bool Loaded(const fs::path &path) { return GetModuleHandleW(Extended(path).c_str()) != nullptr; }

TEST(SdkLocation, AModuleInAFolderLongerThanAWindowsPathLoadsTheSdkBesideItOrNone) {
    const fs::path exeDir = testplat::ExeDir();
    const fs::path planted = "C:\\Lib160.dll";
    const fs::path cwd = "C:\\sdk-location-cwd";
    std::error_code error;
    fs::create_directories(cwd);
    fs::copy_file(exeDir / "Lib160.dll", planted, fs::copy_options::overwrite_existing);
    const fs::path home = fs::current_path();
    for (bool sdkBeside : {true, false}) {
        SCOPED_TRACE(sdkBeside ? "the SDK beside the module" : "no SDK beside the module");
        const fs::path top = exeDir / (sdkBeside ? "sdk_location_beside" : "sdk_location_none");
        fs::path folder = top;
        // Folders of 40 characters, and one that makes the module's path 272.
        size_t missing = 272 - (top / "reader_dravik.dll").wstring().size();
        for (; missing > 42; missing -= 41) folder /= std::wstring(40, L'x');
        folder /= std::wstring(missing - 1, L'y');
        ASSERT_EQ((folder / "reader_dravik.dll").wstring().size(), 272u);
        fs::remove_all(Extended(top), error);
        fs::create_directories(Extended(folder));
        fs::copy_file(exeDir / "reader_dravik.dll", Extended(folder / "reader_dravik.dll"));
        if (sdkBeside) fs::copy_file(exeDir / "Lib160.dll", Extended(folder / "Lib160.dll"));

        fs::current_path(cwd);  // the drive whose root holds the planted one
        HMODULE module = LoadLibraryW(Extended(folder / "reader_dravik.dll").c_str());
        ASSERT_NE(module, nullptr) << GetLastError();
        auto init = reinterpret_cast<int(READER_CALL *)()>(GetProcAddress(module, "InitReader"));
        auto deinit = reinterpret_cast<int(READER_CALL *)()>(GetProcAddress(module, "DeinitReader"));
        EXPECT_EQ(init(), sdkBeside ? 0 : -1);
        EXPECT_EQ(Loaded(folder / "Lib160.dll"), sdkBeside);
        EXPECT_EQ(GetModuleHandleW(planted.wstring().c_str()), nullptr) << "the drive root's SDK was loaded";
        EXPECT_EQ(deinit(), sdkBeside ? 0 : -1);
        EXPECT_FALSE(Loaded(folder / "Lib160.dll"));
        FreeLibrary(module);
        fs::current_path(home);
        fs::remove_all(Extended(top), error);
    }
    fs::remove(planted, error);
    fs::remove_all(cwd, error);
}

}  // namespace
