// InitReader/DeinitReader: the reference count, the device's opening and
// closing, failed starts that can be retried, and the exports without a
// context.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "module_copy.h"
#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const char kInitLine[] = "(KXRreaderImpl::Init) Reader Init Success";

class LifecycleTest : public ReaderFixture {};

int READER_CALL IgnoreCard(int, int, void *) { return 0; }
int READER_CALL IgnoreIdCard(int, void *) { return 0; }

TEST_F(LifecycleTest, TwoInitsKeepTheDeviceOpenUntilTheLastDeinit) {
    ASSERT_EQ(InitReader(), 0);
    ASSERT_EQ(InitReader(), 0);
    EXPECT_EQ(DeinitReader(), 0);
    EXPECT_EQ(sim_device_open(), 1);
    EXPECT_EQ(sim_call_count(SIM_DelDev), 0);
    EXPECT_EQ(DeinitReader(), 0);
    EXPECT_EQ(sim_device_open(), 0);
    EXPECT_EQ(sim_call_count(SIM_DelDev), 1);
    EXPECT_EQ(sim_call_count(SIM_InitDev), 1);
    EXPECT_EQ(DeinitReader(), -1);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"InitDev(255)", "DelDev()"}));
}

TEST_F(LifecycleTest, BothNamesAreOneFunction) {
    ASSERT_EQ(InitIdCard(), 0);
    EXPECT_EQ(sim_device_open(), 1);
    EXPECT_EQ(DeinitReader(), 0);
    EXPECT_EQ(sim_device_open(), 0);
    ASSERT_EQ(InitReader(), 0);
    EXPECT_EQ(DeinitIdCard(), 0);
    EXPECT_EQ(DeinitIdCard(), -1);
}

TEST_F(LifecycleTest, DeinitWithoutInitFails) {
    EXPECT_EQ(DeinitReader(), -1);
    EXPECT_EQ(DeinitIdCard(), -1);
    EXPECT_EQ(sim_trace_count(), 0);
}

TEST_F(LifecycleTest, LogsOneLinePerOpenedDevice) {
    ASSERT_EQ(InitReader(), 0);
    ASSERT_EQ(InitReader(), 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{kInitLine});
    EXPECT_EQ(kx_sim_log_level(0), 4);
    DeinitReader();
    DeinitReader();
    ASSERT_EQ(InitReader(), 0);
    EXPECT_EQ(CountOf(LogLines(), kInitLine), 2);
}

TEST_F(LifecycleTest, FailedInitDevCanBeRetried) {
    sim_fail(SIM_InitDev, SIM_FAIL_NEXT, 1);
    EXPECT_EQ(InitReader(), -1);
    EXPECT_EQ(sim_device_open(), 0);
    EXPECT_TRUE(LogLines().empty()) << "nothing is logged for a failed start";
    EXPECT_EQ(DeinitReader(), -1) << "the count stayed 0";
    EXPECT_EQ(ReaderStop(), -1) << "no context remains";
    ASSERT_EQ(InitReader(), 0);
    EXPECT_EQ(sim_device_open(), 1);
    EXPECT_EQ(sim_call_count(SIM_InitDev), 2);
    EXPECT_EQ(DeinitReader(), 0);
}

TEST_F(LifecycleTest, EveryOtherExportFailsWithoutAContext) {
    char buffer[256] = "untouched";
    EXPECT_EQ(ReaderStart(IgnoreCard, nullptr), -1);
    EXPECT_EQ(ReaderStop(), -1);
    EXPECT_EQ(ReaderGetCpuId(buffer), -1);
    EXPECT_EQ(ReaderGetCpuCreditCardNumber(buffer), -1);
    EXPECT_EQ(ReaderGetMemoryId(buffer), -1);
    EXPECT_EQ(ReaderGetM1Id(buffer), -1);
    EXPECT_EQ(ReaderGetMagCardNumber(buffer), -1);
    EXPECT_EQ(ReadIdCard(), -1);
    EXPECT_EQ(DiscernIdCard(IgnoreIdCard, nullptr), -1);
    EXPECT_EQ(StopIdCardDiscern(), -1);
    for (int selector = 0; selector <= 16; ++selector) EXPECT_EQ(GetIdCardData(selector, buffer), -1);
    EXPECT_EQ(GetIdCardPhoto(), nullptr);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(sim_trace_count(), 0);
}

// A host that retries InitReader while the reader is unplugged, as the
// header allows, while its other threads (a UI timer, a worker of its own)
// call every other export: none of them ever meets a context that is not
// complete, and each answers -1 (the sanitizer builds check the rest).
TEST_F(LifecycleTest, AnInitReaderRetriedWhileEveryOtherExportRunsIsNeverSeenHalfMade) {
    Watchdog watchdog("InitReader retried while the other exports run");
    sim_fail(SIM_InitDev, SIM_FAIL_ALWAYS, 0);
    const std::function<bool(char *)> exports[] = {
        [](char *) { return ReaderStart(IgnoreCard, nullptr) != -1; },
        [](char *) { return ReaderStop() != -1; },
        [](char *b) { return ReaderGetCpuId(b) != -1; },
        [](char *b) { return ReaderGetCpuCreditCardNumber(b) != -1; },
        [](char *b) { return ReaderGetMemoryId(b) != -1; },
        [](char *b) { return ReaderGetM1Id(b) != -1; },
        [](char *b) { return ReaderGetMagCardNumber(b) != -1; },
        [](char *) { return ReadIdCard() != -1; },
        [](char *) { return DiscernIdCard(IgnoreIdCard, nullptr) != -1; },
        [](char *) { return StopIdCardDiscern() != -1; },
        [](char *b) { return GetIdCardData(IDCARD_NAME, b) != -1; },
        [](char *) {
            ReaderBitmapHandle photo = GetIdCardPhoto();
            return photo != nullptr;  // never a photo without a context: nothing to delete
        },
        [](char *) { return DeinitReader() != -1; },
    };
    std::atomic<bool> done{false};
    std::atomic<long long> calls{0}, answered{0};
    std::vector<std::thread> hosts;
    for (const auto &call : exports) {
        hosts.emplace_back([&] {
            char buffer[256];
            while (!done.load()) {
                if (call(buffer)) ++answered;
                ++calls;
            }
        });
    }
    // Retried a few thousand times, or for some seconds on a slow system.
    int failed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int retry = 0; retry < 3000 && std::chrono::steady_clock::now() < end; ++retry) failed += InitReader() == -1;
    done = true;
    for (auto &host : hosts) host.join();
    sim_fail(SIM_InitDev, SIM_FAIL_OFF, 0);
    EXPECT_GT(failed, 0);
    EXPECT_EQ(sim_call_count(SIM_InitDev), failed) << "every retry reached the reader and failed there";
    EXPECT_EQ(answered.load(), 0) << "an export answered as if the reader had opened, in " << calls.load() << " calls";
    EXPECT_EQ(sim_device_open(), 0);
}

TEST_F(LifecycleTest, InitWithoutTheSdkFailsAndCanBeRetried) {
    ModuleCopy copy("lifecycle_no_sdk");
    ASSERT_TRUE(copy.Load());
    EXPECT_EQ(copy.init(), -1);
    EXPECT_EQ(copy.deinit(), -1);
    copy.AddSdk(testplat::ExeDir());
    ASSERT_EQ(copy.init(), 0);
    EXPECT_TRUE(testplat::IsLoaded(copy.Path(testplat::SdkFileName())));
    EXPECT_EQ(copy.deinit(), 0);
    EXPECT_FALSE(testplat::IsLoaded(copy.Path(testplat::SdkFileName()))) << "the SDK is unloaded";
}

TEST_F(LifecycleTest, FailedInitDevUnloadsTheSdk) {
    ModuleCopy copy("lifecycle_initdev_fails");
    copy.AddSdk(testplat::ExeDir());
    ASSERT_TRUE(copy.Load());
    testplat::SetEnv("LIB160_SIM_INITDEV_FAIL", "1");
    EXPECT_EQ(copy.init(), -1);
    testplat::SetEnv("LIB160_SIM_INITDEV_FAIL", nullptr);
    EXPECT_FALSE(testplat::IsLoaded(copy.Path(testplat::SdkFileName())));
    ASSERT_EQ(copy.init(), 0);
    EXPECT_EQ(copy.deinit(), 0);
}

TEST_F(LifecycleTest, SdkMissingEntryPointsLoadsAndFailsOnlyThoseCalls) {
    // The partial SDK lacks DelDev, IccInit, MagRead_DES, writeIDOff,
    // GetPeopleName, M1Request and chk_4442.
    ModuleCopy copy("lifecycle_partial");
    copy.AddSdk(fs::path(testplat::ExeDir()) / "partial");
    ASSERT_TRUE(copy.Load());
    ASSERT_EQ(copy.init(), 0);
    EXPECT_EQ(copy.deinit(), 0) << "a missing DelDev is skipped";
    EXPECT_FALSE(testplat::IsLoaded(copy.Path(testplat::SdkFileName())));
}

}  // namespace
