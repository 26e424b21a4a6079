// Field diagnostics end to end, as an engineer does it: the console plays a
// scenario with the spy between the module and the simulated reader
// (bin/through-spy), trace2scenario turns the trace into a scenario, and the
// console replays that without the spy: the same events with the same
// answers, in the same order, and the same photos.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "cp936.h"
#include "hex_text.h"
#include "lib160_sim.h"
#include "owner_only.h"
#include "reader/sdk/lib160_api.h"
#include "reader_fixture.h"
#include "spy_copy.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using namespace testing_support;
using tooltext::HexText;

namespace {

// Every kind of card; M1Request made slow throughout, and writeIDData failing
// while the second identity card lies there, so that only the first and the
// third are read. Events are some tenths of a second apart, so that the replay, whose
// poll cycles fall at other moments, keeps their order.
const char kScenario[] =
    u8R"(delay M1Request 40ms
present cpu slot=0 id="3B 8F 80 01" credit=6222021001122334455
wait 0.5s
remove cpu slot=0
present memory id=A2131091FFFF
wait 0.5s
remove memory
swipe track1="%B6222021001122334455^ZHANG/SAN^2512101?" track2=;6222021001122334455=25121010000000000?
wait 0.4s
swipe unreadable
wait 0.3s
present m1 serial=5F3A9C12
wait 0.4s
remove m1
wait 0.2s
present id name=张三 sex=男 nation=汉 birthday=19900105 address=广州市天河区花城大道88号 number=44010619900105123X department=广州市公安局天河分局 start=20150320 end=20350320 portrait=1
wait 0.8s
fail writeIDData always
wait 0.3s
remove id
wait 0.2s
present id name=李秀英 sex=女 number=640104198512300028 portrait=2
wait 0.7s
remove id
wait 0.3s
fail writeIDData off
present id name=王五 sex=男 number=110101200001011234 portrait=3
wait 0.8s
remove id
wait 0.3s
)";

// The personal data of the scenario's first cards, for the masked run.
const char kMaskedScenario[] =
    u8R"(present cpu slot=0 id="3B 8F 80 01" credit=6222021001122334455
wait 0.4s
swipe track1="%B6222021001122334455^ZHANG/SAN^2512101?" track2=;6222021001122334455=25121010000000000?
wait 0.3s
present id name=张三 birthday=19900105 number=44010619900105123X portrait=1
wait 0.6s
remove id
wait 0.2s
)";

std::string Join(const fs::path &folder, const std::string &file) { return (folder / file).string(); }

void WriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

Outcome RunProgram(const std::string &name, std::vector<std::string> args) {
    Outcome o;
    o.exitCode = testplat::Run(args, name + ".out", name + ".err");
    o.out = ReadWhole(name + ".out");
    o.err = ReadWhole(name + ".err");
    return o;
}

// The console on the scenario, its photos in a folder named as the run.
Outcome Console(const std::string &name, const std::string &scenario, bool throughSpy) {
    std::vector<std::string> args = {testplat::ProgramPath("reader-console"), "--scenario", scenario, "--photos",
                                     name + "-photos"};
    if (throughSpy) {
        const fs::path folder = fs::path(testplat::ExeDir()) / "through-spy";
        const std::string vendor = std::string("Lib160.vendor") + (testplat::Separator() == '/' ? ".so" : ".dll");
        args.insert(args.end(),
                    {"--module", Join(folder, testplat::ModuleFileName()), "--simulator", Join(folder, vendor)});
    }
    return RunProgram(name, args);
}

// The console's event lines without their time of day, and its summary,
// with the run's photo folder left out.
std::vector<std::string> Events(const Outcome &o, const std::string &name) {
    std::vector<std::string> events;
    for (std::string line : SplitLines(o.out)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (size_t at; (at = line.find(name + "-photos")) != std::string::npos;) line.erase(at, name.size() + 7);
        if (line.size() > 14 && line[2] == ':' && line[8] == '.') {
            events.push_back(line.substr(14));
        } else if (line.rfind("reader-console: summary:", 0) == 0) {
            events.push_back(line);
        }
    }
    return events;
}

// The trace a console run left in its folder, turned into a scenario beside it.
std::string Convert(const std::string &name, const std::string &traceDir) {
    std::string trace;
    std::error_code e;
    for (const auto &entry : fs::directory_iterator(traceDir, e)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("lib160-", 0) == 0 && file.find("photo") == std::string::npos &&
            file.find("scenario") == std::string::npos) {
            trace = entry.path().string();
        }
    }
    EXPECT_FALSE(trace.empty()) << "no trace in " << traceDir;
    const std::string scenario = Join(traceDir, "replay.txt");
    const Outcome o = RunProgram(name, {testplat::ProgramPath("trace2scenario"), trace, "-o", scenario});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    return scenario;
}

// The folder of a run's trace, set for the consoles started after it.
class TraceFolder {
public:
    TraceFolder(const std::string &name, const char *fullData) : m_path(fs::absolute(name + "-trace").string()) {
        std::error_code e;
        fs::remove_all(m_path, e);
        testplat::SetEnv("LIB160_SPY_TRACE_DIR", m_path.c_str());
        testplat::SetEnv("LIB160_SPY_FULL_DATA", fullData);
    }
    ~TraceFolder() {
        testplat::SetEnv("LIB160_SPY_TRACE_DIR", nullptr);
        testplat::SetEnv("LIB160_SPY_FULL_DATA", nullptr);
    }
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

// An empty folder of the test's own as the current one while it lasts, so
// that the consoles it starts work there: a simulated reader does not open
// where another process has one open, and the spy tests before leave this
// process's readers open in the suite's folder (the one behind the partial
// SDK, which lacks DelDev, cannot be closed).
class OwnFolder {
public:
    explicit OwnFolder(const std::string &name) : m_home(fs::current_path()) {
        std::error_code e;
        fs::remove_all(name, e);
        fs::create_directories(name);
        fs::current_path(name);
    }
    ~OwnFolder() { fs::current_path(m_home); }
    OwnFolder(const OwnFolder &) = delete;
    OwnFolder &operator=(const OwnFolder &) = delete;

private:
    fs::path m_home;
};

TEST(ReplayTest, AConsoleRunThroughTheSpyReplaysWithTheSameEventsAnswersAndPhotos) {
    OwnFolder here("replay-through-spy");
    WriteText("through-spy.txt", kScenario);
    std::string scenario;
    Outcome original;
    {
        TraceFolder trace("original", "1");
        original = Console("original", "through-spy.txt", true);
        ASSERT_EQ(original.exitCode, 0) << original.err;
        scenario = Convert("convert", trace.Path());
    }
    const std::vector<std::string> events = Events(original, "original");
    ASSERT_EQ(events.size(), 7u) << original.out;  // CPU, memory, magnetic, M1, two identity cards, summary
    EXPECT_NE(events[4].find(u8"name 张三;"), std::string::npos) << events[4];
    EXPECT_NE(events[5].find(u8"name 王五;"), std::string::npos) << events[5] << ": the second card is never read";

    const std::string text = ReadWhole(scenario);
    EXPECT_NE(text.find("\nfail writeIDData always"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfail writeIDData off"), std::string::npos) << text;
    const size_t delay = text.find("\ndelay M1Request ");
    ASSERT_NE(delay, std::string::npos) << text;
    EXPECT_GE(std::stod(text.substr(delay + 17)), 40.0) << "ms, the recorded durations";

    const Outcome replay = Console("replay", scenario, false);
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(Events(replay, "replay"), events) << "original:\n" << original.out << "replay:\n" << replay.out;
    for (const char *photo : {"idcard-1-44010619900105123X.bmp", "idcard-2-110101200001011234.bmp"}) {
        const std::string saved = ReadWhole(fs::path("original-photos") / photo);
        EXPECT_FALSE(saved.empty()) << photo;
        EXPECT_EQ(ReadWhole(fs::path("replay-photos") / photo), saved) << photo;
    }
}

TEST(ReplayTest, AMaskedTraceHoldsNoneOfTheNumbersAndReplaysWithTheMaskedValues) {
    OwnFolder here("replay-masked");
    WriteText("masked.txt", kMaskedScenario);
    TraceFolder trace("masked", nullptr);
    const Outcome run = Console("masked", "masked.txt", true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("credit card number 6222021001122334455"), std::string::npos) << "the host sees it all";
    const std::string scenario = Convert("convert-masked", trace.Path());

    std::string all = ReadWhole(scenario);
    std::error_code e;
    for (const auto &entry : fs::directory_iterator(trace.Path(), e)) {
        if (entry.path().extension() == ".txt") all += ReadWhole(entry.path());
    }
    std::string name;
    ASSERT_TRUE(cp936::FromUtf8(u8"张三", name));
    for (const std::string &secret :
         {std::string("6222021001122334455"), std::string("ZHANG/SAN"), std::string("44010619900105123X"),
          std::string("19900105"), std::string(u8"张三"), name}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        EXPECT_EQ(all.find(HexText(secret)), std::string::npos) << HexText(secret);
    }
    for (const char *masked : {"credit=\"622202*********4455\"", "track2=\";622202*********4455=*****************?\"",
                               u8"name=\"张*\"", "number=\"440106********123X\"", "birthday=\"1990****\""}) {
        EXPECT_NE(all.find(masked), std::string::npos) << masked << " in\n" << ReadWhole(scenario);
    }
    // It loads as it is, photo and all.
    char error[256] = "";
    EXPECT_EQ(sim_scenario_load(scenario.c_str(), error, sizeof error), 0) << error;
}

// The scenario's action lines, without waits and comments.
std::vector<std::string> Actions(const std::string &scenario) {
    std::vector<std::string> actions;
    for (std::string line : SplitLines(scenario)) {
        const size_t comment = line.find("  #");
        if (comment != std::string::npos) line.resize(comment);
        if (!line.empty() && line[0] != '#' && line.rfind("wait ", 0) != 0) actions.push_back(line);
    }
    return actions;
}

// The rules no console run shows: a single failure, a missing entry point,
// a call much slower than its median, a card taken away while writeIDReset
// ran, a date the scenario would refuse, and a last record that a crash cut
// short.
TEST(ReplayTest, Trace2ScenarioTurnsEachKindOfAnswerIntoItsAction) {
    const std::string trace =
        "# lib160-spy trace, format 1\n"
        "# personal data in full (LIB160_SPY_FULL_DATA=1): keep this folder safe\n"
        "       100 t1      5us InitDev(port=255,baud=0) = 0\n"
        "      1000 t2      2us IccInit(slot=0) = 1\n"
        "      1010 t2      1us MagReset() = 0\n"
        "     51000 t2      2us IccInit(slot=0) = 0 buf=[2]3B8F\n"
        "     51010 t2      1us MagReset() = -1\n"
        "    101000 t2      2us IccInit(slot=0) = 0 buf=[2]3B8F\n"
        "    101010 t2      1us MagReset() = 0\n"
        "    101020 t2      0us M500PiccHalt() = -1 missing\n"
        "    200000 t3     10us writeIDReset() = 1\n"
        "    250000 t3     10us writeIDReset() = 0\n"
        "    250020 t3     10us writeIDData() = 0 photo=none\n"
        "    250040 t3      1us GetPeopleName() = 0 buf=41 \"A\"\n"
        "    250050 t3      1us GetPeopleSex() = 1\n"
        "    250055 t3      1us GetPeopleBirthday() = 0 buf=31393930 \"1990\"\n"
        "    250060 t3      1us GetPeopleIDCode() = 0 buf=31 \"1\"\n"
        "    300000 t3  30000us writeIDReset() = 0\n"
        "    330010 t3     10us writeIDData() = 1\n"
        "    380000 t3     10us writeIDReset() = 1\n"
        "    430000 t2      0us M500PiccHalt() = -1 missing\n"
        "    430010 t3     10us writeIDReset() = 1\n"
        "    480000 t2      2us IccInit(slot=0) = 0 b";
    WriteText("rules-trace.txt", trace);
    const Outcome o =
        RunProgram("rules", {testplat::ProgramPath("trace2scenario"), "rules-trace.txt", "-o", "rules.txt"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("rules-trace.txt:23: the last record is incomplete and left out"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("birthday '1990' is not a date: write eight digits, year month day (19900105): "
                         "replayed without it"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(Actions(ReadWhole("rules.txt")),
              (std::vector<std::string>{"present cpu slot=0 id=3B8F", "fail MagReset", "fail M500PiccHalt always",
                                        "present id name=\"A\" number=\"1\"", "delay writeIDReset 30ms next=1",
                                        "remove id"}));
    char error[256] = "";
    EXPECT_EQ(sim_scenario_load("rules.txt", error, sizeof error), 0) << error;

    WriteText("not-a-trace.txt", "present cpu slot=0 id=3B\n");
    const Outcome bad = RunProgram("not-a-trace", {testplat::ProgramPath("trace2scenario"), "not-a-trace.txt"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("not-a-trace.txt:1: not a trace of lib160-spy"), std::string::npos) << bad.err;
}

const char kTraceHead[] =
    "# lib160-spy trace, format 1\n"
    "       100 t1      5us InitDev(port=255,baud=0) = 0\n";

Outcome Trace2Scenario(const std::string &name, std::vector<std::string> args) {
    args.insert(args.begin(), testplat::ProgramPath("trace2scenario"));
    return RunProgram(name, args);
}

// Lines without their ends ("\r\n" from a Windows program's stderr).
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines = SplitLines(text);
    for (std::string &line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

// Times outside the spy's year, calls the SDK has not, and numbers that do
// not fit: the trace is refused at its line, and no scenario is written.
TEST(ReplayTest, ATraceWithImpossibleTimesOrCallsIsRefusedAtItsLine) {
    const struct {
        const char *record, *problem;
    } cases[] = {
        {"-123 t2 2us IccInit(slot=0) = 0 buf=[1]3B", "start time -123 is negative"},
        {"9223372036854775800 t2 20us IccInit(slot=0) = 1",
         "start time 9223372036854775800us lies more than a year after the spy's start"},
        {"200000000000000000 t2 20us IccInit(slot=0) = 1",
         "start time 200000000000000000us lies more than a year after the spy's start"},
        {"99999999999999999999 t2 20us IccInit(slot=0) = 1", "bad start time '99999999999999999999'"},
        {"1000 t2 -5us IccInit(slot=0) = 1", "duration -5 is negative"},
        {"31622399999990 t2 20us IccInit(slot=0) = 1", "the call ends more than a year after the spy's start"},
        {"1000 t2 5us IccInit(slot=4294967296) = 1", "bad argument slot '4294967296'"},
        {"1000 t2 5us FormatDisk() = 0", "'FormatDisk' is no call of the SDK"},
    };
    for (const auto &c : cases) {
        WriteText("impossible.txt", std::string(kTraceHead) + "      1000 t2 2us IccInit(slot=0) = 1\n" + c.record + "\n");
        std::error_code e;
        fs::remove("impossible.scenario.txt", e);
        const Outcome o = Trace2Scenario("impossible", {"impossible.txt"});
        EXPECT_EQ(o.exitCode, 1) << c.record;
        EXPECT_EQ(Lines(o.err), std::vector<std::string>{std::string("trace2scenario: impossible.txt:4: ") +
                                                               c.problem})
            << c.record;
        EXPECT_FALSE(fs::exists("impossible.scenario.txt")) << c.record;
    }
    // A trace of a whole year makes a scenario of a wait line a day.
    WriteText("year.txt", std::string(kTraceHead) +
                              "      1000 t2 2us IccInit(slot=0) = 0 buf=[1]3B\n"
                              "31622399999000 t2 2us IccInit(slot=0) = 1\n");
    const Outcome year = Trace2Scenario("year", {"year.txt", "-o", "year-scenario.txt"});
    ASSERT_EQ(year.exitCode, 0) << year.err;
    EXPECT_LT(fs::file_size("year-scenario.txt"), 30000u);
    char error[256] = "";
    EXPECT_EQ(sim_scenario_load("year-scenario.txt", error, sizeof error), 0) << error;
    EXPECT_EQ(sim_scenario_duration_ms(), 31622399998LL);
}

// The spy records an answer up to the buffer's end; a CPU card's number or a
// track without a terminator replays as the module takes it, and the
// scenario loads.
TEST(ReplayTest, AnswersLongerThanTheModuleTakesReplayAsItCutsThem) {
    const std::string credit(LIB160_CREDIT_BUFFER, '7'), track2(LIB160_TRACK2_BUFFER + 10, '2');
    WriteText("long-answers.txt", std::string(kTraceHead) +
                                      "      1000 t2 2us IccInit(slot=0) = 0 buf=[1]3B\n"
                                      "      1010 t2 2us MSR_ICCardID(slot=0) = 0 buf=" + HexText(credit) + "\n"
                                      "      1020 t2 2us MagSwiped() = 0\n"
                                      "      1030 t2 2us MagRead_DES() = 1 t1=[0] t2=[50]" + HexText(track2) +
                                      " t3=[0]\n");
    const Outcome o = Trace2Scenario("long-answers", {"long-answers.txt", "-o", "long-answers-scenario.txt"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("credit has no terminator: its first 49 bytes are replayed"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("track2 has no terminator: its first 39 bytes are replayed"), std::string::npos) << o.err;
    char error[256] = "";
    EXPECT_EQ(sim_scenario_load("long-answers-scenario.txt", error, sizeof error), 0) << error;
    const std::string text = ReadWhole("long-answers-scenario.txt");
    EXPECT_NE(text.find("credit=\"" + credit.substr(0, 49) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("track2=\"" + track2.substr(0, 39) + "\""), std::string::npos) << text;
}

// The spy names each photo copy by its file name in the trace's folder. A
// trace that names a file elsewhere, or something that is no file (a FIFO
// would keep trace2scenario waiting for a writer), replays without it.
TEST(ReplayTest, APhotoNamedOutsideTheTraceFolderOrNoFileReplaysWithout) {
    OwnFolder here("replay-photo-names");
    fs::create_directories("trace");
    ASSERT_EQ(sim_portrait_write("outside.bmp", 1), 0);
    ASSERT_EQ(sim_portrait_write("trace/inside.bmp", 2), 0);
    const bool fifo = testplat::Separator() == '/';  // Windows has none in a folder
    if (fifo) {
        ASSERT_EQ(testplat::Run({"/usr/bin/mkfifo", "trace/fifo.bmp"}, "mkfifo.out", "mkfifo.err"), 0);
    }
    std::string trace = kTraceHead;
    const char *const photos[] = {"../outside.bmp", "inside.bmp", "fifo.bmp"};
    long long us = 1000;
    for (const char *photo : photos) {
        char record[512];
        std::snprintf(record, sizeof record,
                      "%lld t3 10us writeIDReset() = 0\n%lld t3 10us writeIDData() = 0 photo=%s\n"
                      "%lld t3 1us GetPeopleIDCode() = 0 buf=%s\n%lld t3 10us writeIDReset() = 1\n",
                      us, us + 20, photo, us + 40, HexText(photo).c_str(), us + 50000);
        trace += record;
        us += 100000;
    }
    WriteText("trace/t.txt", trace);
    testplat::Child child;
    ASSERT_TRUE(child.Start({testplat::ProgramPath("trace2scenario"), "trace/t.txt"}, "names.out", "names.err"));
    int exitCode = -1;
    if (!child.WaitFor(60000, exitCode)) {
        child.Kill();
        child.Wait();
        FAIL() << "trace2scenario still runs after a minute";
    }
    ASSERT_EQ(exitCode, 0) << ReadWhole("names.err");
    const std::vector<std::string> actions = Actions(ReadWhole("trace/t.scenario.txt"));
    const std::vector<std::string> expected = {
        "present id number=\"../outside.bmp\"", "remove id", "present id number=\"inside.bmp\" photo=\"inside.bmp\"",
        "remove id", "present id number=\"fifo.bmp\"", "remove id"};
    EXPECT_EQ(actions, expected);
    const std::string err = ReadWhole("names.err");
    EXPECT_NE(err.find("photo ../outside.bmp is no file of the trace's folder: replayed without it"), std::string::npos)
        << err;
    if (fifo) {
        EXPECT_NE(err.find("photo fifo.bmp is missing or not a BMP file: replayed without it"), std::string::npos)
            << err;
    }
}

// A trace folder from the field may hold anything at the scenario's default
// path: the scenario is made new there, never over a file or through a
// link; -o replaces the file it names.
TEST(ReplayTest, TheScenarioIsMadeNewUnlessMinusONamesTheFileToReplace) {
    OwnFolder here("replay-output");
    WriteText("t.txt", std::string(kTraceHead) + "      1000 t2 2us IccInit(slot=0) = 0 buf=[1]3B\n");
    const Outcome made = Trace2Scenario("made", {"t.txt"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string scenario = ReadWhole("t.scenario.txt");
    EXPECT_NE(scenario.find("present cpu slot=0 id=3B"), std::string::npos) << scenario;
    std::string why;
    if (testplat::Separator() == '/') {
        EXPECT_TRUE(testplat::OwnerOnly("t.scenario.txt", why)) << why;
    }

    WriteText("t.scenario.txt", "the engineer's notes");
    const Outcome kept = Trace2Scenario("kept", {"t.txt"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(Lines(kept.err),
              std::vector<std::string>{"trace2scenario: t.scenario.txt exists already: -o t.scenario.txt replaces it"});
    EXPECT_EQ(ReadWhole("t.scenario.txt"), "the engineer's notes");
    const Outcome replaced = Trace2Scenario("replaced", {"t.txt", "-o", "t.scenario.txt"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(ReadWhole("t.scenario.txt"), scenario);

    fs::create_directories("folder.txt");
    const Outcome folder = Trace2Scenario("folder", {"folder.txt"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(Lines(folder.err), std::vector<std::string>{"trace2scenario: cannot read folder.txt: it is a directory"});
    fs::create_directories("out-folder");
    const Outcome intoFolder = Trace2Scenario("into-folder", {"t.txt", "-o", "out-folder"});
    EXPECT_EQ(intoFolder.exitCode, 1);
    EXPECT_EQ(Lines(intoFolder.err),
              std::vector<std::string>{"trace2scenario: cannot write out-folder: it is a directory"});

    if (testplat::Separator() != '/') return;  // links need rights on Windows
    WriteText("victim.txt", "any file the engineer may write");
    WriteText("l.txt", ReadWhole("t.txt"));
    fs::create_symlink("victim.txt", "l.scenario.txt");
    const Outcome link = Trace2Scenario("link", {"l.txt"});
    EXPECT_EQ(link.exitCode, 1);
    EXPECT_EQ(ReadWhole("victim.txt"), "any file the engineer may write");
    fs::remove("victim.txt");  // a link to nothing is no way through either
    const Outcome dangling = Trace2Scenario("dangling", {"l.txt"});
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_FALSE(fs::exists("victim.txt"));
}

}  // namespace
