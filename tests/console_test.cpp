// The hardware-free kit: the simulator's scenarios (parsing, playing), the
// console host run as a user runs it, and the example host of examples/.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "owner_only.h"
#include "photo_pixels.h"
#include "process_level.h"
#include "reader/sdk/lib160_api.h"
#include "reader_api.h"
#include "reader_fixture.h"
#include "test_platform.h"

// Plays card scenarios against a simulated reader and compares what comes out at three places: the
// reader API in this process, the console run as a child process, and the example host, both
// called in process and run as a program. Scenario texts go in as strings or as files in the
// working directory; child output comes back through files that are split into lines and events.
// Saved photos are parsed as BMP and compared with a portrait the simulator draws, after the same
// whitening the module applies. The simulator's state is shared by the whole process, so a playing
// scenario is stopped after each scenario test.
extern "C" int example_main(int argc, char **argv);  // examples/read_id_card.c

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Reads in binary, so "\r\n" stays as written and Lines has to drop the "\r". A file that cannot
// be opened gives an empty string and no failure, which lets CtrlCStopsTheReaderCleanly poll an
// output file that may not exist yet.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode keeps the line ends exactly as the test wrote them on every platform. The stream
// closes on return, so the text is on disk before a child process is started to read it.
void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A newline ends a line and does not start another: "a\r\n\nb\n" gives "a", "" and "b". Empty
// lines in between are kept, so the tests that compare whole outputs also notice a stray blank
// line.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A 24-bit BMP file checked field by field, its pixels top row first.
struct Bmp {
    int width = 0;
    // The number of rows, positive whichever way up the file stores them; ParseBmp has already
    // turned the sign into a row order.
    int height = 0;
    // Holds width * height entries, row after row, each with its bytes in file order: blue, green,
    // red.
    std::vector<testphoto::Bgr> pixels;
};

// Little-endian, so the bytes 36 00 00 00 give 54. Each byte goes through unsigned char because a
// plain char of 0x80 or more may be negative and would spread its sign over the higher bits. The
// top byte is widened to uint32_t first, as shifting it by 24 as an int could run into the sign
// bit. The caller makes sure that at + 3 lies inside the string.
uint32_t U32(const std::string &b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
           static_cast<unsigned char>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t U16(const std::string &b, size_t at) {
    const unsigned low = static_cast<unsigned char>(b[at]), high = static_cast<unsigned char>(b[at + 1]);
    return static_cast<uint16_t>(low | high << 8);
}

::testing::AssertionResult ParseBmp(const std::string &file, Bmp &bmp) {
    // 54 bytes are the 14-byte file header and the 40-byte info header. This check comes first
    // because the field reads below, up to offset 33, rely on it.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') {
        return ::testing::AssertionFailure() << "no BM header";
    }
    if (U32(file, 2) != file.size()) {
        return ::testing::AssertionFailure() << "file size field " << U32(file, 2);
    }
    const uint32_t offset = U32(file, 10);
    const int32_t width = static_cast<int32_t>(U32(file, 18));
    const int32_t height = static_cast<int32_t>(U32(file, 22));
    // In order: an info header of at least 40 bytes, one plane, 24 bits a pixel and compression 0.
    // The pixel loop below holds only for this layout, without a palette or packed rows.
    if (U32(file, 14) < 40 || U16(file, 26) != 1 || U16(file, 28) != 24 || U32(file, 30) != 0) {
        return ::testing::AssertionFailure() << "not an uncompressed 24-bit BMP";
    }
    // A negative height is legal in a BMP and means that the top row is stored first; a negative
    // width has no such meaning and is refused along with zero.
    if (width <= 0 || height == 0) {
        return ::testing::AssertionFailure() << "size " << width << " x " << height;
    }
    const int rows = height < 0 ? -height : height;
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes (15 + 3)
    // / 4 * 4 = 16. Leaving the padding out would shift each row a little further than the one
    // before.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    // Checked once here so that the loop can index the file without a check for each pixel.
    if (offset + stride * rows > file.size()) return ::testing::AssertionFailure() << "pixels cut short";
    bmp.width = width;
    bmp.height = rows;
    bmp.pixels.clear();
    for (int y = 0; y < rows; ++y) {
        // With a positive height the bottom row is stored first: of 3 rows, y = 0 reads stored row
        // 2 and y = 2 reads stored row 0. With a negative height the stored order is already top
        // first.
        const size_t row = offset + stride * static_cast<size_t>(height < 0 ? y : rows - 1 - y);
        for (int x = 0; x < width; ++x) {
            const size_t p = row + 3 * static_cast<size_t>(x);
            bmp.pixels.push_back({static_cast<unsigned char>(file[p]),
                                  static_cast<unsigned char>(file[p + 1]),
                                  static_cast<unsigned char>(file[p + 2])});
        }
    }
    return ::testing::AssertionSuccess();
}

// What the module makes of a photo: near-white pixels turned white.
Bmp Whitened(Bmp bmp) {
    for (auto &p : bmp.pixels) {
        // All three channels must be above 240: {241, 250, 255} becomes white, {240, 255, 255}
        // stays as it is. The photo came in by value, so the caller's own pixels do not change.
        if (p[0] > 240 && p[1] > 240 && p[2] > 240) p = {255, 255, 255};
    }
    return bmp;
}

// Lets the simulator write its portrait to a file and reads it back, so expected and actual photos
// pass through the same parser. The checks here do not stop the test: after a failure the picture
// may be empty, and the size comparison in the caller then fails as well.
Bmp Portrait(int style) {
    const std::string path = "portrait-" + std::to_string(style) + ".bmp";
    Bmp bmp;
    EXPECT_EQ(sim_portrait_write(path.c_str(), style), 0);
    EXPECT_TRUE(ParseBmp(ReadFile(path), bmp));
    return bmp;
}

void ExpectSamePixels(const Bmp &actual, const Bmp &expected) {
    // The sizes must agree before the loop below may use one index for both pixel lists. ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    int different = 0;
    // Counts the differing pixels so that a wrong photo gives one failure with a number and not
    // thousands of lines.
    for (size_t i = 0; i < actual.pixels.size(); ++i) different += actual.pixels[i] != expected.pixels[i];
    EXPECT_EQ(different, 0) << "pixels differ from the card's photo";
}

// The test's own folder: sim_scenario_load_text reads photos from there.
class ScenarioTest : public ReaderFixture {
protected:
    void TearDown() override {
        // Stopped before the base fixture takes its part down, so that no later action of a
        // scenario still playing reaches the next test.
        sim_scenario_stop();
        ReaderFixture::TearDown();
    }

    static std::string Error(const std::string &text) {
        // Preset so that a load which fails without writing a message shows up as "untouched" in
        // the comparison, not as random bytes. The name "t.txt" passed below is what the messages
        // quote as the file.
        char error[512] = "untouched";
        EXPECT_EQ(sim_scenario_load_text("t.txt", text.c_str(), error, sizeof error), -1) << text;
        return error;
    }
};

TEST_F(ScenarioTest, ABadLineIsNamedByFileLineAndProblem) {
    // Two waits, 3000 ms together, stay loaded through all the failing loads and are asked for
    // again at the end. The null error buffer shows that a caller may do without the message.
    ASSERT_EQ(sim_scenario_load_text("good", "wait 1s\nwait 2s\n", nullptr, 0), 0);
    // One byte more than the 39 that track 2 holds.
    const std::string tooLongTrack(40, '1');
    const struct {
        std::string text, message;
    } cases[] = {
        {"wait 1s\nfly away\n", "t.txt:2: unknown action 'fly' (wait, present, remove, swipe, fail or delay)"},
        {"# comment\n\n   \nwait soon",
         "t.txt:4: bad number 'soon' for wait (write it as 2s, 1.5s or 300ms)"},
        {"wait 1.5x", "t.txt:1: bad number '1.5x' for wait (write it as 2s, 1.5s or 300ms)"},
        {"wait 1.s", "t.txt:1: bad number '1.s' for wait (write it as 2s, 1.5s or 300ms)"},
        {"wait -1s", "t.txt:1: bad number '-1s' for wait (write it as 2s, 1.5s or 300ms)"},
        {"wait 100000s", "t.txt:1: wait 100000s is longer than a day"},
        {"wait 1s 2s", "t.txt:1: unexpected '2s' after wait 1s"},
        {"wait 1s\r\nfly\r\n", "t.txt:2: unknown action 'fly' (wait, present, remove, swipe, fail or delay)"},
        {"present tram", "t.txt:1: unknown card kind 'tram' (cpu, memory, m1 or id)"},
        {"present cpu slot=3 id=3B", "t.txt:1: slot must be 0 or 5, not 3"},
        {"present cpu slot=x id=3B", "t.txt:1: bad number 'x' for slot"},
        {"present cpu slot=0", "t.txt:1: present cpu needs id="},
        {"present cpu slot=0 id=3G", "t.txt:1: bad hex bytes '3G' for id"},
        {"present cpu slot=0 id=\"3B 8 01\"", "t.txt:1: bad hex bytes '3B 8 01' for id"},
        {"present cpu slot=0 id=3B8", "t.txt:1: bad hex bytes '3B8' for id (two hex digits a byte)"},
        {"present cpu slot=0 slot=5 id=01", "t.txt:1: key 'slot' given twice"},
        {"present memory id=0102", "t.txt:1: id must be 6 bytes, not 2"},
        {"present m1 serial=01020304 colour=red",
         "t.txt:1: unknown key 'colour' for present m1 (known: serial)"},
        {"present m1 01020304", "t.txt:1: expected key=value after present m1, found '01020304'"},
        {"remove memory now", "t.txt:1: unexpected 'now' after remove memory"},
        {"remove cpu", "t.txt:1: remove cpu needs slot="},
        {"swipe", "t.txt:1: swipe needs track1=, track2= or track3= (or: swipe unreadable)"},
        {"swipe track2=" + tooLongTrack, "t.txt:1: track2 holds at most 39 bytes, not 40"},
        {"present id name=\"open", "t.txt:1: a quote is not closed"},
        {"present id photo=missing.bmp", "t.txt:1: cannot read photo file 'missing.bmp'"},
        {"present id portrait=0", "t.txt:1: portrait must be 1 to 99"},
        {"present id portrait=1 photo=x.bmp", "t.txt:1: give photo= or portrait=, not both"},
        {u8"present id name=张\U0001F600三",
         u8"t.txt:1: name: the character '\U0001F600' (U+1F600) cannot be written in code page 936"},
        {"present id address=AB\xFF", "t.txt:1: address: byte 3 (0xFF) is not UTF-8 (save the scenario file as UTF-8)"},
        {"present id birthday=1990",
         "t.txt:1: birthday '1990' is not a date: write eight digits, year month day (19900105)"},
        {"present id start=abc", "t.txt:1: start 'abc' is not a date: write eight digits, year month day (20150320)"},
        {"present id birthday=19901305", "t.txt:1: birthday '19901305' is not a real date: there is no month 13"},
        {"present id start=20150431", "t.txt:1: start '20150431' is not a real date: month 04 of 2015 has 30 days"},
        {"present id birthday=19000229",
         "t.txt:1: birthday '19000229' is not a real date: month 02 of 1900 has 28 days"},
        {"present id birthday=00000101", "t.txt:1: birthday '00000101' is not a real date: there is no year 0000"},
        {"present id end=2035032", u8"t.txt:1: end '2035032' is not a date: write eight digits, year month day "
                                   u8"(20150320), or 长期 for a long-term card"},
        {u8"present id start=长期", u8"t.txt:1: start '长期' is not a date: write eight digits, year month day (20150320)"},
        {"present id start=2015****", "t.txt:1: start '2015****' is not a date: write eight digits, year month day (20150320)"},
        {"fail", "t.txt:1: fail which call? (for example: fail writeIDData)"},
        {"fail iccinit", "t.txt:1: unknown SDK call 'iccinit' (write its name as the SDK does: IccInit, writeIDData, ...)"},
        {"fail IccInit next=0", "t.txt:1: next must be 1 or more"},
        {"fail IccInit always now", "t.txt:1: unexpected 'now' after fail IccInit always"},
        {"delay IccInit", "t.txt:1: delay which call, how long? (for example: delay writeIDData 300ms)"},
        {"delay IccInit soon", "t.txt:1: bad number 'soon' for delay (write it as 2s, 1.5s or 300ms)"},
        {"delay IccInit 61s", "t.txt:1: delay 61s is longer than a minute"},
        {"delay IccInit 1s count=2", "t.txt:1: unknown key 'count' for delay IccInit (known: next)"},
    };
    for (const auto &c : cases) EXPECT_EQ(Error(c.text), c.message) << c.text;
    // A failed load keeps the scenario loaded before.
    EXPECT_EQ(sim_scenario_actions(), 2);
    EXPECT_EQ(sim_scenario_duration_ms(), 3000);
}

TEST_F(ScenarioTest, ACardOfMoreThanTheReaderHoldsIsRefused) {
    // The limit counts bytes in the reader's code page, not characters or UTF-8 bytes: these 40
    // characters are 120 bytes in the scenario text but 80 after conversion, one past the 79 that
    // fit.
    std::string address;
    for (int i = 0; i < 40; ++i) address += u8"张";  // 80 bytes in code page 936
    EXPECT_EQ(Error("present id address=" + address),
              "t.txt:1: address is 80 bytes in code page 936; the reader holds at most 79");
}

TEST_F(ScenarioTest, TheDocumentedFormsLoad) {
    ASSERT_EQ(sim_scenario_load_text("demo", sim_scenario_demo(), nullptr, 0), 0);
    EXPECT_GT(sim_scenario_actions(), 20);
    // Its first line says how long it plays, as the console says it.
    char duration[32];
    // One decimal, as in ": 12.3 s of cards." for 12300 ms. Whoever changes a wait in the demo has
    // to change the duration in its first line as well, or the search below fails.
    std::snprintf(duration, sizeof duration, ": %.1f s of cards.", sim_scenario_duration_ms() / 1000.0);
    const std::string demo = sim_scenario_demo();
    EXPECT_NE(demo.substr(0, demo.find('\n')).find(duration), std::string::npos) << duration;
    const std::string text =
        "\xEF\xBB\xBFwait 1.5s  # a byte order mark and a comment\n"
        "wait 300ms\n\twait 2\n"
        "present cpu slot=5 id=\"3B:8F:80:01\" credit=\"12 34\"\n"
        "present m1 serial=\"01 02 03 04\"\nswipe unreadable\nswipe track1=\"%B1^A \\\"B\\\"?\"\n"
        "remove cpu slot=5\nremove m1\nremove memory\nremove id\n"
        u8"present id birthday=20000229 start=20240229 end=长期\n";
    char error[256] = "";
    ASSERT_EQ(sim_scenario_load_text("forms", text.c_str(), error, sizeof error), 0) << error;
    // Waits count as actions: three waits, two cards presented, two swipes, four removals and one
    // identity card make 12.
    EXPECT_EQ(sim_scenario_actions(), 12);
    // 1500 + 300 + 2000 ms: a number without a unit, as in "wait 2", means seconds. The other
    // actions add no time.
    EXPECT_EQ(sim_scenario_duration_ms(), 3800);
    // Every example scenario parses, photo files included.
    int examples = 0;
    for (const auto &entry : fs::directory_iterator(READER_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".txt") continue;
        ++examples;
        EXPECT_EQ(sim_scenario_load(entry.path().string().c_str(), error, sizeof error), 0) << error;
    }
    // Without a lower bound the loop would also pass over a folder in which it found no scenario
    // at all.
    EXPECT_GE(examples, 2);
    EXPECT_EQ(sim_scenario_load("nowhere.txt", error, sizeof error), -1);
    EXPECT_STREQ(error, "nowhere.txt: cannot read the scenario file");
}

TEST_F(ScenarioTest, PlayingPresentsTheCardsInTheReadersCodePage) {
    const char text[] =
        u8"present id name=张三 sex=男 address=\"北京市 东城区\" birthday=19900105 number=11010119900105123X portrait=2\n"
        "swipe track2=;6222=1?\nswipe track2=;6333=1?\n";
    char error[256] = "";
    ASSERT_EQ(sim_scenario_load_text("play", text, error, sizeof error), 0) << error;
    ASSERT_EQ(sim_scenario_start(), 0);
    // The result 1 means that the scenario has played to its end, 0 that the time ran out first.
    // Waiting here makes sure that the card is on the reader before ReadIdCard asks for it.
    EXPECT_EQ(sim_scenario_wait(20000), 1);
    // Swipes queue up: both are still held, since nothing has read the magnetic stripe yet.
    EXPECT_EQ(sim_mag_pending(), 2);

    ASSERT_EQ(InitReader(), 0);
    ASSERT_EQ(ReadIdCard(), 0);
    char field[256] = {};
    // The length includes the closing zero: two characters of two bytes each, plus one. The
    // scenario gave the name in UTF-8; the bytes compared below are its code page 936 form.
    ASSERT_EQ(GetIdCardData(IDCARD_NAME, field), 5);
    EXPECT_STREQ(field, "\xD5\xC5\xC8\xFD");
    ASSERT_GT(GetIdCardData(IDCARD_ADDRESS, field), 0);
    EXPECT_STREQ(field,
                 "\xB1\xB1\xBE\xA9\xCA\xD0\xB6\xAB\xB3\xC7\xC7\xF8");  // the space went, as the reader's do
    EXPECT_EQ(GetIdCardData(IDCARD_NATION, field), -1);                // left out: its read fails
    ReaderBitmapHandle photo = GetIdCardPhoto();
    ASSERT_NE(photo, nullptr);
    testphoto::Pixels pixels;
    ASSERT_TRUE(testphoto::Read(photo, pixels));
    // The bitmap handle is the caller's to delete, and only after its pixels have been copied out.
    testphoto::Delete(photo);
    const Bmp expected = Whitened(Portrait(2));
    ASSERT_EQ(pixels.width, expected.width);
    ASSERT_EQ(pixels.height, expected.height);
    EXPECT_EQ(pixels.bgr, expected.pixels);

    // The identity card outlasts the scenario that presented it, so a second scenario is needed to
    // take it away. The failing read then shows that "remove id" reached the same simulated
    // reader.
    ASSERT_EQ(sim_scenario_load_text("take", "remove id\n", nullptr, 0), 0);
    ASSERT_EQ(sim_scenario_start(), 0);
    EXPECT_EQ(sim_scenario_wait(20000), 1);
    EXPECT_EQ(ReadIdCard(), -1);
}

// Failures and delays of single calls, as a replayed trace gives them.
TEST_F(ScenarioTest, FailAndDelayActionsShapeTheCallsThatFollow) {
    // The last two lines set a delay for the same call twice; the later one, of 0, has to win over
    // the 300 ms.
    const char text[] =
        "fail MagReset next=2\nfail IccClose always\ndelay M500PiccHalt 300ms next=1\n"
        "delay Init4442 300ms\ndelay Init4442 0\n";
    char error[256] = "";
    ASSERT_EQ(sim_scenario_load_text("calls", text, error, sizeof error), 0) << error;
    ASSERT_EQ(sim_scenario_start(), 0);
    // The rules are in force only once their lines have played, so the calls below wait for the
    // end of the scenario.
    EXPECT_EQ(sim_scenario_wait(20000), 1);
    // The SDK functions are called directly in the simulator library, not through InitReader, so
    // no polling by the module can use up the counted failures and delays before the test's own
    // calls.
    void *simulator = testplat::Load(testplat::ExeDir() + testplat::Separator() + testplat::SdkFileName());
    auto sdk = [simulator](const char *name) { return testplat::Symbol(simulator, name); };
    const auto magReset = reinterpret_cast<PFN_MagReset>(sdk("MagReset"));
    EXPECT_EQ(magReset(), -1);
    EXPECT_EQ(magReset(), -1);
    // "next=2" covers exactly the two calls above, and the third works again.
    EXPECT_EQ(magReset(), 0);
    const auto iccClose = reinterpret_cast<PFN_IccClose>(sdk("IccClose"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(iccClose(0), -1);
    // Uses the steady clock, which a change of the system time does not move. Init4442 can be
    // passed in as well because its function pointer has the same type as this parameter; a call
    // that takes arguments would need a timer of its own.
    auto lasts = [](PFN_M500PiccHalt call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::steady_clock::now() - start;
    };
    const auto halt = reinterpret_cast<PFN_M500PiccHalt>(sdk("M500PiccHalt"));
    EXPECT_GE(lasts(halt), std::chrono::milliseconds(300));
    // The limit lies well below the 300 ms delay, so a slow machine has some room while a second
    // delayed call would still be noticed.
    EXPECT_LT(lasts(halt), std::chrono::milliseconds(200)) << "next=1 delays one call only";
    EXPECT_LT(lasts(reinterpret_cast<PFN_Init4442>(sdk("Init4442"))), std::chrono::milliseconds(200))
        << "a delay of 0 ends it";
    // Comes last: the function pointers fetched above are no longer valid once the library is
    // unloaded.
    testplat::Unload(simulator);
}

// A directory where the scenario or its photo file should be.
TEST_F(ScenarioTest, ADirectoryWhereAFileShouldBeIsRefusedAsSuch) {
    // One call makes both directories, the folder that stands in place of a scenario and, inside
    // it, the one that stands in place of a photo.
    fs::create_directories("scenario-folder/photo.bmp");
    char error[256] = "";
    EXPECT_EQ(sim_scenario_load("scenario-folder", error, sizeof error), -1);
    EXPECT_STREQ(error, "cannot read scenario-folder: it is a directory");
    WriteFile("scenario-folder.txt", "present id number=1 photo=scenario-folder/photo.bmp\n");
    EXPECT_EQ(sim_scenario_load("scenario-folder.txt", error, sizeof error), -1);
    EXPECT_STREQ(error, "scenario-folder.txt:1: cannot read photo file 'scenario-folder/photo.bmp': it is a directory");
    EXPECT_EQ(Error("present id photo=scenario-folder"),
              "t.txt:1: cannot read photo file 'scenario-folder': it is a directory");
}

// A scenario of a day's trace has a million lines; each, loaded and played,
// costs less than 200 bytes (the million under 200 MB). The mix is what
// trace2scenario makes: a wait before each action, cards of every kind with
// their texts, failures, delays, and an identity card with one of three
// portraits every 50 lines.
TEST_F(ScenarioTest, ALongScenarioCostsLittleMemoryPerLine) {
    testlevel::PrepareHeap();
    const char *const actions[] = {
        "present cpu slot=0 id=3B8F800180 credit=\"622202*********4455\"",
        "remove cpu slot=0",
        "present memory id=A2131091FFFF",
        "remove memory",
        "present m1 serial=5F3A9C12",
        "remove m1",
        "swipe track1=\"%B622202*********4455^ZHANG/SAN^2512101?\" track2=\";622202*********4455=*****?\"",
        "fail MagReset",
        "delay writeIDData 900ms next=1",
        "swipe unreadable",
    };
    std::string text = "wait 60s\n";  // nothing happens while it is measured
    int lines = 1;
    // i and lines start at 1 and grow together by two, a wait and an action each round. The last
    // round starts at 19999, so the text ends up with 20001 lines.
    for (int i = 1; lines < 20000; i += 2, lines += 2) {
        // i is odd, so i % 50 reaches 49 once in 25 rounds, which is every 50 lines. The portrait
        // number goes 1, 2, 3 and round again: i = 49 gives 1, 99 gives 2, 149 gives 3, 199 gives
        // 1. The other rounds walk through the ten actions by i / 2.
        const std::string action =
            i % 50 == 49 ? u8"present id name=\"张*\" sex=男 nation=汉 birthday=19900105 address=\"广州市天河区花城大道**号\" "
                           u8"number=440106199001051234 department=广州市公安局天河分局 start=20150320 end=20350320 portrait=" +
                               std::to_string(i / 50 % 3 + 1)
                         : actions[(i / 2) % (sizeof actions / sizeof *actions)];
        // The changing number in the comment makes the lines differ, and it also adds text that
        // the loaded scenario has no need to keep.
        text += "wait 0.1s\n" + action + "  # line " + std::to_string(i * 7) + "\n";
    }
    // Measured against a small loaded scenario, so that whatever the first load sets up once is
    // not charged to the lines. The long text itself is built before the measurement and is not
    // counted either.
    ASSERT_EQ(sim_scenario_load_text("small", "wait 1s\n", nullptr, 0), 0);
    const long long before = testlevel::BytesInUse();
    // A negative count means that this heap cannot be measured; the differences below would then
    // say nothing.
    if (before < 0) GTEST_SKIP() << "this heap keeps no count (" << testlevel::HeapSource() << ")";
    char error[256] = "";
    ASSERT_EQ(sim_scenario_load_text("long", text.c_str(), error, sizeof error), 0) << error;
    ASSERT_EQ(sim_scenario_actions(), lines);
    const long long loaded = testlevel::BytesInUse();
    ASSERT_EQ(sim_scenario_start(), 0);
    const long long playing = testlevel::BytesInUse();
    // The division rounds down, but the limit stays exact: a quotient below 200 means a total
    // below 200 * 20001 = 4000200 bytes. The next line measures playing from the same baseline, so
    // it covers the loaded scenario and what the start adds, together.
    EXPECT_LT((loaded - before) / lines, 200) << "bytes a line, loaded (" << testlevel::HeapSource() << ")";
    EXPECT_LT((playing - before) / lines, 200) << "bytes a line, playing (" << testlevel::HeapSource() << ")";
}

TEST_F(ScenarioTest, StopCutsAWaitShortAndNothingAfterItHappens) {
    ASSERT_EQ(sim_scenario_load_text("long", "wait 60s\nswipe track2=;1=?\n", nullptr, 0), 0);
    EXPECT_EQ(sim_scenario_wait(0), 1);  // nothing plays yet
    ASSERT_EQ(sim_scenario_start(), 0);
    EXPECT_EQ(sim_scenario_start(), -1);  // it plays already
    // 0 because the 60 s wait is still running when the 10 ms are over. This also shows that the
    // refused second start did not end the first.
    EXPECT_EQ(sim_scenario_wait(10), 0);
    sim_scenario_stop();
    EXPECT_EQ(sim_scenario_wait(0), 1);
    // The swipe stands after the wait that was cut short, so it must not have been queued.
    EXPECT_EQ(sim_mag_pending(), 0);
    // And it can be played again.
    ASSERT_EQ(sim_scenario_load_text("short", "swipe track2=;1=?\n", nullptr, 0), 0);
    ASSERT_EQ(sim_scenario_start(), 0);
    EXPECT_EQ(sim_scenario_wait(20000), 1);
    EXPECT_EQ(sim_mag_pending(), 1);
}

// ---- What the console and the viewer share ----

// The credit card number is asked of the reader on every call: an answer
// that grows from one call to the next is taken whole, and nothing is
// written past the buffer the query was given.
TEST(HostQueries, AnAnswerThatGrowsBetweenTwoCallsIsTakenWholeWithinItsBuffer) {
    // The long answer with its closing zero fills LIB160_CREDIT_BUFFER bytes exactly, the most
    // that may be written. A buffer sized by the first answer, 3 bytes, would be overrun by the
    // second.
    const std::string answers[2] = {"12", std::string(LIB160_CREDIT_BUFFER - 1, '7')};
    int calls = 0;
    auto growing = [&](char *buffer) {
        // Only the very first call gets the short answer, whether it asks for the length with a
        // null buffer or already wants the bytes.
        const std::string &answer = answers[calls++ == 0 ? 0 : 1];
        if (buffer != nullptr) std::memcpy(buffer, answer.c_str(), answer.size() + 1);
        return static_cast<int>(answer.size() + 1);
    };
    std::string bytes;
    ASSERT_TRUE(host::AskBytes(growing, bytes));
    // Either answer is right, as the number of calls AskBytes makes is its own affair. A mixture
    // or a cut answer is not.
    EXPECT_TRUE(bytes == answers[0] || bytes == answers[1]) << bytes;
}

// ---- The console, run as a child process as a user runs it ----

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

// Puts the program's path in front of the arguments, and reads name.out and name.err only after
// Run has returned the exit code. Both files lie in the working directory, where relative names in
// the arguments are looked up too.
Outcome RunConsole(const std::string &name, std::vector<std::string> args) {
    args.insert(args.begin(), testplat::ProgramPath("reader-console"));
    Outcome o;
    o.exitCode = testplat::Run(args, name + ".out", name + ".err");
    o.out = ReadFile(name + ".out");
    o.err = ReadFile(name + ".err");
    return o;
}

// Event lines ("12:00:01.234  CPU     id ...") as kind and text.
std::vector<std::pair<std::string, std::string>> Events(const std::string &out) {
    std::vector<std::pair<std::string, std::string>> events;
    for (const std::string &line : Lines(out)) {
        // An event has its time in columns 0 to 11, two spaces, its kind padded from column 14 to
        // 21, and its text from column 22. The length is tested first so that the indexes are
        // valid. Lines such as "reader-console: stopping" drop out because column 2 holds no
        // colon.
        if (line.size() < 23 || line[2] != ':' || line[8] != '.' || line.compare(12, 2, "  ") != 0) continue;
        const size_t end = line.find(' ', 14);
        events.emplace_back(line.substr(14, end - 14), line.substr(22));
    }
    return events;
}

std::string PhotoPathIn(const std::string &idLine) {
    // The marker is 8 characters long, hence the + 8. The photo is the last field of the line, so
    // the rest of it is taken whole, spaces included. With no marker the empty path makes ReadFile
    // return nothing, and ParseBmp then reports the missing header.
    const size_t at = idLine.find("; photo ");
    return at == std::string::npos ? std::string() : idLine.substr(at + 8);
}

TEST(ConsoleRun, AShortScenarioPrintsItsEventsInOrderAndSavesValidPhotos) {
    ASSERT_EQ(sim_portrait_write("card-photo.bmp", 3), 0);
    fs::remove_all("photos-short");
    // A photo of an earlier run: it stays, and the new ones come after it.
    const std::string earlier = (fs::path("photos-short") / "idcard-1-11010119900105123X.bmp").string();
    fs::create_directories("photos-short");
    WriteFile(earlier, "an earlier run's photo");
    WriteFile("short.txt",
              u8R"(# every kind once, then two identity cards; each card stays long enough
# for a slow machine (the module polls every 50 ms)
present cpu slot=0 id="3B 01 02" credit=12345
wait 1s
remove cpu slot=0
present cpu slot=5 id=3B03
wait 1s
remove cpu slot=5
present memory id=A1A2A3A4A5A6
wait 1s
remove memory
present m1 serial=0A0B0C0D
wait 1s
remove m1
swipe track2=;6222021001122334455=2512?
wait 1s
present id name=张三 sex=男 nation=汉 birthday=19900105 address=北京市东城区 number=11010119900105123X department=北京市公安局 start=20150320 end=20350320 photo=card-photo.bmp
wait 1.5s
remove id
wait 0.4s
present id name=李四 number=22222 start=20200101 end=长期 portrait=2
wait 1.5s
)");
    const Outcome o = RunConsole("short", {"--scenario", "short.txt", "--photos", "photos-short"});
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "");
    const auto events = Events(o.out);
    std::vector<std::string> kinds;
    for (const auto &e : events) kinds.push_back(e.first);
    // ASSERT, because the checks below index seven events. Removals print no event, so the kinds
    // list only what was put on the reader or swiped.
    ASSERT_EQ(kinds, (std::vector<std::string>{"CPU", "CPU", "MEMORY", "M1", "MAG", "IDCARD", "IDCARD"})) << o.out;
    EXPECT_EQ(events[0].second, "id 3B 01 02; credit card number 12345");
    EXPECT_EQ(events[1].second, "id 3B 03; no credit card number on it");
    EXPECT_EQ(events[2].second, "id A1 A2 A3 A4 A5 A6");
    EXPECT_EQ(events[3].second, "id 0A 0B 0C 0D");
    EXPECT_EQ(events[4].second, "number 6222021001122334455");
    const char sep = testplat::Separator();
    // Every date one way; the long-term end date as the card gives it.
    EXPECT_EQ(
        events[5].second,
        std::string(u8"name 张三; sex 男; nation 汉; born 1990-01-05; address 北京市东城区; "
                    u8"number 11010119900105123X; department 北京市公安局; valid 2015-03-20 to 2035-03-20; "
                    u8"photo photos-short") +
            sep + "idcard-2-11010119900105123X.bmp");
    // The second card leaves most fields out; each appears as "-" in its fixed place, so the line
    // keeps its order of fields.
    EXPECT_EQ(events[6].second, std::string(u8"name 李四; sex -; nation -; born -; address -; number 22222; "
                                            u8"department -; valid 2020-01-01 to 长期 (long-term); photo photos-short") +
                                    sep + "idcard-3-22222.bmp");
    EXPECT_EQ(ReadFile(earlier), "an earlier run's photo");

    // In the order of the two identity events: the first card's photo file was written above with
    // portrait 3, the second card names portrait 2 in the scenario.
    const Bmp expected[2] = {Whitened(Portrait(3)), Whitened(Portrait(2))};
    for (int i = 0; i < 2; ++i) {
        Bmp saved;
        ASSERT_TRUE(ParseBmp(ReadFile(PhotoPathIn(events[5 + i].second)), saved)) << events[5 + i].second;
        ExpectSamePixels(saved, expected[i]);
    }
    const auto lines = Lines(o.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "reader-console: stopping: end of the scenario");
    EXPECT_EQ(lines.back(),
              "reader-console: summary: 2 CPU, 1 memory, 1 M1, 1 magnetic, 2 identity; 2 photos saved in "
              "photos-short");
}

TEST(ConsoleRun, ForEndsTheRunBeforeTheScenarioDoes) {
    // The card would come only after 30 s, so with "--for 1" there must be no event. If the option
    // did nothing, the events and the reason for stopping would both differ.
    WriteFile("long.txt", "wait 30s\npresent m1 serial=01020304\nwait 1s\n");
    const Outcome o = RunConsole("long", {"--scenario", "long.txt", "--for", "1", "--photos", "photos-long"});
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_TRUE(Events(o.out).empty()) << o.out;
    const auto lines = Lines(o.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "reader-console: stopping: 1 s have passed (--for)");
    EXPECT_EQ(lines.back(), "reader-console: summary: 0 CPU, 0 memory, 0 M1, 0 magnetic, 0 identity; no photo saved");
}

// Two processes whose simulated readers are open in one directory would hand
// each other their photos: the second one's reader does not open.
TEST(ConsoleRun, AReaderOpenInThisDirectoryKeepsAnotherProcesssReaderClosed) {
    WriteFile("one-card.txt", "present m1 serial=01020304\nwait 0.2s\n");
    ASSERT_EQ(InitReader(), 0);  // this process's simulated reader claims the directory
    const Outcome refused = RunConsole("claimed", {"--scenario", "one-card.txt", "--photos", "photos-claimed"});
    // Given back before the checks, so that the second run meets an open directory whatever the
    // first one did. Scenario and directory are the same in both runs; the claim is what differs.
    ASSERT_EQ(DeinitReader(), 0);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.err, "drives a simulated reader in this directory")) << refused.err;
    const Outcome opened = RunConsole("released", {"--scenario", "one-card.txt", "--photos", "photos-released"});
    EXPECT_EQ(opened.exitCode, 0) << opened.out << opened.err;
}

TEST(ConsoleRun, CtrlCStopsTheReaderCleanly) {
    // The long wait keeps the scenario from ending by itself, so the run can stop with
    // "interrupted" as its reason.
    WriteFile("endless.txt", "present m1 serial=01020304\nwait 60s\n");
    testplat::Child child;
    ASSERT_TRUE(child.Start(
        {testplat::ProgramPath("reader-console"), "--scenario", "endless.txt", "--photos", "photos-endless"},
        "endless.out", "endless.err"));
    // The interrupt is sent after the card's line has reached the output file, when the console is
    // surely past its start. The result is checked only after the child has ended, so a card that
    // never shows does not leave the child running.
    const bool sawCard = WaitFor([] { return Contains(ReadFile("endless.out"), "M1      id 01 02 03 04"); });
    if (!child.Interrupt()) {
        // Wine gives a process started without a console no console events.
        child.Kill();
        child.Wait();
        EXPECT_TRUE(sawCard);
        GTEST_SKIP() << "this system cannot send Ctrl-C to a child process";
    }
    // An interrupt counts as a normal end: exit code 0, with the summary still printed.
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(sawCard);
    const auto lines = Lines(ReadFile("endless.out"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "reader-console: stopping: interrupted");
    EXPECT_EQ(lines.back(), "reader-console: summary: 0 CPU, 0 memory, 1 M1, 0 magnetic, 0 identity; no photo saved");
}

TEST(ConsoleRun, ABadScenarioLineIsReportedAndNothingRuns) {
    fs::create_directories("bad");
    const struct {
        const char *file, *text, *message;
    } cases[] = {
        {"bad/action.txt", "wait 0.1s\njump\n",
         "bad/action.txt:2: unknown action 'jump' (wait, present, remove, swipe, fail or delay)"},
        {"bad/number.txt", "# two lines\nwait soon\n",
         "bad/number.txt:2: bad number 'soon' for wait (write it as 2s, 1.5s or 300ms)"},
        {"bad/photo.txt", "present m1 serial=01020304\nwait 1s\npresent id number=1 photo=nowhere.bmp\n",
         "bad/photo.txt:3: cannot read photo file 'bad/nowhere.bmp'"},
    };
    for (const auto &c : cases) {
        WriteFile(c.file, c.text);
        // Removed before each run so that its absence afterwards proves that this run did not
        // create it.
        fs::remove_all("photos-bad");
        const Outcome o = RunConsole("bad", {"--scenario", c.file, "--photos", "photos-bad"});
        // A bad scenario ends with 2, while a module or SDK that cannot be loaded ends with 1.
        EXPECT_EQ(o.exitCode, 2) << c.file;
        EXPECT_EQ(Lines(o.err), std::vector<std::string>{std::string("reader-console: ") + c.message});
        // In the photo case the M1 card stands two lines above the mistake and still prints
        // nothing: the whole file is checked before any of it plays. Its message also shows that a
        // photo name is looked up in the scenario's folder, here "bad".
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists("photos-bad"));
    }
    fs::create_directories("bad/folder.txt");
    const Outcome folder = RunConsole("bad", {"--scenario", "bad/folder.txt", "--photos", "photos-bad"});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_EQ(Lines(folder.err), std::vector<std::string>{"reader-console: cannot read bad/folder.txt: it is a directory"});
    EXPECT_FALSE(fs::exists("photos-bad"));
}

// A reader that sends terminal escape sequences in its texts moves no
// cursor: the console shows every control character as \xNN.
TEST(ConsoleRun, ControlCharactersInCardTextsArePrintedEscaped) {
    // The credit text is written as two string literals because a hex escape takes in every hex
    // digit that follows: "\x7F34" would be a single, too large character and not 0x7F followed by
    // "34".
    WriteFile("controls.txt",
              "present cpu slot=0 id=3B credit=\"12\x1B[2J\x7F" "34\"\nwait 1s\nremove cpu slot=0\n"
              "swipe track2=\";6222\x07\x0D=1?\"\nwait 1s\n"
              "present id name=\"\x1B]0;owned\x07\" number=1\nwait 1.5s\n");
    const Outcome o = RunConsole("controls", {"--scenario", "controls.txt", "--photos", "photos-controls"});
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    const auto events = Events(o.out);
    ASSERT_EQ(events.size(), 3u) << o.out;
    EXPECT_EQ(events[0].second, "id 3B; credit card number 12\\x1B[2J\\x7F34");
    EXPECT_EQ(events[1].second, "number 6222\\x07\\x0D");
    EXPECT_EQ(events[2].second, "name \\x1B]0;owned\\x07; sex -; nation -; born -; address -; number 1; "
                                "department -; valid - to -; photo none");
    for (const std::string &line : Lines(o.out)) {
        // The cast keeps the UTF-8 bytes of 0x80 and above from counting as negative and so as
        // below 0x20. Lines has already taken off the real line ends, so any control byte left
        // over came from a card's text.
        for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
    }
}

// The photo file names the holder's ID number and shows the face: it is its
// owner's alone (on Windows it takes the folder's default ACL, which is).
TEST(ConsoleRun, APhotoIsSavedForItsOwnerOnly) {
    // The path separator tells the platforms apart here: anything but a slash means Windows.
    if (testplat::Separator() != '/') GTEST_SKIP() << "a Windows photo takes the folder's default ACL";
    WriteFile("owner.txt", "present id number=11010119900105123X portrait=1\nwait 1.5s\n");
    const Outcome o = RunConsole("owner", {"--scenario", "owner.txt", "--photos", "photos-owner"});
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    const auto events = Events(o.out);
    ASSERT_EQ(events.size(), 1u) << o.out;
    const std::string photo = PhotoPathIn(events[0].second);
    ASSERT_TRUE(fs::exists(photo)) << events[0].second;
    std::string why;
    EXPECT_TRUE(testplat::OwnerOnly(photo, why)) << why;
}

// A folder with the module (and kx, which it imports) but no SDK.
class ModuleAlone {
public:
    ModuleAlone() {
        const fs::path bin = testplat::ExeDir();
        // Clears what an interrupted run may have left, such as an SDK copied in by hand, which
        // would defeat the purpose of the folder.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::copy_file(bin / testplat::ModuleFileName(), m_folder / testplat::ModuleFileName());
        fs::copy_file(bin / testplat::KxFileName(), m_folder / testplat::KxFileName());
    }
    ~ModuleAlone() {
        // The error_code overload does not throw on a file error. An exception leaving a
        // destructor would end the whole test program, and a folder left behind does no harm
        // because the constructor clears it.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    std::string Module() const { return (m_folder / testplat::ModuleFileName()).string(); }
    // The path at which the SDK is looked for and not found. It is absolute because the messages
    // name it that way, although the module is given by a relative path.
    std::string Sdk() const { return (fs::absolute(m_folder) / testplat::SdkFileName()).string(); }

private:
    // A fixed name in the working directory, so only one object may exist at a time: a second
    // would delete the first one's files.
    fs::path m_folder = fs::path("alone");
};

TEST(ConsoleRun, AModuleOrSdkThatCannotBeLoadedIsReported) {
    const Outcome none = RunConsole(
        "none", {"--hardware", "--module", (fs::path("nowhere") / testplat::ModuleFileName()).string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(Contains(none.err, "reader-console: cannot load the module ")) << none.err;

    ModuleAlone alone;
    // The module itself loads here, and it is InitReader that fails. Without "--hardware", as in
    // the run further down, the console stops earlier with its own message, because it loads the
    // simulated reader from beside the module itself.
    const Outcome hardware = RunConsole("hardware", {"--hardware", "--module", alone.Module(), "--for", "1"});
    EXPECT_EQ(hardware.exitCode, 1);
    EXPECT_TRUE(Contains(hardware.err, "reader-console: InitReader failed: the SDK " + alone.Sdk() +
                                           " is missing beside the module"))
        << hardware.err;
    EXPECT_EQ(hardware.out, "");

    const Outcome simulated = RunConsole("simulated", {"--module", alone.Module()});
    EXPECT_EQ(simulated.exitCode, 1);
    EXPECT_TRUE(Contains(simulated.err, "reader-console: cannot load the simulated reader " + alone.Sdk()))
        << simulated.err;
}

// ---- The example host, called in this process against the simulator ----

class ExampleHost : public ReaderFixture {};

int RunExample(std::vector<std::string> args, std::string &out) {
    args.insert(args.begin(), "read_id_card");
    // The pointers lead into the strings of args, so args must not change from here until
    // example_main has returned. The null at the end is not counted in argc, as a C main expects.
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int result = example_main(static_cast<int>(args.size()), argv.data());
    // Ends the capture begun before the call; until then nothing printed to stdout reaches the
    // test's own output.
    out = ::testing::internal::GetCapturedStdout();
    return result;
}

TEST_F(ExampleHost, ReadsOneCardPrintsItsFieldsAndSavesThePhoto) {
    ASSERT_EQ(sim_portrait_write("example-source.bmp", 1), 0);
    // Name, sex, nation, birthday, address, number, department, start and end, in this order. The
    // texts are code page 936 bytes because sim_id_present is given them directly, without the
    // conversion that a scenario file goes through.
    const char *const fields[9] = {"\xD5\xC5\xC8\xFD", "\xC4\xD0",         "\xBA\xBA",
                                   "19900105",         "\xB1\xB1\xBE\xA9", "11010119900105123X",
                                   "\xB9\xAB\xB0\xB2", "20150320",         "20350320"};
    sim_id_present(fields, "example-source.bmp");
    // Deleted first so that the photo parsed at the end can only come from this run.
    fs::remove("example-photo.bmp");
    std::string out;
    ASSERT_EQ(RunExample({"example-photo.bmp", "5"}, out), 0) << out;
    // The reader's code page 936 texts come out as UTF-8 (outside a console).
    EXPECT_EQ(Lines(out), (std::vector<std::string>{
                              "Put an identity card on the reader...",
                              u8"name         张三",
                              u8"sex          男",
                              u8"nation       汉",
                              "born         1990-01-05",
                              u8"address      北京",
                              "ID number    11010119900105123X",
                              u8"issued by    公安",
                              "valid from   2015-03-20",
                              "valid until  2035-03-20",
                              "photo        example-photo.bmp",
                          }));
    Bmp saved;
    ASSERT_TRUE(ParseBmp(ReadFile("example-photo.bmp"), saved));
    ExpectSamePixels(saved, Whitened(Portrait(1)));
    EXPECT_EQ(sim_device_open(), 0);  // it balanced its InitReader
}

TEST_F(ExampleHost, GivesUpWhenNoCardComes) {
    std::string out;
    EXPECT_EQ(RunExample({"unused.bmp", "1"}, out), 1);
    EXPECT_FALSE(fs::exists("unused.bmp"));
    EXPECT_EQ(sim_device_open(), 0);
}

// ---- The example host built on its own, as a host developer builds it ----

// The simulated reader plays the scenario that LIB160_SIM_SCENARIO names from
// InitDev on: an unmodified host is shown an identity card.
TEST(ExampleProgram, ReadsAnIdentityCardFromTheScenarioNamedInTheEnvironment) {
    fs::create_directories("example-run");
    // The card comes 0.3 s after the start, so the program may have to wait for it. The 60 s at
    // the end keep the scenario playing while the card is read.
    WriteFile("example-run/card.txt",
              u8"wait 0.3s\npresent id name=王五 birthday=19881231 number=33333319881231001X start=20100101 "
              u8"end=长期 portrait=4\nwait 60s\n");
    WriteFile("example-run/bad.txt", "wait 0.1s\npresent id birthday=19881232\n");
    fs::remove("example-run/photo.bmp");
    const std::string program = testplat::ProgramPath("read_id_card");
    struct Run {
        int exitCode;
        std::string out, err;
    };
    auto run = [&](const std::string &scenario) {
        // Set in this process for the child to inherit, and cleared as soon as the child has
        // ended. Left in place, it would also reach readers that later tests open.
        testplat::SetEnv("LIB160_SIM_SCENARIO", scenario.c_str());
        Run r;
        // Each run writes to the same two files, so they are read into the result before the next
        // run can replace them.
        r.exitCode = testplat::Run({program, "example-run/photo.bmp", "20"}, "example.out", "example.err");
        testplat::SetEnv("LIB160_SIM_SCENARIO", nullptr);
        r.out = ReadFile("example.out");
        r.err = ReadFile("example.err");
        return r;
    };
    const Run good = run("example-run/card.txt");
    ASSERT_EQ(good.exitCode, 0) << good.out << good.err;
    // Fields the scenario leaves out come out as "-", and the long-term end date keeps its text
    // where the others are turned into dates with dashes.
    EXPECT_EQ(Lines(good.out), (std::vector<std::string>{
                                   "Put an identity card on the reader...",
                                   u8"name         王五",
                                   "sex          -",
                                   "nation       -",
                                   "born         1988-12-31",
                                   "address      -",
                                   "ID number    33333319881231001X",
                                   "issued by    -",
                                   "valid from   2010-01-01",
                                   u8"valid until  长期",
                                   "photo        example-run/photo.bmp",
                               }));
    Bmp saved;
    ASSERT_TRUE(ParseBmp(ReadFile("example-run/photo.bmp"), saved));
    ExpectSamePixels(saved, Whitened(Portrait(4)));

    // A bad scenario, or a directory in its place, keeps the reader closed
    // and says why on stderr.
    const struct {
        const char *scenario, *problem;
    } refused[] = {
        {"example-run/bad.txt",
         "example-run/bad.txt:2: birthday '19881232' is not a real date: month 12 of 1988 has 31 days"},
        {"example-run", "cannot read example-run: it is a directory"},
    };
    for (const auto &r : refused) {
        const Run bad = run(r.scenario);
        EXPECT_EQ(bad.exitCode, 1) << r.scenario;
        // Two programs' parts of one story: the first line is the simulator's reason for staying
        // closed, the second is what the example host says when InitReader fails. Comparing the
        // whole list also rules out further lines.
        EXPECT_EQ(Lines(bad.err),
                  (std::vector<std::string>{std::string("Lib160 (simulated reader): LIB160_SIM_SCENARIO: ") + r.problem,
                                            "InitReader failed: is Lib160 beside the module and the reader connected?"}));
    }
}

}  // namespace
