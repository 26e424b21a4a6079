#include "deployment_check.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "console_platform.h"
#include "file_paths.h"
#include "library_headers.h"
#include "platform/paths.h"
#include "reader/sdk/lib160_table.h"
#include "reader_api.h"
#include "service_check.h"

namespace console {
namespace {

const char *const kModuleExports[] = {
    "DeinitIdCard",   "DeinitReader",   "DiscernIdCard", "GetIdCardData",
    "GetIdCardPhoto", "InitIdCard",     "InitReader",    "ReadIdCard",
    "ReaderGetCpuCreditCardNumber", "ReaderGetCpuId", "ReaderGetM1Id", "ReaderGetMagCardNumber",
    "ReaderGetMemoryId", "ReaderStart", "ReaderStop",    "StopIdCardDiscern"};

// The SDK entry points the module binds, from its own table.
const char *const kSdkEntryPoints[] = {
#define READER_CHECK_NAME(name, type) #name,
    READER_LIB160_ENTRY_POINTS(READER_CHECK_NAME)
#undef READER_CHECK_NAME
};

const char *const kKxFunctions[] = {"kxLoadImage",    "kxGetImageProperty", "kxGetImageData",
                                    "kxCreateDDB",    "kxReleaseImage",     "kxWriteInfo"};

// What only this kit's stand-ins export.
const char kSimulatorMark[] = "sim_scenario_load";
const char kKxStandInMark[] = "kx_sim_log_count";
// The SDK spy answers where the vendor's library behind it is.
const char kSpyVendor[] = "lib160_spy_vendor";
using SpyVendorFn = int (*)(char *buffer, int size);

const char kPhotoFile[] = "zp.bmp";

std::string Bits(const LibraryFile &f) { return std::to_string(f.bits) + "-bit (" + f.machine + ")"; }

std::string Kind(const LibraryFile &f) {
    return Bits(f) + (f.format == LibraryFile::Format::Pe ? " DLL" : " shared object");
}

bool Exports(const LibraryFile &f, const char *name) {
    for (const std::string &e : f.exports) {
        if (e == name) return true;
    }
    return false;
}

template <size_t N>
std::vector<std::string> Missing(const LibraryFile &f, const char *const (&names)[N]) {
    std::vector<std::string> missing;
    for (const char *name : names) {
        if (!Exports(f, name)) missing.push_back(name);
    }
    return missing;
}

std::string Join(const std::vector<std::string> &names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

// A library loaded for a look, as the module loads the SDK; unloaded when it goes.
class Loaded {
public:
    explicit Loaded(void *library) : m_library(library) {}
    ~Loaded() { platform::FreeLibrary(m_library); }
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
    void *Get() const { return m_library; }

private:
    void *m_library;
};

class Check {
public:
    // modulePath: the module's file, or a folder that holds it.
    explicit Check(const std::string &modulePath)
        : m_given(modulePath),
          m_modulePath(platform::IsFolder(modulePath) ? platform::JoinPath(modulePath, kModuleFileName) : modulePath),
          m_folder(platform::FolderOf(m_modulePath)),
          m_moduleName(platform::NameOf(m_modulePath)) {}

    int Run() {
        Line("", "reader-console --check: the module's folder is " + m_folder);
        if (m_given != m_modulePath) {
            Line("note", m_given + " is a folder: the module in it, " + m_modulePath + ", is checked");
        }
        std::string error;
        m_hostKnown = ReadLibraryFile(toolplat::ProgramFile(), m_host, error);
        CheckModule();
        CheckSdk();
        CheckKx();
        CheckProcess();
        CheckCurrentFolder();
        CheckCodePage();
        for (const ServiceFinding &f : CheckReaderService(toolplat::ProgramFolder())) f.fail ? Fail(f.text) : Line(f.mark, f.text);
        if (m_failures == 0) {
            CheckReaderOpens();
        } else {
            Line("skip", "the reader was not opened: fix the lines marked FAIL first");
        }
        if (m_failures == 0) {
            Line("", "reader-console: all is well");
            return 0;
        }
        Line("", "reader-console: " + std::to_string(m_failures) +
                     (m_failures == 1 ? " problem" : " problems") + ": see the lines marked FAIL");
        return 1;
    }

private:
    void Line(const char *mark, const std::string &text) {
        char head[8];
        std::snprintf(head, sizeof head, "%-6s", mark);
        WriteText(stdout, (*mark ? head : "") + text + "\n");
    }
    void Fail(const std::string &text) {
        ++m_failures;
        Line("FAIL", text);
    }

    std::string PathOf(const std::string &file) const { return platform::JoinPath(m_folder, file); }

    // Reads a library; false with a FAIL line when it is missing (absent,
    // which says so), unreadable or of the wrong kind for this process.
    bool ReadLibrary(const std::string &file, const std::string &path, const std::string &absent,
                     const std::string &whatToDo, LibraryFile &f) {
        if (!platform::Exists(path)) {
            Fail(absent);
            return false;
        }
        std::string error;
        if (!ReadLibraryFile(path, f, error)) {
            Fail(file + " is no library (" + error + "): replace it; " + whatToDo);
            return false;
        }
        if (!f.library) {
            Fail(file + " is a program, not a library: replace it; " + whatToDo);
            return false;
        }
        if (m_hostKnown && (f.bits != m_host.bits || f.machine != m_host.machine || f.format != m_host.format)) {
            Fail(file + " is a " + Kind(f) + ", but this process is " + Bits(m_host) + " and loads only a " +
                 Kind(m_host) + ": use the " + Bits(m_host) + " " + file);
            return false;
        }
        return true;
    }

    bool ReadBeside(const std::string &file, const std::string &whatToDo, LibraryFile &f) {
        return ReadLibrary(file, PathOf(file), file + " is not in " + m_folder + ": " + whatToDo, whatToDo, f);
    }

    bool CheckModule() {
        LibraryFile f;
        const std::string what = "copy the module there, or name it with --check --module FILE";
        if (!ReadBeside(m_moduleName, what, f)) return false;
        const auto missing = Missing(f, kModuleExports);
        if (!missing.empty()) {
            Fail(m_moduleName + " lacks the exports " + Join(missing) +
                 ": it is not this kit's module; replace it with the one from bin/");
            return false;
        }
        Line("ok", m_moduleName + ": a " + Kind(f) + " with all 16 exports");
        return true;
    }

    void CheckSdk() {
        const std::string what = "put the reader vendor's " + std::string(kSdkFileName) +
                                 " beside the module, which loads it from its own folder and from nowhere else";
        LibraryFile f;
        if (!ReadBeside(kSdkFileName, what, f)) return;
        CheckSdkLibrary(kSdkFileName, PathOf(kSdkFileName), f);
    }

    // An SDK library read already (the SDK, or the vendor's behind the
    // spy): its entry points, the libraries it needs, and whether it loads
    // as the module loads it. A partial SDK still loads: the reader may open.
    void CheckSdkLibrary(const std::string &name, const std::string &path, const LibraryFile &f) {
        const auto missing = Missing(f, kSdkEntryPoints);
        if (!missing.empty() && !Exports(f, kSpyVendor)) {
            const bool noInit = !Exports(f, "InitDev");
            Fail(name + " lacks " + std::to_string(missing.size()) + " of the 27 SDK entry points (" + Join(missing) +
                 "): the module treats each as a call that fails" +
                 (noInit ? ", and without InitDev the reader never opens" : "") +
                 "; get the vendor's SDK that exports them all");
        } else if (missing.empty()) {
            Line("ok", name + ": a " + Kind(f) + " with all 27 SDK entry points");
        }
        if (Exports(f, kSimulatorMark)) {
            m_simulator = true;
            Line("note", name + " is this kit's simulated reader, not the vendor's SDK: fine for tests; for a real "
                                "reader deploy the vendor's " + kSdkFileName);
        }
        if (!CheckImports(name, path, f)) return;
        std::string error;
        const Loaded sdk(platform::LoadLibraryFile(path, &error));
        if (sdk.Get() == nullptr) {
            Fail(name + " does not load as the module loads it (" + error +
                 "): a library it needs, or one that library needs, is missing or of the wrong kind");
            return;
        }
        const auto spyVendor = reinterpret_cast<SpyVendorFn>(platform::ResolveSymbol(sdk.Get(), kSpyVendor));
        if (spyVendor != nullptr && !m_spy) CheckSpyVendor(name, spyVendor);
    }

    // Where each library that name needs is: beside it, among the system's,
    // or only in this program's folder (which serves only programs started
    // from there); the module has the SDK's own ones looked for beside it
    // first, and never in the current folder.
    bool CheckImports(const std::string &name, const std::string &path, const LibraryFile &f) {
        std::vector<std::string> found;
        bool all = true;
        for (const std::string &import : f.imports) {
            if (platform::Exists(platform::JoinPath(platform::FolderOf(path), import))) {
                found.push_back(import + " (beside it)");
            } else if (IsSystemLibrary(import)) {
                found.push_back(import + " (the system's)");
            } else if (platform::Exists(platform::JoinPath(toolplat::ProgramFolder(), import))) {
                found.push_back(import + " (in this program's folder)");
                Line("note", name + " needs " + import + ", which is in this program's folder only: a host in " +
                                 "another folder does not find it; put it beside " + name);
            } else {
                all = false;
                Fail(name + " needs " + import + ", which is neither beside it nor the system's: put " + import +
                     " beside " + name +
                     ", where the module has the SDK's own libraries looked for first (never in the current folder)");
            }
        }
        if (!found.empty()) Line("ok", name + " needs " + Join(found));
        return all;
    }

    // The SDK spy installed as the SDK: the vendor's library it forwards to
    // is checked as the SDK is, for the spy loads it as the module loads the
    // SDK.
    void CheckSpyVendor(const std::string &name, SpyVendorFn spyVendor) {
        m_spy = true;
        char answer[4096] = {};
        const int size = spyVendor(answer, sizeof answer);
        const std::string vendor = size > 0 && size <= static_cast<int>(sizeof answer) ? answer : std::string();
        Line("note", name + " is the SDK spy: it forwards every call to the vendor's library behind it, " +
                         (vendor.empty() ? std::string("which it cannot name") : vendor) +
                         ", and records each one (see diagnostics.md)");
        if (vendor.empty()) {
            Fail("the SDK spy cannot name the vendor's library behind it (its own folder cannot be had): name it in "
                 "LIB160_SPY_VENDOR with its full path");
            return;
        }
        const std::string file = platform::NameOf(vendor);
        const std::string what = "put the vendor's " + std::string(kSdkFileName) + " there under that name";
        LibraryFile f;
        if (!ReadLibrary(file, vendor,
                         "the vendor's library behind the SDK spy, " + vendor + ", is not there: " + what +
                             " (or name it in LIB160_SPY_VENDOR)",
                         what, f)) {
            return;
        }
        CheckSdkLibrary(file, vendor, f);
    }

    bool CheckKx() {
        LibraryFile f;
        const std::string what =
            "put the vendor's " + std::string(kKxFileName) + " there; the module imports it" + kKxElsewhere;
        if (!ReadBeside(kKxFileName, what, f)) return false;
        const auto missing = Missing(f, kKxFunctions);
        if (!missing.empty()) {
            Fail(std::string(kKxFileName) + " lacks " + Join(missing) +
                 ", which the module imports, so the module does not load: get the vendor's " + kKxFileName +
                 " that exports all 6");
            return false;
        }
        Line("ok", std::string(kKxFileName) + ": a " + Kind(f) + " with all 6 functions the module imports");
        if (Exports(f, kKxStandInMark)) {
            Line("note", std::string(kKxFileName) +
                             " is this kit's kx stand-in, not the vendor's library: fine for tests; deploy the "
                             "vendor's " + kKxFileName);
        }
        return true;
    }

    void CheckProcess() {
        if (!m_hostKnown) {
            Line("note", "this process's own file could not be read; a host of the module must be " +
                             std::to_string(8 * static_cast<int>(sizeof(void *))) + "-bit");
            return;
        }
        Line("ok", "this process is " + Bits(m_host) + ", as a host of this module must be: a host of the "
                                                       "other kind cannot load it");
    }

    void CheckCurrentFolder() {
        const std::string folder = toolplat::CurrentFolder();
        std::string error;
        if (!toolplat::CanCreateFileIn(folder, error)) {
            Fail("the current folder " + folder + " is not writable (" + error +
                 "): the reader writes each identity card's photo there as zp.bmp; start the host in a "
                 "writable folder");
            return;
        }
        Line("ok", "the current folder " + folder +
                       " is writable: the reader writes each identity card's photo there as zp.bmp");
        CheckPhotoFile(folder);
    }

    // What is named zp.bmp there, as the module meets it before each read:
    // it removes what is no file, never what a link points to, and never a
    // folder with something in it; a file that the reader leaves as it is
    // belongs to no card and goes after the read.
    void CheckPhotoFile(const std::string &folder) {
        const std::string path = platform::JoinPath(folder, kPhotoFile);
        const platform::FileStamp there = platform::StampOf(path);
        switch (there.kind) {
        case platform::EntryKind::None:
            return;
        case platform::EntryKind::File:
            if (there.readOnly) {
                Fail("the zp.bmp in the current folder is read-only: the reader cannot write a card's photo over it "
                     "nor the module delete it, so no photo ever arrives; delete it");
            } else {
                Line("note", "a zp.bmp is there already: when a card is read and the reader leaves it as it is, the "
                             "module takes it for no card's photo and deletes it; keep no file of that name there");
            }
            return;
        case platform::EntryKind::Folder: {
            bool empty = true;
            for (const std::string &name : toolplat::FileNamesIn(path)) empty &= name == "." || name == "..";
            if (empty) {
                Line("note", "an empty folder named zp.bmp is in the current folder: the module removes it before a "
                             "card is read; keep nothing of that name there");
            } else {
                Fail("a folder named zp.bmp is in the current folder, with something in it: the reader cannot "
                     "write a card's photo there, so no photo ever arrives; move it away");
            }
            return;
        }
        case platform::EntryKind::Other:
            if (EntryRemovable(folder, path)) {
                Line("note", "a zp.bmp that is no file (a link or a pipe) is in the current folder: the module "
                             "removes it before a card is read, never what it points to; keep nothing of that name "
                             "there");
            } else {
                Fail("a zp.bmp that is no file (a link or a pipe) is in the current folder and this user cannot "
                     "remove it: the module reads no identity card while it is there; have its owner remove it");
            }
            return;
        }
    }

    void CheckCodePage() {
        const CodePage page = ProcessCodePage();
        if (page.is936) {
            Line("ok", page.description + ", the reader's own (GBK): its texts show as they are");
        } else {
            Line("note", page.description + ", not the reader's 936 (GBK): convert the reader's texts with " +
                             page.howToConvert + " before showing them");
        }
    }

    // Only when nothing else stands in the way: a reader that does not open
    // then is the hardware's (or the simulator's) doing.
    void CheckReaderOpens() {
        Library module;
        ReaderApi api;
        std::string error, missing;
        if (!module.Open(m_modulePath, error) || !api.Bind(module, missing)) {
            Fail("the module does not load (" + (error.empty() ? "it lacks " + missing : error) +
                 "): check what it needs, " + kKxFileName + " above all");
            return;
        }
        if (api.initReader() != 0) {
            Fail(std::string("the reader does not open (InitReader answered -1 with the SDK in place): connect it, "
                             "power it, check its cable and port, and close any other program that uses it") +
                 (m_simulator ? " (the simulated reader: see LIB160_SIM_INITDEV_FAIL and LIB160_SIM_SCENARIO)" : "") +
                 (m_spy ? " (the SDK spy's trace beside it records what the vendor's library answered)" : ""));
            return;
        }
        const bool closed = api.deinitReader() == 0;
        Line("ok", std::string("the reader opens: InitReader answered 0") +
                       (closed ? ", and DeinitReader closed it again" : ""));
    }

    std::string m_given, m_modulePath, m_folder, m_moduleName;
    LibraryFile m_host;
    bool m_hostKnown = false;
    bool m_simulator = false;
    bool m_spy = false;
    int m_failures = 0;
};

}  // namespace

int RunDeploymentCheck(const std::string &modulePath) { return Check(modulePath).Run(); }

}  // namespace console
