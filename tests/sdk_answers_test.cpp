// The module against an SDK that misbehaves as versions in the field do, each
// way picked by the simulated reader's LIB160_SIM_MISBEHAVE: answers written
// past their buffers, success without an answer, an identity card without its
// ID number, calls that take seconds while a stop waits, photos at other
// depths. What the host gets is what it gets from a well-behaved SDK, or no
// card at all.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "photo_pixels.h"
#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const char kMisbehave[] = "LIB160_SIM_MISBEHAVE";
const char kNone[] = "(none)";

const std::vector<unsigned char> kCpu0 = {0x3B, 0x0A, 0xFF};
const std::vector<unsigned char> kCpu5 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
const char kCredit[] = "6222020200112233";
const unsigned char kMemory[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const unsigned char kM1[4] = {0xDE, 0xAD, 0xBE, 0xEF};
const std::string kTrack1 = "%B6222020200112233^ZHANG/SAN^2512101?";
const std::string kTrack2 = ";6222020200112233=2512101?";
const std::string kTrack3 = ";016222020200112233=7247241?";
const char *const kCard[9] = {"ZHANG SAN", "1",      "01",       "19870105", "No. 5 Road",
                              "110101198701050011", "Police", "20150105", "20350105"};
const std::vector<std::string> kCardAnswers = {"ZHANGSAN", "1",        "01",     "1987",   "1",
                                               "5",        "No.5Road", kCard[5], "Police", "2015",
                                               "01",       "05",       "2035",   "01",     "05"};

std::string Ask(int(READER_CALL *query)(char *)) {
    char buffer[256];
    const int size = query(buffer);
    return size < 0 ? kNone : std::string(buffer);
}

std::vector<std::string> AllFields() {
    std::vector<std::string> fields;
    for (int selector = 1; selector <= 15; ++selector) {
        char buffer[256];
        fields.push_back(GetIdCardData(selector, buffer) < 0 ? kNone : std::string(buffer));
    }
    return fields;
}

void PresentEveryCard(const std::string &photo = std::string()) {
    sim_cpu_set_credit_number(0, kCredit);
    sim_cpu_insert(0, kCpu0.data(), static_cast<int>(kCpu0.size()));
    sim_cpu_insert(5, kCpu5.data(), static_cast<int>(kCpu5.size()));
    sim_memory_insert(kMemory);
    sim_m1_present(kM1);
    auto bytes = [](const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); };
    sim_mag_swipe(bytes(kTrack1), static_cast<int>(kTrack1.size()), bytes(kTrack2), static_cast<int>(kTrack2.size()),
                  bytes(kTrack3), static_cast<int>(kTrack3.size()));
    sim_id_present(kCard, photo.empty() ? nullptr : photo.c_str());
}

struct Events {
    std::mutex mutex;
    std::vector<int> seen;
    int Count(int event) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (int e : seen) n += e == event;
        return n;
    }
};

int READER_CALL OnCard(int event, int, void *user) {
    auto *events = static_cast<Events *>(user);
    std::lock_guard<std::mutex> lock(events->mutex);
    events->seen.push_back(event);
    return 0;
}

std::atomic<int> g_idCallbacks{0};
int READER_CALL OnIdCard(int, void *) {
    ++g_idCallbacks;
    return 0;
}

// One poll cycle asks MagSwiped once.
bool WaitPollCycles(long long n) { return WaitMoreCalls(SIM_MagSwiped, n); }

class SdkAnswers : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        fs::remove("zp.bmp");
        g_idCallbacks = 0;
    }
    void TearDown() override {
        testplat::SetEnv(kMisbehave, nullptr);
        ReaderFixture::TearDown();
    }
    // Opens the reader misbehaving as `list` says; the simulated reader reads
    // the variable when it opens.
    void Open(const char *list) {
        testplat::SetEnv(kMisbehave, list);
        ASSERT_EQ(InitReader(), 0) << list;
        testplat::SetEnv(kMisbehave, nullptr);
        sim_trace_clear();
        kx_sim_log_clear();
    }
    void Close() {
        ASSERT_EQ(DeinitReader(), 0);
        sim_reset();
    }
};

// 200 bytes into the 80 of a field, 63 into the 33 of a CPU identifier,
// twice the size into every other buffer: the answers are the cards'.
TEST_F(SdkAnswers, AnAnswerWrittenPastItsBufferCountsForItsDocumentedBytes) {
    Open("overlong");
    PresentEveryCard();
    Events events;
    ASSERT_EQ(ReaderStart(OnCard, &events), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Count(CARD_EVENT_MAG) == 1; }));
    ASSERT_TRUE(WaitPollCycles(2));
    EXPECT_EQ(Ask(ReaderGetCpuId), "01 02 03 04 05 06 07 08");
    EXPECT_EQ(Ask(ReaderGetCpuCreditCardNumber), kNone) << "slot 5 has no credit number";
    EXPECT_EQ(Ask(ReaderGetMemoryId), "11 22 33 44 55 66");
    EXPECT_EQ(Ask(ReaderGetM1Id), "DE AD BE EF");
    EXPECT_EQ(Ask(ReaderGetMagCardNumber), kCredit);
    ASSERT_EQ(ReaderStop(), 0);
    EXPECT_EQ(events.Count(CARD_EVENT_CPU), 2);
    EXPECT_EQ(events.Count(CARD_EVENT_MEMORY), 1);
    EXPECT_EQ(events.Count(CARD_EVENT_M1), 1);
    sim_cpu_remove(5);
    ASSERT_EQ(ReaderStart(OnCard, &events), 0);
    ASSERT_TRUE(WaitFor([&] { return Ask(ReaderGetCpuId) == "3B 0A FF"; }));
    EXPECT_EQ(Ask(ReaderGetCpuCreditCardNumber), kCredit);
    ASSERT_EQ(ReaderStop(), 0);
    ASSERT_EQ(ReadIdCard(), 0);
    EXPECT_EQ(AllFields(), kCardAnswers);
}

// A reader that answers success without writing, or with an identifier of no
// bytes, has found no card: no event, no identifier, no log line.
TEST_F(SdkAnswers, AnAnswerWithoutAnIdentifierIsNoCard) {
    const struct {
        const char *misbehaviour;
        int event;
        int(READER_CALL *query)(char *);
        const char *loggedText;  // what the base module logged for the card it took
    } cases[] = {
        {"m1-unwritten", CARD_EVENT_M1, ReaderGetM1Id, "00 00 00 00"},
        {"icc-empty", CARD_EVENT_CPU, ReaderGetCpuId, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        Open(c.misbehaviour);
        Events events;
        ASSERT_EQ(ReaderStart(OnCard, &events), 0);
        ASSERT_TRUE(WaitPollCycles(3));
        EXPECT_EQ(Ask(c.query), kNone);
        ASSERT_EQ(ReaderStop(), 0);
        EXPECT_EQ(events.Count(c.event), 0);
        EXPECT_EQ(CountOf(LogLines(), c.loggedText), 0);
        EXPECT_EQ(kx_sim_log_count(), 0) << "no identifier was read";
        Close();
    }
}

// The card whose ID number the reader cannot read is never reported nor
// shown, by discern or by the one-shot read, and its photo file goes.
TEST_F(SdkAnswers, AnIdentityCardWithoutItsIdNumberIsAFailedRead) {
    Open("no-id-number");
    ASSERT_TRUE(WriteBmp24("no_number.bmp", 2, 1, {Bgr{0, 0, 200}, Bgr{0, 200, 0}}));
    sim_id_present(kCard, "no_number.bmp");
    ASSERT_EQ(DiscernIdCard(OnIdCard, nullptr), 0);
    ASSERT_TRUE(WaitFor([] { return sim_id_photos_written() >= 3; }));
    ASSERT_EQ(StopIdCardDiscern(), 0);
    EXPECT_EQ(g_idCallbacks.load(), 0);
    EXPECT_EQ(AllFields(), std::vector<std::string>(15, kNone));
    EXPECT_EQ(GetIdCardPhoto(), nullptr);
    EXPECT_EQ(ReadIdCard(), -1);
    EXPECT_EQ(AllFields(), std::vector<std::string>(15, kNone));
    EXPECT_FALSE(fs::exists("zp.bmp"));
}

// A stop waits for the SDK call in progress, then the worker's exit steps:
// no other call of the cycle is made after it, however long each one takes.
TEST_F(SdkAnswers, AStopWaitsForTheSdkCallInProgressOnly) {
    const std::vector<std::string> kPollStart = {"MagOpen()", "MagReset()"};
    const std::vector<std::string> kPollExit = {"IccClose(0)", "IccClose(5)", "M500PiccHalt()", "MagClose()"};
    {
        SCOPED_TRACE("card polling, IccInit taking 2 s");
        Open("slow-icc=2000");
        PresentEveryCard();
        Events events;
        ASSERT_EQ(ReaderStart(OnCard, &events), 0);
        ASSERT_TRUE(WaitFor([] { return sim_call_count(SIM_IccInit) == 1; }));  // the first, in progress
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(ReaderStop(), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        std::vector<std::string> expected = kPollStart;
        expected.push_back("IccInit(0)");
        expected.insert(expected.end(), kPollExit.begin(), kPollExit.end());
        EXPECT_EQ(TraceLines(), expected);
        EXPECT_TRUE(events.seen.empty());
        std::printf("ReaderStop during a 2 s IccInit took %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        Close();
    }
    {
        SCOPED_TRACE("identity discern, writeIDReset taking 2 s and writeIDData 2 s");
        Open("slow-id-read=2000");
        sim_set_entry_delay_us(SIM_writeIDReset, 2000000, 1);
        sim_id_present(kCard, nullptr);
        ASSERT_EQ(DiscernIdCard(OnIdCard, nullptr), 0);
        ASSERT_TRUE(WaitFor([] { return sim_call_count(SIM_writeIDReset) == 1; }));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(StopIdCardDiscern(), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(TraceLines(), (std::vector<std::string>{"writeIDReset()", "writeIDOff()"}));
        EXPECT_EQ(g_idCallbacks.load(), 0);
        std::printf("StopIdCardDiscern during a 2 s writeIDReset took %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
}

// Whatever the depth of the file the reader writes, the host gets the
// card's colours with the near-white ones white, natively at 24 bits.
TEST_F(SdkAnswers, APhotoOfEveryDepthIsWhitenedPixelByPixel) {
    const Bgr red{0, 0, 200}, blue{200, 0, 0}, nearWhite{245, 250, 242}, notQuite{241, 241, 240};
    const Bgr white{255, 255, 255};
    ASSERT_TRUE(WriteBmp24("depths.bmp", 3, 2, {red, nearWhite, notQuite, blue, notQuite, nearWhite}));
    const std::vector<Bgr> whitened = {red, white, notQuite, blue, notQuite, white};
    for (const char *misbehaviour : {"", "photo-32bpp", "photo-palette"}) {
        SCOPED_TRACE(*misbehaviour != '\0' ? misbehaviour : "24 bits, as given");
        Open(misbehaviour);
        sim_id_present(kCard, "depths.bmp");
        ASSERT_EQ(ReadIdCard(), 0);
        ReaderBitmapHandle photo = GetIdCardPhoto();
        ASSERT_NE(photo, nullptr);
        testphoto::Pixels pixels;
        EXPECT_TRUE(testphoto::Read(photo, pixels)) << "natively 24 bits (8 for grey), as the header says";
        testphoto::Delete(photo);
        EXPECT_EQ(pixels.width, 3);
        EXPECT_EQ(pixels.height, 2);
        EXPECT_EQ(pixels.bgr, whitened);
        Close();
    }
}

// A name the simulated reader does not know keeps it closed, as a scenario
// that does not load does: the host sees InitReader fail.
TEST_F(SdkAnswers, AnUnknownMisbehaviourKeepsTheReaderClosed) {
    for (const char *list : {"overlong,no-such-thing", "slow-icc=soon", "icc-empty=5"}) {
        testplat::SetEnv(kMisbehave, list);
        EXPECT_EQ(InitReader(), -1) << list;
    }
    testplat::SetEnv(kMisbehave, "overlong,,icc-empty");
    EXPECT_EQ(InitReader(), 0);
}

}  // namespace
