// The card number of a second track: after the first byte, up to the first
// "=" that begins a character, or without one the first such "?"; both
// searches end at the first zero byte. A track of one byte or none, or one
// without either mark, has no number.
#include "cardpoll/mag_number.h"
#include "fuzz_support.h"

using namespace fuzzing;

namespace {

std::size_t FirstMark(const std::string &track, char mark, LeadTest isLead) {
    for (std::size_t start : CharacterStarts(track, 1, isLead)) {
        if (track[start] == mark) return start;
    }
    return std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const LeadTest isLead = in.Byte() & 1 ? Cp936LeadByte : NoLeadByte;
    const std::string track = in.Rest();

    std::string number = "(untouched)";
    const bool found = reader::MagCardNumber(track, isLead, number);

    std::size_t mark = std::string::npos;
    if (track.size() > 1) {
        mark = FirstMark(track, '=', isLead);
        if (mark == std::string::npos) mark = FirstMark(track, '?', isLead);
    }
    FUZZ_CHECK(found == (mark != std::string::npos), "track \"%s\": found %d", Printable(track).c_str(), found);
    if (found) {
        const std::string expected = track.substr(1, mark - 1);
        FUZZ_CHECK(number == expected, "track \"%s\": got \"%s\", expected \"%s\"", Printable(track).c_str(),
                   Printable(number).c_str(), Printable(expected).c_str());
        // The answer's size with its terminator is the mark's position.
        FUZZ_CHECK(number.size() + 1 == mark && number.find('\0') == std::string::npos, "track \"%s\"",
                   Printable(track).c_str());
    }
    return 0;
}
