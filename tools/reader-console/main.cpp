// reader-console: a console host of the module. It loads the module as a
// host does, starts card polling and identity discern, prints one line per
// event and saves each photo. By default the simulated reader plays the
// built-in demo scenario; --scenario plays the user's own, --hardware leaves
// the SDK beside the module alone (a real reader). --check says what stands
// in the way of a deployment.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "card_events.h"
#include "console_platform.h"
#include "deployment_check.h"
#include "reader_api.h"

namespace console {
namespace {

enum Exit { kClean = 0, kFailed = 1, kUsage = 2 };

// Cards presented on a scenario's last line still get seen.
constexpr auto kGraceAfterScenario = std::chrono::milliseconds(500);
constexpr auto kTick = std::chrono::milliseconds(50);

std::atomic<bool> g_interrupted{false};

const char kUsageText[] =
    "usage: reader-console [--scenario FILE | --hardware] [--for SECONDS] [--photos FOLDER]\n"
    "                      [--module FILE] [--print-demo]\n"
    "       reader-console --check [--module FILE]\n"
    "  (no option)      the simulated reader plays the built-in demo scenario\n"
    "  --scenario FILE  the simulated reader plays FILE (see docs/scenario.md)\n"
    "  --hardware       a real reader: the vendor's SDK beside the module; runs until Ctrl-C\n"
    "  --for SECONDS    stop after SECONDS at the latest\n"
    "  --photos FOLDER  where the photos go (default: reader-photos in the current folder);\n"
    "                   a photo never replaces a file that is there\n"
    "  --module FILE    the module to load (default: the one beside this program, or in ../lib)\n"
    "  --print-demo     print the built-in demo scenario and exit\n"
    "  --check          check the module's folder, this process and the current folder, then\n"
    "                   whether the reader opens; exit 0 when all is well, 1 otherwise\n";

struct Options {
    bool hardware = false;
    std::string scenario;   // empty: the built-in demo
    double forSeconds = 0;  // 0: no limit
    std::string photos = "reader-photos";
    std::string module;
    bool printDemo = false;
    bool check = false;
    bool help = false;
};

bool ParseSeconds(const char *text, double &seconds) {
    char *end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == 0 && seconds > 0 && seconds < 1e7;
}

// False with a message for a bad command line.
bool ParseOptions(int argc, char **argv, Options &o, std::string &error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                error = arg + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        const char *v = nullptr;
        if (arg == "--hardware") {
            o.hardware = true;
        } else if (arg == "--scenario") {
            if (!(v = value("a file"))) return false;
            o.scenario = v;
        } else if (arg == "--for") {
            if (!(v = value("a number of seconds"))) return false;
            if (!ParseSeconds(v, o.forSeconds)) {
                error = "--for needs a number of seconds above 0, not '" + std::string(v) + "'";
                return false;
            }
        } else if (arg == "--photos") {
            if (!(v = value("a folder"))) return false;
            o.photos = v;
        } else if (arg == "--module") {
            if (!(v = value("a file"))) return false;
            o.module = v;
        } else if (arg == "--print-demo") {
            o.printDemo = true;
        } else if (arg == "--check") {
            o.check = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (o.check && (o.hardware || o.printDemo || !o.scenario.empty() || o.forSeconds > 0 ||
                    o.photos != Options().photos)) {
        error = "--check goes with --module alone";
        return false;
    }
    if (o.hardware && !o.scenario.empty()) {
        error = "--scenario plays on the simulated reader; it does not go with --hardware";
        return false;
    }
    if (o.hardware && o.printDemo) {
        error = "--print-demo needs the simulated reader; it does not go with --hardware";
        return false;
    }
    return true;
}

std::string FolderOf(const std::string &path) {
    const size_t cut = path.find_last_of(kSeparator == '/' ? "/" : "/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::string Absolute(const std::string &path) {
    return IsAbsolutePath(path) ? path : CurrentFolder() + kSeparator + path;
}

// The module beside this program, or where an install puts it natively
// (bin/ for the programs, lib/ for the module).
std::string DefaultModulePath() {
    const std::string beside = ProgramFolder() + kSeparator + kModuleFileName;
    const std::string installed = FolderOf(ProgramFolder()) + kSeparator + "lib" + kSeparator + kModuleFileName;
    return !FileExists(beside) && FileExists(installed) ? installed : beside;
}

std::string Seconds(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

class Console {
public:
    explicit Console(const Options &o) : m_o(o) {}

    int Run() {
        m_modulePath = m_o.module.empty() ? DefaultModulePath() : Absolute(m_o.module);
        if (m_o.check) return RunDeploymentCheck(m_modulePath);
        m_sdkPath = FolderOf(m_modulePath) + kSeparator + kSdkFileName;
        if (!m_o.hardware) {
            const int status = LoadSimulator();
            if (status != kClean) return status;
            if (m_o.printDemo) {
                WriteText(stdout, m_sim.demo());
                return kClean;
            }
            const int loaded = LoadScenario();
            if (loaded != kClean) return loaded;
        }
        const int status = LoadModule();
        if (status != kClean) return status;
        if (!MakeFolders(m_o.photos)) {
            m_out.Error("cannot create the photo folder '" + PathToUtf8(m_o.photos) + "'");
            return kFailed;
        }
        return RunReader();
    }

private:
    int LoadSimulator() {
        std::string error, missing;
        if (!m_sdk.Open(m_sdkPath, error)) {
            m_out.Error("cannot load the simulated reader " + PathToUtf8(m_sdkPath) + ": " + error);
            return kFailed;
        }
        if (!m_sim.Bind(m_sdk, missing)) {
            m_out.Error(PathToUtf8(m_sdkPath) + " is not the simulated reader (it lacks " + missing +
                        "); for a real reader run with --hardware");
            return kFailed;
        }
        return kClean;
    }

    // Parses the whole scenario before anything runs.
    int LoadScenario() {
        char error[512];
        const int result = m_o.scenario.empty()
                               ? m_sim.loadText("built-in demo", m_sim.demo(), error, sizeof error)
                               : m_sim.load(m_o.scenario.c_str(), error, sizeof error);
        if (result != 0) {
            m_out.Error(error);
            return kUsage;
        }
        return kClean;
    }

    int LoadModule() {
        std::string error, missing;
        if (!m_module.Open(m_modulePath, error)) {
            m_out.Error("cannot load the module " + PathToUtf8(m_modulePath) + ": " + error);
            return kFailed;
        }
        if (!m_api.Bind(m_module, missing)) {
            m_out.Error(PathToUtf8(m_modulePath) + " is not the reader module (it lacks the export " +
                        missing + ")");
            return kFailed;
        }
        return kClean;
    }

    int RunReader() {
        if (m_api.initReader() != 0) {
            const bool sdkThere = FileExists(m_sdkPath);
            m_out.Error(std::string("InitReader failed: ") +
                        (sdkThere ? "the reader did not open (is it connected and powered?)"
                                  : "the SDK " + PathToUtf8(m_sdkPath) + " is missing beside the module"));
            return kFailed;
        }
        CardEvents events(m_api, m_out, m_o.photos);
        if (m_api.readerStart(&CardEvents::OnCard, &events) != 0 ||
            m_api.discernIdCard(&CardEvents::OnIdCard, &events) != 0) {
            m_out.Error("the module would not start card polling and identity discern");
            m_api.stopIdCardDiscern();
            m_api.readerStop();
            m_api.deinitReader();
            return kFailed;
        }
        m_out.Note(Header());
        if (!m_o.hardware && m_sim.start() != 0) {
            m_out.Error(std::getenv("LIB160_SIM_SCENARIO") != nullptr
                            ? "the scenario would not start: the simulated reader plays the one that "
                              "LIB160_SIM_SCENARIO names"
                            : "the scenario would not start");
        }
        m_out.Note("stopping: " + WaitForTheEnd());
        return Shutdown(events);
    }

    std::string Header() const {
        std::string h = "module " + PathToUtf8(m_modulePath) + ", ";
        if (m_o.hardware) {
            h += "the reader behind " + PathToUtf8(m_sdkPath);
        } else {
            const std::string scenario =
                m_o.scenario.empty() ? std::string("the built-in demo") : PathToUtf8(m_o.scenario);
            h += "simulated reader playing " + scenario + " (" + std::to_string(m_sim.actions()) +
                 " actions, " + Seconds(m_sim.durationMs()) + ")";
        }
        h += "; photos go to " + PathToUtf8(m_o.photos) + "; Ctrl-C stops";
        return h;
    }

    // Returns why it ended.
    std::string WaitForTheEnd() {
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        const auto limit =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_o.forSeconds));
        bool ended = false;
        Clock::time_point endedAt;
        while (true) {
            if (g_interrupted.load()) return "interrupted";
            if (m_o.forSeconds > 0 && Clock::now() - started >= limit) {
                char text[64];
                std::snprintf(text, sizeof text, "%g s have passed (--for)", m_o.forSeconds);
                return text;
            }
            if (!m_o.hardware && !ended && m_sim.wait(static_cast<int>(kTick.count())) == 1) {
                ended = true;
                endedAt = Clock::now();
            } else if (m_o.hardware || ended) {
                std::this_thread::sleep_for(kTick);
            }
            if (ended && Clock::now() - endedAt >= kGraceAfterScenario) return "end of the scenario";
        }
    }

    int Shutdown(CardEvents &events) {
        if (!m_o.hardware) m_sim.stop();
        bool clean = m_api.stopIdCardDiscern() == 0;
        clean &= m_api.readerStop() == 0;
        clean &= m_api.deinitReader() == 0;
        const Counts c = events.Totals();
        const std::string photos = c.photos == 0   ? std::string("no photo saved")
                                   : c.photos == 1 ? "1 photo saved in " + PathToUtf8(m_o.photos)
                                                   : std::to_string(c.photos) + " photos saved in " +
                                                         PathToUtf8(m_o.photos);
        m_out.Note("summary: " + std::to_string(c.cpu) + " CPU, " + std::to_string(c.memory) + " memory, " +
                   std::to_string(c.m1) + " M1, " + std::to_string(c.mag) + " magnetic, " +
                   std::to_string(c.id) + " identity; " + photos);
        if (!clean) {
            m_out.Error("the module did not shut down cleanly");
            return kFailed;
        }
        return kClean;
    }

    const Options &m_o;
    Output m_out;
    std::string m_modulePath, m_sdkPath;
    Library m_sdk;  // the simulator, held only for its control functions
    Library m_module;
    SimApi m_sim;
    ReaderApi m_api;
};

}  // namespace
}  // namespace console

int main(int argc, char **argv) {
    using namespace console;
    PrepareOutput();
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        WriteText(stderr, "reader-console: " + error + "\n" + kUsageText);
        return kUsage;
    }
    if (options.help) {
        WriteText(stdout, kUsageText);
        return kClean;
    }
    CatchInterrupt(g_interrupted);
    Console app(options);
    return app.Run();
}
