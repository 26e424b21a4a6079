// The card poll worker and the card number queries against the simulated
// reader: the calls of a cycle and their order, the events, the stored texts
// and what the queries make of them, stops from inside a callback, length
// bytes the reader gets wrong, and queries racing a busy reader.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "code_page.h"
#include "module_copy.h"
#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

using Bytes = std::vector<unsigned char>;
using QueryFn = int(READER_CALL *)(char *);

// What a query answered: its result and the text it wrote.
struct Answer {
    int result;
    std::string text;
    bool operator==(const Answer &o) const { return result == o.result && text == o.text; }
};
std::ostream &operator<<(std::ostream &out, const Answer &a) { return out << a.result << " \"" << a.text << "\""; }

const char kUntouched[] = "(buffer untouched)";

Answer Ask(QueryFn query) {
    char buffer[512];
    std::memset(buffer, 0x7F, sizeof buffer);
    const int result = query(buffer);
    if (result == -1) return {result, buffer[0] == 0x7F ? kUntouched : "(buffer written)"};
    buffer[sizeof buffer - 1] = 0;
    return {result, buffer};
}

// Records every event; onEvent, if set, runs inside the callback.
class CardEvents {
public:
    void Add(int event, int value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        if (value != 0) ++m_nonZeroValues;
    }
    std::vector<int> All() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int Count(int event) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (int e : m_events) n += e == event;
        return n;
    }
    int NonZeroValues() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nonZeroValues;
    }
    std::function<void(int)> onEvent;  // set before ReaderStart

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_events;
    int m_nonZeroValues = 0;
};

int READER_CALL RecordCardEvent(int event, int value, void *user) {
    auto *events = static_cast<CardEvents *>(user);
    events->Add(event, value);
    if (events->onEvent) events->onEvent(event);
    return 0;
}

// One cycle asks MagSwiped once.
long long Cycles() { return sim_call_count(SIM_MagSwiped); }

// Waits until the worker has begun n more cycles than it had.
bool WaitCycles(long long n) {
    const long long target = Cycles() + n;
    return WaitFor([&] { return Cycles() >= target; });
}

int SuccessfulCalls(int call, int arg) {
    int n = 0;
    SimTraceEntry e;
    for (int i = 0; sim_trace_get(i, &e) == 0; ++i) n += e.call == call && e.arg == arg && e.result == 0;
    return n;
}

std::vector<std::string> Repeat(const std::vector<std::string> &lines, long long times) {
    std::vector<std::string> out;
    for (long long i = 0; i < times; ++i) out.insert(out.end(), lines.begin(), lines.end());
    return out;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<std::string> kStartSteps = {"MagOpen()", "MagReset()"};
const std::vector<std::string> kExitSteps = {"IccClose(0)", "IccClose(5)", "M500PiccHalt()", "MagClose()"};
const std::vector<std::string> kEmptyCycle = {"IccInit(0)", "chk_4442(0)", "IccInit(5)", "M1Request(10)",
                                              "MagSwiped()"};

const Bytes kCpu0 = {0x3B, 0x0A, 0xFF};
const Bytes kCpu5 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
const char kCpu0Text[] = "3B 0A FF";
const char kCpu5Text[] = "01 02 03 04 05 06 07 08";
const Bytes kMemory = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const char kMemoryText[] = "11 22 33 44 55 66";
const Bytes kM1 = {0xDE, 0xAD, 0xBE, 0xEF};
const char kM1Text[] = "DE AD BE EF";
const std::string kTrack1 = "%B1234567890123456^HOLDER/CARD^2512101?";
const std::string kTrack2 = ";1234567890123456=25121010000000000?";
const char kTrack2Number[] = "1234567890123456";
const std::string kTrack3 = ";011234567890123456=724724100000000000030300?";

void Swipe(const std::string &t1, const std::string &t2, const std::string &t3) {
    auto bytes = [](const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); };
    sim_mag_swipe(bytes(t1), static_cast<int>(t1.size()), bytes(t2), static_cast<int>(t2.size()), bytes(t3),
                  static_cast<int>(t3.size()));
}
void SwipeTrack2(const std::string &t2) { Swipe(kTrack1, t2, kTrack3); }

void PresentEveryCard() {
    sim_cpu_insert(0, kCpu0.data(), static_cast<int>(kCpu0.size()));
    sim_cpu_insert(5, kCpu5.data(), static_cast<int>(kCpu5.size()));
    sim_memory_insert(kMemory.data());
    sim_m1_present(kM1.data());
}

// Stops polling when a test body ends early, before the locals that its
// callback uses go.
struct StopPollingAtExit {
    ~StopPollingAtExit() { ReaderStop(); }
};

class CardPollTest : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        ASSERT_EQ(InitReader(), 0);
        sim_trace_clear();
        kx_sim_log_clear();
    }
    // The events outlive the test body: the fixture's DeinitReader stops a
    // worker that a failed assertion left running.
    CardEvents m_events;
};

TEST_F(CardPollTest, CycleAsksEveryKindInOrderBetweenTheStartAndExitSteps) {
    PresentEveryCard();
    Swipe(kTrack1, kTrack2, kTrack3);
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MAG) == 1 && Cycles() >= 3; }));
    ASSERT_EQ(ReaderStop(), 0);

    const std::vector<std::string> cards = {"IccInit(0)", "chk_4442(0)", "srd_4442(1)", "IccInit(5)", "M1Request(10)"};
    const std::vector<std::string> swipe = {"MagSwiped()", "MagRead_DES()", "MagReset()"};
    EXPECT_EQ(TraceLines(),
              Join({kStartSteps, cards, swipe, Repeat(Join({cards, {"MagSwiped()"}}), Cycles() - 1), kExitSteps}));
    // Within the first cycle: slot 0, memory, slot 5, M1, stripe.
    EXPECT_EQ(m_events.All(),
              (std::vector<int>{CARD_EVENT_CPU, CARD_EVENT_MEMORY, CARD_EVENT_CPU, CARD_EVENT_M1, CARD_EVENT_MAG}));
    EXPECT_EQ(m_events.NonZeroValues(), 0) << "the value argument is always 0";
}

TEST_F(CardPollTest, DeinitWhilePollingEndsTheWorkerBeforeClosingTheDevice) {
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitCycles(2));
    ASSERT_EQ(DeinitReader(), 0);
    EXPECT_EQ(sim_device_open(), 0);
    EXPECT_EQ(TraceLines(), Join({kStartSteps, Repeat(kEmptyCycle, Cycles()), kExitSteps, {"DelDev()"}}));
    EXPECT_TRUE(m_events.All().empty());
}

TEST_F(CardPollTest, CpuCardThatStaysRaisesOneEventAndIsLoggedEveryCycle) {
    sim_cpu_insert(0, kCpu0.data(), static_cast<int>(kCpu0.size()));
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_CPU) == 1; }));
    ASSERT_TRUE(WaitCycles(4));
    EXPECT_EQ(Ask(ReaderGetCpuId), (Answer{9, kCpu0Text}));
    ASSERT_EQ(ReaderStop(), 0);

    EXPECT_EQ(m_events.All(), std::vector<int>{CARD_EVENT_CPU});
    const auto lines = LogLines();
    EXPECT_GE(SuccessfulCalls(SIM_IccInit, 0), 5);
    EXPECT_EQ(CountOf(lines, kCpu0Text), SuccessfulCalls(SIM_IccInit, 0)) << "one line per successful read";
    EXPECT_EQ(CountOf(lines, kCpu0Text), static_cast<int>(lines.size())) << "nothing else is logged";
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) EXPECT_EQ(kx_sim_log_level(i), 4);
}

TEST_F(CardPollTest, M1CardRemovedAndPresentedAgainRaisesTwoEvents) {
    sim_m1_present(kM1.data());
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_M1) == 1; }));
    EXPECT_EQ(Ask(ReaderGetM1Id), (Answer{12, kM1Text}));
    sim_m1_remove();
    ASSERT_TRUE(WaitFor([] { return Ask(ReaderGetM1Id).result == -1; }));
    EXPECT_EQ(Ask(ReaderGetM1Id), (Answer{-1, kUntouched}));
    sim_m1_present(kM1.data());
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_M1) == 2; }));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(m_events.All(), (std::vector<int>{CARD_EVENT_M1, CARD_EVENT_M1}));
    EXPECT_EQ(Ask(ReaderGetM1Id), (Answer{12, kM1Text}));
}

TEST_F(CardPollTest, MemoryCardKeepsItsIdentifierThroughAFailedReadAndLosesItWhenGone) {
    sim_memory_insert(kMemory.data());
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MEMORY) == 1; }));
    EXPECT_EQ(Ask(ReaderGetMemoryId), (Answer{18, kMemoryText}));

    // A card whose read fails keeps the last identifier and raises nothing,
    // even when another card is in the reader by then.
    sim_fail(SIM_srd_4442, SIM_FAIL_ALWAYS, 0);
    const Bytes other = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    sim_memory_insert(other.data());
    ASSERT_TRUE(WaitFor([] { return sim_failures_injected() >= 3; }));
    EXPECT_EQ(Ask(ReaderGetMemoryId), (Answer{18, kMemoryText}));
    EXPECT_EQ(m_events.Count(CARD_EVENT_MEMORY), 1);

    sim_fail(SIM_srd_4442, SIM_FAIL_OFF, 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MEMORY) == 2; }));
    EXPECT_EQ(Ask(ReaderGetMemoryId), (Answer{18, "A1 A2 A3 A4 A5 A6"}));

    sim_memory_remove();
    ASSERT_TRUE(WaitFor([] { return Ask(ReaderGetMemoryId).result == -1; }));
    EXPECT_EQ(m_events.Count(CARD_EVENT_MEMORY), 2);
}

TEST_F(CardPollTest, TwoSwipesOfOneCardRaiseTwoEvents) {
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    Swipe(kTrack1, kTrack2, kTrack3);
    Swipe(kTrack1, kTrack2, kTrack3);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MAG) == 2; }));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(m_events.All(), (std::vector<int>{CARD_EVENT_MAG, CARD_EVENT_MAG}));
    EXPECT_EQ(Ask(ReaderGetMagCardNumber), (Answer{17, kTrack2Number}));
    EXPECT_TRUE(LogLines().empty()) << "tracks are not logged";
}

TEST_F(CardPollTest, FailedSwipeReadRaisesNothingAndIsStillFollowedByMagReset) {
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    Swipe(kTrack1, kTrack2, kTrack3);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MAG) == 1; }));
    sim_mag_swipe_unreadable();
    ASSERT_TRUE(WaitFor([] { return sim_call_count(SIM_MagRead_DES) == 2 && sim_mag_pending() == 0; }));
    ASSERT_TRUE(WaitCycles(1));
    ASSERT_EQ(ReaderStop(), 0);

    const auto lines = TraceLines();
    std::vector<std::string> reads;  // each read with the calls around it
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i] == "MagRead_DES()") reads.push_back(lines[i - 1] + " " + lines[i] + " " + lines[i + 1]);
    }
    EXPECT_EQ(reads, std::vector<std::string>(2, "MagSwiped() MagRead_DES() MagReset()"));
    EXPECT_EQ(m_events.All(), std::vector<int>{CARD_EVENT_MAG});
    EXPECT_EQ(Ask(ReaderGetMagCardNumber), (Answer{17, kTrack2Number})) << "the last good swipe stays";
}

TEST_F(CardPollTest, StartWhilePollingFailsAndKeepsTheFirstCallback) {
    CardEvents second;
    EXPECT_EQ(ReaderStop(), -1) << "idle";
    EXPECT_EQ(ReaderStart(nullptr, &m_events), -1);
    EXPECT_EQ(sim_trace_count(), 0) << "nothing started";
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    EXPECT_EQ(ReaderStart(RecordCardEvent, &second), -1);
    EXPECT_EQ(ReaderStart(nullptr, nullptr), -1);
    sim_m1_present(kM1.data());
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_M1) == 1; }));
    EXPECT_TRUE(second.All().empty());
    EXPECT_EQ(ReaderStop(), 0);
    EXPECT_EQ(ReaderStop(), -1) << "idle again";
    EXPECT_EQ(sim_call_count(SIM_MagOpen), 1) << "one worker only";
}

TEST_F(CardPollTest, StopForgetsCardIdentifiersButNotTheLastSwipe) {
    // One CPU card only, so that the slot does not change between queries.
    sim_cpu_insert(5, kCpu5.data(), static_cast<int>(kCpu5.size()));
    sim_memory_insert(kMemory.data());
    sim_m1_present(kM1.data());
    sim_cpu_set_credit_number(5, "4000123412341234");
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    Swipe(kTrack1, kTrack2, kTrack3);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MAG) == 1; }));
    EXPECT_EQ(Ask(ReaderGetCpuId), (Answer{24, kCpu5Text}));
    EXPECT_EQ(Ask(ReaderGetMemoryId), (Answer{18, kMemoryText}));
    EXPECT_EQ(Ask(ReaderGetM1Id), (Answer{12, kM1Text}));
    EXPECT_EQ(Ask(ReaderGetCpuCreditCardNumber), (Answer{17, "4000123412341234"}));
    ASSERT_EQ(ReaderStop(), 0);

    EXPECT_EQ(Ask(ReaderGetCpuId), (Answer{-1, kUntouched}));
    EXPECT_EQ(Ask(ReaderGetMemoryId), (Answer{-1, kUntouched}));
    EXPECT_EQ(Ask(ReaderGetM1Id), (Answer{-1, kUntouched}));
    EXPECT_EQ(Ask(ReaderGetMagCardNumber), (Answer{17, kTrack2Number}));
    EXPECT_EQ(Ask(ReaderGetCpuCreditCardNumber), (Answer{-1, kUntouched}));
    EXPECT_EQ(TraceLines().back(), "MSR_ICCardID(255)") << "the reader is asked with the forgotten slot";
}

TEST_F(CardPollTest, StopFromTheCallbackSuppressesTheRestOfTheCycle) {
    sim_cpu_insert(0, kCpu0.data(), static_cast<int>(kCpu0.size()));
    sim_m1_present(kM1.data());
    Swipe(kTrack1, kTrack2, kTrack3);
    std::atomic<int> stopResult{99};
    m_events.onEvent = [&](int) {
        if (stopResult == 99) stopResult = ReaderStop();
    };
    StopPollingAtExit stopAtExit;
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([] { return sim_call_count(SIM_MagClose) == 1; })) << "the worker ends by itself";
    EXPECT_EQ(stopResult, 0);
    EXPECT_EQ(m_events.All(), std::vector<int>{CARD_EVENT_CPU});
    // No SDK call of the cycle after the stop: straight to the exit steps.
    EXPECT_EQ(TraceLines(), Join({kStartSteps, {"IccInit(0)"}, kExitSteps}));
    EXPECT_EQ(Ask(ReaderGetMagCardNumber), (Answer{-1, kUntouched}));
    EXPECT_EQ(sim_mag_pending(), 1) << "the swipe waits for the next start";
    EXPECT_EQ(Ask(ReaderGetM1Id), (Answer{-1, kUntouched}));
    EXPECT_EQ(Ask(ReaderGetCpuId), (Answer{-1, kUntouched}));

    EXPECT_EQ(ReaderStop(), -1) << "already stopped";
    m_events.onEvent = nullptr;
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0) << "joins the old worker and starts anew";
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MAG) == 1; }));
    EXPECT_EQ(m_events.Count(CARD_EVENT_CPU), 2) << "the forgotten card is new again";
    EXPECT_EQ(m_events.Count(CARD_EVENT_M1), 1);
    EXPECT_EQ(Ask(ReaderGetMagCardNumber), (Answer{17, kTrack2Number}));
    EXPECT_EQ(ReaderStop(), 0);
}

TEST_F(CardPollTest, DeinitAndStartFromTheCallbackFailAndChangeNothing) {
    sim_m1_present(kM1.data());
    std::atomic<int> deinitResult{99}, startResult{99};
    m_events.onEvent = [&](int) {
        if (deinitResult != 99) return;
        deinitResult = DeinitReader();
        startResult = ReaderStart(RecordCardEvent, nullptr);
    };
    StopPollingAtExit stopAtExit;
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_M1) == 1; }));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(deinitResult, -1);
    EXPECT_EQ(startResult, -1);
    EXPECT_EQ(sim_device_open(), 1);
    EXPECT_EQ(Ask(ReaderGetM1Id), (Answer{12, kM1Text})) << "still polling";
    EXPECT_EQ(ReaderStop(), 0);
    EXPECT_EQ(DeinitReader(), 0) << "the count was not touched";
    EXPECT_EQ(DeinitReader(), -1);
}

TEST_F(CardPollTest, QueriesInsideACpuEventAnswerForTheSlotThatRaisedIt) {
    sim_cpu_insert(0, kCpu0.data(), static_cast<int>(kCpu0.size()));
    sim_cpu_insert(5, kCpu5.data(), static_cast<int>(kCpu5.size()));
    sim_cpu_set_credit_number(0, "6222000011112222");
    sim_cpu_set_credit_number(5, "4000123412341234");
    std::vector<Answer> ids, credits;  // written by the worker only, read after it stopped
    m_events.onEvent = [&](int event) {
        if (event != CARD_EVENT_CPU) return;
        ids.push_back(Ask(ReaderGetCpuId));
        credits.push_back(Ask(ReaderGetCpuCreditCardNumber));
    };
    StopPollingAtExit stopAtExit;
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_CPU) == 2; }));
    ASSERT_TRUE(WaitCycles(1));

    // The cards leave, slot 0 first: the slot of the last card read stays,
    // with an empty text, and the reader has no number for it.
    sim_cpu_remove(0);
    ASSERT_TRUE(WaitCycles(2));
    sim_cpu_remove(5);
    ASSERT_TRUE(WaitFor([] { return Ask(ReaderGetCpuId).result == 1; }));
    EXPECT_EQ(Ask(ReaderGetCpuId), (Answer{1, ""}));
    EXPECT_EQ(Ask(ReaderGetCpuCreditCardNumber), (Answer{-1, kUntouched}));
    EXPECT_EQ(TraceLines().back(), "MSR_ICCardID(5)");
    ASSERT_EQ(ReaderStop(), 0);

    EXPECT_EQ(ids, (std::vector<Answer>{{9, kCpu0Text}, {24, kCpu5Text}}));
    EXPECT_EQ(credits, (std::vector<Answer>{{17, "6222000011112222"}, {17, "4000123412341234"}}));
    EXPECT_EQ(m_events.Count(CARD_EVENT_CPU), 2);
}

TEST_F(CardPollTest, NullBufferGivesTheSizeAloneAndTheReaderIsStillAsked) {
    sim_cpu_insert(5, kCpu5.data(), static_cast<int>(kCpu5.size()));
    sim_memory_insert(kMemory.data());
    sim_m1_present(kM1.data());
    sim_cpu_set_credit_number(5, "4000123412341234");
    Swipe(kTrack1, kTrack2, kTrack3);
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MAG) == 1; }));
    for (QueryFn query : {ReaderGetCpuId, ReaderGetMemoryId, ReaderGetM1Id, ReaderGetMagCardNumber}) {
        const Answer answer = Ask(query);
        EXPECT_GT(answer.result, 1);
        EXPECT_EQ(query(nullptr), answer.result);
    }
    const long long asked = sim_call_count(SIM_MSR_ICCardID);
    EXPECT_EQ(ReaderGetCpuCreditCardNumber(nullptr), 17);
    EXPECT_EQ(sim_call_count(SIM_MSR_ICCardID), asked + 1);
    sim_fail(SIM_MSR_ICCardID, SIM_FAIL_NEXT, 1);
    EXPECT_EQ(Ask(ReaderGetCpuCreditCardNumber), (Answer{-1, kUntouched}));
    EXPECT_EQ(Ask(ReaderGetCpuCreditCardNumber), (Answer{17, "4000123412341234"})) << "asked afresh each time";
}

// ---- The number on track 2 ----

struct Track2Case {
    const char *what;
    std::string track2;
    Answer singleByte;  // under a single-byte ANSI code page
    Answer doubleByte;  // under code page 936
};

TEST_F(CardPollTest, MagCardNumberIsTheTrack2PartBeforeTheFirstMark) {
    const bool cp936 = testplat::AnsiLeadByte(0x95);
    const Answer none{-1, kUntouched};
    const std::vector<Track2Case> cases = {
        {"= at 17", ";1234567890123456=2512?", {17, "1234567890123456"}, {17, "1234567890123456"}},
        {"no =, ? at 10", ";123456789?", {10, "123456789"}, {10, "123456789"}},
        {"= at 1", ";=123?", {1, ""}, {1, ""}},
        {"one byte", ";", none, none},
        {"no mark after position 0", "=123456789", none, none},
        {"zero before = and no ? before it", std::string(";1234\0=56?", 10), none, none},
        {"zero before =, ? before the zero", std::string(";12?34\0=56", 10), {3, "12"}, {3, "12"}},
        {"double-byte character before =", ";12\xB0\xA1=34?", {5, "12\xB0\xA1"}, {5, "12\xB0\xA1"}},
        // 0x95 0x3D is one character under 936: its second byte is no "=".
        {"lead byte before =", ";12\x95=34?", {4, "12\x95"}, {7, "12\x95=34"}},
        {"lead byte before ?", ";12\x95?5?", {4, "12\x95"}, {6, "12\x95?5"}},
    };
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    int swipes = 0;
    for (const auto &c : cases) {
        SwipeTrack2(c.track2);
        ++swipes;
        ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MAG) == swipes; })) << c.what;
        const Answer expected = cp936 ? c.doubleByte : c.singleByte;
        EXPECT_EQ(Ask(ReaderGetMagCardNumber), expected) << c.what;
        EXPECT_EQ(ReaderGetMagCardNumber(nullptr), expected.result) << c.what;
    }
}

// ---- Length bytes the reader gets wrong ----
// Each buffer's length byte at 0, at its maximum, and beyond the buffer: the
// data is clamped to the buffer (reading past it would show under ASan).

Bytes Sequence(int n) {
    Bytes b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(0xC0 + i);
    return b;
}

std::string Hex(const Bytes &bytes) {
    std::string text;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += (text.empty() ? "" : " ") + std::string(two);
    }
    return text;
}

TEST_F(CardPollTest, CpuIdentifierLengthByteIsClampedToTheBuffer) {
    const Bytes id = Sequence(32);
    const std::string full = Hex(id);
    const struct {
        int lengthByte;
        std::string text;
    } cases[] = {{5, Hex(Bytes(id.begin(), id.begin() + 5))}, {32, full}, {33, full}, {255, full}};
    sim_cpu_insert(0, id.data(), static_cast<int>(id.size()));
    for (const auto &c : cases) {
        SCOPED_TRACE("length byte " + std::to_string(c.lengthByte));
        sim_set_length_byte(SIM_IccInit, 0, c.lengthByte);
        const int eventsBefore = m_events.Count(CARD_EVENT_CPU);
        kx_sim_log_clear();
        ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
        ASSERT_TRUE(WaitFor([] { return Ask(ReaderGetCpuId).result != -1; }));
        ASSERT_TRUE(WaitCycles(1));
        EXPECT_EQ(Ask(ReaderGetCpuId), (Answer{static_cast<int>(c.text.size()) + 1, c.text}));
        ASSERT_EQ(ReaderStop(), 0);
        EXPECT_EQ(m_events.Count(CARD_EVENT_CPU) - eventsBefore, 1);
        EXPECT_GE(CountOf(LogLines(), c.text), 1);
    }    // A length byte of 0 gives no identifier: a failed read, which takes no
    // slot, raises nothing and logs nothing.
    sim_set_length_byte(SIM_IccInit, 0, 0);
    const int eventsBefore = m_events.Count(CARD_EVENT_CPU);
    kx_sim_log_clear();
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(Ask(ReaderGetCpuId), (Answer{-1, kUntouched}));
    ASSERT_EQ(ReaderStop(), 0);
    EXPECT_EQ(m_events.Count(CARD_EVENT_CPU), eventsBefore);
    EXPECT_EQ(CountOf(LogLines(), ""), 0);
}

TEST_F(CardPollTest, CreditNumberLengthByteIsClampedToTheBuffer) {
    const std::string number = "1234567890123456789012345678901234567890123456789";  // 49
    const struct {
        int lengthByte;
        std::string text;
    } cases[] = {{0, ""}, {16, number.substr(0, 16)}, {49, number}, {50, number}, {255, number}};
    sim_cpu_insert(0, kCpu0.data(), static_cast<int>(kCpu0.size()));
    sim_cpu_set_credit_number(0, number.c_str());
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_CPU) == 1; }));
    for (const auto &c : cases) {
        sim_set_length_byte(SIM_MSR_ICCardID, 0, c.lengthByte);
        EXPECT_EQ(Ask(ReaderGetCpuCreditCardNumber), (Answer{static_cast<int>(c.text.size()) + 1, c.text}))
            << "length byte " << c.lengthByte;
    }
}

TEST_F(CardPollTest, TrackLengthBytesAreClampedToTheirBuffers) {
    // Tracks filling their buffers: 78, 39 and 106 bytes.
    const std::string t1 = "%B" + std::string(75, '1') + "?";
    const std::string t2 = ";1234567890123456=" + std::string(20, '9') + "?";
    const std::string t3 = ";" + std::string(104, '3') + "?";
    ASSERT_EQ(t1.size(), 78u);
    ASSERT_EQ(t2.size(), 39u);
    ASSERT_EQ(t3.size(), 106u);
    const Answer number{17, kTrack2Number};
    const Answer none{-1, kUntouched};  // ";123456789", the first 10 bytes, has no mark
    const struct {
        int buffer;
        int lengthByte;
        Answer track2;
    } cases[] = {
        {0, 0, number}, {0, 78, number},  {0, 79, number},  {0, 255, number},  // track 1
        {1, 0, none},   {1, 10, none},    {1, 39, number},  {1, 40, number},  {1, 255, number},
        {2, 0, number}, {2, 106, number}, {2, 107, number}, {2, 255, number},  // track 3
    };
    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    int swipes = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.buffer + 1) + ", length byte " + std::to_string(c.lengthByte));
        for (int k = 0; k < 3; ++k) sim_set_length_byte(SIM_MagRead_DES, k, k == c.buffer ? c.lengthByte : -1);
        Swipe(t1, t2, t3);
        ++swipes;
        ASSERT_TRUE(WaitFor([&] { return m_events.Count(CARD_EVENT_MAG) == swipes; }));
        EXPECT_EQ(Ask(ReaderGetMagCardNumber), c.track2);
    }
}

// ---- Queries racing a busy reader ----

// Runs fn on a thread until the guard goes; joins it then.
class Running {
public:
    explicit Running(std::function<void(const std::atomic<bool> &stop)> fn) : m_thread([this, fn] { fn(m_stop); }) {}
    ~Running() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Each query's answer must be one of the texts the cards can give. One per
// thread: nothing shared between the threads may order them for TSan.
class AnswerCheck {
public:
    void Check(const char *query, QueryFn fn, const std::set<std::string> &allowed) {
        const Answer a = Ask(fn);
        ++m_asked;
        const bool whole = a.result == -1
                               ? a.text == kUntouched
                               : allowed.count(a.text) == 1 && a.result == static_cast<int>(a.text.size()) + 1;
        if (whole) return;
        if (m_bad.empty()) m_bad = std::string(query) + " gave " + std::to_string(a.result) + " \"" + a.text + "\"";
        ++m_badCount;
    }
    long long Asked() const { return m_asked; }
    std::string Bad() const { return m_badCount == 0 ? "" : m_bad + " (" + std::to_string(m_badCount) + " bad)"; }

private:
    long long m_asked = 0;
    std::string m_bad;
    int m_badCount = 0;
};

TEST_F(CardPollTest, QueriesNeverMeetAHalfReplacedTextWhileCardsChurn) {
    sim_set_call_delay_us(100);  // widens the window for overlapping calls
    const std::vector<Bytes> cpuIds = {kCpu0, Sequence(32)};
    const std::vector<Bytes> memoryIds = {kMemory, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}};
    const std::vector<Bytes> m1Ids = {kM1, {0x01, 0x02, 0x03, 0x04}};
    const std::vector<std::string> tracks = {kTrack2, ";987654321?"};
    const std::set<std::string> cpuTexts = {"", Hex(cpuIds[0]), Hex(cpuIds[1])};
    const std::set<std::string> memoryTexts = {Hex(memoryIds[0]), Hex(memoryIds[1])};
    const std::set<std::string> m1Texts = {Hex(m1Ids[0]), Hex(m1Ids[1])};
    const std::set<std::string> magNumbers = {kTrack2Number, "987654321"};
    const std::vector<std::string> credits = {"6222000011112222", "4000123412341234"};
    const std::set<std::string> creditNumbers(credits.begin(), credits.end());

    auto askStored = [&](AnswerCheck &check) {
        check.Check("ReaderGetCpuId", ReaderGetCpuId, cpuTexts);
        check.Check("ReaderGetMemoryId", ReaderGetMemoryId, memoryTexts);
        check.Check("ReaderGetM1Id", ReaderGetM1Id, m1Texts);
        check.Check("ReaderGetMagCardNumber", ReaderGetMagCardNumber, magNumbers);
    };
    auto askReader = [&](AnswerCheck &check) {
        check.Check("ReaderGetCpuCreditCardNumber", ReaderGetCpuCreditCardNumber, creditNumbers);
    };
    // The stored texts are asked on a thread that makes no SDK call, so that
    // only the state lock can order its reads after the worker's writes.
    AnswerCheck inCallback, stored, reader;
    m_events.onEvent = [&](int) {
        askStored(inCallback);
        askReader(inCallback);
    };
    StopPollingAtExit stopAtExit;

    ASSERT_EQ(ReaderStart(RecordCardEvent, &m_events), 0);
    {
        Running churn([&](const std::atomic<bool> &stop) {
            std::mt19937 random(20261222);
            while (!stop) {
                const auto &cpu = cpuIds[random() % 2];
                const int slot = random() % 2 ? 0 : 5;
                switch (random() % 9) {
                case 0:
                    sim_cpu_insert(slot, cpu.data(), static_cast<int>(cpu.size()));
                    sim_cpu_set_credit_number(slot, credits[random() % 2].c_str());
                    break;
                case 1:
                    sim_cpu_remove(slot);
                    break;
                case 2:
                    sim_memory_insert(memoryIds[random() % 2].data());
                    break;
                case 3:
                    sim_memory_remove();
                    break;
                case 4:
                    sim_m1_present(m1Ids[random() % 2].data());
                    break;
                case 5:
                    sim_m1_remove();
                    break;
                case 6:
                    SwipeTrack2(tracks[random() % 2]);
                    break;
                case 7:
                    sim_mag_swipe_unreadable();
                    break;
                default:
                    sim_fail(SIM_srd_4442, SIM_FAIL_NEXT, 1);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
            }
        });
        Running storedQueries([&](const std::atomic<bool> &stop) {
            while (!stop) {
                askStored(stored);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        Running readerQueries([&](const std::atomic<bool> &stop) {
            while (!stop) {
                askReader(reader);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        // Stops and restarts while both run. The callback's queries wait for
        // the device lock: on a loaded machine one may outlast the stop's
        // wait for a callback, and the start is refused until it returns.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(ReaderStop(), 0);
            ASSERT_TRUE(WaitFor([&] { return ReaderStart(RecordCardEvent, &m_events) == 0; }));
        }
    }
    ASSERT_EQ(ReaderStop(), 0);

    for (const AnswerCheck *check : {&inCallback, &stored, &reader}) EXPECT_EQ(check->Bad(), "");
    EXPECT_GT(stored.Asked(), 100);
    EXPECT_GT(reader.Asked(), 100);
    EXPECT_GT(inCallback.Asked(), 10);
    EXPECT_GT(m_events.All().size(), 10u);
    // The start and exit steps hold the device lock once: no other call
    // comes between them.
    const auto lines = TraceLines();
    int starts = 0, exits = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "MagOpen()") {
            ++starts;
            EXPECT_EQ(std::vector<std::string>(lines.begin() + i, lines.begin() + std::min(lines.size(), i + 2)),
                      kStartSteps);
        } else if (lines[i] == "IccClose(0)") {
            ++exits;
            EXPECT_EQ(std::vector<std::string>(lines.begin() + i, lines.begin() + std::min(lines.size(), i + 4)),
                      kExitSteps);
        }
    }
    EXPECT_GE(starts, 5);
    EXPECT_EQ(starts, exits);
}

// ---- An SDK that lacks entry points ----

// The SDK copy beside a module copy, for its control functions.
class SdkControl {
public:
    explicit SdkControl(const std::string &path) : m_library(testplat::Load(path)) {}
    ~SdkControl() {
        if (m_library != nullptr) testplat::Unload(m_library);
    }
    SdkControl(const SdkControl &) = delete;
    SdkControl &operator=(const SdkControl &) = delete;
    template <class F>
    F Get(const char *name) const {
        return m_library != nullptr ? reinterpret_cast<F>(testplat::Symbol(m_library, name)) : nullptr;
    }

private:
    void *m_library;
};

TEST_F(CardPollTest, PollingWithAPartialSdkSkipsTheMissingCallsAndRaisesNothing) {
    // The partial SDK lacks IccInit, MagRead_DES, M1Request, chk_4442, DelDev,
    // writeIDOff and GetPeopleName.
    ModuleCopy copy("cardpoll_partial");
    copy.AddSdk(fs::path(testplat::ExeDir()) / "partial");
    ASSERT_TRUE(copy.Load());
    auto start = copy.Export<int(READER_CALL *)(ReaderCardCallback, void *)>("ReaderStart");
    auto stop = copy.Export<int(READER_CALL *)()>("ReaderStop");
    ASSERT_TRUE(start != nullptr && stop != nullptr);
    ASSERT_EQ(copy.init(), 0);
    struct DeinitAtEnd {
        ModuleCopy &copy;
        ~DeinitAtEnd() { copy.deinit(); }  // stops a worker an assertion left running
    } deinitAtEnd{copy};

    SdkControl sdk(copy.Path(testplat::SdkFileName()));
    auto cpuInsert = sdk.Get<decltype(&sim_cpu_insert)>("sim_cpu_insert");
    auto creditNumber = sdk.Get<decltype(&sim_cpu_set_credit_number)>("sim_cpu_set_credit_number");
    auto memoryInsert = sdk.Get<decltype(&sim_memory_insert)>("sim_memory_insert");
    auto m1Present = sdk.Get<decltype(&sim_m1_present)>("sim_m1_present");
    auto magSwipe = sdk.Get<decltype(&sim_mag_swipe)>("sim_mag_swipe");
    auto callCount = sdk.Get<decltype(&sim_call_count)>("sim_call_count");
    auto traceText = sdk.Get<decltype(&sim_trace_text)>("sim_trace_text");
    auto traceClear = sdk.Get<decltype(&sim_trace_clear)>("sim_trace_clear");
    auto overlaps = sdk.Get<decltype(&sim_overlaps)>("sim_overlaps");
    ASSERT_TRUE(cpuInsert && creditNumber && memoryInsert && m1Present && magSwipe && callCount && traceText &&
                traceClear && overlaps);

    cpuInsert(0, kCpu0.data(), static_cast<int>(kCpu0.size()));
    cpuInsert(5, kCpu5.data(), static_cast<int>(kCpu5.size()));
    creditNumber(0, "6222000011112222");
    memoryInsert(kMemory.data());
    m1Present(kM1.data());
    const auto t2 = reinterpret_cast<const unsigned char *>(kTrack2.data());
    magSwipe(nullptr, 0, t2, static_cast<int>(kTrack2.size()), nullptr, 0);
    traceClear();

    ASSERT_EQ(start(RecordCardEvent, &m_events), 0);
    ASSERT_TRUE(WaitFor([&] { return callCount(SIM_MagSwiped) >= 4; }));
    ASSERT_EQ(stop(), 0);
    const long long cycles = callCount(SIM_MagSwiped);

    EXPECT_TRUE(m_events.All().empty());
    std::string text(static_cast<size_t>(traceText(nullptr, 0)), '\0');
    traceText(&text[0], static_cast<int>(text.size()));
    // The swipe waits for ever: it cannot be read, and each try is reset.
    EXPECT_EQ(SplitLines(text), Join({kStartSteps, Repeat({"MagSwiped()", "MagReset()"}, cycles), kExitSteps}));
    for (const char *name : {"ReaderGetCpuId", "ReaderGetCpuCreditCardNumber", "ReaderGetMemoryId", "ReaderGetM1Id",
                             "ReaderGetMagCardNumber"}) {
        auto query = copy.Export<QueryFn>(name);
        ASSERT_NE(query, nullptr) << name;
        EXPECT_EQ(Ask(query), (Answer{-1, kUntouched})) << name;
    }
    EXPECT_EQ(overlaps(), 0);
    EXPECT_EQ(sim_trace_count(), 0) << "the module copy used its own SDK";
}

}  // namespace
