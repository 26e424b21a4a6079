// The spy's trace as trace2scenario reads it, and its replay: any text is a
// trace or a message naming the line at fault; the scenario made of a trace
// loads in the simulated reader as it is, lasts exactly the trace's span and
// stays in proportion to the trace.
#include <string>

#include "fuzz_support.h"
#include "replay.h"
#include "scenario.h"
#include "trace_file.h"

using namespace fuzzing;

namespace {

// No photo copy is ever found there: a photo is replayed without.
const char kNoPhotos[] = "/nonexistent/reader-fuzz-trace";

// Bytes of scenario a byte of trace may make, and the fixed part: the
// comments on top, a median delay line for each call, and up to a wait line a
// day of the trace's year.
constexpr std::size_t kScenarioBytesPerTraceByte = 64;
constexpr std::size_t kScenarioFixedBytes = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    t2s::Trace trace;
    std::string error;
    if (!t2s::ParseTrace("fuzz", text, trace, error)) {
        FUZZ_CHECK(error.compare(0, 5, "fuzz:") == 0, "message without the trace's name: %s", error.c_str());
        return 0;
    }
    t2s::ReplayOptions options;
    options.traceName = "fuzz";
    options.photoFolder = kNoPhotos;
    const t2s::Replay replay = t2s::MakeScenario(trace, options);
    FUZZ_CHECK(replay.text.size() <= kScenarioBytesPerTraceByte * size + kScenarioFixedBytes,
               "%zu bytes of trace made %zu bytes of scenario", size, replay.text.size());

    sim::scenario::Scenario scenario;
    std::string problem;
    FUZZ_CHECK(sim::scenario::Parse("replay", replay.text, "", scenario, problem),
               "the simulated reader refuses the scenario: %s\n%s", problem.c_str(),
               Printable(replay.text.substr(0, 4096)).c_str());
    FUZZ_CHECK(scenario.durationUs == replay.durationUs, "the scenario lasts %lld us, the trace %lld us",
               scenario.durationUs, replay.durationUs);
    return 0;
}
