#ifndef READER_DRAVIK_MAG_NUMBER_H
#define READER_DRAVIK_MAG_NUMBER_H

#include <string>

#include "reader/lead_byte.h"

namespace reader {

// The card number on a magnetic card's second track: the bytes after the
// track's first byte (its start sentinel) up to the first "=", or without one
// the first "?". The searches stop at the first zero byte and step over
// double-byte characters, so a second byte that looks like "=" is not one.
// False when the track has one byte or less, or neither mark is found.
bool MagCardNumber(const std::string &track2, LeadByteTest isLeadByte, std::string &number);

}  // namespace reader

#endif
