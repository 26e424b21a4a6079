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
#include <vector>

#include "card_events.h"
#include "console_platform.h"
#include "deployment_check.h"
#include "file_paths.h"
#include "reader_libraries.h"

namespace console {
namespace {

enum Exit { kClean = 0, kFailed = 1, kUsage = 2 };

// Cards presented on a scenario's last line still get seen.
constexpr auto kGraceAfterScenario = std::chrono::milliseconds(500);
constexpr auto kTick = std::chrono::milliseconds(50);

std::atomic<bool> g_interrupted{false};

const char kUsageText[] =
    "usage: reader-console [--scenario FILE | --hardware] [--for SECONDS] [--photos FOLDER]\n"
    "                      [--module FILE] [--simulator FILE] [--print-demo]\n"
    "       reader-console --check [--module FILE]\n"
    "  (no option)      the simulated reader plays the built-in demo scenario\n"
    "  --scenario FILE  the simulated reader plays FILE (see docs/scenario.md)\n"
    "  --hardware       a real reader: the vendor's SDK beside the module; runs until Ctrl-C\n"
    "  --for SECONDS    stop after SECONDS at the latest\n"
    "  --photos FOLDER  where the photos go (default: reader-photos in the current folder);\n"
    "                   a photo never replaces a file that is there\n"
    "  --module FILE    the module to load (default: the one beside this program, or in ../lib)\n"
    "  --simulator FILE the simulated reader that plays the scenario (default: the SDK beside\n"
    "                   the module; with the SDK spy there, the library behind it)\n"
    "  --print-demo     print the built-in demo scenario and exit\n"
    "  --check          check the module's folder, this process and the current folder, then\n"
    "                   whether the reader opens; exit 0 when all is well, 1 otherwise\n";
// What the user does when the library that should play the scenario is no simulator.
const char kOtherReaders[] = "for a real reader run with --hardware, behind the SDK spy with --simulator";

struct Options {
    bool hardware = false;
    std::string scenario;   // empty: the built-in demo
    double forSeconds = 0;  // 0: no limit
    std::string photos = "reader-photos";
    std::string module;
    std::string simulator;  // empty: the SDK beside the module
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
bool ParseOptions(const std::vector<std::string> &args, Options &o, std::string &error) {
    const size_t argc = args.size();
    for (size_t i = 1; i < argc; ++i) {
        const std::string arg = args[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                error = arg + " needs " + what;
                return nullptr;
            }
            return args[++i].c_str();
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
        } else if (arg == "--simulator") {
            if (!(v = value("a file"))) return false;
            o.simulator = v;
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
    if (o.check && (o.hardware || o.printDemo || !o.scenario.empty() || !o.simulator.empty() ||
                    o.forSeconds > 0 || o.photos != Options().photos)) {
        error = "--check goes with --module alone";
        return false;
    }
    if (o.hardware && !o.scenario.empty()) {
        error = "--scenario plays on the simulated reader; it does not go with --hardware";
        return false;
    }
    if (o.hardware && !o.simulator.empty()) {
        error = "--simulator names the simulated reader; it does not go with --hardware";
        return false;
    }
    if (o.hardware && o.printDemo) {
        error = "--print-demo needs the simulated reader; it does not go with --hardware";
        return false;
    }
    return true;
}

std::string Seconds(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

class Console {
public:
    explicit Console(const Options &o) : m_o(o), m_libs(o.module, o.simulator) {}

    int Run() {
        if (m_o.check) return RunDeploymentCheck(m_libs.ModulePath());
        std::string problem;
        if (!m_o.hardware) {
            if (!m_libs.LoadSimulator(kOtherReaders, problem)) return Fail(problem, kFailed);
            if (m_o.printDemo) {
                WriteText(stdout, m_sim.demo());
                return kClean;
            }
            if (!m_libs.LoadScenario(m_o.scenario, problem)) return Fail(problem, kUsage);
        }
        if (!m_libs.LoadModule(problem)) return Fail(problem, kFailed);
        if (!toolplat::MakeFolders(m_o.photos)) {
            return Fail("cannot create the photo folder '" + PathToUtf8(m_o.photos) + "'", kFailed);
        }
        return RunReader();
    }

private:
    int Fail(const std::string &problem, int status) {
        m_out.Error(problem);
        return status;
    }

    int RunReader() {
        std::string problem;
        if (!m_libs.InitReader(problem)) return Fail(problem, kFailed);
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
        std::string h = "module " + PathToUtf8(m_libs.ModulePath()) + ", ";
        if (m_o.hardware) {
            h += "the reader behind " + PathToUtf8(m_libs.SdkPath());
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
    ReaderLibraries m_libs;
    const SimApi &m_sim = m_libs.Sim();
    const ReaderApi &m_api = m_libs.Api();
};

}  // namespace
}  // namespace console

int main(int argc, char **argv) {
    using namespace console;
    PrepareOutput();
    Options options;
    std::string error;
    if (!ParseOptions(toolplat::ProgramArguments(argc, argv), options, error)) {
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
