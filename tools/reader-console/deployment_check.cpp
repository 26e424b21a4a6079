#include "deployment_check.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "console_platform.h"
#include "file_paths.h"
#include "library_headers.h"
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

class Check {
public:
    explicit Check(const std::string &modulePath)
        : m_modulePath(modulePath), m_folder(toolplat::FolderOf(modulePath)) {}

    int Run() {
        Line("", "reader-console --check: the module's folder is " + PathToUtf8(m_folder));
        std::string error;
        m_hostKnown = ReadLibraryFile(toolplat::ProgramFile(), m_host, error);
        const bool module = CheckModule();
        const bool sdk = CheckSdk();
        const bool kx = CheckKx();
        CheckProcess();
        CheckCurrentFolder();
        CheckCodePage();
        for (const ServiceFinding &f : CheckReaderService(toolplat::ProgramFolder())) f.fail ? Fail(f.text) : Line(f.mark, f.text);
        if (module && sdk && kx) {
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

    std::string PathOf(const char *file) const { return m_folder + toolplat::kSeparator + file; }

    // Reads a library beside the module; false with a FAIL line when it is
    // missing, unreadable or of the wrong kind for this process.
    bool ReadBeside(const char *file, const std::string &path, const std::string &whatToDo, LibraryFile &f) {
        if (!toolplat::FileExists(path)) {
            Fail(std::string(file) + " is not in " + PathToUtf8(m_folder) + ": " + whatToDo);
            return false;
        }
        std::string error;
        if (!ReadLibraryFile(path, f, error)) {
            Fail(std::string(file) + " is no library (" + error + "): replace it; " + whatToDo);
            return false;
        }
        if (!f.library) {
            Fail(std::string(file) + " is a program, not a library: replace it; " + whatToDo);
            return false;
        }
        if (m_hostKnown && (f.bits != m_host.bits || f.machine != m_host.machine || f.format != m_host.format)) {
            Fail(std::string(file) + " is a " + Kind(f) + ", but this process is " + Bits(m_host) +
                 " and loads only a " + Kind(m_host) + ": use the " + Bits(m_host) + " " + file);
            return false;
        }
        return true;
    }

    bool CheckModule() {
        LibraryFile f;
        const std::string what = "copy the module there, or name it with --check --module FILE";
        if (!ReadBeside(kModuleFileName, m_modulePath, what, f)) return false;
        const auto missing = Missing(f, kModuleExports);
        if (!missing.empty()) {
            Fail(std::string(kModuleFileName) + " lacks the exports " + Join(missing) +
                 ": it is not this kit's module; replace it with the one from bin/");
            return false;
        }
        Line("ok", std::string(kModuleFileName) + ": a " + Kind(f) + " with all 16 exports");
        return true;
    }

    bool CheckSdk() {
        LibraryFile f;
        const std::string what =
            "put the reader vendor's " + std::string(kSdkFileName) +
            " beside the module, which loads it from its own folder and from nowhere else";
        if (!ReadBeside(kSdkFileName, PathOf(kSdkFileName), what, f)) return false;
        const auto missing = Missing(f, kSdkEntryPoints);
        if (!missing.empty()) {
            const bool noInit = !Exports(f, "InitDev");
            Fail(std::string(kSdkFileName) + " lacks " + std::to_string(missing.size()) +
                 " of the 27 SDK entry points (" + Join(missing) + "): the module treats each as a call that fails" +
                 (noInit ? ", and without InitDev the reader never opens" : "") +
                 "; get the vendor's SDK that exports them all");
        } else {
            Line("ok", std::string(kSdkFileName) + ": a " + Kind(f) + " with all 27 SDK entry points");
        }
        if (Exports(f, kSimulatorMark)) {
            m_simulator = true;
            Line("note", std::string(kSdkFileName) +
                             " is this kit's simulated reader, not the vendor's SDK: fine for tests; for a "
                             "real reader deploy the vendor's " + kSdkFileName);
        }
        // A partial SDK still loads: the reader may open.
        return true;
    }

    bool CheckKx() {
        LibraryFile f;
        const std::string what =
            "put the vendor's " + std::string(kKxFileName) + " there; the module imports it" + kKxElsewhere;
        if (!ReadBeside(kKxFileName, PathOf(kKxFileName), what, f)) return false;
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
            Fail("the current folder " + PathToUtf8(folder) + " is not writable (" + PathToUtf8(error) +
                 "): the reader writes each identity card's photo there as zp.bmp; start the host in a "
                 "writable folder");
            return;
        }
        Line("ok", "the current folder " + PathToUtf8(folder) +
                       " is writable: the reader writes each identity card's photo there as zp.bmp");
        if (toolplat::FileExists(folder + toolplat::kSeparator + "zp.bmp")) {
            Line("note", "a zp.bmp is there already: when a card is read and the reader leaves it as it is, the "
                         "module takes it for no card's photo and deletes it; keep no file of that name there");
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
                 (m_simulator ? " (the simulated reader: see LIB160_SIM_INITDEV_FAIL and LIB160_SIM_SCENARIO)" : ""));
            return;
        }
        const bool closed = api.deinitReader() == 0;
        Line("ok", std::string("the reader opens: InitReader answered 0") +
                       (closed ? ", and DeinitReader closed it again" : ""));
    }

    std::string m_modulePath, m_folder;
    LibraryFile m_host;
    bool m_hostKnown = false;
    bool m_simulator = false;
    int m_failures = 0;
};

}  // namespace

int RunDeploymentCheck(const std::string &modulePath) { return Check(modulePath).Run(); }

}  // namespace console
