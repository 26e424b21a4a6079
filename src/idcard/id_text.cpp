#include "idcard/id_text.h"

#include <cstring>

namespace reader {

std::string BoundedText(const char *buffer, std::size_t size) {
    const void *zero = std::memchr(buffer, 0, size);
    return std::string(buffer, zero != nullptr ? static_cast<const char *>(zero) - buffer : size);
}

std::string RemoveSpaces(const std::string &text, LeadByteTest isLeadByte) {
    std::string kept;
    kept.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (isLeadByte(byte) && i + 1 < text.size()) {
            kept += text[i];
            kept += text[++i];  // may be 0x20 or 0x5C: part of the character
        } else if (byte != ' ') {
            kept += text[i];
        }
    }
    return kept;
}

IdCardPart PartOfSelector(int selector) {
    const std::size_t all = std::string::npos;
    // Dates are eight digits: year, month, day.
    static const IdCardPart kParts[] = {
        {kIdName, 0, all, false},    {kIdSex, 0, all, false},     {kIdNation, 0, all, false},
        {kIdBirthday, 0, 4, false},  {kIdBirthday, 4, 2, true},   {kIdBirthday, 6, 2, true},
        {kIdAddress, 0, all, false}, {kIdCode, 0, all, false},    {kIdDepartment, 0, all, false},
        {kIdStartDate, 0, 4, false}, {kIdStartDate, 4, 2, false}, {kIdStartDate, 6, 2, false},
        {kIdEndDate, 0, 4, false},   {kIdEndDate, 4, 2, false},   {kIdEndDate, 6, 2, false},
    };
    const int count = static_cast<int>(sizeof kParts / sizeof kParts[0]);
    return selector >= 1 && selector <= count ? kParts[selector - 1] : IdCardPart();
}

std::string CutPart(const std::string &field, const IdCardPart &part) {
    if (part.offset >= field.size()) return std::string();
    std::string cut = field.substr(part.offset, part.length);
    if (part.dropLeadingZero && !cut.empty() && cut[0] == '0') cut = cut.substr(1, 1);
    return cut;
}

}  // namespace reader
