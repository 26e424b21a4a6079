// reader-console --check as the field uses it: folders laid out as a
// deployment goes wrong, checked by the console run as a child process; and
// the library file reader behind it, on files of every machine it tells apart.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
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

// The libraries each file needs: a DLL's import table, a shared object's
// DT_NEEDED entries, in the file's order.
TEST(LibraryFile, ListsTheLibrariesEachNeeds) {
    const std::string helper = std::string("lib160_helper") + (kExeDir / testplat::SdkFileName()).extension().string();
    const struct {
        fs::path file;
        std::vector<std::string> needs;  // all of them, or (with some) these among them
        bool all;
    } cases[] = {
        {kFixtures / "pe32-imports.dll", {"fixture_helper.dll"}, true},
        {kFixtures / "elf32-imports.so", {"libfixture_helper.so"}, true},
        {kFixtures / "pe32.dll", {}, true},
        {kFixtures / "elf32.so", {}, true},
        {kExeDir / "needs-helper" / testplat::SdkFileName(), {helper}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.string());
        console::LibraryFile f;
        std::string error;
        ASSERT_TRUE(console::ReadLibraryFile(c.file.string(), f, error)) << error;
        if (c.all) {
            EXPECT_EQ(f.imports, c.needs);
        } else {
            for (const auto &name : c.needs) EXPECT_NE(std::find(f.imports.begin(), f.imports.end(), name), f.imports.end()) << name;
        }
    }
}

// Every offset in these files is outside input: a cut or a damaged file is
// refused, never read past its end (the sanitizer builds check that).
TEST(LibraryFile, CutOrDamagedFilesAreRefusedWithoutReadingPastTheEnd) {
    for (const fs::path &file : {kFixtures / "pe32.dll", kFixtures / "pe64.dll", kFixtures / "elf32.so",
                                 kFixtures / "pe32-imports.dll", kFixtures / "elf32-imports.so",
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
        bool opens;        // whether the reader is still tried and opens (never after a FAIL)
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
         false},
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

// ---- Folders as the field has them: each row is a folder as it is built,
// where the check runs, the lines it must print and its exit code ----

bool OnWindows() { return testplat::Separator() == '\\'; }

// A line that starts with head and holds each of parts.
bool HasLineWith(const Outcome &o, const std::string &head, const std::vector<std::string> &parts = {}) {
    for (const auto &l : o.lines) {
        if (l.compare(0, head.size(), head) != 0) continue;
        bool all = true;
        for (const auto &p : parts) all &= l.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// A folder of the check's table: the module and kx (unless a row takes kx
// away), then what the row puts there.
struct FieldFolder {
    fs::path folder;
    fs::path cwd;  // the check runs here
    std::string module;  // what --module names; empty: the module in folder
};

void CopyTo(const fs::path &from, const fs::path &to) { fs::copy_file(from, testplat::Extended(to)); }

TEST(DeploymentCheck, FoldersAsTheFieldHasThemGetTheTruth) {
    const fs::path home = fs::absolute(fs::current_path());
    const std::string sdk = Sdk(), kx = testplat::KxFileName(), module = testplat::ModuleFileName();
    const std::string sep(1, testplat::Separator());
    const std::string vendor = OnWindows() ? "Lib160.vendor.dll" : "Lib160.vendor.so";
    const fs::path helperSdk = kExeDir / "needs-helper" / sdk;
    const std::string helper = (kExeDir / "needs-helper" / "lib160_helper").string() + (OnWindows() ? ".dll" : ".so");
    const std::string helperName = fs::path(helper).filename().string();
    const std::string kSkip = "skip  the reader was not opened: fix the lines marked FAIL first";
    const std::string kOpens = "ok    the reader opens: InitReader answered 0, and DeinitReader closed it again";
    fs::path longFolder = home / "check-long";
    while (longFolder.string().size() < 334) longFolder /= std::string(40, 'l');
    longFolder /= std::string(376 - longFolder.string().size() - 1, 'm');

    struct Row {
        std::string what;
        fs::path folder;
        std::function<void(FieldFolder &)> build;  // after the module and kx are in
        int exitCode;
        std::vector<std::string> lines;                  // each as it must be
        std::vector<std::vector<std::string>> lineWith;  // a head, then parts
        std::vector<std::string> absent;                 // heads of lines there must not be
    };
    const Row rows[] = {
        {"a folder named outside the ANSI code page",
         home / fs::u8path(u8"check-\u8bfb\u5361\u5668 \u041f\u0451\u0442\u0440 \ud55c\uae00"),
         [&](FieldFolder &f) { CopyTo(kExeDir / sdk, f.folder / sdk); }, 0,
         {"ok    " + module + ": a " + Kind(Own()) + " with all 16 exports", kOpens, "reader-console: all is well"},
         {},
         {"FAIL"}},
        {"a folder of 376 characters", longFolder, [&](FieldFolder &f) { CopyTo(kExeDir / sdk, f.folder / sdk); }, 0,
         {"ok    " + module + ": a " + Kind(Own()) + " with all 16 exports", kOpens, "reader-console: all is well"},
         {},
         {"FAIL"}},
        {"an SDK with a library of its own beside it", home / "check-helper",
         [&](FieldFolder &f) {
             CopyTo(helperSdk, f.folder / sdk);
             CopyTo(helper, f.folder / helperName);
         },
         0,
         {kOpens},
         {{"ok    " + sdk + " needs ", helperName + " (beside it)"}},
         {"FAIL"}},
        {"an SDK without the library of its own, run from the module's folder", home / "check-helper-missing",
         [&](FieldFolder &f) {
             CopyTo(helperSdk, f.folder / sdk);
             f.cwd = f.folder;
         },
         1,
         {"FAIL  " + sdk + " needs " + helperName + ", which is neither beside it nor the system's: put " +
              helperName + " beside " + sdk +
              ", where the module has the SDK's own libraries looked for first (never in the current folder)",
          kSkip, "reader-console: 1 problem: see the lines marked FAIL"},
         {},
         {"ok    the reader opens"}},
        {"the SDK spy without the vendor's library behind it", home / "check-spy-alone",
         [&](FieldFolder &f) { CopyTo(kExeDir / "lib160-spy" / sdk, f.folder / sdk); }, 1,
         {"FAIL  the vendor's library behind the SDK spy, " + (home / "check-spy-alone" / vendor).string() + ", is not there: put the vendor's " +
              sdk + " there under that name (or name it in LIB160_SPY_VENDOR)",
          kSkip},
         {{"note  " + sdk + " is the SDK spy: it forwards every call to the vendor's library behind it"}},
         {"FAIL  the reader does not open"}},
        {"the SDK spy with the vendor's library behind it", home / "check-spy",
         [&](FieldFolder &f) {
             CopyTo(kExeDir / "lib160-spy" / sdk, f.folder / sdk);
             CopyTo(kExeDir / sdk, f.folder / vendor);
         },
         0,
         {"ok    " + vendor + ": a " + Kind(Own()) + " with all 27 SDK entry points", kOpens,
          "reader-console: all is well"},
         {{"note  " + sdk + " is the SDK spy: it forwards every call to the vendor's library behind it"}},
         {"FAIL"}},
        {"a folder named zp.bmp with something in it in the current folder", home / "check-zp-folder",
         [&](FieldFolder &f) {
             CopyTo(kExeDir / sdk, f.folder / sdk);
             f.cwd = home / "check-zp-folder-cwd";
             fs::create_directories(f.cwd / "zp.bmp");
             std::ofstream(f.cwd / "zp.bmp" / "photo.bmp") << "BM";
         },
         1,
         {"FAIL  a folder named zp.bmp is in the current folder, with something in it: the reader cannot write a "
          "card's photo there, so no photo ever arrives; move it away",
          kSkip},
         {},
         {}},
        {"a read-only zp.bmp in the current folder", home / "check-zp-read-only",
         [&](FieldFolder &f) {
             CopyTo(kExeDir / sdk, f.folder / sdk);
             f.cwd = home / "check-zp-read-only-cwd";
             fs::create_directories(f.cwd);
             std::ofstream(f.cwd / "zp.bmp") << "BM";
             fs::permissions(f.cwd / "zp.bmp", fs::perms::owner_write | fs::perms::group_write |
                                                   fs::perms::others_write, fs::perm_options::remove);
         },
         OnWindows() ? 1 : 0,
         {OnWindows() ? "FAIL  the zp.bmp in the current folder is read-only: the reader cannot write a card's "
                        "photo over it nor the module delete it, so no photo ever arrives; delete it"
                      : "note  a zp.bmp is there already: when a card is read and the reader leaves it as it is, "
                        "the module takes it for no card's photo and deletes it; keep no file of that name there"},
         {},
         {}},
        {"--module naming the module's folder", home / "check-module-folder",
         [&](FieldFolder &f) {
             CopyTo(kExeDir / sdk, f.folder / sdk);
             f.module = f.folder.string();
         },
         0,
         {"ok    " + module + ": a " + Kind(Own()) + " with all 16 exports", kOpens, "reader-console: all is well"},
         {{"note  ", " is a folder: the module in it, ", " is checked"}},
         {"FAIL"}},
        {"--module naming another library", home / "check-module-other",
         [&](FieldFolder &f) {
             CopyTo(kExeDir / sdk, f.folder / sdk);
             f.module = (f.folder / kx).string();
         },
         1,
         {kSkip},
         {{"FAIL  " + kx + " lacks the exports DeinitIdCard, DeinitReader, ", "it is not this kit's module"}},
         {"ok    " + module}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        testplat::RemoveAll(row.folder);
        fs::create_directories(testplat::Extended(row.folder));
        FieldFolder f{row.folder, home / "check-cwd", std::string()};
        fs::create_directories(f.cwd);
        CopyTo(kExeDir / module, f.folder / module);
        CopyTo(kExeDir / kx, f.folder / kx);
        row.build(f);
        const fs::path out = home / "check.out", err = home / "check.err";
        fs::current_path(f.cwd);
        Outcome o;
        o.exitCode = testplat::Run({testplat::ProgramPath("reader-console"), "--check", "--module",
                                    f.module.empty() ? (f.folder / module).string() : f.module},
                                   out.string(), err.string());
        fs::current_path(home);
        o.lines = OutputLines(FileText(out.string()));
        o.err = FileText(err.string());
        EXPECT_EQ(o.exitCode, row.exitCode) << Joined(o.lines) << o.err;
        ASSERT_FALSE(o.lines.empty());
        EXPECT_EQ(o.lines.front(), "reader-console --check: the module's folder is " + row.folder.string());
        for (const auto &line : row.lines) EXPECT_TRUE(HasLine(o, line)) << line << "\n---\n" << Joined(o.lines);
        for (const auto &with : row.lineWith) {
            EXPECT_TRUE(HasLineWith(o, with[0], std::vector<std::string>(with.begin() + 1, with.end())))
                << with[0] << "\n---\n" << Joined(o.lines);
        }
        for (const auto &head : row.absent) EXPECT_FALSE(HasLineWith(o, head)) << head << "\n---\n" << Joined(o.lines);
        fs::permissions(f.cwd / "zp.bmp", fs::perms::owner_write, fs::perm_options::add, ignored);
        testplat::RemoveAll(row.folder);
        if (f.cwd != home / "check-cwd" && f.cwd != row.folder) testplat::RemoveAll(f.cwd);
    }
}

// Without kx beside it the module does not load: the console says so by
// name, and where to look further. (The console runs from a folder of its
// own: on Windows one with kx.dll in it would serve the module too.)
TEST(DeploymentCheck, WithoutKxTheConsoleNamesItAndPointsToTheCheck) {
    const fs::path folder = fs::absolute(kExeDir / "check-no-kx"), console = folder / "console";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(console);
    CopyTo(kExeDir / testplat::ModuleFileName(), folder / testplat::ModuleFileName());
    CopyTo(kExeDir / Sdk(), folder / Sdk());
    const fs::path program = testplat::ProgramPath("reader-console");
    CopyTo(program, console / program.filename());
    const std::string module = (folder / testplat::ModuleFileName()).string();
    const int code = testplat::Run({(console / program.filename()).string(), "--hardware", "--for", "1", "--module",
                                    module},
                                   "no-kx.out", "no-kx.err");
    const std::string err = FileText("no-kx.err");
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(OutputLines(err), std::vector<std::string>{"reader-console: the module " + module + " does not load: " +
                                                         testplat::KxFileName() +
                                                         ", which it imports, is not beside it; reader-console "
                                                         "--check --module " + module +
                                                         " says what else stands in the way"})
        << err;
    fs::remove_all(folder, ignored);
}

}  // namespace
