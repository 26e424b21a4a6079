// The identifiers taken from a length-prefixed SDK buffer: the length byte
// clamped to the bytes that follow it in each buffer the SDK fills, and their
// HexJoin text ("3B 0A FF"), which reads back to the same bytes.
#include <memory>

#include "cardpoll/hex_join.h"
#include "cardpoll/length_prefixed.h"
#include "fuzz_support.h"
#include "reader/sdk/lib160_api.h"

using namespace fuzzing;

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not the form
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::size_t kSizes[] = {LIB160_ICC_BUFFER, LIB160_CREDIT_BUFFER, LIB160_TRACK1_BUFFER,
                                         LIB160_TRACK2_BUFFER, LIB160_TRACK3_BUFFER};
    Input in(data, size);
    const std::size_t bufferSize = kSizes[in.Byte() % (sizeof kSizes / sizeof kSizes[0])];
    const std::string given = in.Rest();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
    for (std::size_t i = 0; i < bufferSize; ++i) {
        buffer[i] = static_cast<unsigned char>(i < given.size() ? given[i] : 0xA5 ^ i);
    }

    const std::size_t count = reader::PrefixedLength(buffer.get(), bufferSize);
    const std::size_t claimed = buffer[0];
    FUZZ_CHECK(count == (claimed < bufferSize - 1 ? claimed : bufferSize - 1), "length byte %zu in %zu: %zu",
               claimed, bufferSize, count);
    const std::string bytes = reader::PrefixedData(buffer.get(), bufferSize);
    FUZZ_CHECK(bytes == std::string(reinterpret_cast<const char *>(buffer.get() + 1), count), "data of %zu bytes",
               count);

    const std::string text = reader::HexJoin(buffer.get() + 1, count);
    FUZZ_CHECK(text.size() == (count == 0 ? 0 : 3 * count - 1), "%zu bytes gave \"%s\"", count, text.c_str());
    for (std::size_t i = 0; i < count; ++i) {
        const int high = HexDigit(text[3 * i]);
        const int low = HexDigit(text[3 * i + 1]);
        FUZZ_CHECK(high >= 0 && low >= 0 && (high << 4 | low) == buffer[1 + i], "byte %zu of \"%s\"", i,
                   text.c_str());
        if (i + 1 < count) FUZZ_CHECK(text[3 * i + 2] == ' ', "separator %zu of \"%s\"", i, text.c_str());
    }
    return 0;
}
