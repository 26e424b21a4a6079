// The module, a host and the SDK spy in folders as customers have them, on
// Windows: a name with characters outside the ANSI code page (1252 or 936,
// whichever this run has), a name that the code page maps by best fit to
// another folder's, a folder longer than a Windows path, and an SDK with a
// DLL of its own beside it. Run under a UTF-8 locale, without which Wine
// cannot make such folders.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <initializer_list>

#include "child_process.h"
#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;

namespace {

// Chinese, Russian and Korean: no ANSI code page has all three.
const char kNamed[] = u8"\u8bfb\u5361\u5668 \u041f\u0451\u0442\u0440 \ud55c\uae00";

const fs::path kBin = testplat::ExeDir();

using Fn = int(READER_CALL *)();

void CopyInto(const fs::path &folder, std::initializer_list<fs::path> files) {
    fs::create_directories(folder);
    for (const fs::path &file : files) fs::copy_file(file, folder / file.filename());
}

std::string FileText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using testplat::Extended;

bool Loaded(const fs::path &path) { return GetModuleHandleW(Extended(path).c_str()) != nullptr; }

// The module of folder, loaded as a host loads it from its path.
class LoadedModule {
public:
    explicit LoadedModule(const fs::path &folder)
        : m_module(LoadLibraryExW(Extended(folder / "reader_dravik.dll").c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH)) {}
    ~LoadedModule() {
        if (m_module != nullptr) FreeLibrary(m_module);
    }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    bool Loaded() const { return m_module != nullptr; }
    int Init() const { return reinterpret_cast<Fn>(GetProcAddress(m_module, "InitReader"))(); }
    int Deinit() const { return reinterpret_cast<Fn>(GetProcAddress(m_module, "DeinitReader"))(); }

private:
    HMODULE m_module;
};

// The example host, with the module, the simulated reader and kx beside it,
// reads the card of a scenario and saves its photo, in its current
// directory, which is named outside the ANSI code page; the module there too
// or in a folder of plain letters.
TEST(FieldPaths, AHostInAFolderNamedOutsideTheAnsiCodePageReadsTheCardWithItsPhotoAndLeavesNoPhotoFile) {
    const fs::path home = fs::current_path();
    const fs::path named = home / fs::u8path(kNamed);
    const fs::path scenario = home / "one-card.txt";
    std::ofstream(scenario, std::ios::binary)
        << u8"present id name=\u8d75\u4e3d sex=\u5973 nation=\u6c49 birthday=19920214 "
           u8"address=\u676d\u5dde\u5e02 number=330106199202140021 department=\u676d\u5dde\u5e02\u516c\u5b89\u5c40 "
           u8"start=20160801 end=20360801 portrait=1\nwait 60s\n";
    const struct {
        const char *what;
        bool hostThere;
    } cases[] = {
        {"the host and the module elsewhere, the current directory named so", false},
        {"the host, the module and the SDK in the folder named so, the current directory too", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testplat::RemoveAll(named);
        testplat::RemoveAll(home / "plain-host");
        const fs::path host = c.hostThere ? named : home / "plain-host";
        CopyInto(host, {kBin / "read_id_card.exe", kBin / "reader_dravik.dll", kBin / "Lib160.dll", kBin / "kx.dll"});
        fs::create_directories(named);
        fs::current_path(named);
        testplat::SetEnv("LIB160_SIM_SCENARIO", scenario.string().c_str());
        const int code = testplat::Run({(host / "read_id_card.exe").string(), "photo.bmp", "20"},
                                       (home / "host.out").string(), (home / "host.err").string());
        testplat::SetEnv("LIB160_SIM_SCENARIO", nullptr);
        fs::current_path(home);
        const std::string out = FileText(home / "host.out");
        EXPECT_EQ(code, 0) << out << FileText(home / "host.err");
        EXPECT_NE(out.find("ID number    330106199202140021"), std::string::npos) << out;
        EXPECT_NE(out.find("photo        photo.bmp"), std::string::npos) << out;
        EXPECT_EQ(FileText(named / "photo.bmp").substr(0, 2), "BM");
        EXPECT_FALSE(fs::exists(named / "zp.bmp")) << "the holder's portrait was left on disk";
    }
}

// trace2scenario on a trace collected into a folder named outside the ANSI
// code page: it reads it and writes the scenario beside it.
TEST(FieldPaths, Trace2ScenarioReadsATraceInAFolderNamedOutsideTheAnsiCodePage) {
    const fs::path home = fs::current_path();
    const fs::path named = home / fs::u8path(kNamed) / "lib160-trace";
    testplat::RemoveAll(home / fs::u8path(kNamed));
    fs::create_directories(named);
    std::ofstream(named / "lib160-1.txt", std::ios::binary)
        << "# lib160-spy trace, format 1\n"
           "# personal data in full (LIB160_SPY_FULL_DATA=1): keep this folder safe\n"
           "       100 t1      5us InitDev(port=255,baud=0) = 0\n"
           "     51000 t2      2us IccInit(slot=0) = 0 buf=[2]3B8F\n";
    const int code = testplat::Run({testplat::ProgramPath("trace2scenario"), (named / "lib160-1.txt").string()},
                                   (home / "t2s.out").string(), (home / "t2s.err").string());
    EXPECT_EQ(code, 0) << FileText(home / "t2s.err");
    EXPECT_NE(FileText(named / "lib160-1.scenario.txt").find("present cpu slot=0"), std::string::npos)
        << FileText(home / "t2s.err");
}

// The module's folder is taken from its wide path. Through the ANSI code
// page a name outside it becomes question marks, which name no folder, and a
// name mapped by best fit (fullwidth letters under 1252) names another
// folder, where anyone may have put a Lib160.dll.
TEST(FieldPaths, TheSdkIsLoadedFromTheModulesOwnFolderWhateverItsName) {
    const fs::path top = fs::current_path() / "sdk-folders";
    const struct {
        const char *folder;
        const char *twin;  // what the ANSI code page may turn the name into
    } cases[] = {
        {kNamed, nullptr},
        {u8"\uff4d\uff4f\uff44", "mod"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        testplat::RemoveAll(top);
        const fs::path folder = top / fs::u8path(c.folder);
        CopyInto(folder, {kBin / "reader_dravik.dll", kBin / "kx.dll", kBin / "Lib160.dll"});
        if (c.twin != nullptr) CopyInto(top / c.twin, {kBin / "partial" / "Lib160.dll"});
        {
            const LoadedModule module(folder);
            ASSERT_TRUE(module.Loaded()) << GetLastError();
            EXPECT_EQ(module.Init(), 0);
            EXPECT_TRUE(Loaded(folder / "Lib160.dll"));
            if (c.twin != nullptr) {
                EXPECT_FALSE(Loaded(top / c.twin / "Lib160.dll")) << "the SDK of the folder the ANSI name names";
            }
            EXPECT_EQ(module.Deinit(), 0);
        }
        EXPECT_FALSE(Loaded(folder / "Lib160.dll"));
    }
    testplat::RemoveAll(top);
}

// A vendor's Lib160.dll with a DLL of its own beside it, the module and the
// SDK in a folder of their own, the host program (this test) in another and
// the current directory a third: the SDK's folder is searched for its
// DLLs, the current directory never.
TEST(FieldPaths, AnSdkFindsItsOwnDllsBesideItAndNeverInTheCurrentDirectory) {
    const fs::path home = fs::current_path();
    const fs::path top = home / "sdk-helper";
    const fs::path sdk = kBin / "needs-helper" / "Lib160.dll", helper = kBin / "needs-helper" / "lib160_helper.dll";
    const struct {
        const char *what;
        const char *folder;  // one each: Wine keeps an SDK that failed to load from being deleted
        bool beside, inCurrentDirectory;
        int init;
    } cases[] = {
        {"its DLL in the current directory only", "cwd-only", false, true, -1},
        {"its DLL beside it", "beside", true, false, 0},
    };
    testplat::RemoveAll(top);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path module = top / c.folder / "module", cwd = top / c.folder / "cwd";
        CopyInto(module, {kBin / "reader_dravik.dll", kBin / "kx.dll", sdk});
        fs::create_directories(cwd);
        if (c.beside) CopyInto(module, {helper});
        if (c.inCurrentDirectory) CopyInto(cwd, {helper});
        fs::current_path(cwd);
        {
            const LoadedModule loaded(module);
            ASSERT_TRUE(loaded.Loaded()) << GetLastError();
            const int init = loaded.Init();
            EXPECT_EQ(init, c.init);
            if (init == 0) {
                EXPECT_EQ(loaded.Deinit(), 0);
            }
        }
        fs::current_path(home);
        EXPECT_EQ(GetModuleHandleW(L"lib160_helper.dll"), nullptr) << "the SDK's DLL went with it";
    }
    testplat::RemoveAll(top);
}

// The SDK spy installed as Lib160.dll in a folder longer than a Windows
// path: it loads the vendor's library from beside itself and writes its
// trace there, never from or into the current directory. (It keeps itself
// loaded for the process's life: this is its only use in this program.)
TEST(FieldPaths, TheSdkSpyInAFolderLongerThanAWindowsPathFindsTheVendorAndItsTraceFolderBesideItself) {
    const fs::path home = fs::current_path();
    fs::path folder = home / "spy-long";
    while (folder.wstring().size() < 300) folder /= std::wstring(40, L'l');
    const fs::path cwd = home / "spy-cwd";
    testplat::RemoveAll(home / "spy-long");
    testplat::RemoveAll(cwd);
    fs::create_directories(Extended(folder));
    fs::create_directories(cwd);
    for (const char *file : {"reader_dravik.dll", "kx.dll"}) fs::copy_file(kBin / file, Extended(folder / file));
    fs::copy_file(kBin / "lib160-spy" / "Lib160.dll", Extended(folder / "Lib160.dll"));
    fs::copy_file(kBin / "Lib160.dll", Extended(folder / "Lib160.vendor.dll"));
    fs::current_path(cwd);
    {
        const LoadedModule module(folder);
        ASSERT_TRUE(module.Loaded()) << GetLastError();
        EXPECT_EQ(module.Init(), 0) << "the spy found no vendor's library behind it";
        EXPECT_TRUE(Loaded(folder / "Lib160.vendor.dll"));
        EXPECT_EQ(module.Deinit(), 0);
    }
    fs::current_path(home);
    EXPECT_FALSE(fs::exists(cwd / "lib160-trace")) << "the trace went into the current directory";
    // std::filesystem lists no folder this long here: the wide call does.
    WIN32_FIND_DATAW found;
    HANDLE trace = FindFirstFileW(Extended(folder / "lib160-trace" / "lib160-*.txt").c_str(), &found);
    EXPECT_NE(trace, INVALID_HANDLE_VALUE) << "no trace beside the spy";
    if (trace != INVALID_HANDLE_VALUE) FindClose(trace);
}

}  // namespace
