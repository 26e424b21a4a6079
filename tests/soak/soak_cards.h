// The soak's cards. Each card is made from a serial number, and every text
// the module can hand out for it names that number again, so that an answer
// can be traced back to the one card it belongs to (or shown to belong to
// none) without a registry that grows for hours.
#ifndef READER_DRAVIK_SOAK_CARDS_H
#define READER_DRAVIK_SOAK_CARDS_H

#include <array>
#include <set>
#include <string>
#include <vector>

#include "photo_pixels.h"

namespace soak {

using Bytes = std::vector<unsigned char>;
using Serial = unsigned;

// Kinds of card the poll worker reports, and the event each raises.
enum PollKind { kCpu0, kCpu5, kMemory, kM1, kPollKinds };
int EventOf(int kind);
int SlotOf(int kind);  // 0 or 5 for the CPU kinds
const char *KindName(int kind);

// Identifier bytes a card gives the reader, and the text the module makes.
Bytes IdBytes(int kind, Serial n);
std::string IdText(int kind, Serial n);
// The card whose identifier text this is; false for a text no card gives.
bool SerialOfIdText(int kind, const std::string &text, Serial &n);

// What MSR_ICCardID answers for a CPU card, and back.
std::string CreditNumber(int kind, Serial n);
bool SerialOfCreditNumber(const std::string &text, int &kind, Serial &n);

// A swipe's three tracks, the card number the module takes from track 2,
// and back.
std::array<std::string, 3> Tracks(Serial n);
std::string MagNumber(Serial n);
bool SerialOfMagNumber(const std::string &text, Serial &n);

// Identity cards: the nine fields as the reader gives them, and what
// GetIdCardData answers for each selector (index 0 is selector 1) under the
// process's code page.
std::array<std::string, 9> IdFields(Serial n);
std::vector<std::string> IdAnswers(Serial n);
bool SerialOfIdNumber(const std::string &text, Serial &n);
// The photo file of a card (0 for none; 1 to 3 name the soak's photos).
int PhotoOf(Serial n);
const char *PhotoFile(int photo);
// Writes the photo files into the current directory.
bool WritePhotoFiles();
// The pixels of a copy of photo 1 to 3 after whitening.
const testphoto::Pixels &WhitenedPhoto(int photo);

// Whether an answer of GetIdCardData could belong to some card.
class IdAnswerCheck {
public:
    IdAnswerCheck();
    bool Plausible(int selector, const std::string &answer) const;

private:
    std::array<std::set<std::string>, 15> m_values;  // selectors that do not name the card
};

}  // namespace soak

#endif
