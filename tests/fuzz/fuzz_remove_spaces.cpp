// A field as the module takes it from the SDK: an 80-byte buffer that may
// hold no terminator, bounded to its first zero, then every space that is a
// character of its own removed, double-byte characters kept whole (their
// second byte may be 0x20).
#include <memory>

#include "fuzz_support.h"
#include "idcard/id_text.h"

using namespace fuzzing;

namespace {

constexpr std::size_t kFieldBuffer = 80;

std::string WithoutSpaceCharacters(const std::string &text, LeadTest isLead) {
    const std::vector<std::size_t> starts = CharacterStarts(text, 0, isLead);
    std::string kept;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        const std::string character = text.substr(starts[k], end - starts[k]);
        if (character != " ") kept += character;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const LeadTest isLead = in.Byte() & 1 ? Cp936LeadByte : NoLeadByte;
    const std::uint8_t filler = in.Byte();
    const std::string given = in.Rest();

    // Exactly the SDK's buffer, so that reading past it is caught; what the
    // input does not fill keeps a filler byte (non-zero: no terminator).
    std::unique_ptr<char[]> buffer(new char[kFieldBuffer]);
    for (std::size_t i = 0; i < kFieldBuffer; ++i) {
        buffer[i] = static_cast<char>(i < given.size() ? given[i] : filler);
    }
    const std::string text = reader::BoundedText(buffer.get(), kFieldBuffer);
    const std::string raw(buffer.get(), kFieldBuffer);
    const std::string bounded = raw.substr(0, raw.find('\0'));
    FUZZ_CHECK(text == bounded, "buffer \"%s\": bounded to \"%s\"", Printable(raw).c_str(),
               Printable(text).c_str());

    const std::string field = reader::RemoveSpaces(text, isLead);
    const std::string expected = WithoutSpaceCharacters(text, isLead);
    FUZZ_CHECK(field == expected, "text \"%s\": got \"%s\", expected \"%s\"", Printable(text).c_str(),
               Printable(field).c_str(), Printable(expected).c_str());
    // Nothing is left to remove.
    FUZZ_CHECK(reader::RemoveSpaces(field, isLead) == field, "not idempotent on \"%s\"", Printable(text).c_str());
    return 0;
}
