// Scenarios of the simulated reader: a timeline of cards read from plain
// text (one action a line) and played on a thread of the simulator.
#ifndef READER_DRAVIK_SIM_SCENARIO_H
#define READER_DRAVIK_SIM_SCENARIO_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {
namespace scenario {

enum class Kind : std::uint8_t {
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

// What a card action carries beyond its kind, one type per kind: an action
// holds only what its kind needs, so that a scenario of a day's trace (a
// million lines) stays small.
struct Payload {
    virtual ~Payload() = default;
};

struct CpuCard : Payload {
    std::string id;      // 1 to 32 bytes
    bool hasCredit = false;
    std::string credit;  // what MSR_ICCardID answers
};

// A memory card's identifier (6 bytes) or an M1 card's serial (4).
struct CardBytes : Payload {
    std::string bytes;
};

struct SwipeTracks : Payload {
    std::array<std::string, 3> tracks;
};

struct IdText {
    bool given = false;  // an identity field left out is one whose read fails
    std::string bytes;   // code page 936, as the reader delivers it
};

struct IdCardData : Payload {
    std::array<IdText, 9> fields;  // the module's order: name ... end date
    // A whole BMP file, or null for none; shared by every card of one file
    // or portrait.
    std::shared_ptr<const std::vector<unsigned char>> photo;
};

struct Action {
    Kind kind = Kind::Wait;
    std::uint8_t slot = 0;  // present cpu, remove cpu: 0 or 5
    std::int8_t call = -1;  // fail, delay: enum SimCall
    std::int8_t failMode = 0;  // fail: SIM_FAIL_NEXT, _ALWAYS or _OFF
    int line = 0;
    int count = 0;        // fail: how many calls; delay: 0 for every call from now on
    long long us = 0;     // wait: how long; delay: how long each call lasts
    std::unique_ptr<const Payload> card;  // present cpu, memory, m1, id; swipe

    // The payload of a card action, of the type its kind gives it.
    template <class T>
    const T &Card() const {
        return static_cast<const T &>(*card);
    }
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
// The same of a file, read a line at a time (its path names it in the
// messages); a file that cannot be read gives "PATH: cannot read the
// scenario file", a directory "cannot read PATH: it is a directory".
bool ParseFile(const std::string &path, const std::string &folder, Scenario &out, std::string &error);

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
