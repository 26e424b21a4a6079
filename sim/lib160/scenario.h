// Scenarios of the simulated reader: a timeline of cards read from plain
// text (one action a line) and played on a thread of the simulator.
#ifndef READER_DRAVIK_SIM_SCENARIO_H
#define READER_DRAVIK_SIM_SCENARIO_H

#include <array>
#include <string>
#include <vector>

namespace sim {
namespace scenario {

enum class Kind {
    Wait,
    PresentCpu,
    RemoveCpu,
    PresentMemory,
    RemoveMemory,
    PresentM1,
    RemoveM1,
    Swipe,
    SwipeUnreadable,
    PresentId,
    RemoveId,
    Fail,   // an SDK call made to fail
    Delay,  // an SDK call made to last longer
};

struct IdText {
    bool given = false;  // an identity field left out is one whose read fails
    std::string bytes;   // code page 936, as the reader delivers it
};

struct Action {
    Kind kind = Kind::Wait;
    int line = 0;
    long long waitUs = 0;
    int slot = 0;                      // CPU cards: 0 or 5
    std::vector<unsigned char> bytes;  // CPU identifier, memory identifier, M1 serial
    bool hasCredit = false;
    std::string credit;
    std::array<std::vector<unsigned char>, 3> tracks;
    std::array<IdText, 9> fields;  // the module's order: name ... end date
    bool hasPhoto = false;
    std::vector<unsigned char> photo;  // a whole BMP file
    int call = -1;                     // fail, delay: enum SimCall
    int failMode = 0;                  // fail: SIM_FAIL_NEXT, _ALWAYS or _OFF
    int count = 0;                     // fail: how many calls; delay: 0 for every call from now on
    long long delayUs = 0;             // delay
};

struct Scenario {
    std::string name;
    std::vector<Action> actions;
    long long durationUs = 0;  // the sum of its waits
};

// Parses a scenario. name appears in error messages ("name:line: problem");
// photo files are looked up relative to folder (empty: the current one).
// On failure error holds the message and out is left alone.
bool Parse(const std::string &name, const std::string &text, const std::string &folder, Scenario &out,
           std::string &error);

// A synthetic 24-bit portrait of 102 x 126 pixels as a whole BMP file; style
// picks one of a few looks (any number; it wraps around).
std::vector<unsigned char> PortraitBmp(int style);

// The built-in demo scenario.
extern const char kDemoScenario[];

// A scenario file named in the environment plays from InitDev to DelDev, so
// that an unmodified host is shown cards. Relative to the current directory.
constexpr char kScenarioVariable[] = "LIB160_SIM_SCENARIO";
// Loads the file named there; true when it loaded or none is named, false
// with "LIB160_SIM_SCENARIO: file:line: problem" otherwise.
bool LoadFromEnvironment(std::string &error);
// Plays what LoadFromEnvironment loaded, from its first line.
void StartFromEnvironment();
// Ends it, if it plays; a scenario started through the control API plays on.
void StopFromEnvironment();

}  // namespace scenario
}  // namespace sim

#endif
