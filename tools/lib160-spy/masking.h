// How the spy hides personal data in a trace unless full data is asked for.
// Every rule keeps the length in bytes of what it masks, except the names,
// where each hidden character (one or two bytes in code page 936) becomes
// one "*".
#ifndef LIB160_SPY_MASKING_H
#define LIB160_SPY_MASKING_H

#include <string>

namespace spy {

enum class Mask {
    None,
    CardNumber,  // its first six and last four digits stay
    Track,       // the card number as above, the holder's name as a name, every other digit and letter hidden
    Name,        // its first character stays
    IdNumber,    // its first six and last four characters stay
    Birthday,    // the year stays: with it the hidden middle of an ID number could be rebuilt
};

// The bytes as the trace shows them (code page 936 for names).
std::string Masked(Mask mask, const std::string &bytes);

}  // namespace spy

#endif
