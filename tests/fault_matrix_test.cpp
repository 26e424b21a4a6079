// The module under the faults of the simulated reader and the kx stand-in:
// every SDK call failing always and at random, an SDK without some entry
// points, everything wrong at once, field texts filling their buffer, and
// photo files cut short, of another depth or no bitmap at all. Each fault has
// the outcome named for it; none may crash, and a watchdog aborts a hang.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bmp_writer.h"
#include "module_copy.h"
#include "photo_pixels.h"
#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// ---- The scenario every fault runs through ----
// Every kind of card on the reader; polling with the queries and a one-shot
// identity read while it runs; then the discern worker; then the end.

using Fields = std::array<const char *, 9>;

const std::vector<unsigned char> kCpuId = {0x3B, 0x0A, 0xFF};
const char kCpuText[] = "3B 0A FF";
const char kCredit[] = "6222020200112233";
const unsigned char kMemoryId[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const char kMemoryText[] = "11 22 33 44 55 66";
const unsigned char kM1[4] = {0xDE, 0xAD, 0xBE, 0xEF};
const char kM1Text[] = "DE AD BE EF";
const std::string kTrack2 = ";6222020200112233=2512101?";
const char kMagNumber[] = "6222020200112233";
const Fields kCard = {"ZHANG SAN",          "1",      "01",       "19870105", "No. 5 Road",
                      "110101198701050011", "Police", "20150105", "20350105"};
// What selectors 1 to 15 give for it.
const std::vector<std::string> kCardAnswers = {"ZHANGSAN", "1",        "01",     "1987",   "1",
                                               "5",        "No.5Road", kCard[5], "Police", "2015",
                                               "01",       "05",       "2035",   "01",     "05"};
const char kPhotoFile[] = "fault_photo.bmp";
const char kPhotoSize[] = "3x2";
const char kNone[] = "(none)";

const std::vector<std::string> kNoFields(15, kNone);

// The selectors (1 to 15) that read field `index` (0 to 8).
std::vector<int> SelectorsOfField(int index) {
    static const std::vector<int> kSelectors[9] = {{1}, {2}, {3},          {4, 5, 6},   {7},
                                                   {8}, {9}, {10, 11, 12}, {13, 14, 15}};
    return kSelectors[index];
}

// The module's exports and the simulated reader's controls the scenario
// uses: those the test is linked to, or those of a module copy and its SDK.
#define FAULT_MATRIX_EXPORTS(X)                                                                         \
    X(InitReader)                                                                                       \
    X(DeinitReader)                                                                                     \
    X(ReaderStart) X(ReaderStop) X(ReaderGetCpuId) X(ReaderGetCpuCreditCardNumber) X(ReaderGetMemoryId) \
        X(ReaderGetM1Id) X(ReaderGetMagCardNumber) X(ReadIdCard) X(DiscernIdCard) X(StopIdCardDiscern)  \
            X(GetIdCardData) X(GetIdCardPhoto)
#define FAULT_MATRIX_CONTROLS(X) \
    X(sim_cpu_insert)            \
    X(sim_cpu_set_credit_number) \
    X(sim_memory_insert) X(sim_m1_present) X(sim_mag_swipe) X(sim_id_present) X(sim_call_count) X(sim_overlaps)

struct Api {
#define FAULT_MATRIX_SLOT(name) decltype(&::name) name = nullptr;
    FAULT_MATRIX_EXPORTS(FAULT_MATRIX_SLOT)
    FAULT_MATRIX_CONTROLS(FAULT_MATRIX_SLOT)
#undef FAULT_MATRIX_SLOT
};

const Api &Linked() {
    static const Api api = [] {
        Api a;
#define FAULT_MATRIX_LINK(name) a.name = &::name;
        FAULT_MATRIX_EXPORTS(FAULT_MATRIX_LINK)
        FAULT_MATRIX_CONTROLS(FAULT_MATRIX_LINK)
#undef FAULT_MATRIX_LINK
        return a;
    }();
    return api;
}

// False when the copy or its SDK lacks one of them.
bool ApiOfCopy(const ModuleCopy &copy, void *sdk, Api &a) {
    bool complete = true;
#define FAULT_MATRIX_EXPORT(name) complete &= (a.name = copy.Export<decltype(a.name)>(#name)) != nullptr;
#define FAULT_MATRIX_CONTROL(name) \
    complete &= (a.name = reinterpret_cast<decltype(a.name)>(testplat::Symbol(sdk, #name))) != nullptr;
    FAULT_MATRIX_EXPORTS(FAULT_MATRIX_EXPORT)
    FAULT_MATRIX_CONTROLS(FAULT_MATRIX_CONTROL)
#undef FAULT_MATRIX_EXPORT
#undef FAULT_MATRIX_CONTROL
    return complete;
}

// What the scenario saw.
struct Outcome {
    int init = -1;
    std::map<int, int> events;  // event code: times raised
    std::string cpuId = kNone, credit = kNone, memoryId = kNone, m1Id = kNone, magNumber = kNone;
    bool magResetAfterSwipe = false;
    int read = -1;
    std::vector<std::string> fields = kNoFields;     // selectors 1 to 15 after ReadIdCard
    std::string photo = kNone;                       // size of the photo copy
    std::set<std::string> callbackIds;               // ID numbers seen inside discern callbacks
    std::vector<std::string> discerned = kNoFields;  // selectors after discern
    int deinit = -1;
};

// Without faults.
Outcome Baseline() {
    Outcome o;
    o.init = 0;
    o.events = {{CARD_EVENT_MAG, 1}, {CARD_EVENT_M1, 1}, {CARD_EVENT_MEMORY, 1}, {CARD_EVENT_CPU, 1}};
    o.cpuId = kCpuText;
    o.credit = kCredit;
    o.memoryId = kMemoryText;
    o.m1Id = kM1Text;
    o.magNumber = kMagNumber;
    o.magResetAfterSwipe = true;
    o.read = 0;
    o.fields = kCardAnswers;
    o.photo = kPhotoSize;
    o.callbackIds = {kCard[5]};
    o.discerned = kCardAnswers;
    o.deinit = 0;
    return o;
}

// How the outcome changes while `call` fails (or is missing from the SDK).
void WhenFailing(int call, Outcome &e) {
    switch (call) {
    case SIM_InitDev:
        e = Outcome();  // no context: every export fails
        return;
    case SIM_IccInit:  // no CPU card is ever found, so the slot stays 255
        e.events.erase(CARD_EVENT_CPU);
        e.cpuId = e.credit = kNone;
        return;
    case SIM_MSR_ICCardID: e.credit = kNone; return;
    case SIM_MagSwiped:
        e.events.erase(CARD_EVENT_MAG);
        e.magNumber = kNone;
        e.magResetAfterSwipe = false;
        return;
    case SIM_MagRead_DES:  // the reader is still reset after the failed read
        e.events.erase(CARD_EVENT_MAG);
        e.magNumber = kNone;
        return;
    case SIM_writeIDReset:
    case SIM_writeIDData:
    case SIM_GetPeopleIDCode:  // a card without its ID number is not read
        e.read = -1;
        e.fields = e.discerned = kNoFields;
        e.photo = kNone;
        e.callbackIds.clear();
        return;
    case SIM_M1Request:
        e.events.erase(CARD_EVENT_M1);
        e.m1Id = kNone;
        return;
    case SIM_chk_4442:
    case SIM_srd_4442:
        e.events.erase(CARD_EVENT_MEMORY);
        e.memoryId = kNone;
        return;
    default: break;
    }
    if (call >= SIM_GetPeopleName && call <= SIM_GetEndDate) {
        const int field = call - SIM_GetPeopleName;
        for (int selector : SelectorsOfField(field)) e.fields[selector - 1] = e.discerned[selector - 1] = kNone;
    }
    // DelDev, IccClose, MagOpen, MagClose, MagReset, writeIDOff and
    // M500PiccHalt: their results are ignored. Init4442 is never called.
}

struct Recorder {
    const Api *api;
    std::mutex mutex;
    std::map<int, int> events;
    int nonZeroValues = 0;
    std::set<std::string> callbackIds;
};

std::string Ask(int(READER_CALL *query)(char *)) {
    char buffer[512];
    std::memset(buffer, 0x7F, sizeof buffer);
    const int size = query(buffer);
    if (size < 0) return kNone;
    buffer[sizeof buffer - 1] = 0;
    EXPECT_EQ(std::strlen(buffer) + 1, static_cast<size_t>(size));
    return buffer;
}

std::string AskField(const Api &api, int selector) {
    char buffer[512];
    std::memset(buffer, 0x7F, sizeof buffer);
    const int size = api.GetIdCardData(selector, buffer);
    if (size < 0) return kNone;
    buffer[sizeof buffer - 1] = 0;
    EXPECT_EQ(std::strlen(buffer) + 1, static_cast<size_t>(size)) << "selector " << selector;
    return buffer;
}

std::vector<std::string> AllFields(const Api &api) {
    std::vector<std::string> fields;
    for (int selector = 1; selector <= 15; ++selector) fields.push_back(AskField(api, selector));
    return fields;
}

std::string PhotoSize(const Api &api) {
    ReaderBitmapHandle copy = api.GetIdCardPhoto();
    if (copy == nullptr) return kNone;
    testphoto::Pixels pixels;
    const bool read = testphoto::Read(copy, pixels);
    testphoto::Delete(copy);
    return read ? std::to_string(pixels.width) + "x" + std::to_string(pixels.height) : "(unreadable)";
}

int READER_CALL OnCard(int event, int value, void *user) {
    auto *recorder = static_cast<Recorder *>(user);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    ++recorder->events[event];
    if (value != 0) ++recorder->nonZeroValues;
    return 0;
}

int READER_CALL OnIdCard(int, void *user) {
    auto *recorder = static_cast<Recorder *>(user);
    const std::string id = AskField(*recorder->api, IDCARD_ID_NUMBER);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    recorder->callbackIds.insert(id);
    return 0;
}

// Waits until a worker has begun `cycles` more cycles: one call of `call`
// each (failed calls count too). Every cycle before the last is complete.
bool WaitCycles(const Api &api, int call, long long cycles) {
    const long long target = api.sim_call_count(call) + cycles;
    return WaitFor([&] { return api.sim_call_count(call) >= target; });
}

// afterCards, when given, runs once the cards are on the reader.
Outcome RunScenario(const Api &api, const std::function<void()> &afterCards) {
    Watchdog watchdog("the fault scenario");
    api.sim_cpu_insert(0, kCpuId.data(), static_cast<int>(kCpuId.size()));
    api.sim_cpu_set_credit_number(0, kCredit);
    api.sim_memory_insert(kMemoryId);
    api.sim_m1_present(kM1);
    api.sim_mag_swipe(nullptr, 0, reinterpret_cast<const unsigned char *>(kTrack2.data()),
                      static_cast<int>(kTrack2.size()), nullptr, 0);
    api.sim_id_present(kCard.data(), kPhotoFile);
    if (afterCards) afterCards();

    Outcome o;
    Recorder recorder{&api, {}, {}, 0, {}};
    o.init = api.InitReader();
    if (api.ReaderStart(OnCard, &recorder) == 0) {
        EXPECT_TRUE(WaitCycles(api, SIM_MagSwiped, 3));
    }
    o.cpuId = Ask(api.ReaderGetCpuId);
    o.credit = Ask(api.ReaderGetCpuCreditCardNumber);
    o.memoryId = Ask(api.ReaderGetMemoryId);
    o.m1Id = Ask(api.ReaderGetM1Id);
    o.magNumber = Ask(api.ReaderGetMagCardNumber);
    o.read = api.ReadIdCard();  // beside the poll worker
    o.fields = AllFields(api);
    o.photo = PhotoSize(api);
    api.ReaderStop();
    o.magResetAfterSwipe = api.sim_call_count(SIM_MagReset) >= 2;

    if (api.DiscernIdCard(OnIdCard, &recorder) == 0) {
        EXPECT_TRUE(WaitCycles(api, SIM_writeIDReset, 3));
        EXPECT_EQ(api.StopIdCardDiscern(), 0);
    }
    o.discerned = AllFields(api);
    o.deinit = api.DeinitReader();

    std::lock_guard<std::mutex> lock(recorder.mutex);
    o.events = recorder.events;
    o.callbackIds = recorder.callbackIds;
    EXPECT_EQ(recorder.nonZeroValues, 0) << "a card event's value is always 0";
    EXPECT_EQ(api.sim_overlaps(), 0) << "two SDK calls overlapped";
    EXPECT_FALSE(fs::exists("zp.bmp")) << "the photo file is deleted after every read";
    EXPECT_EQ(kx_sim_images_live(), 0) << "every image is released";
    return o;
}

void ExpectOutcome(const Outcome &o, const Outcome &e) {
    EXPECT_EQ(o.init, e.init);
    EXPECT_EQ(o.events, e.events);
    EXPECT_EQ(o.cpuId, e.cpuId);
    EXPECT_EQ(o.credit, e.credit);
    EXPECT_EQ(o.memoryId, e.memoryId);
    EXPECT_EQ(o.m1Id, e.m1Id);
    EXPECT_EQ(o.magNumber, e.magNumber);
    EXPECT_EQ(o.magResetAfterSwipe, e.magResetAfterSwipe);
    EXPECT_EQ(o.read, e.read);
    EXPECT_EQ(o.fields, e.fields);
    EXPECT_EQ(o.photo, e.photo);
    EXPECT_EQ(o.callbackIds, e.callbackIds);
    EXPECT_EQ(o.discerned, e.discerned);
    EXPECT_EQ(o.deinit, e.deinit);
}

template <class T>
bool OneOf(const T &value, const T &a, const T &b) {
    return value == a || value == b;
}

// With a call failing now and then, each answer is what it is without the
// fault or what it is with the fault always on. A CPU card found once and
// then not keeps its slot with an empty text. Events may be raised again
// after a failure emptied a text, but never of a kind the fault-free run
// does not raise; a callback sees the card's ID number or, after a failed
// ID read, none.
void ExpectBetween(const Outcome &o, const Outcome &good, const Outcome &bad) {
    if (o.init != 0) {
        ExpectOutcome(o, bad);
        return;
    }
    for (const auto &event : o.events) EXPECT_EQ(good.events.count(event.first), 1u) << "event " << event.first;
    EXPECT_TRUE(OneOf(o.cpuId, good.cpuId, bad.cpuId) || o.cpuId.empty()) << o.cpuId;
    EXPECT_TRUE(OneOf(o.credit, good.credit, bad.credit)) << o.credit;
    EXPECT_TRUE(OneOf(o.memoryId, good.memoryId, bad.memoryId)) << o.memoryId;
    EXPECT_TRUE(OneOf(o.m1Id, good.m1Id, bad.m1Id)) << o.m1Id;
    EXPECT_TRUE(OneOf(o.magNumber, good.magNumber, bad.magNumber)) << o.magNumber;
    EXPECT_TRUE(OneOf(o.read, good.read, bad.read)) << o.read;
    for (size_t i = 0; i < o.fields.size(); ++i) {
        EXPECT_TRUE(OneOf(o.fields[i], good.fields[i], bad.fields[i]))
            << "selector " << i + 1 << ": " << o.fields[i];
        EXPECT_TRUE(OneOf(o.discerned[i], good.discerned[i], bad.discerned[i]))
            << "selector " << i + 1 << " after discern: " << o.discerned[i];
    }
    EXPECT_TRUE(OneOf(o.photo, good.photo, bad.photo)) << o.photo;
    for (const std::string &id : o.callbackIds) EXPECT_TRUE(id == kCard[5] || id == kNone) << id;
    EXPECT_EQ(o.deinit, 0);
}

// SDK failures injected over the whole suite, for the summary line.
long long g_failuresInjected = 0;
int g_scenarioRuns = 0;

class FaultMatrix : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        sim_set_seed(20261222);
        fs::remove("zp.bmp");
        ASSERT_TRUE(WriteBmp24(kPhotoFile, 3, 2, std::vector<Bgr>(6, Bgr{10, 120, 250})));
    }
    void TearDown() override {
        g_failuresInjected += sim_failures_injected();
        kx_sim_fail_create_ddb(0);
        ReaderFixture::TearDown();
    }
    Outcome Run(const Api &api = Linked(), const std::function<void()> &afterCards = nullptr) {
        ++g_scenarioRuns;
        return RunScenario(api, afterCards);
    }
};

class FaultEachCall : public FaultMatrix, public ::testing::WithParamInterface<int> {};

TEST_F(FaultMatrix, WithoutFaultsTheScenarioGivesEveryAnswer) { ExpectOutcome(Run(), Baseline()); }

TEST_P(FaultEachCall, FailingAlways) {
    const int call = GetParam();
    sim_fail(call, SIM_FAIL_ALWAYS, 0);
    Outcome expected = Baseline();
    WhenFailing(call, expected);
    ExpectOutcome(Run(), expected);
    EXPECT_EQ(sim_call_count(SIM_Init4442), 0) << "resolved, never called";
    if (call != SIM_Init4442) {
        EXPECT_GT(sim_failures_injected(), 0) << "the failing call was made";
    }
}

TEST_P(FaultEachCall, FailingAtRandom) {
    const int call = GetParam();
    sim_set_seed(1000 + call);
    sim_fail(call, SIM_FAIL_RANDOM, 500);
    Outcome bad = Baseline();
    WhenFailing(call, bad);
    ExpectBetween(Run(), Baseline(), bad);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultEachCall, ::testing::Range(0, static_cast<int>(SIM_CALL_COUNT)),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(sim_call_name(info.param));
                         });

// A missing entry point is a call that fails: the SDK without seven of them
// gives the outcome of those seven failing together.
TEST_F(FaultMatrix, MissingEntryPointsActAsFailedCalls) {
    ModuleCopy copy("fault_matrix_partial");
    copy.AddSdk(fs::path(testplat::ExeDir()) / "partial");
    ASSERT_TRUE(copy.Load());
    struct Library {
        void *handle;
        ~Library() {
            if (handle != nullptr) testplat::Unload(handle);
        }
    } sdk{testplat::Load(copy.Path(testplat::SdkFileName()))};  // goes before the copy's folder
    ASSERT_NE(sdk.handle, nullptr);
    Api api;
    ASSERT_TRUE(ApiOfCopy(copy, sdk.handle, api));

    Outcome expected = Baseline();
    for (int missing : {SIM_DelDev, SIM_IccInit, SIM_MagRead_DES, SIM_writeIDOff, SIM_GetPeopleName, SIM_M1Request,
                        SIM_chk_4442}) {
        WhenFailing(missing, expected);
    }
    ExpectOutcome(Run(api), expected);
    EXPECT_EQ(sim_trace_count(), 0) << "the copy used its own SDK";
}

// Every call failing at random together, every length byte beyond its
// buffer and the department filling its buffer without a terminator.
TEST_F(FaultMatrix, EverythingWrongAtOnce) {
    const std::string department(80, 'D');
    auto breakTheCards = [&] {
        sim_id_set_field_raw(6, reinterpret_cast<const unsigned char *>(department.data()), 80, 0);
        sim_set_length_byte(SIM_IccInit, 0, 255);
        sim_set_length_byte(SIM_MSR_ICCardID, 0, 255);
        for (int track = 0; track < 3; ++track) sim_set_length_byte(SIM_MagRead_DES, track, 255);
        for (int call = 0; call < SIM_CALL_COUNT; ++call) sim_fail(call, SIM_FAIL_RANDOM, 300);
    };
    std::vector<std::string> answers = kCardAnswers;
    answers[IDCARD_DEPARTMENT - 1] = department;
    int inits = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        sim_set_seed(7000 + round);
        const Outcome o = Run(Linked(), breakTheCards);
        g_failuresInjected += sim_failures_injected();
        sim_reset();
        if (o.init != 0) {
            ExpectOutcome(o, Outcome());
            continue;
        }
        ++inits;
        // A clamped identifier: all 32 bytes of its buffer, the card's first.
        EXPECT_TRUE(o.cpuId == kNone || o.cpuId.empty() ||
                    (o.cpuId.size() == 32 * 3 - 1 && o.cpuId.compare(0, 8, kCpuText) == 0))
            << o.cpuId;
        EXPECT_TRUE(o.credit == kNone || (o.credit.size() == 49 && o.credit.compare(0, 16, kCredit) == 0))
            << o.credit;
        EXPECT_TRUE(o.magNumber == kNone || o.magNumber == kMagNumber) << o.magNumber;
        EXPECT_TRUE(o.memoryId == kNone || o.memoryId == kMemoryText) << o.memoryId;
        EXPECT_TRUE(o.m1Id == kNone || o.m1Id == kM1Text) << o.m1Id;
        for (size_t i = 0; i < o.fields.size(); ++i) {
            EXPECT_TRUE(o.fields[i] == kNone || o.fields[i] == answers[i]) << i + 1 << ": " << o.fields[i];
            EXPECT_TRUE(o.discerned[i] == kNone || o.discerned[i] == answers[i])
                << i + 1 << ": " << o.discerned[i];
        }
        EXPECT_TRUE(o.photo == kNone || o.photo == kPhotoSize) << o.photo;
        for (const std::string &id : o.callbackIds) EXPECT_TRUE(id == kCard[5] || id == kNone) << id;
        for (const auto &event : o.events) EXPECT_TRUE(event.first >= 1 && event.first <= 4) << event.first;
        EXPECT_EQ(o.deinit, 0);
    }
    EXPECT_GT(inits, 0) << "InitDev failed in every round";
}

// Every field fills the shared 80-byte buffer and writes no terminator: each
// is bounded by the buffer, loses its spaces, and the date parts are cut
// from it.
TEST_F(FaultMatrix, EveryFieldFillingItsBufferWithoutATerminator) {
    ASSERT_EQ(InitReader(), 0);
    sim_id_present(kCard.data(), nullptr);
    std::string raw[9];
    raw[0] = "";
    for (int i = 0; i < 40; ++i) raw[0] += "Z ";  // spaces removed: 40 letters
    raw[3] = "19870105";
    raw[7] = "20150105";
    raw[8] = "20350105";
    for (int i = 0; i < 9; ++i) {
        raw[i].resize(80, static_cast<char>('a' + i));
        sim_id_set_field_raw(i, reinterpret_cast<const unsigned char *>(raw[i].data()), 80, 0);
    }
    ASSERT_EQ(ReadIdCard(), 0);
    const std::vector<std::string> expected = {std::string(40, 'Z'),
                                               raw[1],
                                               raw[2],
                                               "1987",
                                               "1",
                                               "5",
                                               raw[4],
                                               raw[5],
                                               raw[6],
                                               "2015",
                                               "01",
                                               "05",
                                               "2035",
                                               "01",
                                               "05"};
    EXPECT_EQ(AllFields(Linked()), expected);
    for (int selector = 1; selector <= 15; ++selector) {
        EXPECT_EQ(GetIdCardData(selector, nullptr), static_cast<int>(expected[selector - 1].size()) + 1)
            << selector;
    }
}

std::vector<unsigned char> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 5x2 file of 1 or 4 bits per pixel with its palette (16 or 2 entries);
// indices top row first, rows stored bottom-up as most BMP files do.
std::vector<unsigned char> PackedBmp(int bits, const std::vector<Bgr> &palette, const std::vector<int> &indices) {
    const int width = 5, height = 2, stride = (width * bits + 31) / 32 * 4;
    const auto paletteBytes = static_cast<std::uint32_t>(palette.size() * 4);
    const std::uint32_t dataOffset = 54 + paletteBytes, pixelBytes = stride * height;
    std::vector<unsigned char> file{'B', 'M'};
    for (std::uint32_t v : {dataOffset + pixelBytes, 0u, dataOffset, 40u, 5u, 2u}) bmp::detail::Put32(file, v);
    bmp::detail::Put16(file, 1);
    bmp::detail::Put16(file, static_cast<std::uint32_t>(bits));
    for (std::uint32_t v : {0u, pixelBytes, 3780u, 3780u, static_cast<std::uint32_t>(palette.size()), 0u}) {
        bmp::detail::Put32(file, v);
    }
    for (const Bgr &c : palette) file.insert(file.end(), {c[0], c[1], c[2], 0});
    for (int y = height - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            row[bit / 8] |= static_cast<unsigned char>(indices[y * width + x] << (8 - bits - bit % 8));
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

void WriteFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Photo files the reader should not leave: the read succeeds, the file goes,
// no image stays loaded, and the photo is there only when kx could load it.
// A 32-bit file and ones with a colour palette (8, 4 and 1 bits per pixel)
// load and are whitened pixel by pixel, as the 24-bit ones.
TEST_F(FaultMatrix, PhotoFilesCutShortOfAnotherDepthOrNoBitmap) {
    ASSERT_EQ(InitReader(), 0);
    const std::vector<unsigned char> whole = FileBytes(kPhotoFile);
    ASSERT_GT(whole.size(), 54u);
    auto cut = [&](size_t n) { return std::vector<unsigned char>(whole.begin(), whole.begin() + n); };
    const std::string png = "\x89PNG\r\n\x1a\n and more";
    const std::vector<unsigned char> deep = [] {
        // 5x2 pixels of 32 bits, every byte 245.
        EXPECT_TRUE(detail::WriteBmp("deep.bmp", 5, 2, 4, std::vector<unsigned char>(5 * 2 * 4, 245)));
        return FileBytes("deep.bmp");
    }();
    const std::vector<Bgr> deepWhitened(10, Bgr{255, 255, 255});
    // Colours at indices above 240 and near-white ones below: the indices
    // are no grey levels.
    const std::vector<unsigned char> indexed = [] {
        bmp::Palette palette = bmp::GreyRamp();
        palette[250] = {0, 0, 200};
        palette[251] = {250, 250, 100};
        palette[255] = {0, 200, 0};
        palette[3] = {245, 245, 245};
        const unsigned char indices[10] = {250, 251, 3, 3, 250, 3, 250, 251, 255, 7};
        return bmp::Encode(5, 2, 1, indices, 5, 0xF5, palette);
    }();
    const Bgr white{255, 255, 255}, red{0, 0, 200}, yellow{250, 250, 100}, green{0, 200, 0}, grey{7, 7, 7};
    const std::vector<Bgr> indexedWhitened = {red, yellow, white, white, red, white, red, yellow, green, grey};
    const Bgr nearWhite{245, 245, 245};
    std::vector<Bgr> sixteen(16, Bgr{30, 30, 30});
    sixteen[1] = red;
    sixteen[14] = nearWhite;
    sixteen[15] = green;
    const std::vector<unsigned char> nibbles = PackedBmp(4, sixteen, {1, 14, 15, 0, 1, 15, 15, 14, 1, 0});
    const Bgr dark{30, 30, 30};
    const std::vector<Bgr> nibblesWhitened = {red, white, green, dark, red, green, green, white, red, dark};
    const std::vector<unsigned char> bits = PackedBmp(1, {red, nearWhite}, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1});
    const std::vector<Bgr> bitsWhitened = {red, white, white, red, white, white, red, red, red, white};
    const struct {
        const char *what;
        std::vector<unsigned char> file;
        const std::vector<Bgr> *pixels;  // null: no photo
    } cases[] = {
        {"an empty file", {}, nullptr},
        {"a file cut in its header", cut(10), nullptr},
        {"a header without pixels", cut(54), nullptr},
        {"a file one byte short", cut(whole.size() - 1), nullptr},
        {"a file cut in half", cut(whole.size() / 2), nullptr},
        {"not a bitmap", std::vector<unsigned char>(png.begin(), png.end()), nullptr},
        {"32 bits per pixel", deep, &deepWhitened},
        {"8 bits with a colour palette", indexed, &indexedWhitened},
        {"4 bits with a palette", nibbles, &nibblesWhitened},
        {"1 bit with a palette", bits, &bitsWhitened},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("fault_case.bmp", c.file);
        sim_id_present(kCard.data(), "fault_case.bmp");
        EXPECT_EQ(ReadIdCard(), 0);
        EXPECT_EQ(AskField(Linked(), IDCARD_NAME), "ZHANGSAN");
        EXPECT_FALSE(fs::exists("zp.bmp"));
        EXPECT_EQ(kx_sim_images_live(), 0);
        ReaderBitmapHandle copy = GetIdCardPhoto();
        EXPECT_EQ(copy != nullptr, c.pixels != nullptr);
        if (copy != nullptr && c.pixels != nullptr) {
            testphoto::Pixels pixels;
            // Natively Read takes only what the header promises, 24 bits (8 for grey).
            EXPECT_TRUE(testphoto::Read(copy, pixels));
            EXPECT_EQ(pixels.width, 5);
            EXPECT_EQ(pixels.height, 2);
            EXPECT_EQ(pixels.bgr, *c.pixels);
        }
        if (copy != nullptr) testphoto::Delete(copy);
    }
}

// The figures of the run, on the test's own output.
class FaultFigures : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("fault matrix: %d runs of the scenario, %lld SDK failures injected\n", g_scenarioRuns,
                    g_failuresInjected);
    }
};
const auto *const g_figures = ::testing::AddGlobalTestEnvironment(new FaultFigures);

}  // namespace
