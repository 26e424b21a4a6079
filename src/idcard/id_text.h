// Text rules of the identity fields: the space removal applied to what the
// SDK gives, and the parts that GetIdCardData hands out.
#ifndef READER_DRAVIK_ID_TEXT_H
#define READER_DRAVIK_ID_TEXT_H

#include <cstddef>
#include <string>

#include "reader/lead_byte.h"

namespace reader {

// The nine fields in the order the SDK is asked for them.
enum IdField {
    kIdName,
    kIdSex,
    kIdNation,
    kIdBirthday,
    kIdAddress,
    kIdCode,
    kIdDepartment,
    kIdStartDate,
    kIdEndDate,
};

// The first `size` bytes of buffer up to its first zero: the SDK may fill
// the whole buffer without a terminator.
std::string BoundedText(const char *buffer, std::size_t size);

// text without its space characters (0x20). Steps over double-byte
// characters, so a second byte of 0x20 stays with its first.
std::string RemoveSpaces(const std::string &text, LeadByteTest isLeadByte);

// Which field a selector of GetIdCardData reads and which bytes of it.
struct IdCardPart {
    int field = -1;  // an IdField; -1 for a selector outside 1 to 15
    std::size_t offset = 0;
    std::size_t length = std::string::npos;
    bool dropLeadingZero = false;  // birth month and day only
};

IdCardPart PartOfSelector(int selector);

// The part of field, cut short at the field's end; a leading "0" is dropped
// where the part asks for it ("05" gives "5", "0" gives "").
std::string CutPart(const std::string &field, const IdCardPart &part);

}  // namespace reader

#endif
