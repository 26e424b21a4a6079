// A trace turned into a scenario for the simulated reader: the cards, swipes
// and identity cards the reader answered, presented and removed when the
// trace saw them change; the failures it gave that no card explains; and the
// time each call took, as delays.
#ifndef TRACE2SCENARIO_REPLAY_H
#define TRACE2SCENARIO_REPLAY_H

#include <string>
#include <vector>

#include "trace_file.h"

namespace t2s {

struct ReplayOptions {
    std::string traceName;    // for the scenario's comments
    std::string photoFolder;  // the photo copies' folder: the trace's
    std::string photoPrefix;  // put before a photo's file name in the scenario ("" beside it)
};

struct Replay {
    std::string text;  // the scenario
    int actions = 0;
    int failures = 0;
    int delays = 0;
    long long durationUs = 0;
    std::vector<std::string> warnings;
};

Replay MakeScenario(const Trace &trace, const ReplayOptions &options);

}  // namespace t2s

#endif
