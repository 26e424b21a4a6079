// Soak of the module on the simulated reader. Cards of every kind come and
// go at random as fast as the poll cycle allows, swipes and identity cards
// with photos among them; host threads ask every query the whole time and
// delete every photo copy; polling, discern and the module itself are
// started and stopped at random points, also from inside the callbacks.
// Besides "no crash" it checks what the module promises:
//  - a card present for two poll cycles raises its event exactly once per
//    polling run, and no event comes without a new card;
//  - every swipe read raises event 1, once and in order;
//  - identity callbacks name the cards presented, once per card, and what
//    the queries answer inside a callback belongs to the card reported;
//  - every answer on a host thread belongs to some card, and no query
//    answers without a context;
//  - no two SDK calls overlap;
//  - at the end no image, bitmap, thread or heap byte is left over.
// Cycles are counted from the simulated reader's calls (MagSwiped once per
// poll cycle, writeIDReset once per discern cycle), never from the clock,
// so that a slow machine, a sanitizer or Wine changes nothing but the pace.
//
// Usage: soak [--seconds N] [--seed S] [--threads K] [--pause-us U] [--verbose]
//   --threads K    host threads asking queries (3); --pause-us U: their pause
//                  between batches of six queries (200; 0 spins)
// Prints one line of figures; exits 1 when an invariant broke.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "kx_sim.h"
#include "lib160_sim.h"
#include "photo_pixels.h"
#include "process_level.h"
#include "reader/sdk/kx_api.h"
#include "reader_dravik.h"
#include "soak_cards.h"

namespace soak {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double seconds = 20;
    unsigned seed = 1;
    int threads = 3;
    int pauseUs = 200;  // host threads pause between batches of queries
    bool verbose = false;
};

// ---- Broken invariants ----

// Kept in fixed arrays: a message must not move the heap level it checks.
class Violations {
public:
    void Add(const std::string &what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count < kKept) std::snprintf(m_first[m_count], sizeof m_first[m_count], "%s", what.c_str());
        ++m_count;
    }
    long long Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    void Print() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (long long i = 0; i < m_count && i < kKept; ++i)
            std::fprintf(stderr, "soak: broken: %s\n", m_first[i]);
        if (m_count > kKept) std::fprintf(stderr, "soak: ... and %lld more\n", m_count - kKept);
    }

private:
    static constexpr long long kKept = 25;
    mutable std::mutex m_mutex;
    char m_first[kKept][1200] = {};
    long long m_count = 0;
};

Violations g_broken;

void Expect(bool holds, const std::string &what) {
    if (!holds) g_broken.Add(what);
}

std::string Show(const std::string &text) {
    std::string out = "\"";
    char hex[5];
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// ---- Figures ----

struct Figures {
    std::atomic<long long> presented[kPollKinds] = {};
    std::atomic<long long> idCards{0}, idRepresented{0}, swipes{0}, unreadableSwipes{0};
    std::atomic<long long> cardEvents{0}, presentationsChecked{0}, swipesReported{0};
    std::atomic<long long> idCallbacks{0}, idChainsChecked{0}, idTornCycles{0};
    std::atomic<long long> pollSessions{0}, discernSessions{0}, insideStops{0}, insideDeinits{0};
    std::atomic<long long> inits{0}, deinits{0}, oneShotReads{0}, refusedCalls{0};
    std::atomic<long long> hostQueries{0}, photoCopies{0};
};
Figures g_figures;

// ---- Shared by the host threads, the callbacks and the driver ----

// Init and deinit from the driver happen under the exclusive side; every
// host query batch, and a deinit tried from inside a callback, under the
// shared side. The host must not call into the module during InitReader or
// DeinitReader. A waiting exclusive holder goes first, so that the host
// threads cannot starve the driver. Made of a mutex and a condition variable:
// with std::shared_mutex (a winpthreads rwlock under MinGW) one soak in eight
// under Wine hung, with host threads that held the shared side stuck inside
// the module after a DeinitReader; none has since.
class Gate {
public:
    void lock() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_cv.wait(lock, [this] { return !m_exclusive && m_shared == 0; });
        --m_waiting;
        m_exclusive = true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_exclusive = false;
        }
        m_cv.notify_all();
    }
    void lock_shared() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_exclusive && m_waiting == 0; });
        ++m_shared;
    }
    bool try_lock_shared() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_exclusive || m_waiting > 0) return false;
        ++m_shared;
        return true;
    }
    void unlock_shared() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_shared;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_shared = 0;
    int m_waiting = 0;
    bool m_exclusive = false;
};
Gate g_gate;
std::atomic<int> g_initCount{0};  // changed only under the exclusive side

const IdAnswerCheck &IdCheck() {
    static const IdAnswerCheck check;
    return check;
}

long long PollCycles() { return sim_call_count(SIM_MagSwiped); }
long long DiscernCycles() { return sim_call_count(SIM_writeIDReset); }
// Resets that found no card (or failed): each empties the last ID number.
long long EmptyResets() { return sim_failed_call_count(SIM_writeIDReset); }

// A small random source, used by one thread at a time.
class Random {
public:
    explicit Random(unsigned seed) : m_engine(seed) {}
    unsigned Below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(m_engine() % n); }
    bool OneIn(unsigned n) { return Below(n) == 0; }

private:
    std::mt19937 m_engine;
};

// Set for the end, when every pending swipe must be read: no more stops or
// deinits from inside the callbacks.
std::atomic<bool> g_quiet{false};

// Seeds of the workers' random sources, one per run.
std::atomic<unsigned> g_seed{1};

constexpr int kBuffer = 512;
const char kNone[] = "(none)";

// A text query's answer, checked for its size and for nothing written past
// its terminator; kNone for -1.
template <class Query>
std::string Ask(Query query, const char *name) {
    char buffer[kBuffer];
    std::memset(buffer, 0x7F, sizeof buffer);
    const int size = query(buffer);
    if (size == -1) {
        Expect(buffer[0] == 0x7F, std::string(name) + " failed and wrote");
        return kNone;
    }
    if (size < 1 || size > 256) {
        g_broken.Add(std::string(name) + " answered size " + std::to_string(size));
        return kNone;
    }
    const std::string text(buffer);
    Expect(text.size() + 1 == static_cast<size_t>(size) && buffer[size] == 0x7F,
           std::string(name) + " answered size " + std::to_string(size) + " for " + Show(text));
    return text;
}

std::string AskField(int selector) {
    return Ask([selector](char *b) { return GetIdCardData(selector, b); }, "GetIdCardData");
}

bool PhotoIs(const testphoto::Pixels &pixels, int photo) {
    const testphoto::Pixels &expected = WhitenedPhoto(photo);
    return pixels.width == expected.width && pixels.height == expected.height && pixels.bgr == expected.bgr;
}

// Which soak photo a copy shows: 0 for no copy, -1 for one that is none of them.
int PhotoCopy() {
    ReaderBitmapHandle copy = GetIdCardPhoto();
    if (copy == nullptr) return 0;
    ++g_figures.photoCopies;
    testphoto::Pixels pixels;
    int which = -1;
    if (testphoto::Read(copy, pixels)) {
        for (int photo = 1; photo <= 3; ++photo) {
            if (PhotoIs(pixels, photo)) which = photo;
        }
    }
    testphoto::Delete(copy);
    return which;
}

// One query of any kind, its answer checked against what some card gives.
// Without a context every query fails.
void AskAnyQuery(Random &random, bool context) {
    ++g_figures.hostQueries;
    const unsigned which = random.Below(8);
    std::string answer;
    Serial n;
    int kind;
    switch (which) {
    case 0:
        answer = Ask(ReaderGetCpuId, "ReaderGetCpuId");
        // The slot of the last CPU card found answers "" once that card left.
        Expect(answer == kNone || answer.empty() || SerialOfIdText(kCpu0, answer, n) ||
                   SerialOfIdText(kCpu5, answer, n),
               "ReaderGetCpuId answered " + Show(answer));
        break;
    case 1:
        answer = Ask(ReaderGetCpuCreditCardNumber, "ReaderGetCpuCreditCardNumber");
        Expect(answer == kNone || SerialOfCreditNumber(answer, kind, n),
               "ReaderGetCpuCreditCardNumber answered " + Show(answer));
        break;
    case 2:
        answer = Ask(ReaderGetMemoryId, "ReaderGetMemoryId");
        Expect(answer == kNone || SerialOfIdText(kMemory, answer, n),
               "ReaderGetMemoryId answered " + Show(answer));
        break;
    case 3:
        answer = Ask(ReaderGetM1Id, "ReaderGetM1Id");
        Expect(answer == kNone || SerialOfIdText(kM1, answer, n), "ReaderGetM1Id answered " + Show(answer));
        break;
    case 4:
        answer = Ask(ReaderGetMagCardNumber, "ReaderGetMagCardNumber");
        Expect(answer == kNone || SerialOfMagNumber(answer, n), "ReaderGetMagCardNumber answered " + Show(answer));
        break;
    case 5:
    case 6: {
        const int selector = static_cast<int>(random.Below(18)) - 1;  // -1 to 16
        answer = AskField(selector);
        const bool valid = selector >= 1 && selector <= 15;
        Expect(answer == kNone || (valid && IdCheck().Plausible(selector, answer)),
               "GetIdCardData(" + std::to_string(selector) + ") answered " + Show(answer));
        break;
    }
    default: {
        const int photo = PhotoCopy();
        Expect(photo >= 0, "GetIdCardPhoto gave a copy that is no card's photo");
        answer = photo == 0 ? kNone : "photo";
        break;
    }
    }
    Expect(context || answer == kNone, "a query answered without a context");
}

// ---- Worker runs, as the callbacks see them ----

// A deinit from inside a callback must fail and change nothing; tried only
// while the driver is not in InitReader/DeinitReader, and only while the
// count is 1 (with more, it would only count down, from the wrong thread).
void TryDeinitInside() {
    std::shared_lock<Gate> lock(g_gate, std::try_to_lock);
    if (!lock.owns_lock() || g_initCount.load() != 1) return;
    ++g_figures.insideDeinits;
    const int result = DeinitReader();
    Expect(result == -1, "DeinitReader inside a callback answered " + std::to_string(result));
}

void LowerTo(std::atomic<long long> &value, long long to) {
    long long now = value.load();
    while (to < now && !value.compare_exchange_weak(now, to)) {
    }
}

// One run of a worker, from its start to its stop. Callbacks reach it
// through the user value, so a run whose start failed must never be reached.
struct WorkerRun {
    int number = 0;
    bool discarded = false;                       // its start failed
    long long startCycle = 0;                     // cycles counted once the start returned
    std::atomic<long long> stopCycle{LLONG_MAX};  // counted before the first stop request
    std::atomic<bool> stopAskedInside{false};
    std::atomic<bool> stoppedInside{false};  // a stop from inside returned 0: no callback may follow
    std::atomic<bool> stopAskedByDriver{false};
    std::vector<size_t> presentations;  // the driver's, that overlapped the run
    // The callbacks' own, used on the worker's thread only. (No thread_local:
    // on Windows each module's runtime would keep its own copy per thread.)
    Random random{g_seed.fetch_add(7919)};
};

struct CardEventSeen {
    int event;
    int value;
    long long cycle;     // poll cycles counted inside the callback
    std::string answer;  // the query of its kind, asked inside the callback
    std::string credit;  // CPU events: the credit number asked inside it
};

struct PollRun : WorkerRun {
    std::mutex mutex;
    std::vector<CardEventSeen> events;
};

struct IdCallbackSeen {
    int event = 0;
    long long cycle = 0;  // discern cycles counted inside the callback: the cycle's own reset
    bool named = false;   // the ID number named a card
    Serial serial = 0;
    std::string mismatch;   // what inside the callback was not that card's
    bool plausible = true;  // every answer belongs to some card
};

struct DiscernRun : WorkerRun {
    std::mutex mutex;
    std::vector<IdCallbackSeen> callbacks;
};

int READER_CALL OnCardEvent(int event, int value, void *user) {
    auto *run = static_cast<PollRun *>(user);
    Expect(!run->stoppedInside.load(), "card event " + std::to_string(event) + " after a stop from inside");
    CardEventSeen seen{event, value, PollCycles(), kNone, kNone};
    switch (event) {
    case CARD_EVENT_CPU:
        seen.answer = Ask(ReaderGetCpuId, "ReaderGetCpuId");
        seen.credit = Ask(ReaderGetCpuCreditCardNumber, "ReaderGetCpuCreditCardNumber");
        break;
    case CARD_EVENT_MEMORY: seen.answer = Ask(ReaderGetMemoryId, "ReaderGetMemoryId"); break;
    case CARD_EVENT_M1: seen.answer = Ask(ReaderGetM1Id, "ReaderGetM1Id"); break;
    case CARD_EVENT_MAG: seen.answer = Ask(ReaderGetMagCardNumber, "ReaderGetMagCardNumber"); break;
    default: break;
    }
    Random &random = run->random;  // only this run's worker calls back
    for (unsigned i = random.Below(3); i > 0; --i) AskAnyQuery(random, true);
    if (!g_quiet.load() && random.OneIn(30) && !run->stopAskedInside.exchange(true)) {
        ++g_figures.insideStops;
        LowerTo(run->stopCycle, PollCycles());
        const int result = ReaderStop();
        Expect(result == 0 || run->stopAskedByDriver.load(),
               "ReaderStop inside a callback answered " + std::to_string(result));
        run->stoppedInside = result == 0;
    }
    if (!g_quiet.load() && random.OneIn(30)) TryDeinitInside();
    std::lock_guard<std::mutex> lock(run->mutex);
    run->events.push_back(seen);
    return 0;
}

// Inside an identity callback every field, date part and the photo must be
// those of the card its ID number names.
int READER_CALL OnIdCard(int event, void *user) {
    auto *run = static_cast<DiscernRun *>(user);
    Expect(!run->stoppedInside.load(), "identity callback after a stop from inside");
    IdCallbackSeen seen;
    seen.event = event;
    seen.cycle = DiscernCycles();
    const std::string id = AskField(IDCARD_ID_NUMBER);
    seen.named = SerialOfIdNumber(id, seen.serial);
    if (!seen.named) seen.mismatch = "ID number " + Show(id) + "; ";
    const std::vector<std::string> answers = seen.named ? IdAnswers(seen.serial) : std::vector<std::string>(15);
    for (int selector = 1; selector <= 15; ++selector) {
        const std::string answer = AskField(selector);
        seen.plausible &= answer == kNone || IdCheck().Plausible(selector, answer);
        // An empty part is answered with size 1 and "".
        if (seen.named && answer != answers[selector - 1]) {
            seen.mismatch += "selector " + std::to_string(selector) + " gave " + Show(answer) + " for " +
                             Show(answers[selector - 1]) + "; ";
        }
    }
    const int photo = PhotoCopy();
    seen.plausible &= photo >= 0;
    if (seen.named && photo != PhotoOf(seen.serial)) {
        seen.mismatch += "photo " + std::to_string(photo) + " for " + std::to_string(PhotoOf(seen.serial));
    }
    Random &random = run->random;
    for (unsigned i = random.Below(3); i > 0; --i) AskAnyQuery(random, true);
    if (!g_quiet.load() && random.OneIn(25) && !run->stopAskedInside.exchange(true)) {
        ++g_figures.insideStops;
        LowerTo(run->stopCycle, DiscernCycles());
        const int result = StopIdCardDiscern();
        Expect(result == 0 || run->stopAskedByDriver.load(),
               "StopIdCardDiscern inside a callback answered " + std::to_string(result));
        run->stoppedInside = result == 0;
    }
    if (!g_quiet.load() && random.OneIn(25)) TryDeinitInside();
    std::lock_guard<std::mutex> lock(run->mutex);
    run->callbacks.push_back(seen);
    return 0;
}

// ---- The driver: the host's one controlling thread ----

// A card on the reader, with the cycles counted just before and just after
// it went on and came off: a whole cycle after onCycle and before offCycle
// saw it; no cycle up to onBefore or after offAfter did.
struct Presentation {
    int kind = 0;  // PollKind, or kIdentity
    Serial serial = 0;
    long long onBefore = 0;
    long long onCycle = 0;
    long long offCycle = LLONG_MAX;
    long long offAfter = LLONG_MAX;
    size_t chain = 0;  // identity: first presentation of this card without a reset seen in between
};
constexpr int kIdentity = kPollKinds;

class Driver {
public:
    Driver(const Options &options, Clock::time_point end)
        : m_options(options), m_end(end), m_random(options.seed) {}

    void Run() {
        while (Clock::now() < m_end) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(m_random.Below(60)));
        }
        Drain();
    }

private:
    // ---- Cards ----

    size_t AddPresentation(int kind, Serial serial, long long onBefore, long long onCycle) {
        Presentation p;
        p.kind = kind;
        p.serial = serial;
        p.onBefore = onBefore;
        p.onCycle = onCycle;
        p.chain = m_presented.size();
        m_presented.push_back(p);
        const size_t index = m_presented.size() - 1;
        WorkerRun *run = kind == kIdentity ? static_cast<WorkerRun *>(m_discern) : m_poll;
        if (run != nullptr) run->presentations.push_back(index);
        return index;
    }

    void TakeOff(size_t index, long long before, long long after) {
        m_presented[index].offCycle = before;
        m_presented[index].offAfter = after;
    }

    void ChangePollCard(int kind) {
        const bool present = m_onReader[kind] != kNoCard;
        if (present && m_random.OneIn(2)) {  // take it off
            const long long before = PollCycles();
            RemoveFromSim(kind);
            TakeOff(m_onReader[kind], before, PollCycles());
            m_onReader[kind] = kNoCard;
            return;
        }
        // A new card, in place of the one there if any.
        const Serial serial = ++m_serials[kind];
        const Bytes id = IdBytes(kind, serial);
        const long long before = PollCycles();
        switch (kind) {
        case kCpu0:
        case kCpu5:
            sim_cpu_set_credit_number(SlotOf(kind), CreditNumber(kind, serial).c_str());
            sim_cpu_insert(SlotOf(kind), id.data(), static_cast<int>(id.size()));
            break;
        case kMemory: sim_memory_insert(id.data()); break;
        default: sim_m1_present(id.data()); break;
        }
        const long long after = PollCycles();
        if (present) TakeOff(m_onReader[kind], before, after);
        m_onReader[kind] = AddPresentation(kind, serial, before, after);
        ++g_figures.presented[kind];
    }

    void RemoveFromSim(int kind) {
        switch (kind) {
        case kCpu0:
        case kCpu5: sim_cpu_remove(SlotOf(kind)); break;
        case kMemory: sim_memory_remove(); break;
        default: sim_m1_remove(); break;
        }
    }

    void Swipe() {
        if (m_random.OneIn(7)) {
            sim_mag_swipe_unreadable();
            ++g_figures.unreadableSwipes;
            return;
        }
        const Serial serial = ++m_swipeSerial;
        const auto tracks = Tracks(serial);
        auto bytes = [](const std::string &t) { return reinterpret_cast<const unsigned char *>(t.data()); };
        sim_mag_swipe(bytes(tracks[0]), static_cast<int>(tracks[0].size()), bytes(tracks[1]),
                      static_cast<int>(tracks[1].size()), bytes(tracks[2]), static_cast<int>(tracks[2].size()));
        ++g_figures.swipes;
    }

    static void PresentIdToSim(Serial serial) {
        const std::array<std::string, 9> fields = IdFields(serial);
        const char *texts[9];
        for (int i = 0; i < 9; ++i) texts[i] = fields[i].c_str();
        sim_id_present(texts, PhotoFile(PhotoOf(serial)));
    }

    // While discern runs, most changes wait for the moment after a read (or
    // a reset that found no card), when the worker is in its pause: a change
    // during a read leaves a cycle torn (see Torn).
    void WaitForAQuietMoment(bool present) const {
        if (m_discern == nullptr) return;
        const long long reads = sim_call_count(SIM_GetEndDate);
        const long long resets = DiscernCycles();
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        while (sim_call_count(SIM_GetEndDate) == reads && (present || DiscernCycles() == resets) &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    // Off, a new card in place of the one there, or the last one put back.
    void ChangeIdCard() {
        const bool present = m_onReader[kIdentity] != kNoCard;
        if (!m_random.OneIn(6)) WaitForAQuietMoment(present);
        if (present && m_random.OneIn(2)) {
            m_emptyResetsAtLastOff = EmptyResets();
            const long long before = DiscernCycles();
            sim_id_remove();
            const long long after = DiscernCycles();
            TakeOff(m_onReader[kIdentity], before, after);
            m_idChanges.emplace_back(before, after);
            m_lastIdCard = m_onReader[kIdentity];
            m_onReader[kIdentity] = kNoCard;
            return;
        }
        if (!present && m_lastIdCard != kNoCard && m_random.OneIn(2)) {
            PutBackLastIdCard();
            return;
        }
        const Serial serial = ++m_serials[kIdentity];
        const long long before = DiscernCycles();
        PresentIdToSim(serial);
        const long long after = DiscernCycles();
        if (present) TakeOff(m_onReader[kIdentity], before, after);
        m_idChanges.emplace_back(before, after);
        m_onReader[kIdentity] = AddPresentation(kIdentity, serial, before, after);
        ++g_figures.idCards;
    }

    // The same card again. It continues its chain unless a reset found no
    // card between taking it off and having put it back: the reader's own
    // answers say so, whatever the cycle counts around the two changes.
    void PutBackLastIdCard() {
        const Presentation last = m_presented[m_lastIdCard];
        const long long now = DiscernCycles();
        PresentIdToSim(last.serial);
        const long long after = DiscernCycles();
        m_idChanges.emplace_back(now, after);
        const size_t index = AddPresentation(kIdentity, last.serial, now, after);
        if (EmptyResets() == m_emptyResetsAtLastOff) m_presented[index].chain = last.chain;
        m_onReader[kIdentity] = index;
        ++g_figures.idRepresented;
    }

    // ---- Workers ----

    // The cards on the reader when a run starts overlap it.
    template <class RunT>
    void BeginRun(RunT *run, bool identity) {
        for (int kind = 0; kind <= kIdentity; ++kind) {
            if (m_onReader[kind] != kNoCard && (kind == kIdentity) == identity) {
                run->presentations.push_back(m_onReader[kind]);
            }
        }
    }

    PollRun *NewPollRun() {
        m_pollRuns.push_back(std::make_unique<PollRun>());
        m_pollRuns.back()->number = m_pollRunNumber + 1;
        return m_pollRuns.back().get();
    }
    DiscernRun *NewDiscernRun() {
        m_discernRuns.push_back(std::make_unique<DiscernRun>());
        m_discernRuns.back()->number = m_discernRunNumber + 1;
        return m_discernRuns.back().get();
    }

    void StartPolling() {
        const bool context = g_initCount.load() > 0;
        PollRun *run = NewPollRun();
        BeginRun(run, false);
        const int result = ReaderStart(OnCardEvent, run);
        if (result != 0) {
            run->discarded = true;
            run->presentations.clear();
            Expect(result == -1, "ReaderStart answered " + std::to_string(result));
            // Refused without a context, or while polling runs (perhaps asked
            // to stop from inside just after the module looked).
            Expect(!context || m_poll != nullptr, "ReaderStart failed while polling was idle");
            ++g_figures.refusedCalls;
            return;
        }
        Expect(context, "ReaderStart succeeded without a context");
        if (m_poll != nullptr) {
            Expect(m_poll->stopAskedInside.load(), "ReaderStart succeeded while polling ran");
            FinishPollRun();
        }
        run->startCycle = PollCycles();
        m_poll = run;
        ++m_pollRunNumber;
        ++g_figures.pollSessions;
    }

    void StopPolling() {
        if (m_poll != nullptr) {
            m_poll->stopAskedByDriver = true;
            LowerTo(m_poll->stopCycle, PollCycles());
        }
        const int result = ReaderStop();
        if (m_poll == nullptr) {
            Expect(result == -1, "ReaderStop while idle answered " + std::to_string(result));
            ++g_figures.refusedCalls;
            return;
        }
        Expect(result == 0 || m_poll->stopAskedInside.load(),
               "ReaderStop while polling answered " + std::to_string(result));
        FinishPollRun();
    }

    void StartDiscern() {
        const bool context = g_initCount.load() > 0;
        DiscernRun *run = NewDiscernRun();
        BeginRun(run, true);
        const int result = DiscernIdCard(OnIdCard, run);
        if (result != 0) {
            run->discarded = true;
            run->presentations.clear();
            Expect(result == -1, "DiscernIdCard answered " + std::to_string(result));
            Expect(!context || m_discern != nullptr, "DiscernIdCard failed while discern was idle");
            ++g_figures.refusedCalls;
            return;
        }
        Expect(context, "DiscernIdCard succeeded without a context");
        if (m_discern != nullptr) {
            Expect(m_discern->stopAskedInside.load(), "DiscernIdCard succeeded while discern ran");
            FinishDiscernRun();
        }
        run->startCycle = DiscernCycles();
        m_discern = run;
        ++m_discernRunNumber;
        ++g_figures.discernSessions;
    }

    void StopDiscern() {
        if (m_discern != nullptr) {
            m_discern->stopAskedByDriver = true;
            LowerTo(m_discern->stopCycle, DiscernCycles());
        }
        const int result = StopIdCardDiscern();
        if (m_discern == nullptr) {
            Expect(result == -1, "StopIdCardDiscern while idle answered " + std::to_string(result));
            ++g_figures.refusedCalls;
            return;
        }
        Expect(result == 0 || m_discern->stopAskedInside.load(),
               "StopIdCardDiscern while discerning answered " + std::to_string(result));
        FinishDiscernRun();
    }

    // A one-shot read. While discern runs it is refused, unless the worker
    // was stopped from inside its callback; then it is joined and the read
    // goes ahead. Otherwise it reads the card on the reader, if any.
    void OneShotRead() {
        const bool context = g_initCount.load() > 0;
        const int result = ReadIdCard();
        if (m_discern != nullptr) {
            if (result == -1 && !m_discern->stopAskedInside.load()) {
                ++g_figures.refusedCalls;
                return;
            }
            if (!m_discern->stopAskedInside.load()) {
                g_broken.Add("ReadIdCard answered " + std::to_string(result) + " while discern ran");
                return;
            }
            if (result == -1) return;  // refused before the stop was asked, or no card: cannot tell
            FinishDiscernRun();
        }
        ++g_figures.oneShotReads;
        const size_t on = m_onReader[kIdentity];
        if (!context) {
            Expect(result == -1, "ReadIdCard without a context answered " + std::to_string(result));
            return;
        }
        Expect(result == (on != kNoCard ? 0 : -1), "ReadIdCard answered " + std::to_string(result));
        const std::vector<std::string> none(15, kNone);
        const std::vector<std::string> expected = on != kNoCard ? IdAnswers(m_presented[on].serial) : none;
        for (int selector = 1; selector <= 15; ++selector) {
            const std::string answer = AskField(selector);
            Expect(answer == expected[selector - 1], "after ReadIdCard selector " + std::to_string(selector) +
                                                         " gave " + Show(answer) + " for " +
                                                         Show(expected[selector - 1]));
        }
        const int photo = PhotoCopy();
        Expect(photo == (on != kNoCard ? PhotoOf(m_presented[on].serial) : 0),
               "after ReadIdCard the photo is " + std::to_string(photo));
    }

    void Init() {
        std::unique_lock<Gate> exclusive(g_gate);
        const int result = InitReader();
        Expect(result == 0, "InitReader answered " + std::to_string(result));
        if (result == 0) g_initCount.store(g_initCount.load() + 1);
        ++g_figures.inits;
    }

    void Deinit() {
        const int count = g_initCount.load();
        if (count == 1) {
            // The last one stops both workers.
            if (m_poll != nullptr) LowerTo(m_poll->stopCycle, PollCycles());
            if (m_discern != nullptr) LowerTo(m_discern->stopCycle, DiscernCycles());
        }
        int result;
        {
            std::unique_lock<Gate> exclusive(g_gate);
            result = DeinitReader();
            if (result == 0) g_initCount.store(count - 1);
        }
        ++g_figures.deinits;
        Expect(result == (count > 0 ? 0 : -1),
               "DeinitReader with count " + std::to_string(count) + " answered " + std::to_string(result));
        if (count == 1) {
            if (m_poll != nullptr) FinishPollRun();
            if (m_discern != nullptr) FinishDiscernRun();
        }
    }

    // ---- Checks once a run is over and its worker joined ----

    Serial SerialOfCardEvent(const CardEventSeen &e, int &kind) const {
        Serial n = 0;
        switch (e.event) {
        case CARD_EVENT_CPU:
            kind = SerialOfIdText(kCpu0, e.answer, n) ? kCpu0 : SerialOfIdText(kCpu5, e.answer, n) ? kCpu5 : -1;
            break;
        case CARD_EVENT_MEMORY: kind = SerialOfIdText(kMemory, e.answer, n) ? kMemory : -1; break;
        case CARD_EVENT_M1: kind = SerialOfIdText(kM1, e.answer, n) ? kM1 : -1; break;
        default: kind = -1; break;
        }
        return kind >= 0 ? n : 0;
    }

    // Swipes are read in order: between two reported ones, the readable
    // swipes not reported can only be those read after a stop request, at
    // most one per run that ended in between.
    void CheckSwipe(const std::string &answer, int run) {
        Serial n;
        if (!SerialOfMagNumber(answer, n)) {
            g_broken.Add("event 1 with the card number " + Show(answer));
            return;
        }
        ++g_figures.swipesReported;
        Expect(n > m_lastSwipeSeen,
               "swipe " + std::to_string(n) + " reported after swipe " + std::to_string(m_lastSwipeSeen));
        if (n > m_lastSwipeSeen) {
            const long long missed = static_cast<long long>(n) - m_lastSwipeSeen - 1;
            Expect(missed <= run - m_runOfLastSwipe,
                   std::to_string(missed) + " swipes before swipe " + std::to_string(n) + " never reported");
            m_lastSwipeSeen = n;
            m_runOfLastSwipe = run;
        }
    }

    // A card that stayed for two cycles of a run, counted between its own
    // coming and going and the run's start and first stop request, was read
    // in a whole cycle and must have raised its event; none may raise two.
    bool Stayed(const Presentation &p, const WorkerRun &run) const {
        const long long from = std::max(p.onCycle, run.startCycle);
        const long long to = std::min(p.offCycle, run.stopCycle.load());
        return to != LLONG_MAX && to - from >= 2;
    }

    void FinishPollRun() {
        PollRun &run = *m_poll;
        m_poll = nullptr;
        Expect(run.stopCycle.load() != LLONG_MAX, "a polling run ended without a stop request");
        std::map<size_t, int> raised;
        std::vector<CardEventSeen> events;
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            events.swap(run.events);
        }
        for (const CardEventSeen &e : events) {
            ++g_figures.cardEvents;
            Expect(e.value == 0,
                   "card event " + std::to_string(e.event) + " with value " + std::to_string(e.value));
            if (e.event == CARD_EVENT_MAG) {
                CheckSwipe(e.answer, run.number);
                continue;
            }
            int kind;
            const Serial n = SerialOfCardEvent(e, kind);
            size_t found = kNoCard;
            for (size_t index : run.presentations) {
                if (kind >= 0 && m_presented[index].kind == kind && m_presented[index].serial == n) found = index;
            }
            if (found == kNoCard) {
                g_broken.Add("event " + std::to_string(e.event) + " answered " + Show(e.answer) +
                             " inside the callback: no card presented in this run");
                continue;
            }
            ++raised[found];
            const Presentation &p = m_presented[found];
            Expect(p.onBefore <= e.cycle && e.cycle <= p.offAfter,
                   std::string(KindName(kind)) + " " + std::to_string(n) + " raised its event after cycle " +
                       std::to_string(e.cycle) + ", when it was not on the reader (cycles " +
                       std::to_string(p.onBefore) + " to " + std::to_string(p.offAfter) + ")");
            if (e.event == CARD_EVENT_CPU) {
                int creditKind;
                Serial creditSerial;
                // Asked afresh of the reader: the card reported, or one put
                // in its slot since; none if it has gone.
                Expect(e.credit == kNone || (SerialOfCreditNumber(e.credit, creditKind, creditSerial) &&
                                             creditKind == kind && creditSerial >= n),
                       "credit number " + Show(e.credit) + " inside the event of " + Show(e.answer));
            }
        }
        for (size_t index : run.presentations) {
            const Presentation &p = m_presented[index];
            const int times = raised.count(index) ? raised[index] : 0;
            ++g_figures.presentationsChecked;
            Expect(times <= 1, std::string(KindName(p.kind)) + " " + std::to_string(p.serial) +
                                   " raised its event " + std::to_string(times) + " times in polling run " +
                                   std::to_string(run.number));
            Expect(times >= 1 || !Stayed(p, run),
                   std::string(KindName(p.kind)) + " " + std::to_string(p.serial) +
                       " stayed for two cycles and raised no event in polling run " + std::to_string(run.number));
        }
        ForgetRemoved(run);
    }

    // A card changed during a cycle leaves that cycle with either card: the
    // reset may see one and writeIDData read the other (the field calls
    // answer from what writeIDData read, as a real reader's do). Such a
    // cycle may call back for what it read, each answer still some card's,
    // and a callback without an ID number empties the last one, so the card
    // after it may be called back again. A cycle in which some identity card
    // changed:
    bool Torn(long long cycle) const {
        auto after = std::upper_bound(m_idChanges.begin(), m_idChanges.end(), std::make_pair(cycle, LLONG_MAX));
        return after != m_idChanges.begin() && std::prev(after)->second >= cycle;
    }

    void FinishDiscernRun() {
        DiscernRun &run = *m_discern;
        m_discern = nullptr;
        Expect(run.stopCycle.load() != LLONG_MAX, "a discern run ended without a stop request");
        std::vector<IdCallbackSeen> callbacks;
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            callbacks.swap(run.callbacks);
        }
        std::map<size_t, int> raised;            // by chain
        std::map<size_t, std::string> calledAt;  // their cycles, for the report
        std::vector<long long> emptied;          // cycles whose callback had no ID number
        for (const IdCallbackSeen &c : callbacks) {
            ++g_figures.idCallbacks;
            Expect(c.event == IDCARD_EVENT_READ, "identity callback with event " + std::to_string(c.event));
            if (!c.named) {
                ++g_figures.idTornCycles;
                Expect(Torn(c.cycle), "identity callback in cycle " + std::to_string(c.cycle) + " with the " +
                                          c.mismatch + "no card changed during it");
                Expect(c.plausible, "inside the callback of cycle " + std::to_string(c.cycle) +
                                        ", an answer that belongs to no card: " + c.mismatch);
                emptied.push_back(c.cycle);
                continue;
            }
            // The card on the reader during the cycle, for the whole of it
            // (then all it gives must be that card's) or for part of it.
            size_t chain = kNoCard;
            bool torn = false;
            for (size_t index : run.presentations) {
                const Presentation &p = m_presented[index];
                if (p.serial == c.serial && p.onBefore <= c.cycle && c.cycle <= p.offAfter) {
                    chain = p.chain;
                    torn = !(p.onCycle < c.cycle && c.cycle < p.offCycle);
                }
            }
            if (torn) ++g_figures.idTornCycles;
            Expect(!torn || c.plausible, "inside the callback of cycle " + std::to_string(c.cycle) +
                                             ", an answer that belongs to no card: " + c.mismatch);
            if (chain == kNoCard) {
                g_broken.Add("identity callback in cycle " + std::to_string(c.cycle) + " for card " +
                             std::to_string(c.serial) + ", not on the reader then in discern run " +
                             std::to_string(run.number));
                continue;
            }
            ++raised[chain];
            calledAt[chain] += " " + std::to_string(c.cycle) + (torn ? "(torn)" : "");
            Expect(torn || c.mismatch.empty(),
                   "inside the callback of identity card " + std::to_string(c.serial) + ": " + c.mismatch);
        }
        std::set<size_t> stayed;
        std::map<size_t, std::pair<long long, long long>> spans;  // chain: first cycle on, last cycle off
        for (size_t index : run.presentations) {
            const Presentation &p = m_presented[index];
            if (Stayed(p, run)) stayed.insert(p.chain);
            auto span = spans.emplace(p.chain, std::make_pair(p.onBefore, p.offAfter)).first;
            span->second.first = std::min(span->second.first, p.onBefore);
            span->second.second = std::max(span->second.second, p.offAfter);
        }
        for (const auto &span : spans) {
            const size_t chain = span.first;
            const int times = raised.count(chain) ? raised[chain] : 0;
            const long long again = std::count_if(emptied.begin(), emptied.end(), [&](long long cycle) {
                return cycle >= span.second.first && cycle <= span.second.second;
            });
            ++g_figures.idChainsChecked;
            if (times > 1 + again) {
                std::string on;
                for (size_t index : run.presentations) {
                    const Presentation &p = m_presented[index];
                    if (p.chain != chain) continue;
                    on += " " + std::to_string(p.onBefore) + "/" + std::to_string(p.onCycle) + ".." +
                          std::to_string(p.offCycle) + "/" + std::to_string(p.offAfter);
                }
                g_broken.Add("identity card " + std::to_string(m_presented[chain].serial) + " called back " +
                             std::to_string(times) + " times in discern run " + std::to_string(run.number) +
                             " (cycles" + calledAt[chain] + "; on the reader" + on + ")");
            }
            Expect(times >= 1 || stayed.count(chain) == 0,
                   "identity card " + std::to_string(m_presented[chain].serial) +
                       " stayed for two cycles without a callback in discern run " + std::to_string(run.number));
        }
        ForgetRemoved(run);
    }

    void ForgetRemoved(WorkerRun &run) {
        run.presentations.clear();
        run.presentations.shrink_to_fit();
    }

    // Callbacks may still hold the runs whose start failed: they must never
    // be reached, and their memory stays until the end.
    void CheckDiscardedRuns() {
        for (const auto &run : m_pollRuns) {
            std::lock_guard<std::mutex> lock(run->mutex);
            Expect(!run->discarded || run->events.empty(), "a card callback got the user value of a failed start");
        }
        for (const auto &run : m_discernRuns) {
            std::lock_guard<std::mutex> lock(run->mutex);
            Expect(!run->discarded || run->callbacks.empty(),
                   "an identity callback got the user value of a failed start");
        }
    }

    // ---- One random step ----

    void Step() {
        const int count = g_initCount.load();
        if (count == 0 && !m_random.OneIn(4)) {
            Init();
            return;
        }
        const unsigned roll = m_random.Below(100);
        if (roll < 40) {
            ChangePollCard(static_cast<int>(m_random.Below(kPollKinds)));
            if (m_random.OneIn(3)) ChangePollCard(static_cast<int>(m_random.Below(kPollKinds)));
        } else if (roll < 52) {
            Swipe();
        } else if (roll < 66) {
            ChangeIdCard();
        } else if (roll < 74) {
            (m_poll == nullptr || m_random.OneIn(4)) ? StartPolling() : StopPolling();
        } else if (roll < 82) {
            (m_discern == nullptr || m_random.OneIn(4)) ? StartDiscern() : StopDiscern();
        } else if (roll < 86) {
            OneShotRead();
        } else if (roll < 90) {
            if (count < 3 && m_random.OneIn(2)) {
                Init();
            } else {
                Deinit();
            }
        }
        // Otherwise a pause only.
        if (m_random.OneIn(200)) CheckDiscardedRuns();
    }

    // The end: with no more stops from inside, every pending swipe read and
    // reported, every run stopped and checked, the module closed.
    void Drain() {
        g_quiet = true;
        if (g_initCount.load() == 0) Init();
        if (m_poll == nullptr || m_poll->stopAskedInside.load()) StartPolling();
        if (m_discern == nullptr || m_discern->stopAskedInside.load()) StartDiscern();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (sim_mag_pending() > 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Expect(sim_mag_pending() == 0, std::to_string(sim_mag_pending()) + " swipes never read");
        const long long cycles = PollCycles() + 3;  // the last read's callback is over
        while (PollCycles() < cycles && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (m_poll != nullptr) StopPolling();
        if (m_discern != nullptr) StopDiscern();
        while (g_initCount.load() > 0) Deinit();
        CheckDiscardedRuns();
        const long long missed = static_cast<long long>(m_swipeSerial) - m_lastSwipeSeen;
        Expect(
            missed <= m_pollRunNumber - m_runOfLastSwipe,
            std::to_string(missed) + " swipes after swipe " + std::to_string(m_lastSwipeSeen) + " never reported");
        if (m_options.verbose) {
            std::printf("soak: %zu cards presented in all, %d polling runs, %d discern runs\n", m_presented.size(),
                        m_pollRunNumber, m_discernRunNumber);
        }
    }

    static constexpr size_t kNoCard = static_cast<size_t>(-1);

    const Options &m_options;
    Clock::time_point m_end;
    Random m_random;
    std::vector<Presentation> m_presented;
    std::vector<std::pair<long long, long long>> m_idChanges;  // discern cycles before and after each
    size_t m_onReader[kIdentity + 1] = {kNoCard, kNoCard, kNoCard, kNoCard, kNoCard};
    size_t m_lastIdCard = kNoCard;
    long long m_emptyResetsAtLastOff = 0;  // EmptyResets() just before it went
    Serial m_serials[kIdentity + 1] = {};
    Serial m_swipeSerial = 0;
    Serial m_lastSwipeSeen = 0;
    int m_runOfLastSwipe = 1;
    std::vector<std::unique_ptr<PollRun>> m_pollRuns;
    std::vector<std::unique_ptr<DiscernRun>> m_discernRuns;
    PollRun *m_poll = nullptr;
    DiscernRun *m_discern = nullptr;
    int m_pollRunNumber = 0;
    int m_discernRunNumber = 0;
};

// ---- Host threads ----

class HostThreads {
public:
    HostThreads(int count, unsigned seed, int pauseUs) : m_pause(pauseUs) {
        for (int i = 0; i < count; ++i) m_threads.emplace_back([this, i, seed] { Loop(seed * 31 + i); });
    }
    ~HostThreads() { Stop(); }
    void Stop() {
        m_done = true;
        for (auto &t : m_threads) {
            if (t.joinable()) t.join();
        }
    }

private:
    void Loop(unsigned seed) {
        Random random(seed);
        while (!m_done.load()) {
            {
                std::shared_lock<Gate> shared(g_gate);
                const bool context = g_initCount.load() > 0;
                for (int i = 0; i < 6; ++i) AskAnyQuery(random, context);
            }
            if (m_pause.count() > 0) {
                std::this_thread::sleep_for(m_pause);
            } else {
                std::this_thread::yield();
            }
        }
    }
    std::chrono::microseconds m_pause;
    std::atomic<bool> m_done{false};
    std::vector<std::thread> m_threads;
};

// ---- Warm-up and the end ----

// One round of everything before the baseline is taken, so that what is
// made once per process (the log, the runtime's thread bookkeeping, GDI)
// is there already.
void WarmUp(int hostThreads) {
    Expect(InitReader() == 0, "InitReader failed in the warm-up");
    g_initCount = 1;
    const Bytes cpu = IdBytes(kCpu0, 999999);
    sim_cpu_insert(0, cpu.data(), static_cast<int>(cpu.size()));
    PollRun poll;
    ReaderStart(OnCardEvent, &poll);
    DiscernRun discern;
    const std::array<std::string, 9> fields = IdFields(999999);
    const char *texts[9];
    for (int i = 0; i < 9; ++i) texts[i] = fields[i].c_str();
    sim_id_present(texts, PhotoFile(1));
    DiscernIdCard(OnIdCard, &discern);
    {
        HostThreads threads(hostThreads, 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ReaderStop();
    StopIdCardDiscern();
    {
        std::unique_lock<Gate> exclusive(g_gate);
        DeinitReader();
        g_initCount = 0;
    }
    // The log and the swipe queue keep the size they once had (a deque's
    // map): grow them to what the soak needs before the baseline.
    for (int i = 0; i < 3000; ++i) kxWriteInfo(4, "%s", "warm-up");
    for (int i = 0; i < 200; ++i) sim_mag_swipe_unreadable();
    // So do the simulated reader's longest identifiers and numbers.
    const Bytes longest(32, 0xEE);
    for (int slot : {0, 5}) {
        sim_cpu_insert(slot, longest.data(), static_cast<int>(longest.size()));
        sim_cpu_set_credit_number(slot, std::string(49, '9').c_str());
    }
    sim_reset();
    kx_sim_log_clear();
    for (int photo = 1; photo <= 3; ++photo) WhitenedPhoto(photo);
    IdCheck();
}

struct Level {
    long long heap;
    int threads;
    int gdi;
};

Level Measure() { return {testlevel::BytesInUse(), testlevel::ThreadCount(), testphoto::GdiObjects()}; }

// The counts settle once the last joined threads are gone.
Level SettledLevel(const Level &baseline) {
    Level now = Measure();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while ((now.threads != baseline.threads || now.heap > baseline.heap) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = Measure();
    }
    return now;
}

bool ParseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue) {
            o.seconds = std::atof(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--threads" && hasValue) {
            o.threads = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--pause-us" && hasValue) {
            o.pauseUs = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else {
            std::fprintf(stderr,
                         "usage: soak [--seconds N] [--seed S] [--threads K] [--pause-us U] [--verbose]\n");
            return false;
        }
    }
    return o.seconds >= 0;
}

}  // namespace
}  // namespace soak

int main(int argc, char **argv) {
    using namespace soak;
    testlevel::PrepareHeap();
    Options options;
    options.seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count() % 100000);
    if (!ParseOptions(argc, argv, options)) return 2;
    g_seed = options.seed * 2654435761u;
    std::printf(
        "soak: %.1f s, seed %u, %d host threads (repeat: soak --seconds %g --seed %u --threads %d "
        "--pause-us %d)\n",
        options.seconds, options.seed, options.threads, options.seconds, options.seed, options.threads,
        options.pauseUs);
    std::fflush(stdout);
    if (!WritePhotoFiles()) {
        std::fprintf(stderr, "soak: cannot write the photo files here\n");
        return 2;
    }
    sim_reset();
    sim_trace_enable(0);  // a long soak would fill it; the counters stay
    kx_sim_set_log_capacity(1000);
    WarmUp(options.threads);
    sim_trace_enable(0);
    // MinGW's winpthreads makes a statically initialised mutex at its first
    // lock, on the C runtime heap, and keeps it: taken here once, the first
    // broken invariant does not also move the heap's level by those bytes.
    g_broken.Count();
    const std::vector<testlevel::HeapBlock> blocksBefore = testlevel::HeapBlocks();
    const Level baseline = Measure();

    const auto start = Clock::now();
    long long pollCycles = 0, discernCycles = 0, overlaps = 0;
    {
        HostThreads hosts(options.threads, options.seed, options.pauseUs);
        Driver driver(options, start + std::chrono::milliseconds(static_cast<long long>(options.seconds * 1000)));
        driver.Run();
        hosts.Stop();
        pollCycles = PollCycles();
        discernCycles = DiscernCycles();
        overlaps = sim_overlaps();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Expect(overlaps == 0, std::to_string(overlaps) + " pairs of SDK calls overlapped");
    Expect(kx_sim_images_live() == 0, std::to_string(kx_sim_images_live()) + " kx images left loaded");
    sim_reset();
    kx_sim_log_clear();
    const Level end = SettledLevel(baseline);
    const long long heapDelta = baseline.heap >= 0 && end.heap >= 0 ? end.heap - baseline.heap : 0;
    if (heapDelta > 0) {
        g_broken.Add("heap " + std::to_string(heapDelta) + " bytes above its level (" + testlevel::HeapSource() +
                     ")" + testlevel::NewBlocks(blocksBefore, testlevel::HeapBlocks()));
    }
    Expect(end.threads == baseline.threads,
           "threads " + std::to_string(baseline.threads) + " before, " + std::to_string(end.threads) + " after");
    Expect(baseline.gdi <= 0 || end.gdi == baseline.gdi,
           "GDI objects " + std::to_string(baseline.gdi) + " before, " + std::to_string(end.gdi) + " after");

    const std::string heap =
        baseline.heap >= 0 && end.heap >= 0
            ? std::to_string(heapDelta) + " B from its level (" + testlevel::HeapSource() + ")"
            : std::string("not measured here (valgrind keeps its own count)");
    // Wine, like the native target, counts no GDI objects.
    const std::string gdi = baseline.gdi > 0 ? std::to_string(baseline.gdi) + "->" + std::to_string(end.gdi)
                                             : std::string("not counted here");
    const Figures &f = g_figures;
    const bool passed = g_broken.Count() == 0;
    g_broken.Print();
    std::printf(
        "soak: %s after %.1f s (seed %u): cards presented cpu0 %lld, cpu5 %lld, memory %lld, m1 %lld, "
        "identity %lld (+%lld put back), swipes %lld (+%lld unreadable); poll cycles %lld, discern cycles %lld; "
        "checked: card events %lld, presentations %lld, swipes reported %lld, identity callbacks %lld "
        "(%lld in cycles the card changed), identity cards %lld; runs: polling %lld, discern %lld, stops inside "
        "%lld, deinits inside %lld, "
        "inits %lld, deinits %lld, one-shot reads %lld, refused calls %lld; host queries %lld, photo copies %lld; "
        "overlaps %lld; heap %s, threads %d->%d, GDI objects %s; broken %lld\n",
        passed ? "PASS" : "FAIL", elapsed, options.seed, f.presented[kCpu0].load(), f.presented[kCpu5].load(),
        f.presented[kMemory].load(), f.presented[kM1].load(), f.idCards.load(), f.idRepresented.load(),
        f.swipes.load(), f.unreadableSwipes.load(), pollCycles, discernCycles, f.cardEvents.load(),
        f.presentationsChecked.load(), f.swipesReported.load(), f.idCallbacks.load(), f.idTornCycles.load(),
        f.idChainsChecked.load(), f.pollSessions.load(), f.discernSessions.load(), f.insideStops.load(),
        f.insideDeinits.load(), f.inits.load(), f.deinits.load(), f.oneShotReads.load(), f.refusedCalls.load(),
        f.hostQueries.load(), f.photoCopies.load(), overlaps, heap.c_str(), baseline.threads, end.threads,
        gdi.c_str(), g_broken.Count());
    return passed ? 0 : 1;
}
