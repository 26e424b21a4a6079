// reader-console --check as the field uses it: folders laid out as a
// deployment goes wrong, checked by the console run as a child process; and
// the library file reader behind it, on files of every machine it tells apart.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "library_headers.h"
#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;

// Lines without their "\r\n" or "\n".
std::vector<std::string> OutputLines(const std::string &text) {
    std::vector<std::string> lines = testing_support::SplitLines(text);
    for (auto &line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

namespace {

std::vector<unsigned char> FileBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const fs::path kFixtures = READER_LIBRARY_FIXTURES;  // pe32.dll, pe64.dll, elf32.so
const fs::path kExeDir = testplat::ExeDir();

bool Has(const console::LibraryFile &f, const std::string &name) {
    for (const auto &e : f.exports) {
        if (e == name) return true;
    }
    return false;
}

// ---- The library file reader ----

// What the tests' own programs are: the kind every deployed library must be.
console::LibraryFile Own() {
    console::LibraryFile own;
    std::string error;
    EXPECT_TRUE(console::ReadLibraryFile(testplat::ProgramPath("reader-console"), own, error)) << error;
    return own;
}

std::string Bits(const console::LibraryFile &f) { return std::to_string(f.bits) + "-bit (" + f.machine + ")"; }

std::string Kind(const console::LibraryFile &f) {
    return Bits(f) + (f.format == console::LibraryFile::Format::Pe ? " DLL" : " shared object");
}

TEST(LibraryFile, TellsFormatMachineAndExportsFromTheBytes) {
    using Format = console::LibraryFile::Format;
    const console::LibraryFile host = Own();
    ASSERT_TRUE(host.machine == "i386" || host.machine == "x86-64") << host.machine;
    EXPECT_EQ(host.bits, host.machine == "i386" ? 32 : 64);
    EXPECT_EQ(host.bits, 8 * static_cast<int>(sizeof(void *)));
    const Format own = host.format;
    const int ownBits = host.bits;
    const std::string ownMachine = host.machine;
    const struct {
        fs::path file;
        Format format;
        int bits;
        std::string machine;
        bool library;
        std::vector<std::string> exports;
    } cases[] = {
        {kFixtures / "pe32.dll", Format::Pe, 32, "i386", true, {"InitDev", "DelDev"}},
        {kFixtures / "pe64.dll", Format::Pe, 64, "x86-64", true, {"InitDev", "DelDev"}},
        {kFixtures / "elf32.so", Format::Elf, 32, "i386", true, {"InitDev", "DelDev"}},
        {kExeDir / testplat::ModuleFileName(), own, ownBits, ownMachine, true,
         {"InitReader", "InitIdCard", "DeinitIdCard", "GetIdCardPhoto", "StopIdCardDiscern"}},
        {kExeDir / testplat::SdkFileName(), own, ownBits, ownMachine, true, {"InitDev", "srd_4442", "sim_reset"}},
        {kExeDir / testplat::KxFileName(), own, ownBits, ownMachine, true, {"kxWriteInfo", "kxCreateDDB"}},
        {testplat::ProgramPath("reader-console"), own, ownBits, ownMachine, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.string());
        console::LibraryFile f;
        std::string error;
        ASSERT_TRUE(console::ReadLibraryFile(c.file.string(), f, error)) << error;
        EXPECT_EQ(f.format, c.format);
        EXPECT_EQ(f.bits, c.bits);
        EXPECT_EQ(f.machine, c.machine);
        EXPECT_EQ(f.library, c.library);
        for (const auto &name : c.exports) EXPECT_TRUE(Has(f, name)) << name;
        EXPECT_FALSE(Has(f, "NoSuchEntryPoint"));
    }
    // Only what the module exports: nothing of its core leaks out.
    console::LibraryFile module;
    std::string error;
    ASSERT_TRUE(console::ReadLibraryFile((kExeDir / testplat::ModuleFileName()).string(), module, error));
    EXPECT_EQ(module.exports.size(), 16u);

    console::LibraryFile text;
    std::ofstream("not-a-library.txt") << "present m1 serial=01020304\n";
    EXPECT_FALSE(console::ReadLibraryFile("not-a-library.txt", text, error));
    EXPECT_EQ(error, "it is neither a DLL nor a shared object");
    EXPECT_FALSE(console::ReadLibraryFile("nowhere.dll", text, error));
    EXPECT_EQ(error, "it cannot be read");
}

// Every offset in these files is outside input: a cut or a damaged file is
// refused, never read past its end (the sanitizer builds check that).
TEST(LibraryFile, CutOrDamagedFilesAreRefusedWithoutReadingPastTheEnd) {
    for (const fs::path &file : {kFixtures / "pe32.dll", kFixtures / "pe64.dll", kFixtures / "elf32.so",
                                 kExeDir / testplat::ModuleFileName()}) {
        SCOPED_TRACE(file.string());
        const std::vector<unsigned char> whole = FileBytes(file);
        ASSERT_GT(whole.size(), 1000u);
        console::LibraryFile f;
        std::string error;
        ASSERT_TRUE(console::ParseLibraryFile(whole, f, error)) << error;
        const size_t exports = f.exports.size();
        int refused = 0;
        // Every cut of the small files; some hundreds of the module (valgrind runs this too).
        const size_t step = whole.size() > 8192 ? whole.size() / 300 : 1;
        for (size_t cut = 0; cut < whole.size(); cut += step) {
            const std::vector<unsigned char> part(whole.begin(), whole.begin() + static_cast<long>(cut));
            console::LibraryFile g;
            if (!console::ParseLibraryFile(part, g, error)) {
                ++refused;
                EXPECT_FALSE(error.empty());
            } else {
                EXPECT_LE(g.exports.size(), exports);
            }
        }
        EXPECT_GT(refused, 0);
        console::LibraryFile g;
        const std::vector<unsigned char> header(whole.begin(), whole.begin() + 63);
        EXPECT_FALSE(console::ParseLibraryFile(header, g, error));
        if (whole.size() > 8192) continue;  // damage only the small files, byte by byte
        for (size_t at = 0; at < whole.size(); ++at) {
            for (unsigned char value : {0x00, 0x7F, 0xFF}) {
                std::vector<unsigned char> damaged = whole;
                damaged[at] = value;
                console::LibraryFile h;
                console::ParseLibraryFile(damaged, h, error);
            }
        }
    }
}

// ---- reader-console --check ----

struct Outcome {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string err;
};

// A folder as it is deployed: the module, kx, and the SDK given (or none).
class DeployedFolder {
public:
    DeployedFolder(const std::string &name, const fs::path &sdk) : m_folder(fs::absolute(kExeDir / ("check-" + name))) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::copy_file(kExeDir / testplat::ModuleFileName(), m_folder / testplat::ModuleFileName());
        fs::copy_file(kExeDir / testplat::KxFileName(), m_folder / testplat::KxFileName());
        if (!sdk.empty()) fs::copy_file(sdk, m_folder / testplat::SdkFileName());
    }
    ~DeployedFolder() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    std::string Folder() const { return m_folder.string(); }

    // reader-console --check of this folder, run in the current directory;
    // prefix goes before the console on the command line.
    Outcome Check(std::vector<std::string> prefix = {}) const {
        const fs::path out = fs::absolute(kExeDir / "check.out"), err = fs::absolute(kExeDir / "check.err");
        prefix.push_back(testplat::ProgramPath("reader-console"));
        prefix.insert(prefix.end(), {"--check", "--module", (m_folder / testplat::ModuleFileName()).string()});
        Outcome o;
        o.exitCode = testplat::Run(prefix, out.string(), err.string());
        o.lines = OutputLines(FileText(out.string()));
        o.err = FileText(err.string());
        return o;
    }

private:
    fs::path m_folder;
};

std::string Joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &l : lines) text += l + "\n";
    return text;
}

bool HasLine(const Outcome &o, const std::string &line) {
    for (const auto &l : o.lines) {
        if (l == line) return true;
    }
    return false;
}

std::string Sdk() { return testplat::SdkFileName(); }

TEST(DeploymentCheck, AllWellOpensTheReaderAndSaysTheSimulatorIsNoVendorSdk) {
    const std::string kOwnKind = Kind(Own());
    const DeployedFolder folder("well", kExeDir / Sdk());
    const Outcome o = folder.Check();
    EXPECT_EQ(o.exitCode, 0) << Joined(o.lines) << o.err;
    ASSERT_FALSE(o.lines.empty());
    EXPECT_EQ(o.lines.front(), "reader-console --check: the module's folder is " + folder.Folder());
    const std::string module = testplat::ModuleFileName(), kx = testplat::KxFileName();
    EXPECT_TRUE(HasLine(o, "ok    " + module + ": a " + kOwnKind + " with all 16 exports")) << Joined(o.lines);
    EXPECT_TRUE(HasLine(o, "ok    " + Sdk() + ": a " + kOwnKind + " with all 27 SDK entry points"));
    EXPECT_TRUE(HasLine(o, "note  " + Sdk() + " is this kit's simulated reader, not the vendor's SDK: fine for "
                                              "tests; for a real reader deploy the vendor's " + Sdk()));
    EXPECT_TRUE(HasLine(o, "ok    " + kx + ": a " + kOwnKind + " with all 6 functions the module imports"));
    EXPECT_TRUE(HasLine(o, "ok    the reader opens: InitReader answered 0, and DeinitReader closed it again"));
    EXPECT_EQ(o.lines.back(), "reader-console: all is well");
    for (const auto &l : o.lines) EXPECT_NE(l.compare(0, 4, "FAIL"), 0) << l;
}

TEST(DeploymentCheck, EachWrongFolderNamesItsProblemAndWhatToDo) {
    // A library of this target's format for the other bitness: a 64-bit DLL
    // on Windows, a 32-bit shared object natively.
    const console::LibraryFile own = Own();
    const fs::path otherBits = kFixtures / (own.format == console::LibraryFile::Format::Pe ? "pe64.dll" : "elf32.so");
    const std::string kOwnKind = Kind(own), ownBits = Bits(own);
    const std::string otherKind = own.format == console::LibraryFile::Format::Pe ? "64-bit (x86-64) DLL"
                                                                                : "32-bit (i386) shared object";
    const struct {
        std::string name;
        fs::path sdk;
        std::string fail;  // with "%s" for the folder
        bool opens;        // whether the reader is still tried and opens
    } cases[] = {
        {"nosdk", "", "FAIL  " + Sdk() + " is not in %s: put the reader vendor's " + Sdk() +
                          " beside the module, which loads it from its own folder and from nowhere else",
         false},
        {"otherbits", otherBits, "FAIL  " + Sdk() + " is a " + otherKind + ", but this process is " + ownBits +
                                     " and loads only a " + kOwnKind + ": use the " + ownBits + " " + Sdk(),
         false},
        {"partial", kExeDir / "partial" / Sdk(),
         "FAIL  " + Sdk() + " lacks 7 of the 27 SDK entry points (DelDev, IccInit, MagRead_DES, writeIDOff, "
                            "GetPeopleName, M1Request, chk_4442): the module treats each as a call that fails; get "
                            "the vendor's SDK that exports them all",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DeployedFolder folder(c.name, c.sdk);
        const Outcome o = folder.Check();
        EXPECT_EQ(o.exitCode, 1) << Joined(o.lines) << o.err;
        std::string fail = c.fail;
        const size_t at = fail.find("%s");
        if (at != std::string::npos) fail.replace(at, 2, folder.Folder());
        EXPECT_TRUE(HasLine(o, fail)) << Joined(o.lines);
        EXPECT_EQ(HasLine(o, "skip  the reader was not opened: fix the lines marked FAIL first"), !c.opens);
        EXPECT_EQ(HasLine(o, "ok    the reader opens: InitReader answered 0, and DeinitReader closed it again"),
                  c.opens);
        ASSERT_FALSE(o.lines.empty());
        EXPECT_EQ(o.lines.back(), "reader-console: 1 problem: see the lines marked FAIL");
    }
}

TEST(DeploymentCheck, AReaderThatDoesNotOpenIsTheLastFinding) {
    const DeployedFolder folder("closed", kExeDir / Sdk());
    testplat::SetEnv("LIB160_SIM_INITDEV_FAIL", "1");
    const Outcome o = folder.Check();
    testplat::SetEnv("LIB160_SIM_INITDEV_FAIL", nullptr);
    EXPECT_EQ(o.exitCode, 1) << Joined(o.lines) << o.err;
    ASSERT_GE(o.lines.size(), 2u);
    EXPECT_EQ(o.lines[o.lines.size() - 2],
              "FAIL  the reader does not open (InitReader answered -1 with the SDK in place): connect it, power it, "
              "check its cable and port, and close any other program that uses it (the simulated reader: see "
              "LIB160_SIM_INITDEV_FAIL and LIB160_SIM_SCENARIO)");
}

TEST(DeploymentCheck, AReadOnlyCurrentFolderIsAProblem) {
    std::vector<std::string> prefix;
    if (!testplat::ReadOnlyFoldersHold(prefix)) GTEST_SKIP() << "read-only folders are not enforced here (Wine)";
    const DeployedFolder folder("readonly", kExeDir / Sdk());
    const fs::path readOnly = fs::absolute("readonly-folder");
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const fs::path home = fs::current_path();
    fs::current_path(readOnly);
    const Outcome o = folder.Check(prefix);
    fs::current_path(home);
    fs::permissions(readOnly, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(o.exitCode, 1) << Joined(o.lines) << o.err;
    EXPECT_TRUE(HasLine(o, "FAIL  the current folder " + readOnly.string() +
                               " is not writable (Permission denied): the reader writes each identity card's photo "
                               "there as zp.bmp; start the host in a writable folder"))
        << Joined(o.lines);
    ASSERT_FALSE(o.lines.empty());
    EXPECT_EQ(o.lines.back(), "reader-console: 1 problem: see the lines marked FAIL");
}

}  // namespace
