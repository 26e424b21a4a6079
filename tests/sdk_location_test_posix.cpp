// The SDK is loaded from the module's own folder and from nowhere else, even
// when the host opened the module by a relative name and has changed its
// directory since: the loader keeps the relative name, which then names
// another folder, where anyone may have put a Lib160.so.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;

namespace {

TEST(SdkLocation, AModuleOpenedByARelativeNameLoadsTheSdkFromItsOwnFolderAfterAChangeOfDirectory) {
    const fs::path exeDir = testplat::ExeDir();
    const fs::path home = fs::current_path();
    for (bool sdkBeside : {true, false}) {
        SCOPED_TRACE(sdkBeside ? "the SDK beside the module" : "no SDK beside the module");
        const fs::path top = exeDir / (sdkBeside ? "sdk_location_beside" : "sdk_location_none");
        const fs::path real = top / "real" / "module", other = top / "other" / "module";
        std::error_code error;
        fs::remove_all(top, error);
        fs::create_directories(real);
        fs::create_directories(other);
        fs::copy_file(exeDir / "libreader_dravik.so", real / "libreader_dravik.so");
        fs::copy_file(exeDir / "libkx.so", real / "libkx.so");  // the module finds it beside itself
        if (sdkBeside) fs::copy_file(exeDir / "Lib160.so", real / "Lib160.so");
        fs::copy_file(exeDir / "Lib160.so", other / "Lib160.so");  // planted

        fs::current_path(top / "real");
        void *module = dlopen("./module/libreader_dravik.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        fs::current_path(top / "other");  // "./module" now names the planted one's folder
        auto init = reinterpret_cast<int (*)()>(dlsym(module, "InitReader"));
        auto deinit = reinterpret_cast<int (*)()>(dlsym(module, "DeinitReader"));
        EXPECT_EQ(init(), sdkBeside ? 0 : -1);
        EXPECT_EQ(testplat::IsLoaded((real / "Lib160.so").string()), sdkBeside);
        EXPECT_FALSE(testplat::IsLoaded((other / "Lib160.so").string())) << "the planted SDK was loaded";
        EXPECT_EQ(deinit(), sdkBeside ? 0 : -1);
        dlclose(module);
        fs::current_path(home);
        fs::remove_all(top, error);
    }
}

// A POSIX path's folder is everything before its last '/': the bytes of a
// name in UTF-8 (中 is E4 B8 AD) are no double-byte characters, and taking
// them for some would swallow the '/' after them and name the folder above,
// where anyone may have put a Lib160.so.
TEST(SdkLocation, AModuleInAFolderNamedInUtf8LoadsTheSdkBesideItNotTheOneAbove) {
    const fs::path exeDir = testplat::ExeDir();
    const fs::path top = exeDir / "sdk_location_utf8", folder = top / u8"\u4e2d";
    std::error_code error;
    fs::remove_all(top, error);
    fs::create_directories(folder);
    fs::copy_file(exeDir / "libreader_dravik.so", folder / "libreader_dravik.so");
    fs::copy_file(exeDir / "libkx.so", folder / "libkx.so");
    fs::copy_file(exeDir / "Lib160.so", folder / "Lib160.so");
    fs::copy_file(exeDir / "partial" / "Lib160.so", top / "Lib160.so");  // planted above

    void *module = dlopen((folder / "libreader_dravik.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto init = reinterpret_cast<int (*)()>(dlsym(module, "InitReader"));
    auto deinit = reinterpret_cast<int (*)()>(dlsym(module, "DeinitReader"));
    EXPECT_EQ(init(), 0);
    EXPECT_TRUE(testplat::IsLoaded((folder / "Lib160.so").string()));
    EXPECT_FALSE(testplat::IsLoaded((top / "Lib160.so").string())) << "the SDK of the folder above was loaded";
    EXPECT_EQ(deinit(), 0);
    dlclose(module);
    fs::remove_all(top, error);
}

}  // namespace
