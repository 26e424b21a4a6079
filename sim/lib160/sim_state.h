// Internal state of the simulated reader, shared by its SDK functions and its
// control API. Everything is guarded by SimState::mutex except the overlap
// detector, which must not serialise the calls it watches.
#ifndef READER_DRAVIK_SIM_STATE_H
#define READER_DRAVIK_SIM_STATE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "lib160_sim.h"
#include "misbehaviour.h"

namespace sim {

struct Fault {
    int mode = SIM_FAIL_OFF;
    int param = 0;
};

struct CpuCard {
    bool present = false;
    std::vector<unsigned char> id;
    std::string creditNumber;
};

struct Swipe {
    bool readable = true;
    std::array<std::vector<unsigned char>, 3> tracks;
};

struct IdField {
    bool readable = false;
    std::vector<unsigned char> bytes;
    bool terminated = true;
};

struct IdCard {
    bool present = false;
    std::array<IdField, 9> fields;
    bool hasPhoto = false;
    std::vector<unsigned char> photo;
};

struct SimState {
    std::mutex mutex;
    bool deviceOpen = false;
    std::array<CpuCard, 2> cpu;  // slot 0, slot 5
    bool memoryPresent = false;
    std::array<unsigned char, 256> memory{};
    bool m1Present = false;
    std::array<unsigned char, 4> m1Serial{};
    std::deque<Swipe> swipes;
    IdCard id;
    // What the last writeIDData read off the card: the field calls answer
    // from it, as a real reader answers from its own memory, so a card taken
    // away during them does not cut the record short. Gone at the next reset.
    bool idRead = false;
    std::array<IdField, 9> idReadFields;
    int photosWritten = 0;

    std::array<Fault, SIM_CALL_COUNT> faults;
    std::array<std::array<int, 3>, SIM_CALL_COUNT> lengthOverride;
    long long failuresInjected = 0;
    std::mt19937 random{12345};
    int callDelayUs = 0;
    Misbehaviour misbehaviour;  // from the environment, when the device opens
    // Delays of one kind of call: a standing one, and one for the next
    // oneOffCalls calls only.
    std::array<int, SIM_CALL_COUNT> entryDelayUs{};
    std::array<int, SIM_CALL_COUNT> oneOffDelayUs{};
    std::array<int, SIM_CALL_COUNT> oneOffCalls{};

    bool traceOn = true;
    std::vector<SimTraceEntry> trace;
    std::array<long long, SIM_CALL_COUNT> callCounts{};
    std::array<long long, SIM_CALL_COUNT> failedCounts{};  // answers that mean failure (or no card)
    std::array<long long, 6> firstSeen{};

    SimState() { ClearOverrides(); }
    void ClearOverrides() {
        for (auto &o : lengthOverride) o.fill(-1);
    }
};

SimState &State();
long long NowNs();

// What an export of the simulator throws (memory running out) makes it
// answer its failure, with this line on standard error: its callers are C.
void ReportException(const char *function, const char *what);

// Pairs of calls found overlapping; counted outside the state mutex.
extern std::atomic<long long> g_overlaps;

}  // namespace sim

#endif
