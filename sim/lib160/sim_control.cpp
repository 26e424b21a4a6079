// The simulated reader's control API.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "reader/c_boundary.h"
#include "sim_state.h"

namespace sim {

SimState &State() {
    static SimState state;
    return state;
}

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<long long> g_overlaps{0};

void ReportException(const char *function, const char *what) {
    std::fprintf(stderr, "Lib160 (simulated reader): %s failed: %s\n", function, what);
}

namespace {

const char *const kCallNames[SIM_CALL_COUNT] = {
    "InitDev",       "DelDev",          "IccInit",         "IccClose",          "MSR_ICCardID",
    "MagOpen",       "MagClose",        "MagReset",        "MagSwiped",         "MagRead_DES",
    "writeIDReset",  "writeIDOff",      "writeIDData",     "GetPeopleName",     "GetPeopleSex",
    "GetPeopleNation", "GetPeopleBirthday", "GetPeopleAddress", "GetPeopleIDCode", "GetDepartment",
    "GetStartDate",  "GetEndDate",      "M1Request",       "M500PiccHalt",      "Init4442",
    "chk_4442",      "srd_4442"};

// Calls whose trace line shows their first argument.
bool ShowsArgument(int call) {
    return call == SIM_InitDev || call == SIM_IccInit || call == SIM_IccClose || call == SIM_MSR_ICCardID ||
           call == SIM_M1Request || call == SIM_chk_4442 || call == SIM_srd_4442;
}

bool ValidCall(int call) { return call >= 0 && call < SIM_CALL_COUNT; }

std::vector<unsigned char> Bytes(const unsigned char *data, int length) {
    if (data == nullptr || length <= 0) return {};
    return std::vector<unsigned char>(data, data + length);
}

bool ReadFile(const char *path, std::vector<unsigned char> &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace
}  // namespace sim

using boundary::Guarded;
using sim::ReportException;
using sim::State;

extern "C" {

SIM_API const char *sim_call_name(int call) { return sim::ValidCall(call) ? sim::kCallNames[call] : "?"; }

SIM_API void sim_reset(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool open = s.deviceOpen;
    const auto cpuEmpty = sim::CpuCard();
    s.cpu.fill(cpuEmpty);
    s.memoryPresent = false;
    s.m1Present = false;
    s.swipes.clear();
    s.id = sim::IdCard();
    s.idRead = false;
    s.idReadFields = {};  // its texts go too: a reset leaves the heap as it found it
    s.photosWritten = 0;
    s.faults.fill(sim::Fault());
    s.ClearOverrides();
    s.failuresInjected = 0;
    s.callDelayUs = 0;
    s.misbehaviour = sim::Misbehaviour();
    s.entryDelayUs.fill(0);
    s.oneOffDelayUs.fill(0);
    s.oneOffCalls.fill(0);
    s.traceOn = true;
    s.trace.clear();
    s.callCounts.fill(0);
    s.failedCounts.fill(0);
    s.firstSeen.fill(0);
    s.deviceOpen = open;
    sim::g_overlaps.store(0);
}

SIM_API void sim_cpu_insert(int slot, const unsigned char *id, int length) {
    const int i = slot == 0 ? 0 : slot == 5 ? 1 : -1;
    if (i < 0) return;
    Guarded(ReportException, __func__, [&] {
        auto &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.cpu[i].present = true;
        s.cpu[i].id = sim::Bytes(id, std::min(length, 32));
        s.firstSeen[i == 0 ? SIM_KIND_CPU0 : SIM_KIND_CPU5] = 0;
    });
}

SIM_API void sim_cpu_remove(int slot) {
    const int i = slot == 0 ? 0 : slot == 5 ? 1 : -1;
    if (i < 0) return;
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cpu[i].present = false;
}

SIM_API void sim_cpu_set_credit_number(int slot, const char *number) {
    const int i = slot == 0 ? 0 : slot == 5 ? 1 : -1;
    if (i < 0) return;
    Guarded(ReportException, __func__, [&] {
        auto &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.cpu[i].creditNumber = number != nullptr ? std::string(number).substr(0, 49) : std::string();
    });
}

SIM_API void sim_memory_insert_contents(const unsigned char *bytes256) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.memoryPresent = true;
    std::memcpy(s.memory.data(), bytes256, 256);
    s.firstSeen[SIM_KIND_MEMORY] = 0;
}

SIM_API void sim_memory_insert(const unsigned char *id6) {
    unsigned char contents[256];
    for (int i = 0; i < 256; ++i) contents[i] = static_cast<unsigned char>(0xA0 ^ i);
    std::memcpy(contents + 21, id6, 6);
    sim_memory_insert_contents(contents);
}

SIM_API void sim_memory_remove(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.memoryPresent = false;
}

SIM_API void sim_m1_present(const unsigned char *serial4) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.m1Present = true;
    std::memcpy(s.m1Serial.data(), serial4, 4);
    s.firstSeen[SIM_KIND_M1] = 0;
}

SIM_API void sim_m1_remove(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.m1Present = false;
}

SIM_API void sim_mag_swipe(const unsigned char *t1, int n1, const unsigned char *t2, int n2, const unsigned char *t3,
                           int n3) {
    Guarded(ReportException, __func__, [&] {
        sim::Swipe swipe;
        swipe.tracks = {sim::Bytes(t1, n1), sim::Bytes(t2, n2), sim::Bytes(t3, n3)};
        auto &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.swipes.empty()) s.firstSeen[SIM_KIND_MAG] = 0;
        s.swipes.push_back(std::move(swipe));
    });
}

SIM_API void sim_mag_swipe_unreadable(void) {
    Guarded(ReportException, __func__, [] {
        sim::Swipe swipe;
        swipe.readable = false;
        auto &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.swipes.empty()) s.firstSeen[SIM_KIND_MAG] = 0;
        s.swipes.push_back(std::move(swipe));
    });
}

SIM_API int sim_mag_pending(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.swipes.size());
}

SIM_API void sim_id_present(const char *const fields[9], const char *photo_path) {
    Guarded(ReportException, __func__, [&] {
        sim::IdCard card;
        card.present = true;
        for (int i = 0; i < 9; ++i) {
            const char *f = fields != nullptr ? fields[i] : nullptr;
            card.fields[i].readable = f != nullptr;
            if (f != nullptr) card.fields[i].bytes.assign(f, f + std::strlen(f));
        }
        if (photo_path != nullptr) card.hasPhoto = sim::ReadFile(photo_path, card.photo);
        auto &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.id = std::move(card);
        s.firstSeen[SIM_KIND_ID] = 0;
    });
}

SIM_API void sim_id_set_field_raw(int index, const unsigned char *bytes, int length, int terminated) {
    if (index < 0 || index >= 9) return;
    Guarded(ReportException, __func__, [&] {
        auto &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto &f = s.id.fields[index];
        f.readable = true;
        f.bytes = sim::Bytes(bytes, std::min(length, 80));
        f.terminated = terminated != 0;
    });
}

SIM_API void sim_id_remove(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.id.present = false;
}

SIM_API int sim_id_photos_written(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.photosWritten;
}

SIM_API void sim_fail(int call, int mode, int param) {
    if (!sim::ValidCall(call)) return;
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.faults[call] = sim::Fault{mode, param};
}

SIM_API long long sim_failures_injected(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.failuresInjected;
}

SIM_API void sim_set_length_byte(int call, int buffer, int value) {
    if (!sim::ValidCall(call) || buffer < 0 || buffer > 2) return;
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lengthOverride[call][buffer] = value < 0 ? -1 : std::min(value, 255);
}

SIM_API void sim_set_seed(unsigned seed) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.random.seed(seed);
}

SIM_API void sim_set_call_delay_us(int microseconds) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.callDelayUs = std::max(0, microseconds);
}

SIM_API void sim_set_entry_delay_us(int call, int microseconds, int next_calls) {
    if (!sim::ValidCall(call)) return;
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (next_calls > 0) {
        s.oneOffDelayUs[call] = std::max(0, microseconds);
        s.oneOffCalls[call] = next_calls;
    } else {
        s.entryDelayUs[call] = std::max(0, microseconds);
    }
}

SIM_API void sim_trace_clear(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.trace.clear();
}

SIM_API void sim_trace_enable(int on) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.traceOn = on != 0;
}

SIM_API int sim_trace_count(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.trace.size());
}

SIM_API int sim_trace_get(int index, SimTraceEntry *entry) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0 || static_cast<size_t>(index) >= s.trace.size() || entry == nullptr) return -1;
    *entry = s.trace[index];
    return 0;
}

SIM_API int sim_trace_text(char *buffer, int size) {
    return Guarded(ReportException, __func__, -1, [&] {
        std::string text;
        {
            auto &s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            for (const auto &e : s.trace) {
                text += sim::kCallNames[e.call];
                text += '(';
                if (sim::ShowsArgument(e.call)) text += std::to_string(e.arg);
                text += ")\n";
            }
        }
        if (buffer != nullptr && size > 0) {
            const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
            std::memcpy(buffer, text.data(), n);
            buffer[n] = 0;
        }
        return static_cast<int>(text.size() + 1);
    });
}

SIM_API long long sim_call_count(int call) {
    if (!sim::ValidCall(call)) return 0;
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.callCounts[call];
}

SIM_API long long sim_failed_call_count(int call) {
    if (!sim::ValidCall(call)) return 0;
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.failedCounts[call];
}

SIM_API long long sim_overlaps(void) { return sim::g_overlaps.load(); }

SIM_API int sim_device_open(void) {
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.deviceOpen ? 1 : 0;
}

SIM_API long long sim_now_ns(void) { return sim::NowNs(); }

SIM_API long long sim_first_seen_ns(int kind) {
    if (kind < 0 || kind > SIM_KIND_ID) return 0;
    auto &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.firstSeen[kind];
}

}  // extern "C"
