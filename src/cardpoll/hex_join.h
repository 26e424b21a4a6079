#ifndef READER_DRAVIK_HEX_JOIN_H
#define READER_DRAVIK_HEX_JOIN_H

#include <cstddef>
#include <string>

namespace reader {

// The form of every card identifier we store: two upper-case hex digits per
// byte, one space between bytes ("3B 0A FF"); no bytes give "".
std::string HexJoin(const unsigned char *bytes, std::size_t count);

}  // namespace reader

#endif
