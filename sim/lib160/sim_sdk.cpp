// The simulated reader's SDK functions. Each call is traced, may be made to
// fail, and is checked for overlap with another call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "directory_claim.h"
#include "misbehaviour.h"
#include "reader/c_boundary.h"
#include "reader/sdk/lib160_api.h"
#include "scenario.h"
#include "sim_state.h"

#if defined(_WIN32)
#define SIM_SDK __declspec(dllexport)
#else
#define SIM_SDK __attribute__((visibility("default")))
#endif

// The partial build lacks some entry points, to show that the module treats
// a missing one as a failed call.
#if defined(LIB160_SIM_PARTIAL)
#define SIM_SDK_OPTIONAL
#else
#define SIM_SDK_OPTIONAL SIM_SDK
#endif

namespace sim {
namespace {

enum class Failing { Byte, Int, ByteSuccess };

int FailureOf(Failing kind) { return kind == Failing::Int ? -1 : kind == Failing::Byte ? 1 : 0; }

// What a call throws answers the failure of its kind.
template <class Body>
int Guarded(int call, Failing kind, Body body) noexcept {
    return boundary::Guarded(ReportException, sim_call_name(call), FailureOf(kind), body);
}

// One SDK call in progress: detects overlap, honours the delay.
class CallScope {
public:
    CallScope() {
        if (s_inside.fetch_add(1) > 0) g_overlaps.fetch_add(1);
    }
    ~CallScope() { s_inside.fetch_sub(1); }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    static std::atomic<int> s_inside;
};
std::atomic<int> CallScope::s_inside{0};

unsigned long ThreadNumber() {
    return static_cast<unsigned long>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

// Decides, under the state mutex, whether this call fails; records it.
bool ShouldFail(SimState &s, int call) {
    Fault &f = s.faults[call];
    bool fail = false;
    switch (f.mode) {
    case SIM_FAIL_ALWAYS:
        fail = true;
        break;
    case SIM_FAIL_NEXT:
        if (f.param > 0) {
            fail = true;
            if (--f.param == 0) f.mode = SIM_FAIL_OFF;
        }
        break;
    case SIM_FAIL_RANDOM:
        fail = static_cast<int>(s.random() % 1000) < f.param;
        break;
    default:
        break;
    }
    if (fail) ++s.failuresInjected;
    return fail;
}

// Keeps the call going until the steady clock reaches `until`. sleep_for
// alone is not enough: where the timer counts whole milliseconds (MinGW's
// winpthreads) a sleep under 1 ms returns at once. So it sleeps through all
// but the last 2 ms of a long delay and yields through the rest.
void LastUntil(long long until) {
    constexpr long long kYieldNs = 2000000;
    for (long long left = until - NowNs(); left > kYieldNs + 1000000; left = until - NowNs()) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(left - kYieldNs));
    }
    while (NowNs() < until) std::this_thread::yield();
}

// The delay this call lasts at least, under the state mutex.
int DelayOf(SimState &s, int call) {
    int delay = s.entryDelayUs[call];
    if (s.oneOffCalls[call] > 0) {
        --s.oneOffCalls[call];
        delay = s.oneOffDelayUs[call];
    }
    if (call == SIM_IccInit) delay = std::max(delay, s.misbehaviour.slowIccMs * 1000);
    if (call == SIM_writeIDData) delay = std::max(delay, s.misbehaviour.slowIdReadMs * 1000);
    return std::max(delay, s.callDelayUs);
}

void Record(SimState &s, int call, int arg, int result, bool failed, long long start) {
    ++s.callCounts[call];
    if (failed) ++s.failedCounts[call];
    if (s.traceOn && s.trace.size() < 1000000) {
        s.trace.push_back(SimTraceEntry{call, arg, result, start, ThreadNumber()});
    }
}

// Runs body under the state mutex unless the call is made to fail, in which
// case it answers the failure value of its kind and writes nothing.
template <class Body>
int Simulate(int call, int arg, Failing kind, Body body) {
    return Guarded(call, kind, [&] {
        CallScope scope;
        const long long start = NowNs();
        SimState &s = State();
        int delay;
        int result;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            delay = DelayOf(s, call);
            result = ShouldFail(s, call) ? FailureOf(kind) : body(s);
            const bool failed = kind == Failing::ByteSuccess ? (result & 0xFF) == 0
                                : kind == Failing::Byte      ? (result & 0xFF) != 0
                                                             : result != 0;
            Record(s, call, arg, result, failed, start);
        }
        if (delay > 0) LastUntil(start + delay * 1000LL);
        return result;
    });
}

void MarkSeen(SimState &s, int kind) {
    if (s.firstSeen[kind] == 0) s.firstSeen[kind] = NowNs();
}

// Writes a length-prefixed answer into a buffer of `size` bytes.
void WritePrefixed(SimState &s, int call, int which, unsigned char *buffer, int size,
                   const std::vector<unsigned char> &data) {
    const int room = size - 1;
    const int n = std::min<int>(static_cast<int>(data.size()), room);
    const int override = s.lengthOverride[call][which];
    buffer[0] = static_cast<unsigned char>(override >= 0 ? override : n);
    if (n > 0) std::memcpy(buffer + 1, data.data(), n);
    // Behind an inflated length byte the reader leaves non-zero junk.
    if (override > n) {
        for (int i = 1 + n; i < size; ++i) buffer[i] = static_cast<unsigned char>('A' + i % 26);
    }
    if (s.misbehaviour.overlong) WriteJunk(buffer, size, OverlongSize(size));
}

int CpuIndex(int slot) { return slot == 0 ? 0 : slot == 5 ? 1 : -1; }

unsigned char ReadField(int call, int index, char *buffer) {
    return static_cast<unsigned char>(Simulate(call, 0, Failing::Byte, [&](SimState &s) {
        if (!s.deviceOpen || !s.idRead) return 1;
        const IdField &f = s.idReadFields[index];
        if (!f.readable || (index == 5 && s.misbehaviour.noIdNumber)) return 1;
        const int n = std::min<int>(static_cast<int>(f.bytes.size()), LIB160_FIELD_BUFFER);
        if (n > 0) std::memcpy(buffer, f.bytes.data(), n);
        if (f.terminated && n < LIB160_FIELD_BUFFER) buffer[n] = 0;
        if (s.misbehaviour.overlong) {
            WriteJunk(reinterpret_cast<unsigned char *>(buffer), LIB160_FIELD_BUFFER, OverlongSize(LIB160_FIELD_BUFFER));
        }
        return 0;
    }));
}

bool WritePhotoFile(const std::vector<unsigned char> &bytes) {
    std::ofstream out("zp.bmp", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace
}  // namespace sim

using sim::Failing;
using sim::SimState;
using sim::Simulate;

extern "C" {

// A bad scenario in the environment keeps the device closed, as a reader that
// does not open, and says why on stderr: the host only sees InitReader fail.
// A bad scenario or an unknown misbehaviour in the environment keeps the
// device closed, as a reader that does not open, and says why on stderr: the
// host only sees InitReader fail.
SIM_SDK unsigned char LIB160_CALL InitDev(int port, int baud) {
    (void)baud;
    return static_cast<unsigned char>(sim::Guarded(SIM_InitDev, Failing::Byte, [&] {
        std::string error;
        const bool scenarioReady = sim::scenario::LoadFromEnvironment(error);
        if (!scenarioReady) std::fprintf(stderr, "Lib160 (simulated reader): %s\n", error.c_str());
        sim::Misbehaviour misbehaviour;
        const bool misbehaviourKnown = sim::MisbehaviourFromEnvironment(misbehaviour, error);
        if (!misbehaviourKnown) std::fprintf(stderr, "Lib160 (simulated reader): %s\n", error.c_str());
        const int result = Simulate(SIM_InitDev, port, Failing::Byte, [&](SimState &s) {
            if (std::getenv("LIB160_SIM_INITDEV_FAIL") != nullptr || !scenarioReady || !misbehaviourKnown) return 1;
            std::string why;
            if (!s.deviceOpen && !sim::ClaimCurrentDirectory(why)) {
                std::fprintf(stderr, "simulated reader: not opened: %s\n", why.c_str());
                return 1;
            }
            s.deviceOpen = true;
            s.misbehaviour = misbehaviour;
            return 0;
        });
        if (result == 0) sim::scenario::StartFromEnvironment();
        return result;
    }));
}

// Outside the state lock: the scenario's thread takes it for every card.
SIM_SDK_OPTIONAL int LIB160_CALL DelDev(void) {
    return sim::Guarded(SIM_DelDev, Failing::Int, [] {
        sim::scenario::StopFromEnvironment();
        return Simulate(SIM_DelDev, 0, Failing::Int, [](SimState &s) {
            if (s.deviceOpen) sim::ReleaseCurrentDirectory();
            s.deviceOpen = false;
            return 0;
        });
    });
}

SIM_SDK_OPTIONAL unsigned char LIB160_CALL IccInit(int slot, unsigned char *buf33) {
    return static_cast<unsigned char>(Simulate(SIM_IccInit, slot, Failing::Byte, [&](SimState &s) {
        const int i = sim::CpuIndex(slot);
        if (s.deviceOpen && i >= 0 && s.misbehaviour.iccEmpty) {
            sim::WritePrefixed(s, SIM_IccInit, 0, buf33, LIB160_ICC_BUFFER, {});
            return 0;
        }
        if (!s.deviceOpen || i < 0 || !s.cpu[i].present) return 1;
        sim::WritePrefixed(s, SIM_IccInit, 0, buf33, LIB160_ICC_BUFFER, s.cpu[i].id);
        sim::MarkSeen(s, i == 0 ? SIM_KIND_CPU0 : SIM_KIND_CPU5);
        return 0;
    }));
}

SIM_SDK int LIB160_CALL IccClose(int slot) {
    return Simulate(SIM_IccClose, slot, Failing::Int, [](SimState &) { return 0; });
}

SIM_SDK unsigned char LIB160_CALL MSR_ICCardID(int slot, unsigned char *buf50) {
    return static_cast<unsigned char>(Simulate(SIM_MSR_ICCardID, slot, Failing::Byte, [&](SimState &s) {
        const int i = sim::CpuIndex(slot);
        if (!s.deviceOpen || i < 0 || !s.cpu[i].present || s.cpu[i].creditNumber.empty()) return 1;
        const std::string &n = s.cpu[i].creditNumber;
        sim::WritePrefixed(s, SIM_MSR_ICCardID, 0, buf50, LIB160_CREDIT_BUFFER,
                           std::vector<unsigned char>(n.begin(), n.end()));
        return 0;
    }));
}

SIM_SDK int LIB160_CALL MagOpen(void) {
    return Simulate(SIM_MagOpen, 0, Failing::Int, [](SimState &) { return 0; });
}

SIM_SDK int LIB160_CALL MagClose(void) {
    return Simulate(SIM_MagClose, 0, Failing::Int, [](SimState &) { return 0; });
}

SIM_SDK int LIB160_CALL MagReset(void) {
    return Simulate(SIM_MagReset, 0, Failing::Int, [](SimState &) { return 0; });
}

SIM_SDK unsigned char LIB160_CALL MagSwiped(void) {
    return static_cast<unsigned char>(Simulate(SIM_MagSwiped, 0, Failing::Byte, [](SimState &s) {
        if (!s.deviceOpen || s.swipes.empty()) return 1;
        sim::MarkSeen(s, SIM_KIND_MAG);
        return 0;
    }));
}

SIM_SDK_OPTIONAL unsigned char LIB160_CALL MagRead_DES(unsigned char *t1, unsigned char *t2, unsigned char *t3) {
    return static_cast<unsigned char>(Simulate(SIM_MagRead_DES, 0, Failing::ByteSuccess, [&](SimState &s) {
        if (!s.deviceOpen || s.swipes.empty()) return 0;
        sim::Swipe swipe = std::move(s.swipes.front());
        s.swipes.pop_front();
        if (!s.swipes.empty()) s.firstSeen[SIM_KIND_MAG] = 0;
        if (!swipe.readable) return 0;
        unsigned char *buffers[3] = {t1, t2, t3};
        const int sizes[3] = {LIB160_TRACK1_BUFFER, LIB160_TRACK2_BUFFER, LIB160_TRACK3_BUFFER};
        for (int k = 0; k < 3; ++k) {
            sim::WritePrefixed(s, SIM_MagRead_DES, k, buffers[k], sizes[k], swipe.tracks[k]);
        }
        return 1;
    }));
}

SIM_SDK unsigned char LIB160_CALL writeIDReset(void) {
    return static_cast<unsigned char>(Simulate(SIM_writeIDReset, 0, Failing::Byte, [](SimState &s) {
        s.idRead = false;
        if (!s.deviceOpen || !s.id.present) return 1;
        sim::MarkSeen(s, SIM_KIND_ID);
        return 0;
    }));
}

SIM_SDK_OPTIONAL int LIB160_CALL writeIDOff(void) {
    return Simulate(SIM_writeIDOff, 0, Failing::Int, [](SimState &) { return 0; });
}

SIM_SDK unsigned char LIB160_CALL writeIDData(void) {
    return static_cast<unsigned char>(Simulate(SIM_writeIDData, 0, Failing::Byte, [](SimState &s) {
        if (!s.deviceOpen || !s.id.present) return 1;
        if (s.id.hasPhoto &&
            sim::WritePhotoFile(sim::PhotoAtDepth(s.id.photo, s.misbehaviour.photoBytesPerPixel))) {
            ++s.photosWritten;
        }
        s.idRead = true;
        s.idReadFields = s.id.fields;
        return 0;
    }));
}

SIM_SDK_OPTIONAL unsigned char LIB160_CALL GetPeopleName(char *b) { return sim::ReadField(SIM_GetPeopleName, 0, b); }
SIM_SDK unsigned char LIB160_CALL GetPeopleSex(char *b) { return sim::ReadField(SIM_GetPeopleSex, 1, b); }
SIM_SDK unsigned char LIB160_CALL GetPeopleNation(char *b) { return sim::ReadField(SIM_GetPeopleNation, 2, b); }
SIM_SDK unsigned char LIB160_CALL GetPeopleBirthday(char *b) { return sim::ReadField(SIM_GetPeopleBirthday, 3, b); }
SIM_SDK unsigned char LIB160_CALL GetPeopleAddress(char *b) { return sim::ReadField(SIM_GetPeopleAddress, 4, b); }
SIM_SDK unsigned char LIB160_CALL GetPeopleIDCode(char *b) { return sim::ReadField(SIM_GetPeopleIDCode, 5, b); }
SIM_SDK unsigned char LIB160_CALL GetDepartment(char *b) { return sim::ReadField(SIM_GetDepartment, 6, b); }
SIM_SDK unsigned char LIB160_CALL GetStartDate(char *b) { return sim::ReadField(SIM_GetStartDate, 7, b); }
SIM_SDK unsigned char LIB160_CALL GetEndDate(char *b) { return sim::ReadField(SIM_GetEndDate, 8, b); }

SIM_SDK_OPTIONAL unsigned char LIB160_CALL M1Request(int mode, unsigned char *buf8) {
    return static_cast<unsigned char>(Simulate(SIM_M1Request, mode, Failing::Byte, [&](SimState &s) {
        if (s.deviceOpen && s.misbehaviour.m1Unwritten) return 0;
        if (!s.deviceOpen || !s.m1Present) return 1;
        std::memcpy(buf8, s.m1Serial.data(), 4);
        buf8[4] = 0x08;  // the card's type bytes follow its serial
        buf8[5] = 0x04;
        if (s.misbehaviour.overlong) sim::WriteJunk(buf8, LIB160_M1_BUFFER, sim::OverlongSize(LIB160_M1_BUFFER));
        sim::MarkSeen(s, SIM_KIND_M1);
        return 0;
    }));
}

SIM_SDK int LIB160_CALL M500PiccHalt(void) {
    return Simulate(SIM_M500PiccHalt, 0, Failing::Int, [](SimState &) { return 0; });
}

SIM_SDK int LIB160_CALL Init4442(void) {
    return Simulate(SIM_Init4442, 0, Failing::Int, [](SimState &) { return 0; });
}

SIM_SDK_OPTIONAL int LIB160_CALL chk_4442(int zone) {
    return Simulate(SIM_chk_4442, zone, Failing::Int, [](SimState &s) {
        return s.deviceOpen && s.memoryPresent ? 0 : 1;
    });
}

SIM_SDK int LIB160_CALL srd_4442(int zone, int offset, int length, unsigned char *buf256) {
    return Simulate(SIM_srd_4442, zone, Failing::Int, [&](SimState &s) {
        if (!s.deviceOpen || !s.memoryPresent || offset < 0 || length < 0 || offset + length > 256) return 1;
        std::memcpy(buf256, s.memory.data() + offset, length);
        if (s.misbehaviour.overlong) sim::WriteJunk(buf256, LIB160_4442_BUFFER, sim::OverlongSize(LIB160_4442_BUFFER));
        sim::MarkSeen(s, SIM_KIND_MEMORY);
        return 0;
    });
}

}  // extern "C"
