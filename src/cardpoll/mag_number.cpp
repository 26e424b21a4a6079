#include "cardpoll/mag_number.h"

namespace reader {
namespace {

// Position of the first `mark` from position 1 on, or npos.
std::string::size_type FindMark(const std::string &track, char mark, LeadByteTest isLeadByte) {
    for (std::string::size_type i = 1; i < track.size() && track[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(track[i]);
        if (isLeadByte(byte) && i + 1 < track.size() && track[i + 1] != '\0') {
            ++i;  // the second byte of a character is never a mark
        } else if (track[i] == mark) {
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

bool MagCardNumber(const std::string &track2, LeadByteTest isLeadByte, std::string &number) {
    if (track2.size() <= 1) return false;
    std::string::size_type end = FindMark(track2, '=', isLeadByte);
    if (end == std::string::npos) end = FindMark(track2, '?', isLeadByte);
    if (end == std::string::npos) return false;
    number = track2.substr(1, end - 1);
    return true;
}

}  // namespace reader
