// A host that opens and closes the reader again and again, with both workers,
// every query and photo copies in between: the heap, the threads and the kx
// images come back to their level each time.
#include <chrono>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "photo_pixels.h"
#include "process_level.h"
#include "reader_fixture.h"

using namespace testing_support;

namespace {

int READER_CALL IgnoreCard(int, int, void *) { return 0; }
int READER_CALL IgnoreIdCard(int, void *) { return 0; }

const char *const kCard[9] = {"ZHANG SAN",          "1",      "01",       "19870105", "No. 5 Road",
                              "110101198701050011", "Police", "20150105", "20350105"};

class ResourceLevel : public ReaderFixture {
protected:
    static void SetUpTestSuite() { testlevel::PrepareHeap(); }
};

bool WaitCalls(int call, long long more) {
    const long long target = sim_call_count(call) + more;
    return WaitFor([&] { return sim_call_count(call) >= target; });
}

// One host session: open, both workers over every kind of card, every query
// and a photo copy, a one-shot read, close.
void OneSession() {
    const unsigned char cpu[] = {0x3B, 0x0A, 0xFF};
    const unsigned char memory[6] = {1, 2, 3, 4, 5, 6};
    const unsigned char m1[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    const std::string track2 = ";6222020200112233=2512101?";
    sim_cpu_insert(0, cpu, sizeof cpu);
    sim_cpu_set_credit_number(0, "6222020200112233");
    sim_memory_insert(memory);
    sim_m1_present(m1);
    sim_mag_swipe(nullptr, 0, reinterpret_cast<const unsigned char *>(track2.data()),
                  static_cast<int>(track2.size()), nullptr, 0);
    sim_id_present(kCard, "level_photo.bmp");

    ASSERT_EQ(InitReader(), 0);
    ASSERT_EQ(ReaderStart(IgnoreCard, nullptr), 0);
    ASSERT_EQ(DiscernIdCard(IgnoreIdCard, nullptr), 0);
    ASSERT_TRUE(WaitCalls(SIM_MagSwiped, 2));
    ASSERT_TRUE(WaitCalls(SIM_writeIDReset, 2));
    char buffer[256];
    EXPECT_GT(ReaderGetCpuId(buffer), 0);
    EXPECT_GT(ReaderGetCpuCreditCardNumber(buffer), 0);
    EXPECT_GT(ReaderGetMemoryId(buffer), 0);
    EXPECT_GT(ReaderGetM1Id(buffer), 0);
    EXPECT_GT(ReaderGetMagCardNumber(buffer), 0);
    for (int selector = 1; selector <= 15; ++selector) EXPECT_GT(GetIdCardData(selector, buffer), 0);
    ReaderBitmapHandle copy = GetIdCardPhoto();
    EXPECT_NE(copy, nullptr);
    testphoto::Delete(copy);
    EXPECT_EQ(ReaderStop(), 0);
    EXPECT_EQ(StopIdCardDiscern(), 0);
    EXPECT_EQ(ReadIdCard(), 0);
    EXPECT_EQ(DeinitReader(), 0);
    sim_reset();
    kx_sim_log_clear();
}

TEST_F(ResourceLevel, RepeatedSessionsLeaveNothingBehind) {
    ASSERT_TRUE(WriteBmp24("level_photo.bmp", 4, 3, std::vector<Bgr>(12, Bgr{250, 245, 241})));
    // What is made once per process (the log, the runtime's thread records)
    // is made in the first sessions.
    for (int i = 0; i < 2; ++i) OneSession();
    const long long heap = testlevel::BytesInUse();
    const int threads = testlevel::ThreadCount();
    constexpr int kSessions = 20;
    for (int i = 0; i < kSessions && !HasFatalFailure(); ++i) OneSession();

    EXPECT_EQ(kx_sim_images_live(), 0);
    EXPECT_TRUE(WaitFor([&] { return testlevel::ThreadCount() == threads; })) << "threads left running";
    if (heap < 0) GTEST_SKIP() << "the heap cannot be measured here (" << testlevel::HeapSource() << ")";
    const long long left = testlevel::BytesInUse() - heap;
    EXPECT_LE(left, 0) << left / kSessions << " bytes left per session (" << testlevel::HeapSource() << ")";
}

// Wine counts no GDI objects for GetGuiResources, but its table holds 65536
// of them: a photo copy that left even one behind (a device context, a
// bitmap) fails before the last of these.
TEST_F(ResourceLevel, MorePhotoCopiesThanGdiHasRoomForAllSucceed) {
    ASSERT_TRUE(WriteBmp24("copies_photo.bmp", 4, 3, std::vector<Bgr>(12, Bgr{200, 0, 0})));
    sim_id_present(kCard, "copies_photo.bmp");
    ASSERT_EQ(InitReader(), 0);
    ASSERT_EQ(ReadIdCard(), 0);
    constexpr int kCopies = 70000;
    int failed = 0;
    for (int i = 0; i < kCopies; ++i) {
        ReaderBitmapHandle copy = GetIdCardPhoto();
        failed += copy == nullptr;
        testphoto::Delete(copy);
    }
    EXPECT_EQ(failed, 0);
    testphoto::Pixels pixels;
    ReaderBitmapHandle last = GetIdCardPhoto();
    ASSERT_TRUE(last != nullptr && testphoto::Read(last, pixels));
    testphoto::Delete(last);
    EXPECT_EQ(pixels.bgr, std::vector<Bgr>(12, Bgr{200, 0, 0}));
    EXPECT_EQ(DeinitReader(), 0);
}

}  // namespace
