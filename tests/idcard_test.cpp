// The identity card through the exports: the one-shot read, the discern
// worker, the field and date-part queries and the photo copies, against the
// simulated reader and the kx stand-in. Photo files are written here.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bmp_writer.h"
#include "code_page.h"
#include "photo_pixels.h"
#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using namespace testing_support;
using testphoto::Pixels;

namespace {

using Fields = std::array<const char *, 9>;

// The index is the field's place in the reader's read order: 0 name, 1 sex, 2 nation, 3 birthday,
// 4 address, 5 ID number, 6 department, 7 start date, 8 end date. The tests change a copy by these
// indices. The space in the name goes on reading, so the queries answer ZHANGSAN.
const Fields kCardA = {"ZHANG SAN",          "1",      "01",       "19870105", "No. 5 Road 12",
                       "110101198701050011", "Police", "20150105", "20350105"};
// Card B shares its nation and department with card A, so a test that must tell the two apart
// looks at the name or the ID number.
const Fields kCardB = {"LI SI",  "2",        "01",      "19991231", "Lake Street", "220102199912310022",
                       "Police", "20200101", "20400101"};

// The bytes are in the order blue, green, red. The brightest is 200, below the whitening's limit
// of 240, so a photo in one of these colours comes back unchanged and can be compared exactly.
const Bgr kRed = {0, 0, 200};
const Bgr kGreen = {0, 200, 0};
const Bgr kBlue = {200, 0, 0};

// No card in these tests carries this text, so a missing answer can be compared, or put in a set
// of allowed answers, like a field's value.
const char kNone[] = "(none)";

// What GetIdCardData answers; kNone for -1. A buffer of 256 bytes, as the
// header advises: with the worker running the answer may change between a
// size query and the copy.
std::string Field(int selector) {
    char buffer[256];
    // The size counts the terminator: "LISI" answers 5. On -1 nothing was written, so the function
    // returns before it looks at the uninitialised buffer.
    const int size = GetIdCardData(selector, buffer);
    if (size < 0) return kNone;
    EXPECT_EQ(std::string(buffer).size() + 1, static_cast<size_t>(size));
    return std::string(buffer);
}

// A photo file of one colour, named after it, in the test's working folder.
std::string UniformPhoto(const std::string &name, int width, int height, Bgr colour) {
    // The path is relative, so it holds only while the current directory stays the same. A test
    // that changes directory has to make it absolute first.
    const std::string path = name + ".bmp";
    EXPECT_TRUE(
        WriteBmp24(path, width, height, std::vector<Bgr>(static_cast<size_t>(width * height), colour)));
    return path;
}

void Present(const Fields &fields, const std::string &photo = std::string()) {
    // A null photo path presents a card without a photo. A null entry among the fields makes that
    // field's read fail, which is different from an empty text.
    sim_id_present(fields.data(), photo.empty() ? nullptr : photo.c_str());
}

// ReaderBitmapHandle is itself a pointer type. Photo is declared over what it points to, so that
// the pointer held by unique_ptr is the handle again and this deleter receives it unchanged.
struct PhotoDelete {
    void operator()(std::remove_pointer<ReaderBitmapHandle>::type *bitmap) const {
        testphoto::Delete(bitmap);
    }
};
using Photo = std::unique_ptr<std::remove_pointer<ReaderBitmapHandle>::type, PhotoDelete>;

// The caller owns the copy that the export hands out. Wrapping it at once means a temporary is
// deleted at the end of the full expression, which the tests that count GDI objects depend on.
Photo TakePhoto() { return Photo(GetIdCardPhoto()); }

// A missing or unreadable photo is recorded as a failure, and the Pixels come back as they are
// instead of the handle being used, so the test can go on to its next check.
Pixels PixelsOf(const Photo &photo) {
    Pixels pixels;
    EXPECT_TRUE(photo != nullptr && testphoto::Read(photo.get(), pixels));
    return pixels;
}

// The size is compared as well as the colours: a 2 by 5 and a 5 by 2 photo of one colour have the
// same ten pixels.
bool Uniform(const Pixels &pixels, int width, int height, Bgr colour) {
    return pixels.width == width && pixels.height == height &&
           pixels.bgr == std::vector<Bgr>(static_cast<size_t>(width * height), colour);
}

// The name is looked up in the current directory at the time of the call, and a link is followed
// to its target. Where a leftover link matters, the test asks for symlink_status instead.
bool PhotoFileExists() { return fs::exists("zp.bmp"); }

// Waits until the discern worker has begun `cycles` more cycles; every cycle
// before the last one begun has ended, its callback included.
bool WaitCycles(int cycles) {
    // The reset is the first call of a cycle, so its count numbers the cycles. With the count at
    // 10, WaitCycles(3) returns at 13: cycles 11 and 12 began after the call and are complete,
    // while 13 may still be running. Ask for one more than the full cycles needed.
    const long long target = sim_call_count(SIM_writeIDReset) + cycles;
    return WaitFor([&] { return sim_call_count(SIM_writeIDReset) >= target; });
}

class IdCardTest : public ReaderFixture {
protected:
    // The tests share a working folder, so a photo file left by an earlier one is removed first.
    // The trace is cleared after InitReader so that it begins with the test's own reader calls.
    void SetUp() override {
        ReaderFixture::SetUp();
        fs::remove("zp.bmp");
        ASSERT_EQ(InitReader(), 0);
        sim_trace_clear();
    }
};

// ---- The one-shot read ----

TEST_F(IdCardTest, ReadStoresTheNineFieldsWithoutSpacesAndDeletesThePhotoFile) {
    Fields card = kCardA;
    card[0] = "A B C";
    card[4] = " No. 5  Road 12 ";
    Present(card, UniformPhoto("read_red", 2, 2, kRed));
    ASSERT_EQ(ReadIdCard(), 0);
    EXPECT_EQ(Field(IDCARD_NAME), "ABC");
    EXPECT_EQ(Field(IDCARD_SEX), "1");
    EXPECT_EQ(Field(IDCARD_NATION), "01");
    EXPECT_EQ(Field(IDCARD_ADDRESS), "No.5Road12");
    EXPECT_EQ(Field(IDCARD_ID_NUMBER), "110101198701050011");
    EXPECT_EQ(Field(IDCARD_DEPARTMENT), "Police");
    // One photo was written and its file is gone by now, so the copy compared below must come from
    // what the read kept in memory.
    EXPECT_EQ(sim_id_photos_written(), 1);
    EXPECT_FALSE(PhotoFileExists());
    EXPECT_TRUE(Uniform(PixelsOf(TakePhoto()), 2, 2, kRed));
    // The whole trace is compared, so this also holds that no field is read twice, that the field
    // reads follow the data read, and that the reader is switched off last.
    EXPECT_EQ(TraceLines(),
              (std::vector<std::string>{"writeIDReset()", "writeIDData()", "GetPeopleName()",
                                        "GetPeopleSex()", "GetPeopleNation()", "GetPeopleBirthday()",
                                        "GetPeopleAddress()", "GetPeopleIDCode()", "GetDepartment()",
                                        "GetStartDate()", "GetEndDate()", "writeIDOff()"}));
}

// 0xB0 0x20 and 0xC1 0x5C are one character each in code page 936; without
// double-byte characters (win32 under code page 1252) every 0x20 is a space.
TEST_F(IdCardTest, ADoubleByteCharacterEndingIn0x20Or0x5CStaysWhole) {
    Fields card = kCardA;
    card[0] = "\xB0\x20 \xC1\x5C A";
    // None of these three characters has 0x20 as its second byte, so the two spaces go under
    // either code page and the address is expected without a condition.
    card[4] = "\xB1\xB1 \xBE\xA9 \xCA\xD0";
    Present(card);
    ASSERT_EQ(ReadIdCard(), 0);
    // The test report shows which of the two branches below was run on this system.
    RecordProperty("ansi_double_byte", testplat::AnsiLeadByte(0xB0) ? 1 : 0);
    if (testplat::AnsiLeadByte(0xB0)) {
        // The bytes are B0 20, 20, C1 5C, 20, 41: the second and third 0x20 are spaces and go. The
        // A is written as \x41 because a hex escape takes in every hex digit that follows, and
        // \x5CA would be one escape.
        EXPECT_EQ(Field(IDCARD_NAME), "\xB0\x20\xC1\x5C\x41");
    } else {
        EXPECT_EQ(Field(IDCARD_NAME), "\xB0\xC1\x5C\x41");
    }
    EXPECT_EQ(Field(IDCARD_ADDRESS), "\xB1\xB1\xBE\xA9\xCA\xD0");
}

// The nine calls share one buffer, zeroed once: a field without terminator
// ends at the buffer's end and keeps what an earlier field left behind.
TEST_F(IdCardTest, FieldTextsAreBoundedByTheSharedBuffer) {
    Present(kCardA);
    const std::string eighty(80, 'N');
    // The name fills all 80 bytes with N. The sex then overwrites just the first byte, so its text
    // is M and the 79 N after it. The nation brings its own terminator and ends after two
    // characters, whatever lies behind.
    sim_id_set_field_raw(0, reinterpret_cast<const unsigned char *>(eighty.data()), 80, 0);
    sim_id_set_field_raw(1, reinterpret_cast<const unsigned char *>("M"), 1, 0);
    ASSERT_EQ(ReadIdCard(), 0);
    EXPECT_EQ(Field(IDCARD_NAME), eighty);
    EXPECT_EQ(Field(IDCARD_SEX), "M" + std::string(79, 'N'));
    EXPECT_EQ(Field(IDCARD_NATION), "01");
}

// Two kinds of failure are tried: a null entry in the card, and a call made to fail once by
// sim_fail. The ID number is still read, and that is what lets the read count as a success.
TEST_F(IdCardTest, AFailedFieldStaysEmptyAndTheReadSucceeds) {
    Fields card = kCardA;
    card[6] = nullptr;  // GetDepartment fails
    Present(card);
    sim_fail(SIM_GetPeopleSex, SIM_FAIL_NEXT, 1);
    ASSERT_EQ(ReadIdCard(), 0);
    EXPECT_EQ(Field(IDCARD_DEPARTMENT), kNone);
    EXPECT_EQ(Field(IDCARD_SEX), kNone);
    EXPECT_EQ(Field(IDCARD_NAME), "ZHANGSAN");
    EXPECT_EQ(Field(IDCARD_NATION), "01");
    EXPECT_EQ(Field(IDCARD_ID_NUMBER), kCardA[5]);
}

// The ID number tells one card from the next: a read without one failed,
// whichever way the number was lost. The photo the reader wrote goes unread.
TEST_F(IdCardTest, AReadWithoutAnIdNumberFails) {
    const std::string photo = UniformPhoto("no_number_blue", 1, 1, kBlue);
    const struct {
        const char *what;
        const char *number;
    } cases[] = {{"GetPeopleIDCode fails", nullptr}, {"an empty number", ""}, {"spaces only", "   "}};
    // The other eight fields of card B are readable in each case, so the empty answers show that
    // the whole card is dropped, not just its number. Three spaces become an empty number once
    // spaces are removed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fields card = kCardB;
        card[5] = c.number;
        Present(card, photo);
        EXPECT_EQ(ReadIdCard(), -1);
        // Selectors 1 to 15 are six whole fields and the three parts of each of the three dates.
        for (int selector = 1; selector <= 15; ++selector) EXPECT_EQ(Field(selector), kNone) << selector;
        EXPECT_EQ(GetIdCardPhoto(), nullptr);
        EXPECT_FALSE(PhotoFileExists());
        EXPECT_EQ(TraceLines().back(), "writeIDOff()");
    }
}

// A failed reset or data read clears the last card, leaves files alone and
// still switches the reader off.
TEST_F(IdCardTest, NoCardOrAnUnreadableCardFailsAndSwitchesTheReaderOff) {
    Present(kCardA, UniformPhoto("fail_red", 1, 1, kRed));
    ASSERT_EQ(ReadIdCard(), 0);
    ASSERT_TRUE(WriteBmp24("zp.bmp", 1, 1, {kGreen}));  // somebody else's file
    sim_trace_clear();

    // Without a card the reset fails and the data read is not tried. The read still ends with
    // writeIDOff, and the green file is left for the second half of the test.
    sim_id_remove();
    EXPECT_EQ(ReadIdCard(), -1);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"writeIDReset()", "writeIDOff()"}));
    for (int selector = 1; selector <= 15; ++selector) EXPECT_EQ(Field(selector), kNone) << selector;
    EXPECT_EQ(GetIdCardPhoto(), nullptr);
    EXPECT_TRUE(PhotoFileExists()) << "no card answered, so nothing was read: no file is touched";

    Present(kCardA);
    // This time the reset succeeds and the data read fails. The card has no photo, so the zp.bmp
    // still lying there is the green one from above, and it is expected to go.
    sim_fail(SIM_writeIDData, SIM_FAIL_NEXT, 1);
    sim_trace_clear();
    EXPECT_EQ(ReadIdCard(), -1);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"writeIDReset()", "writeIDData()", "writeIDOff()"}));
    EXPECT_EQ(Field(IDCARD_NAME), kNone);
    EXPECT_FALSE(PhotoFileExists()) << "a read that fails leaves no photo file behind";
}

// The reader reads the card at writeIDData; the field reads answer from what
// it read. A card taken away right after that is still read whole.
TEST_F(IdCardTest, ACardTakenAwayDuringTheReadIsReadWhole) {
    Present(kCardA);
    sim_set_call_delay_us(150000);  // time for the card to go between the calls
    std::thread takeAway([] {
        // The card is taken once the data read has been called. With 150 ms a call, the nine field
        // reads that follow leave the helper ample time to remove it before they are done.
        if (WaitFor([] { return sim_call_count(SIM_writeIDData) > 0; })) sim_id_remove();
    });
    const int read = ReadIdCard();
    // The thread is joined and the delay taken back before the first ASSERT, which may leave the
    // test early: destroying a thread that is still joinable ends the process.
    takeAway.join();
    sim_set_call_delay_us(0);
    ASSERT_EQ(read, 0);
    EXPECT_EQ(Field(IDCARD_NAME), "ZHANGSAN");
    EXPECT_EQ(Field(IDCARD_ID_NUMBER), "110101198701050011");
    // The end date is the last of the nine field reads, so it is the one most surely read after
    // the card had gone.
    EXPECT_EQ(Field(IDCARD_END_DAY), "05");
}

TEST_F(IdCardTest, NoPhotoWhenTheFileIsMissingOrUnreadable) {
    const std::string garbage = "garbage.bmp";
    {
        std::ofstream out(garbage, std::ios::binary);
        out << "BM but not a bitmap";
    }
    const std::string good = UniformPhoto("missing_red", 2, 1, kRed);
    struct Case {
        const char *what;
        std::string photo;
        bool failCreate;
    };
    const Case cases[] = {
        {"no photo file", std::string(), false},
        {"a file kx cannot load", garbage, false},
        {"kx makes no bitmap", good, true},
    };
    for (const auto &c : cases) {
        // Card A is read with a good photo first, so that the failing read of card B has an older
        // photo to lose. Without it, the check for no photo would also pass if the old one were
        // wrongly kept.
        Present(kCardA, good);
        ASSERT_EQ(ReadIdCard(), 0);
        ASSERT_NE(TakePhoto(), nullptr);

        Present(kCardB, c.photo);
        kx_sim_fail_create_ddb(c.failCreate ? 1 : 0);
        EXPECT_EQ(ReadIdCard(), 0) << c.what;
        kx_sim_fail_create_ddb(0);
        EXPECT_EQ(Field(IDCARD_NAME), "LISI") << c.what;
        EXPECT_EQ(GetIdCardPhoto(), nullptr) << c.what << ": the last card's photo went too";
        EXPECT_FALSE(PhotoFileExists()) << c.what;
        // An image that kx loaded must be released on the failing paths too, for instance when the
        // file loads but no bitmap can be made from it.
        EXPECT_EQ(kx_sim_images_live(), 0) << c.what;
    }
}

TEST_F(IdCardTest, WhiteningOfAColourPhotoReachesTheCopies) {
    // A pixel turns white only if all three bytes are above 240: {250, 245, 242} does, {241, 241,
    // 240} does not. Three pixels take 9 bytes and a bitmap row is padded to 12, so the second row
    // is right only if the whitening steps by the row distance.
    const std::vector<Bgr> before = {{241, 241, 240}, {241, 241, 241}, {240, 255, 255},
                                     {250, 245, 242}, {0, 0, 0},       {255, 255, 255}};
    const std::vector<Bgr> after = {{241, 241, 240}, {255, 255, 255}, {240, 255, 255},
                                    {255, 255, 255}, {0, 0, 0},       {255, 255, 255}};
    ASSERT_TRUE(WriteBmp24("whiten24.bmp", 3, 2, before));
    Present(kCardA, "whiten24.bmp");
    ASSERT_EQ(ReadIdCard(), 0);
    const Pixels pixels = PixelsOf(TakePhoto());
    EXPECT_EQ(pixels.width, 3);
    EXPECT_EQ(pixels.height, 2);
    EXPECT_EQ(pixels.bgr, after);
}

TEST_F(IdCardTest, WhiteningOfAOneBytePhotoRaisesEveryByteAbove240) {
    // The bytes 241, 250 and 242 become 255, while 239 and 240 stay, as 240 is the highest value
    // left alone. Five bytes a row are padded to 8, which again checks the step from one row to
    // the next.
    ASSERT_TRUE(WriteBmp8("whiten8.bmp", 5, 2, {240, 241, 255, 0, 100, 250, 239, 242, 128, 240}));
    Present(kCardA, "whiten8.bmp");
    ASSERT_EQ(ReadIdCard(), 0);
    const Pixels pixels = PixelsOf(TakePhoto());
    std::vector<Bgr> expected;
    for (unsigned char grey : {240, 255, 255, 0, 100, 255, 239, 255, 128, 240})
        expected.push_back({grey, grey, grey});
    EXPECT_EQ(pixels.width, 5);
    EXPECT_EQ(pixels.height, 2);
    EXPECT_EQ(pixels.bgr, expected);
}

// A current directory too long for a Windows path (with the photo's name, or
// even alone): the photo is still read and its file still deleted.
TEST_F(IdCardTest, PhotoOfACurrentDirectoryTooLongForAWindowsPath) {
    // The current directory belongs to the whole process. It is restored on each way out of the
    // loop body, before results are checked, or the relative paths used later would point into the
    // deep folder.
    const fs::path home = fs::current_path();
    // The reader is given this path while another directory is current, so it has to be absolute.
    const std::string photo = (home / UniformPhoto("long_red", 1, 2, kRed)).string();
    int entered = 0;
    // Windows limits a classic path to 260 characters with the terminator. A directory of 256
    // fits, but a separator and zp.bmp add 7 and go over. One of 300 is too long by itself.
    for (size_t length : {256, 300}) {
        fs::path deep = home;
        // Folders of up to 40 characters are appended until the length is reached. The separator
        // is not counted in the remainder, so the result can be one longer than asked: from 223,
        // with 33 missing, it becomes 257.
        while (deep.string().size() < length)
            deep /= std::string(std::min<size_t>(40, length - deep.string().size()), 'd');
        std::error_code error;
        fs::create_directories(deep, error);
        fs::current_path(deep, error);
        if (error || fs::current_path() != deep) {
            fs::current_path(home);
            std::printf("cannot enter a directory of %zu characters here\n", length);
            continue;
        }
        ++entered;
        Present(kCardA, photo);
        const int result = ReadIdCard();
        const bool left = PhotoFileExists();
        Photo copy = TakePhoto();
        fs::current_path(home);
        EXPECT_EQ(result, 0) << length;
        EXPECT_FALSE(left) << length;
        EXPECT_NE(copy, nullptr) << length;
    }
    std::error_code ignored;  // paths this long may not be removable on Windows
    fs::remove_all(home / std::string(40, 'd'), ignored);
    // If neither directory could be entered, nothing was tested, and the result says so instead of
    // passing.
    if (entered == 0) GTEST_SKIP() << "no long current directory could be entered";
}

// ---- The queries ----

TEST_F(IdCardTest, SelectorsHandOutFieldsAndDateParts) {
    Fields first = kCardA;
    // Birth month and day are answered without their leading zero, start and end parts with it:
    // 0105 gives 1 and 5 for the birthday, but 01 and 05 for the start date.
    first[3] = "19870105";
    first[7] = "20150105";
    first[8] = "2035";
    first[2] = nullptr;  // nation not read
    first[6] = "";       // empty department
    Fields second = kCardA;
    // The parts are cut by position, four characters, then two, then two. Here that leaves 1999,
    // 12 and a lone 0, which is answered as an empty day. The start date 201 is an incomplete
    // year, answered as it stands, with an empty month.
    second[3] = "1999120";
    second[7] = "201";
    Fields longTerm = kCardA;
    // These are two double-byte characters, four bytes in all, so the year selector hands out the
    // whole text and nothing remains for month and day.
    longTerm[8] = "\xB3\xA4\xC6\xDA";  // a long-term card's end date, in code page 936
    struct Case {
        const Fields *card;
        int selector;
        int result;
        const char *text;
    };
    // The result is the length with the terminator. An empty date part still answers 1 and an
    // empty text, while a whole field that is empty or was not read answers -1, as does a selector
    // outside 1 to 15.
    const Case cases[] = {
        {&first, IDCARD_BIRTH_YEAR, 5, "1987"},
        {&first, IDCARD_BIRTH_MONTH, 2, "1"},
        {&first, IDCARD_BIRTH_DAY, 2, "5"},
        {&first, IDCARD_START_YEAR, 5, "2015"},
        {&first, IDCARD_START_MONTH, 3, "01"},
        {&first, IDCARD_START_DAY, 3, "05"},
        {&first, IDCARD_END_YEAR, 5, "2035"},
        {&first, IDCARD_END_MONTH, 1, ""},
        {&first, IDCARD_END_DAY, 1, ""},
        {&first, IDCARD_NAME, 9, "ZHANGSAN"},
        {&first, IDCARD_ID_NUMBER, 19, "110101198701050011"},
        {&first, IDCARD_NATION, -1, nullptr},
        {&first, IDCARD_DEPARTMENT, -1, nullptr},
        {&first, 0, -1, nullptr},
        {&first, 16, -1, nullptr},
        {&first, -1, -1, nullptr},
        {&second, IDCARD_BIRTH_MONTH, 3, "12"},
        {&second, IDCARD_BIRTH_DAY, 1, ""},
        {&second, IDCARD_START_YEAR, 4, "201"},
        {&second, IDCARD_START_MONTH, 1, ""},
        {&longTerm, IDCARD_END_YEAR, 5, "\xB3\xA4\xC6\xDA"},
        {&longTerm, IDCARD_END_MONTH, 1, ""},
        {&longTerm, IDCARD_END_DAY, 1, ""},
    };
    const Fields *presented = nullptr;
    for (const auto &c : cases) {
        // A card is read again only when the case names a different one, so cases for the same
        // card are best kept together.
        if (c.card != presented) {
            Present(*c.card);
            ASSERT_EQ(ReadIdCard(), 0);
            presented = c.card;
        }
        char buffer[128];
        // The filler shows what was written: the byte after the terminator must still hold it, and
        // after a result of -1 so must the first byte.
        std::fill(std::begin(buffer), std::end(buffer), '\x7F');
        EXPECT_EQ(GetIdCardData(c.selector, nullptr), c.result) << c.selector;
        EXPECT_EQ(GetIdCardData(c.selector, buffer), c.result) << c.selector;
        if (c.text != nullptr) {
            EXPECT_STREQ(buffer, c.text) << c.selector;
            EXPECT_EQ(buffer[c.result], '\x7F') << c.selector << ": nothing written past the terminator";
        } else {
            EXPECT_EQ(buffer[0], '\x7F') << c.selector << ": nothing written";
        }
    }
}

TEST_F(IdCardTest, PhotoCopiesAreIndependentOfEachOtherAndOfTheNextRead) {
    EXPECT_EQ(GetIdCardPhoto(), nullptr) << "no photo before any read";
    const int gdiBefore = testphoto::GdiObjects();
    const long long bitmapsBefore = kx_sim_bitmaps_created();
    Present(kCardA, UniformPhoto("copy_red", 2, 2, kRed));
    ASSERT_EQ(ReadIdCard(), 0);
    Photo first = TakePhoto();
    Photo second = TakePhoto();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    first.reset();
    EXPECT_TRUE(Uniform(PixelsOf(second), 2, 2, kRed));
    EXPECT_TRUE(Uniform(PixelsOf(TakePhoto()), 2, 2, kRed)) << "the context's photo survives a deleted copy";

    Present(kCardB, UniformPhoto("copy_green", 3, 1, kGreen));
    ASSERT_EQ(ReadIdCard(), 0);
    EXPECT_TRUE(Uniform(PixelsOf(second), 2, 2, kRed)) << "a copy survives the next read";
    EXPECT_TRUE(Uniform(PixelsOf(TakePhoto()), 3, 1, kGreen));
    // Four copies were taken over two reads, yet kx made just two bitmaps: one for each read, and
    // none for a copy.
    EXPECT_EQ(kx_sim_bitmaps_created() - bitmapsBefore, 2);
    // Both named copies have to be gone before the GDI count below, and the failing read then
    // drops the photo still held by the reader's side.
    second.reset();

    sim_id_remove();
    EXPECT_EQ(ReadIdCard(), -1);  // and the context's photo goes
    // Where the platform reports no GDI objects the count is 0 and there is nothing to compare.
    if (gdiBefore > 0) {
        EXPECT_EQ(testphoto::GdiObjects(), gdiBefore) << "no GDI object left behind";
    }
}

// ---- The discern worker ----

struct Seen {
    // The values are copied during the callback because the queries answer with a later card as
    // soon as the worker has read one.
    int event;
    std::string idCode;
    std::string name;
    Pixels photo;
};

// Records what each callback saw through the queries, from inside it. Its
// optional actions run inside the callback too.
struct Recorder {
    // The mutex guards seen, which the worker's thread appends to while the test's thread may be
    // copying it.
    std::mutex mutex;
    std::vector<Seen> seen;
    std::atomic<int> count{0};
    bool stopInside = false;
    bool deinitInside = false;
    // It starts at 1, a value that neither a successful call (0) nor a refused one (-1) gives, so
    // a call that was not made shows up.
    std::atomic<int> insideResult{1};

    std::vector<Seen> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

// The queries come before the optional stop or deinit, so the record shows the card as it was when
// the callback began.
int READER_CALL RecordIdCard(int event, void *user) {
    auto *recorder = static_cast<Recorder *>(user);
    Seen seen{event, Field(IDCARD_ID_NUMBER), Field(IDCARD_NAME), Pixels()};
    if (Photo photo = TakePhoto()) testphoto::Read(photo.get(), seen.photo);
    if (recorder->stopInside) recorder->insideResult = StopIdCardDiscern();
    if (recorder->deinitInside) recorder->insideResult = DeinitReader();
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->seen.push_back(seen);
    }
    // The count goes up last. A test that has waited for a count of n therefore finds n entries in
    // seen and the result of the inside call already stored.
    ++recorder->count;
    return 0;
}

bool WaitCallbacks(Recorder &recorder, int count) {
    return WaitFor([&] { return recorder.count.load() >= count; });
}

// One read of the card presented: once, or by the discern worker up to its
// first callback.
void ReadPresentedCard(bool discern) {
    // ASSERT in a helper leaves just the helper, not the test, so callers wrap this function in
    // ASSERT_NO_FATAL_FAILURE.
    if (!discern) {
        ASSERT_EQ(ReadIdCard(), 0);
        return;
    }
    Recorder recorder;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    ASSERT_EQ(StopIdCardDiscern(), 0);
}

// A zp.bmp that the reader did not write during this read belongs to no card
// of it: one left by a host that ended mid-read, or by another process in
// the same directory. It is not loaded, and it goes as the reader's own does.
TEST_F(IdCardTest, APhotoFileTheReaderDidNotWriteIsNotThisCardsPhoto) {
    struct Case {
        const char *what;
        bool cardHasPhoto;
        bool discern;
    };
    const Case cases[] = {
        {"a card without a photo, read once", false, false},
        {"a card without a photo, read by the discern worker", false, true},
        {"a card with a photo, read once: the reader writes over the file", true, false},
    };
    const std::string photo = UniformPhoto("stale_card_green", 3, 2, kGreen);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The stale photo is 2 by 2 and red, the card's own 3 by 2 and green, so size and colour
        // both tell which of the two was loaded.
        ASSERT_TRUE(WriteBmp24("zp.bmp", 2, 2, std::vector<Bgr>(4, kRed))) << "someone else's photo";
        Present(kCardA, c.cardHasPhoto ? photo : std::string());
        ASSERT_NO_FATAL_FAILURE(ReadPresentedCard(c.discern));
        Photo copy = TakePhoto();
        EXPECT_EQ(Field(IDCARD_NAME), "ZHANGSAN");
        if (c.cardHasPhoto) {
            EXPECT_TRUE(Uniform(PixelsOf(copy), 3, 2, kGreen));
        } else {
            EXPECT_EQ(copy, nullptr) << "the stale file was taken for the card's photo";
        }
        EXPECT_FALSE(PhotoFileExists());
    }
    // A read that fails goes the same way: the file goes with it.
    ASSERT_TRUE(WriteBmp24("zp.bmp", 2, 2, std::vector<Bgr>(4, kRed)));
    sim_fail(SIM_writeIDData, SIM_FAIL_NEXT, 1);
    EXPECT_EQ(ReadIdCard(), -1);
    EXPECT_FALSE(PhotoFileExists());
}

// Whatever else is named zp.bmp in the current directory, the reader writes
// the card's photo anew and only a file it wrote during the read is loaded:
// a link goes (never what it points to, which the reader would overwrite), a
// pipe goes (the reader would wait on it for ever), an empty folder goes; a
// folder with something in it stays, and the card then has no photo. None
// of it holds up a read, a stop or the next card.
TEST_F(IdCardTest, WhateverElseIsNamedLikeThePhotoFileIsNeitherFollowedNorWaitedOn) {
    // A read that waited on the pipe would not return, so the watchdog limits the time for the
    // whole test.
    Watchdog watchdog("reads with odd things named zp.bmp", std::chrono::seconds(60));
    const std::string photo = UniformPhoto("odd_card_green", 3, 2, kGreen);
    const std::string precious = "precious, someone's own file\n";
    struct Case {
        const char *what;
        std::function<bool()> make;  // false: this system cannot make it
        bool discern;
        bool stays;  // still there after the read, and the card has no photo
    };
    const Case cases[] = {
        {"a link to someone's file",
         [] {
             std::error_code error;
             fs::create_symlink("precious.txt", "zp.bmp", error);
             return !error;
         },
         false, false},
        {"a pipe, read once", [] { return testplat::MakePipe("zp.bmp"); }, false, false},
        {"a pipe, read by the discern worker", [] { return testplat::MakePipe("zp.bmp"); }, true, false},
        {"an empty folder", [] { return fs::create_directory("zp.bmp"); }, false, false},
        {"a folder with a file in it",
         [] { return fs::create_directory("zp.bmp") && WriteBmp24("zp.bmp/inside.bmp", 1, 1, {kRed}); }, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all("zp.bmp", ignored);
        { std::ofstream("precious.txt", std::ios::binary) << precious; }
        if (!c.make()) {
            std::printf("cannot make %s here\n", c.what);
            continue;
        }
        // The worker's case uses card B because the case before it read card A: the name LISI
        // cannot be left over from that read.
        Present(c.discern ? kCardB : kCardA, photo);
        ASSERT_NO_FATAL_FAILURE(ReadPresentedCard(c.discern));
        Photo copy = TakePhoto();
        EXPECT_EQ(Field(IDCARD_NAME), c.discern ? "LISI" : "ZHANGSAN");
        std::ifstream in("precious.txt", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), precious)
            << "the reader wrote through the link";
        if (c.stays) {
            EXPECT_EQ(copy, nullptr);
            EXPECT_TRUE(fs::is_directory("zp.bmp"));
            EXPECT_TRUE(fs::exists("zp.bmp/inside.bmp")) << "what was in the folder is kept";
        } else {
            EXPECT_TRUE(Uniform(PixelsOf(copy), 3, 2, kGreen));
            // symlink_status looks at the name itself. A plain exists would follow a link and call
            // one with a missing target gone.
            EXPECT_FALSE(fs::exists(fs::symlink_status("zp.bmp")));
        }
    }
    std::error_code ignored;
    // The folder with a file in it outlives its read. Left here, it would make the fs::remove in
    // the next SetUp throw, since that does not delete a folder with contents.
    fs::remove_all("zp.bmp", ignored);
}

TEST_F(IdCardTest, ACardThatStaysIsReportedOnceAndRefreshedEveryCycle) {
    Present(kCardA, UniformPhoto("stay_red", 2, 2, kRed));
    Recorder recorder;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    const int photosAtCallback = sim_id_photos_written();
    // Waiting for four more cycles guarantees three complete ones after the callback, hence at
    // least three more photos written.
    ASSERT_TRUE(WaitCycles(4));
    EXPECT_GE(sim_id_photos_written(), photosAtCallback + 3) << "the card is read every cycle";

    Fields renamed = kCardA;
    renamed[0] = "ZHANG WU";
    Present(renamed, UniformPhoto("stay_green", 1, 1, kGreen));
    // The ID number stays the same, so no callback announces the new name and photo, and the test
    // has to poll the queries for them.
    ASSERT_TRUE(WaitFor([] { return Field(IDCARD_NAME) == "ZHANGWU"; }));
    ASSERT_TRUE(WaitFor([] { return Uniform(PixelsOf(TakePhoto()), 1, 1, kGreen); }));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(recorder.count.load(), 1) << "same ID number, no second callback";
    EXPECT_EQ(sim_call_count(SIM_writeIDOff), 0) << "the worker switches the reader off only when it ends";

    EXPECT_EQ(StopIdCardDiscern(), 0);
    // The count is checked without waiting: when a stop from outside the callback returns, the
    // worker has already switched the reader off.
    EXPECT_EQ(sim_call_count(SIM_writeIDOff), 1);
    const auto seen = recorder.Snapshot();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, IDCARD_EVENT_READ);
    EXPECT_EQ(seen[0].idCode, kCardA[5]);
    EXPECT_EQ(seen[0].name, "ZHANGSAN");
    EXPECT_TRUE(Uniform(seen[0].photo, 2, 2, kRed));
}

TEST_F(IdCardTest, TheSameCardTakenAwayAndPutBackIsReportedAgain) {
    Present(kCardA, UniformPhoto("again_red", 2, 2, kRed));
    Recorder recorder;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    sim_id_remove();
    // At least two full cycles find no card, so the worker has noticed the removal. That is what
    // makes the same ID number count as a new arrival below.
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(recorder.count.load(), 1);
    EXPECT_EQ(Field(IDCARD_NAME), "ZHANGSAN") << "the last card stays readable after it has gone";
    EXPECT_TRUE(Uniform(PixelsOf(TakePhoto()), 2, 2, kRed));
    Present(kCardA, UniformPhoto("again_red", 2, 2, kRed));
    ASSERT_TRUE(WaitCallbacks(recorder, 2));
    EXPECT_EQ(recorder.Snapshot()[1].idCode, kCardA[5]);
    EXPECT_EQ(StopIdCardDiscern(), 0);
}

TEST_F(IdCardTest, TwoCardsRaiseTwoCallbacksEachSeeingItsOwnCard) {
    Present(kCardA, UniformPhoto("two_red", 2, 2, kRed));
    Recorder recorder;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    // Card B replaces card A directly, with no removal between them: a different ID number is
    // enough for a second callback.
    Present(kCardB, UniformPhoto("two_blue", 3, 1, kBlue));
    ASSERT_TRUE(WaitCallbacks(recorder, 2));
    EXPECT_EQ(StopIdCardDiscern(), 0);
    const auto seen = recorder.Snapshot();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].idCode, kCardA[5]);
    EXPECT_EQ(seen[0].name, "ZHANGSAN");
    EXPECT_TRUE(Uniform(seen[0].photo, 2, 2, kRed));
    EXPECT_EQ(seen[1].idCode, kCardB[5]);
    EXPECT_EQ(seen[1].name, "LISI");
    EXPECT_TRUE(Uniform(seen[1].photo, 3, 1, kBlue));
}

// A card whose ID number cannot be read is never reported, and the queries
// never show it: before any card they answer nothing, after a reported card
// they answer that card, photo included, whose return is no new card.
TEST_F(IdCardTest, ACardWithoutAnIdNumberIsNeverReportedNorShown) {
    Fields noNumber = kCardB;
    noNumber[5] = nullptr;
    const std::string blue = UniformPhoto("empty_blue", 1, 1, kBlue);
    Present(noNumber, blue);
    Recorder recorder;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    // Three photos written prove that the worker did read this card, and the two further cycles
    // let the last of those reads finish, so a wrong callback would have been counted by then.
    ASSERT_TRUE(WaitFor([] { return sim_id_photos_written() >= 3; }));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(recorder.count.load(), 0);
    EXPECT_EQ(Field(IDCARD_NAME), kNone);
    EXPECT_EQ(GetIdCardPhoto(), nullptr);

    Present(kCardA, UniformPhoto("empty_red", 2, 2, kRed));
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    const int photos = sim_id_photos_written();
    Present(noNumber, blue);
    ASSERT_TRUE(WaitFor([&] { return sim_id_photos_written() >= photos + 3; }));
    ASSERT_TRUE(WaitCycles(2));
    EXPECT_EQ(Field(IDCARD_NAME), "ZHANGSAN");
    EXPECT_EQ(Field(IDCARD_ID_NUMBER), kCardA[5]);
    EXPECT_TRUE(Uniform(PixelsOf(TakePhoto()), 2, 2, kRed));
    Present(kCardA, UniformPhoto("empty_red", 2, 2, kRed));
    // Card A returns with no empty reader between, only the unreadable card. At least two full
    // cycles with it must bring no second callback.
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(StopIdCardDiscern(), 0);
    EXPECT_FALSE(PhotoFileExists());
    const auto seen = recorder.Snapshot();
    ASSERT_EQ(seen.size(), 1u) << "the card the reader could not tell is no change of card";
    EXPECT_EQ(seen[0].idCode, kCardA[5]);
}

TEST_F(IdCardTest, ACardStillPresentIsReportedAgainAfterStopAndRestart) {
    Present(kCardA, UniformPhoto("restart_red", 2, 2, kRed));
    Recorder recorder;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    EXPECT_EQ(StopIdCardDiscern(), 0);
    EXPECT_EQ(StopIdCardDiscern(), -1) << "not running any more";
    EXPECT_EQ(Field(IDCARD_NAME), "ZHANGSAN") << "a stop keeps the fields";
    EXPECT_TRUE(Uniform(PixelsOf(TakePhoto()), 2, 2, kRed)) << "and the photo";
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    // The worker started anew does not hold on to the number reported before the stop, so the same
    // card raises a second callback.
    ASSERT_TRUE(WaitCallbacks(recorder, 2));
    EXPECT_EQ(StopIdCardDiscern(), 0);
    EXPECT_EQ(sim_call_count(SIM_writeIDOff), 2);
}

TEST_F(IdCardTest, ANullCallbackFailsWithTheFieldsAndThePhotoCleared) {
    Present(kCardA, UniformPhoto("null_red", 1, 1, kRed));
    // A card is read first so that there is something to clear. The refused start clears it
    // without a single call to the reader, as the empty trace shows.
    ASSERT_EQ(ReadIdCard(), 0);
    sim_trace_clear();
    EXPECT_EQ(DiscernIdCard(nullptr, nullptr), -1);
    for (int selector = 1; selector <= 15; ++selector) EXPECT_EQ(Field(selector), kNone) << selector;
    EXPECT_EQ(GetIdCardPhoto(), nullptr);
    EXPECT_EQ(StopIdCardDiscern(), -1) << "no worker was started";
    EXPECT_EQ(sim_trace_count(), 0);
}

TEST_F(IdCardTest, WhileDiscerningASecondStartAndAReadAreRefused) {
    Present(kCardA, UniformPhoto("busy_red", 2, 2, kRed));
    Recorder first, second;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &first), 0);
    ASSERT_TRUE(WaitCallbacks(first, 1));
    EXPECT_EQ(DiscernIdCard(RecordIdCard, &second), -1);
    EXPECT_EQ(ReadIdCard(), -1);
    EXPECT_EQ(Field(IDCARD_NAME), "ZHANGSAN") << "the fields stay as the worker left them";
    EXPECT_NE(TakePhoto(), nullptr) << "and the photo";
    Present(kCardB);
    // Card B's callback reaches the first recorder, so the refused start replaced neither the
    // callback nor its user pointer.
    ASSERT_TRUE(WaitCallbacks(first, 2)) << "the first callback stays";
    EXPECT_EQ(StopIdCardDiscern(), 0);
    EXPECT_EQ(second.count.load(), 0);
}

TEST_F(IdCardTest, AStopFromInsideTheCallbackEndsTheWorkerWithoutDeadlock) {
    Present(kCardA);
    Recorder recorder;
    recorder.stopInside = true;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    EXPECT_EQ(recorder.insideResult.load(), 0);
    // A stop made inside the callback cannot wait for the thread it runs on. The test therefore
    // waits for writeIDOff, the worker's last reader call, before it uses the reader itself.
    ASSERT_TRUE(WaitFor([] { return sim_call_count(SIM_writeIDOff) == 1; })) << "the worker ends";
    Present(kCardB);
    const long long resets = sim_call_count(SIM_writeIDReset);
    EXPECT_EQ(ReadIdCard(), 0) << "the reader is free again";
    EXPECT_EQ(sim_call_count(SIM_writeIDReset), resets + 1) << "only the read's own reset";
    EXPECT_EQ(recorder.count.load(), 1);
    EXPECT_EQ(StopIdCardDiscern(), -1) << "already stopped";

    // This is a plain bool that the callback reads, so it is changed while no worker is running.
    recorder.stopInside = false;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 2)) << "a new worker reports the card on the reader";
    EXPECT_EQ(recorder.Snapshot()[1].idCode, kCardB[5]);
    EXPECT_EQ(StopIdCardDiscern(), 0);
}

TEST_F(IdCardTest, ADeinitFromInsideTheCallbackFailsAndChangesNothing) {
    Present(kCardA);
    Recorder recorder;
    recorder.deinitInside = true;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    EXPECT_EQ(recorder.insideResult.load(), -1);
    EXPECT_EQ(sim_device_open(), 1);
    Present(kCardB);
    // The second callback comes after the refused deinit, so the worker and the open device both
    // outlived it.
    ASSERT_TRUE(WaitCallbacks(recorder, 2)) << "the worker keeps running";
    EXPECT_EQ(StopIdCardDiscern(), 0);
}

TEST_F(IdCardTest, DeinitStopsTheWorkerAndARestartReportsTheCardAgain) {
    Present(kCardA);
    Recorder recorder;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 1));
    EXPECT_EQ(DeinitReader(), 0);
    EXPECT_EQ(sim_call_count(SIM_writeIDOff), 1);
    const std::vector<std::string> trace = TraceLines();
    // The size is checked first because the index below subtracts 2 from an unsigned number. The
    // worker has to switch the reader off before the device is closed, so these two calls end the
    // trace in this order.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 2], "writeIDOff()");
    EXPECT_EQ(trace.back(), "DelDev()");
    ASSERT_EQ(InitReader(), 0);
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    ASSERT_TRUE(WaitCallbacks(recorder, 2));
    EXPECT_EQ(StopIdCardDiscern(), 0);
}

// A host thread queries while the worker reads changing cards. Every answer
// must belong to one of the cards, every photo copy must be whole, and
// nothing may leak (LeakSanitizer natively, GDI objects on Windows).
TEST_F(IdCardTest, QueriesWhileTheWorkerReadsChangingCards) {
    struct Shown {
        Fields fields;
        std::string photo;
        int width, height;
        Bgr colour;
    };
    Fields third = kCardB;
    third[0] = "WANG WU";
    third[5] = "330101200001010033";
    // The photos differ in size as well as colour, so a copy that mixed one card's size with
    // another's pixels would match none of them.
    const Shown cards[] = {
        {kCardA, UniformPhoto("stress_red", 4, 3, kRed), 4, 3, kRed},
        {kCardB, UniformPhoto("stress_green", 2, 5, kGreen), 2, 5, kGreen},
        {third, UniformPhoto("stress_blue", 7, 1, kBlue), 7, 1, kBlue},
    };
    // No answer is allowed too, since the host thread may ask before the first card is read. Name
    // and number are checked separately because the card may change between the two queries.
    const std::set<std::string> names = {"ZHANGSAN", "LISI", "WANGWU", kNone};
    const std::set<std::string> ids = {kCardA[5], kCardB[5], third[5], kNone};
    const int gdiBefore = testphoto::GdiObjects();
    const long long bitmapsBefore = kx_sim_bitmaps_created();

    Recorder recorder;
    ASSERT_EQ(DiscernIdCard(RecordIdCard, &recorder), 0);
    std::atomic<bool> done{false};
    std::atomic<int> badAnswers{0}, badPhotos{0}, copies{0};
    std::thread host([&] {
        while (!done.load()) {
            if (names.count(Field(IDCARD_NAME)) == 0) ++badAnswers;
            if (ids.count(Field(IDCARD_ID_NUMBER)) == 0) ++badAnswers;
            if (Photo photo = TakePhoto()) {
                ++copies;
                Pixels pixels;
                bool whole = testphoto::Read(photo.get(), pixels);
                bool known = false;
                for (const auto &card : cards) known |= Uniform(pixels, card.width, card.height, card.colour);
                if (!whole || !known) ++badPhotos;
            }
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        // Every seventh step takes the card away and the others go round the three cards, so the
        // worker meets both direct changes and gaps.
        if (i % 7 == 6) {
            sim_id_remove();
        } else {
            const Shown &card = cards[i % 3];
            Present(card.fields, card.photo);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    done = true;
    host.join();
    EXPECT_EQ(StopIdCardDiscern(), 0);

    EXPECT_EQ(badAnswers.load(), 0);
    EXPECT_EQ(badPhotos.load(), 0);
    EXPECT_GT(copies.load(), 0);
    EXPECT_GT(recorder.count.load(), 1);
    EXPECT_GT(kx_sim_bitmaps_created() - bitmapsBefore, 1);
    EXPECT_EQ(kx_sim_images_live(), 0);
    sim_id_remove();
    // The stopped worker leaves the last card's photo in place. A read without a card drops it,
    // and without that step its bitmap would show up in the count below as a leak.
    EXPECT_EQ(ReadIdCard(), -1);  // drops the last photo
    if (gdiBefore > 0) {
        EXPECT_EQ(testphoto::GdiObjects(), gdiBefore) << "no GDI object left behind";
    }
    RecordProperty("gdi_objects_before", gdiBefore);
    RecordProperty("gdi_objects_after", testphoto::GdiObjects());
    RecordProperty("photo_copies", copies.load());
    RecordProperty("callbacks", recorder.count.load());
}

}  // namespace
