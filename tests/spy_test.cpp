// The SDK spy called as the module calls the SDK: what the caller gets (the
// vendor's answers, unchanged), what the trace records (masked unless asked
// otherwise), missing entry points, photo copies, an unwritable trace folder
// behind a real module, and records of many threads.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cp936.h"
#include "failing_allocation.h"
#include "hex_text.h"
#include "module_copy.h"
#include "owner_only.h"
#include "reader/sdk/lib160_api.h"
#include "reader_fixture.h"
#include "spy_copy.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using namespace testing_support;
using tooltext::HexText;

namespace {

const unsigned char kCpuId[] = {0x3B, 0x8F, 0x80, 0x01};
const char kCredit[] = "6222021001122334455";
const char kTrack1[] = "%B6222021001122334455^ZHANG/SAN^2512101?";
const char kTrack2[] = ";6222021001122334455=25121010000000000?";
// The identity fields in UTF-8, the module's order.
const char *const kFields[9] = {u8"张三",
                                u8"男",
                                u8"汉",
                                "19900105",
                                u8"广州市天河区花城大道88号",
                                "44010619900105123X",
                                u8"广州市公安局天河分局",
                                "20150320",
                                "20350320"};

std::string Cp936(const std::string &utf8) {
    std::string bytes;
    EXPECT_TRUE(cp936::FromUtf8(utf8, bytes)) << utf8;
    return bytes;
}

void PresentEverything(const char *photo) {
    sim_cpu_set_credit_number(0, kCredit);
    sim_cpu_insert(0, kCpuId, sizeof kCpuId);
    sim_mag_swipe(reinterpret_cast<const unsigned char *>(kTrack1), static_cast<int>(std::strlen(kTrack1)),
                  reinterpret_cast<const unsigned char *>(kTrack2), static_cast<int>(std::strlen(kTrack2)), nullptr, 0);
    std::string fields[9];
    const char *pointers[9];
    for (int i = 0; i < 9; ++i) {
        fields[i] = Cp936(kFields[i]);
        pointers[i] = fields[i].c_str();
    }
    sim_id_present(pointers, photo);
}

// What a caller of the spy got back from the calls that carry personal data.
struct Answers {
    unsigned char icc[LIB160_ICC_BUFFER] = {};
    unsigned char credit[LIB160_CREDIT_BUFFER] = {};
    unsigned char t1[LIB160_TRACK1_BUFFER] = {}, t2[LIB160_TRACK2_BUFFER] = {}, t3[LIB160_TRACK3_BUFFER] = {};
    char fields[9][LIB160_FIELD_BUFFER] = {};
    int results[14] = {};
};

const char *const kFieldCalls[9] = {"GetPeopleName",     "GetPeopleSex",     "GetPeopleNation",
                                    "GetPeopleBirthday", "GetPeopleAddress", "GetPeopleIDCode",
                                    "GetDepartment",     "GetStartDate",     "GetEndDate"};

Answers CallEverything(SpyCopy &spy) {
    Answers a;
    int r = 0;
    a.results[r++] = spy.Fn<PFN_InitDev>("InitDev")(255, 0);
    a.results[r++] = spy.Fn<PFN_IccInit>("IccInit")(0, a.icc);
    a.results[r++] = spy.Fn<PFN_MSR_ICCardID>("MSR_ICCardID")(0, a.credit);
    a.results[r++] = spy.Fn<PFN_MagRead_DES>("MagRead_DES")(a.t1, a.t2, a.t3);
    a.results[r++] = spy.Fn<PFN_writeIDData>("writeIDData")();
    for (int i = 0; i < 9; ++i) a.results[r++] = spy.Fn<PFN_IdField>(kFieldCalls[i])(a.fields[i]);
    return a;
}

std::string Prefixed(const unsigned char *buffer) {
    return std::string(reinterpret_cast<const char *>(buffer + 1), buffer[0]);
}

class SpyTest : public ReaderFixture {};

TEST_F(SpyTest, TheCallerGetsEverythingAndTheTraceHidesThePersonalData) {
    SpyCopy spy("spy_masked", {});
    PresentEverything(nullptr);
    const Answers a = CallEverything(spy);

    // Unchanged for the caller: results and buffers as the reader gave them.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(a.results[i], i == 3 ? 1 : 0) << "call " << i;
    EXPECT_EQ(Prefixed(a.icc), std::string(reinterpret_cast<const char *>(kCpuId), sizeof kCpuId));
    EXPECT_EQ(Prefixed(a.credit), kCredit);
    EXPECT_EQ(Prefixed(a.t1), kTrack1);
    EXPECT_EQ(Prefixed(a.t2), kTrack2);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.fields[i], Cp936(kFields[i])) << kFieldCalls[i];

    // Masked in the trace, hex and text alike.
    const struct {
        std::string call, output;
    } masked[] = {
        {"IccInit", "IccInit(slot=0) = 0 buf=[4]3B8F8001"},
        {"MSR_ICCardID",
         "MSR_ICCardID(slot=0) = 0 buf=[19]" + HexText("622202*********4455") + " \"622202*********4455\""},
        {"MagRead_DES", "MagRead_DES() = 1 t1=[40]" + HexText("%B622202*********4455^Z****/***^*******?") +
                            " \"%B622202*********4455^Z****/***^*******?\" t2=[39]" +
                            HexText(";622202*********4455=*****************?") +
                            " \";622202*********4455=*****************?\" t3=[0] \"\""},
        {"GetPeopleName", "GetPeopleName() = 0 buf=" + HexText(Cp936(u8"张*")) + u8" \"张*\""},
        {"GetPeopleBirthday", "GetPeopleBirthday() = 0 buf=" + HexText("1990****") + " \"1990****\""},
        {"GetPeopleIDCode", "GetPeopleIDCode() = 0 buf=" + HexText("440106********123X") + " \"440106********123X\""},
        {"GetPeopleAddress", "GetPeopleAddress() = 0 buf=" + HexText(Cp936(kFields[4])) + " \"" + kFields[4] + "\""},
    };
    for (const auto &m : masked) {
        const auto records = spy.RecordsOf(m.call);
        ASSERT_EQ(records.size(), 1u) << m.call;
        EXPECT_EQ(records[0], m.output);
    }
    const std::string trace = ReadWhole(spy.TracePath());
    for (const std::string &secret :
         {std::string(kCredit), std::string("ZHANG"), std::string("25121010000000000"), std::string(kFields[0]),
          Cp936(kFields[0]), std::string(kFields[5]), std::string(kFields[3])}) {
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
        EXPECT_EQ(trace.find(HexText(secret)), std::string::npos) << HexText(secret);
    }
    EXPECT_NE(trace.find("\n# personal data masked: "), std::string::npos);
}

TEST_F(SpyTest, FullDataOnlyWithItsExactSetting) {
    const struct {
        const char *setting;
        bool full;
    } cases[] = {{"1", true}, {"yes", false}, {"0", false}};
    int n = 0;
    for (const auto &c : cases) {
        SpyCopy spy("spy_full_" + std::to_string(n++), {"", "", c.setting});
        PresentEverything(nullptr);
        const Answers a = CallEverything(spy);
        EXPECT_EQ(Prefixed(a.credit), kCredit);
        const std::string trace = ReadWhole(spy.TracePath());
        EXPECT_EQ(trace.find(kFields[5]) != std::string::npos, c.full) << c.setting;
        EXPECT_EQ(trace.find(HexText(kCredit)) != std::string::npos, c.full) << c.setting;
        EXPECT_EQ(trace.find("\n# personal data in full (LIB160_SPY_FULL_DATA=1)") != std::string::npos, c.full);
        sim_reset();
    }
}

TEST_F(SpyTest, RecordsHoldTimeThreadDurationCallResultAndBuffers) {
    SpyCopy spy("spy_records", {});
    unsigned char memory[256];
    for (int i = 0; i < 256; ++i) memory[i] = static_cast<unsigned char>(i);
    sim_memory_insert_contents(memory);
    const unsigned char serial[4] = {0x5F, 0x3A, 0x9C, 0x12};
    sim_m1_present(serial);
    ASSERT_EQ(spy.Fn<PFN_InitDev>("InitDev")(255, 0), 0);
    unsigned char icc[LIB160_ICC_BUFFER] = {}, m1[LIB160_M1_BUFFER] = {}, block[LIB160_4442_BUFFER] = {};
    EXPECT_EQ(spy.Fn<PFN_IccInit>("IccInit")(5, icc), 1);
    EXPECT_EQ(spy.Fn<PFN_chk_4442>("chk_4442")(0), 0);
    EXPECT_EQ(spy.Fn<PFN_srd_4442>("srd_4442")(1, 0, 256, block), 0);
    EXPECT_EQ(spy.Fn<PFN_M1Request>("M1Request")(10, m1), 0);
    EXPECT_EQ(spy.Fn<PFN_DelDev>("DelDev")(), 0);
    EXPECT_EQ(sim_device_open(), 0) << "forwarded";

    const std::vector<std::string> expected = {
        "InitDev(port=255,baud=0) = 0",
        "IccInit(slot=5) = 1",
        "chk_4442(zone=0) = 0",
        "srd_4442(zone=1,offset=0,length=256) = 0 buf=" + HexText(std::string(memory, memory + 256)),
        "M1Request(mode=10) = 0 buf=5F3A9C12",
        "DelDev() = 0",
    };
    const auto records = spy.Records();
    ASSERT_EQ(records.size(), expected.size());
    long long last = -1;
    std::set<std::string> threads;
    for (size_t i = 0; i < records.size(); ++i) {
        Record r;
        ASSERT_TRUE(SplitRecord(records[i], r)) << records[i];
        EXPECT_EQ(r.call, expected[i]);
        EXPECT_GE(r.startUs, last) << "start times in order";
        last = r.startUs;
        threads.insert(r.thread);
    }
    EXPECT_EQ(threads.size(), 1u);
    const auto lines = spy.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "# lib160-spy trace, format 1");
}

TEST_F(SpyTest, TheTraceItsFolderAndThePhotosAreOpenToTheirOwnerOnly) {
    SpyCopy spy("spy_owner", {});
    ASSERT_EQ(sim_portrait_write("owner.bmp", 1), 0);
    PresentEverything("owner.bmp");
    CallEverything(spy);
    std::string why;
    EXPECT_TRUE(testplat::OwnerOnly(spy.TracePath(), why)) << why;
    EXPECT_TRUE(testplat::OwnerOnly(spy.TraceDir(), why)) << why;
    const std::string photo = spy.TracePath().substr(0, spy.TracePath().size() - 4) + "-photo-1.bmp";
    EXPECT_TRUE(testplat::OwnerOnly(photo, why)) << why;
    EXPECT_FALSE(testplat::OwnerOnly("owner.bmp", why)) << "a file made as usual is open to others";
}

TEST_F(SpyTest, AMissingEntryPointAnswersItsFailureAndIsRecordedAsMissing) {
    const std::string bin = testplat::ExeDir();
    const std::string partial = (fs::path(bin) / "partial" / testplat::SdkFileName()).string();
    const std::string self = (fs::path(bin) / "spy_missing_self" / testplat::SdkFileName()).string();
    const struct {
        std::string folder, vendor, header;
        int initDev;
    } cases[] = {
        // The partial reader lacks DelDev, IccInit, MagRead_DES, writeIDOff,
        // GetPeopleName, M1Request and chk_4442.
        {"spy_missing_partial", partial,
         ": 20 of 27 entry points; missing DelDev, IccInit, MagRead_DES, writeIDOff, GetPeopleName, M1Request, "
         "chk_4442",
         0},
        {"spy_missing_none", (fs::path(bin) / "nowhere" / testplat::SdkFileName()).string(), ": not loaded, ", 1},
        {"spy_missing_self", self, ": not loaded, it is the spy itself; every call answers its failure result", 1},
    };
    for (const auto &c : cases) {
        SpyCopy spy(c.folder, {c.vendor, "", nullptr});
        unsigned char buffer[LIB160_TRACK3_BUFFER] = {};
        EXPECT_EQ(spy.Fn<PFN_InitDev>("InitDev")(255, 0), c.initDev) << c.folder;
        EXPECT_EQ(spy.Fn<PFN_IccInit>("IccInit")(0, buffer), 1);
        EXPECT_EQ(spy.Fn<PFN_MagRead_DES>("MagRead_DES")(buffer, buffer, buffer), 0) << "its failure is 0";
        EXPECT_EQ(spy.Fn<PFN_DelDev>("DelDev")(), -1);
        const auto lines = spy.Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_NE(lines[2].find(c.header), std::string::npos) << lines[2];
        EXPECT_EQ(spy.RecordsOf("IccInit"), std::vector<std::string>{"IccInit(slot=0) = 1 missing"});
        EXPECT_EQ(spy.RecordsOf("MagRead_DES"), std::vector<std::string>{"MagRead_DES() = 0 missing"});
        EXPECT_EQ(spy.RecordsOf("DelDev"), std::vector<std::string>{"DelDev() = -1 missing"});
        const std::string init =
            c.initDev == 0 ? "InitDev(port=255,baud=0) = 0" : "InitDev(port=255,baud=0) = 1 missing";
        EXPECT_EQ(spy.RecordsOf("InitDev"), std::vector<std::string>{init});
    }
}

TEST_F(SpyTest, EachNewPhotoIsCopiedOnceAndAFailedReadCopiesNone) {
    SpyCopy spy("spy_photos", {});
    ASSERT_EQ(sim_portrait_write("first.bmp", 1), 0);
    ASSERT_EQ(sim_portrait_write("second.bmp", 2), 0);
    const auto data = spy.Fn<PFN_writeIDData>("writeIDData");
    const char *fields[9] = {"A", nullptr, nullptr, nullptr, nullptr, "1", nullptr, nullptr, nullptr};
    sim_id_present(fields, "first.bmp");
    ASSERT_EQ(spy.Fn<PFN_InitDev>("InitDev")(255, 0), 0);
    EXPECT_EQ(data(), 0);
    EXPECT_EQ(data(), 0);  // the same photo again
    sim_fail(SIM_writeIDData, SIM_FAIL_NEXT, 1);
    EXPECT_EQ(data(), 1);
    sim_id_present(fields, "second.bmp");
    EXPECT_EQ(data(), 0);
    sim_id_present(fields, nullptr);
    fs::remove("zp.bmp");
    EXPECT_EQ(data(), 0);

    const std::string base = fs::path(spy.TracePath()).stem().string();
    EXPECT_EQ(
        spy.RecordsOf("writeIDData"),
        (std::vector<std::string>{"writeIDData() = 0 photo=" + base + "-photo-1.bmp",
                                  "writeIDData() = 0 photo=" + base + "-photo-1.bmp", "writeIDData() = 1",
                                  "writeIDData() = 0 photo=" + base + "-photo-2.bmp", "writeIDData() = 0 photo=none"}));
    const fs::path folder = spy.TraceDir();
    EXPECT_EQ(ReadWhole(folder / (base + "-photo-1.bmp")), ReadWhole("first.bmp"));
    EXPECT_EQ(ReadWhole(folder / (base + "-photo-2.bmp")), ReadWhole("second.bmp"));
    EXPECT_FALSE(fs::exists(folder / (base + "-photo-3.bmp")));
}

int READER_CALL CountCard(int event, int, void *user) {
    if (event == CARD_EVENT_CPU) static_cast<std::atomic<int> *>(user)->fetch_add(1);
    return 0;
}

// A trace folder that cannot be made: the spy records nothing and the host,
// a copy of the module with the spy beside it, works as without it.
TEST_F(SpyTest, AnUnwritableTraceFolderLeavesTheHostWorking) {
    ModuleCopy module("spy_unwritable");
    { std::ofstream(module.Path("blocked")) << "a file, not a folder"; }
    const std::string traceDir = module.Path("blocked") + testplat::Separator() + "trace";
    SpyCopy spy("spy_unwritable_spy", {"", traceDir, nullptr});
    module.AddSdk(fs::path(testplat::ExeDir()) / "lib160-spy");
    ASSERT_TRUE(module.Load());
    const auto start = module.Export<int(READER_CALL *)(ReaderCardCallback, void *)>("ReaderStart");
    const auto stop = module.Export<int(READER_CALL *)()>("ReaderStop");
    const auto cpuId = module.Export<int(READER_CALL *)(char *)>("ReaderGetCpuId");
    ASSERT_EQ(module.init(), 0);
    EXPECT_EQ(sim_device_open(), 1);
    std::atomic<int> events{0};
    ASSERT_EQ(start(&CountCard, &events), 0);
    sim_cpu_insert(0, kCpuId, sizeof kCpuId);
    EXPECT_TRUE(WaitFor([&] { return events.load() == 1; }));
    char id[64] = {};
    EXPECT_GT(cpuId(id), 0);
    EXPECT_STREQ(id, "3B 8F 80 01");
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(module.deinit(), 0);
    EXPECT_EQ(sim_device_open(), 0);
    EXPECT_FALSE(fs::exists(traceDir));
}

TEST_F(SpyTest, RecordsOfManyThreadsNeverShareALine) {
    SpyCopy spy("spy_threads", {});
    const unsigned char id[20] = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                                  0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
    PresentEverything(nullptr);
    sim_cpu_insert(0, id, sizeof id);
    ASSERT_EQ(spy.Fn<PFN_InitDev>("InitDev")(255, 0), 0);
    ASSERT_EQ(spy.Fn<PFN_writeIDData>("writeIDData")(), 0);  // the field calls answer from its read
    const auto icc = spy.Fn<PFN_IccInit>("IccInit");
    const auto address = spy.Fn<PFN_IdField>("GetPeopleAddress");
    const auto swiped = spy.Fn<PFN_MagSwiped>("MagSwiped");
    sim_trace_enable(0);
    constexpr int kThreads = 8, kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            unsigned char buffer[LIB160_ICC_BUFFER];
            char field[LIB160_FIELD_BUFFER];
            for (int i = 0; i < kRounds; ++i) {
                icc(0, buffer);
                address(field);
                swiped();
            }
        });
    }
    for (auto &t : threads) t.join();
    const std::set<std::string> forms = {
        "IccInit(slot=0) = 0 buf=[20]" + HexText(std::string(id, id + 20)),
        "GetPeopleAddress() = 0 buf=" + HexText(Cp936(kFields[4])) + " \"" + kFields[4] + "\"",
        "MagSwiped() = 0",
    };
    const auto records = spy.Records();
    EXPECT_EQ(records.size(), 2u + kThreads * kRounds * 3);
    std::set<std::string> threadIds;
    int whole = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        Record r;
        if (SplitRecord(records[i], r) && forms.count(r.call) != 0) {
            ++whole;
            threadIds.insert(r.thread);
        }
    }
    EXPECT_EQ(whole, kThreads * kRounds * 3) << "every record whole, on a line of its own";
    EXPECT_EQ(threadIds.size(), static_cast<size_t>(kThreads));
    sim_reset();  // the spy adds no lock: these calls overlapped in the simulator, as they should
}

// Memory that runs out while a call is recorded never reaches the caller:
// the call answers what the vendor answered (or, when it ran out before the
// call was forwarded, the failure of its kind), and the trace says which
// record is missing.
TEST_F(SpyTest, ARecordThatRunsOutOfMemoryLeavesTheAnswerAndANote) {
    if (!testalloc::ReachesLibraries()) GTEST_SKIP() << "each DLL allocates with its own libstdc++ here";
    SpyCopy spy("spy_out_of_memory", {});
    PresentEverything(nullptr);
    ASSERT_EQ(spy.Fn<PFN_InitDev>("InitDev")(255, 0), 0);
    const auto icc = spy.Fn<PFN_IccInit>("IccInit");
    int failures = 0, forwarded = 0;
    for (int skip = 0; skip < 1000; ++skip) {
        unsigned char buffer[LIB160_ICC_BUFFER] = {};
        testalloc::FailAfter(skip);
        const int result = icc(0, buffer);
        const bool failed = testalloc::Disarm();
        if (result == 0) {
            ++forwarded;
            EXPECT_EQ(Prefixed(buffer), std::string(reinterpret_cast<const char *>(kCpuId), sizeof kCpuId));
        } else {
            EXPECT_TRUE(failed) << "IccInit answered " << result << " without a failure";
        }
        if (!failed) break;
        ++failures;
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(forwarded, 1) << "a record that fails after the call keeps the vendor's answer";
    int notes = 0;
    for (const auto &line : spy.Lines()) notes += line == "# IccInit: not recorded: std::bad_alloc";
    EXPECT_GE(notes, 1);
    EXPECT_LE(notes, failures);
}

}  // namespace
