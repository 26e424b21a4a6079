// GetIdCardData's selectors over any field text: which field each of 1 to 15
// reads, the byte range it cuts (short at the field's end, empty past it),
// and the leading "0" that only the birth month and day lose.
#include "fuzz_support.h"
#include "idcard/id_text.h"

using namespace fuzzing;

namespace {

struct Expected {
    int field;
    std::size_t offset;
    std::size_t length;  // npos: to the end
    bool dropZero;
};

// The selector table, written out case by case.
bool ExpectedPart(long long selector, Expected &e) {
    const std::size_t all = std::string::npos;
    switch (selector) {
    case 1: e = {reader::kIdName, 0, all, false}; return true;
    case 2: e = {reader::kIdSex, 0, all, false}; return true;
    case 3: e = {reader::kIdNation, 0, all, false}; return true;
    case 4: e = {reader::kIdBirthday, 0, 4, false}; return true;
    case 5: e = {reader::kIdBirthday, 4, 2, true}; return true;
    case 6: e = {reader::kIdBirthday, 6, 2, true}; return true;
    case 7: e = {reader::kIdAddress, 0, all, false}; return true;
    case 8: e = {reader::kIdCode, 0, all, false}; return true;
    case 9: e = {reader::kIdDepartment, 0, all, false}; return true;
    case 10: e = {reader::kIdStartDate, 0, 4, false}; return true;
    case 11: e = {reader::kIdStartDate, 4, 2, false}; return true;
    case 12: e = {reader::kIdStartDate, 6, 2, false}; return true;
    case 13: e = {reader::kIdEndDate, 0, 4, false}; return true;
    case 14: e = {reader::kIdEndDate, 4, 2, false}; return true;
    case 15: e = {reader::kIdEndDate, 6, 2, false}; return true;
    default: return false;
    }
}

std::string ExpectedCut(const std::string &field, const Expected &e) {
    std::string part;
    for (std::size_t i = e.offset; i < field.size() && (e.length == std::string::npos || i < e.offset + e.length);
         ++i) {
        part += field[i];
    }
    // "05" gives "5", "0" gives "", "12" stays.
    if (e.dropZero && !part.empty() && part[0] == '0') part = part.size() > 1 ? part.substr(1, 1) : std::string();
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    // Mostly the selectors that exist and their neighbours; sometimes any int.
    const std::uint8_t how = in.Byte();
    const long long selector = how & 1 ? in.InRange(INT32_MIN, INT32_MAX) : in.InRange(-1, 17);
    const std::string field = in.Rest();

    const reader::IdCardPart part = reader::PartOfSelector(static_cast<int>(selector));
    Expected e{};
    if (!ExpectedPart(selector, e)) {
        FUZZ_CHECK(part.field == -1, "selector %lld names field %d", selector, part.field);
        return 0;
    }
    FUZZ_CHECK(part.field == e.field, "selector %lld: field %d, expected %d", selector, part.field, e.field);
    const std::string cut = reader::CutPart(field, part);
    const std::string expected = ExpectedCut(field, e);
    FUZZ_CHECK(cut == expected, "selector %lld of \"%s\": got \"%s\", expected \"%s\"", selector,
               Printable(field).c_str(), Printable(cut).c_str(), Printable(expected).c_str());
    return 0;
}
