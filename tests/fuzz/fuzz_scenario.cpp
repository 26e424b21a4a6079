// The simulated reader's scenario parser over any text: a scenario it takes
// holds only what the reader can hand out (every identifier, number, track
// and field within the SDK's buffers, every wait within a day, every call a
// call of the SDK), a scenario it refuses is refused at a line of the text,
// and a file gives what the same text gives.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "lib160_sim.h"
#include "reader/sdk/lib160_api.h"
#include "scenario.h"

using namespace fuzzing;
using namespace sim::scenario;

namespace {

// The LL suffix makes the whole product 64-bit: a day is 86,400,000,000 microseconds, beyond a
// 32-bit int.
constexpr long long kDayUs = 24LL * 3600 * 1000 * 1000;
constexpr long long kMinuteUs = 60LL * 1000 * 1000;

// A folder of the fuzzer's own with one photo in it, photo.bmp; every path
// a scenario names stays inside it (the input's slashes become '_').
std::string g_folder;

// Runs from atexit, where an escaping exception would end the process through std::terminate, so
// the error goes into a code that is dropped.
void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// The buffer size counts the terminating zero, so the longest text is one byte shorter: for a
// buffer of 80, 79 bytes pass and 80 fail. A least of 0 lets an empty text through.
bool Within(const std::string &bytes, std::size_t least, std::size_t buffer) {
    return bytes.size() >= least && bytes.size() <= buffer - 1;
}

// Checks one action by itself; the order of actions and the sum of their waits are the caller's
// part. Card<T>() is asked only for the type that belongs to the kind, so a new kind with a card
// needs its own case here.
void CheckAction(const Action &a, int lines) {
    FUZZ_CHECK(a.line >= 1 && a.line <= lines, "action on line %d of %d", a.line, lines);
    switch (a.kind) {
    case Kind::Wait:
        FUZZ_CHECK(a.us >= 0 && a.us <= kDayUs, "wait of %lld us on line %d", a.us, a.line);
        break;
    case Kind::PresentCpu: {
        const CpuCard &cpu = a.Card<CpuCard>();
        FUZZ_CHECK(Within(cpu.id, 1, LIB160_ICC_BUFFER), "CPU identifier of %zu bytes", cpu.id.size());
        // A number without hasCredit is an error, while hasCredit with an empty number is
        // accepted.
        FUZZ_CHECK(Within(cpu.credit, 0, LIB160_CREDIT_BUFFER) && (cpu.hasCredit || cpu.credit.empty()),
                   "credit card number of %zu bytes", cpu.credit.size());
        FUZZ_CHECK(a.slot == 0 || a.slot == 5, "slot %d", a.slot);
        break;
    }
    case Kind::RemoveCpu:
        FUZZ_CHECK(a.slot == 0 || a.slot == 5, "slot %d", a.slot);
        break;
    case Kind::PresentMemory:
        FUZZ_CHECK(a.Card<CardBytes>().bytes.size() == 6, "memory identifier of %zu bytes",
                   a.Card<CardBytes>().bytes.size());
        break;
    case Kind::PresentM1:
        FUZZ_CHECK(a.Card<CardBytes>().bytes.size() == 4, "M1 serial of %zu bytes", a.Card<CardBytes>().bytes.size());
        break;
    case Kind::Swipe: {
        const auto &t = a.Card<SwipeTracks>().tracks;
        // Each track may be empty, even all three at once.
        FUZZ_CHECK(Within(t[0], 0, LIB160_TRACK1_BUFFER) && Within(t[1], 0, LIB160_TRACK2_BUFFER) &&
                       Within(t[2], 0, LIB160_TRACK3_BUFFER),
                   "tracks of %zu, %zu and %zu bytes", t[0].size(), t[1].size(), t[2].size());
        break;
    }
    case Kind::PresentId: {
        const IdCardData &card = a.Card<IdCardData>();
        for (const IdText &f : card.fields) {
            // A field that was not given must be empty, but a given one may be empty too.
            FUZZ_CHECK(Within(f.bytes, 0, LIB160_FIELD_BUFFER) && (f.given || f.bytes.empty()),
                       "field of %zu bytes on line %d", f.bytes.size(), a.line);
        }
        // 54 bytes are the BMP file header (14) and the basic info header (40). The size is tested
        // before the first two bytes are indexed, and a card without a photo passes.
        FUZZ_CHECK(!card.photo || (card.photo->size() >= 54 && (*card.photo)[0] == 'B' && (*card.photo)[1] == 'M'),
                   "a photo that is no BMP file on line %d", a.line);
        break;
    }
    case Kind::Fail:
        FUZZ_CHECK(a.call >= 0 && a.call < SIM_CALL_COUNT, "call %d", a.call);
        // The count matters only for SIM_FAIL_NEXT, where it must be at least 1; the other two
        // modes leave it unchecked.
        FUZZ_CHECK(a.failMode == SIM_FAIL_ALWAYS || a.failMode == SIM_FAIL_OFF ||
                       (a.failMode == SIM_FAIL_NEXT && a.count >= 1),
                   "fail mode %d for %d calls", a.failMode, a.count);
        break;
    case Kind::Delay:
        FUZZ_CHECK(a.call >= 0 && a.call < SIM_CALL_COUNT, "call %d", a.call);
        // Unlike a counted failure, a delay may have a count of 0.
        FUZZ_CHECK(a.us >= 0 && a.us <= kMinuteUs && a.count >= 0, "delay of %lld us for %d calls", a.us, a.count);
        break;
    case Kind::RemoveMemory:
    case Kind::RemoveM1:
    case Kind::SwipeUnreadable:
    case Kind::RemoveId:
        break;
    }
}

}  // namespace

// libFuzzer calls this once before the first input. The name is a local array because mkdtemp
// writes the real suffix over the X's in place.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char folder[] = "/tmp/reader-fuzz-scenario-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_folder = folder;
    std::atexit(RemoveFolder);
    const std::vector<unsigned char> photo = PortraitBmp(1);
    // The temporary stream is closed at the end of this statement, so the photo is complete on
    // disk before any scenario can name it.
    std::ofstream(g_folder + "/photo.bmp", std::ios::binary)
        .write(reinterpret_cast<const char *>(photo.data()), static_cast<std::streamsize>(photo.size()));
    return 0;
}

// Parses the text from memory, checks the outcome, then parses it again from a file and compares
// the two.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text) {
        // One byte replaces one byte, so the line count stays as it was; "../x" becomes ".._x", a
        // plain name in the folder.
        if (c == '/' || c == '\\') c = '_';
    }
    // Counts from 1, so an empty text has one line, and "a\n" has two, the last one empty.
    int lines = 1;
    for (char c : text) lines += c == '\n';

    const std::string name = g_folder + "/scenario.txt";
    Scenario scenario;
    std::string error;
    const bool parsed = Parse(name, text, g_folder, scenario, error);
    if (parsed) {
        long long waits = 0;
        int lastLine = 0;
        for (const Action &a : scenario.actions) {
            CheckAction(a, lines);
            // Strictly increasing, so a line yields one action at most and the actions keep the
            // order of the text.
            FUZZ_CHECK(a.line > lastLine, "line %d after line %d", a.line, lastLine);
            lastLine = a.line;
            if (a.kind == Kind::Wait) waits += a.us;
        }
        FUZZ_CHECK(waits == scenario.durationUs, "waits of %lld us, a duration of %lld us", waits,
                   scenario.durationUs);
    } else {
        const std::string head = name + ":";
        FUZZ_CHECK(error.compare(0, head.size(), head) == 0, "message without the file's name: %s", error.c_str());
        // atoi stops at the first character that is no digit: ":12: ..." gives 12. Without a
        // number it gives 0, which the range check below rejects.
        const int line = std::atoi(error.c_str() + head.size());
        FUZZ_CHECK(line >= 1 && line <= lines, "refused at line %d of %d: %s", line, lines, error.c_str());
    }

    // The same text from a file.
    {
        // Binary mode keeps the bytes as they are, and the inner block closes the stream, so the
        // text is flushed before ParseFile opens it.
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    Scenario fromFile;
    std::string fileError;
    const bool fileParsed = ParseFile(name, g_folder, fromFile, fileError);
    // The messages can be compared whole because Parse was given this file's path as its name.
    FUZZ_CHECK(fileParsed == parsed && fileError == error, "the text: %s; the file: %s", error.c_str(),
               fileError.c_str());
    FUZZ_CHECK(!parsed || (fromFile.actions.size() == scenario.actions.size() &&
                           fromFile.durationUs == scenario.durationUs),
               "the text gives %zu actions, the file %zu", scenario.actions.size(), fromFile.actions.size());
    return 0;
}
