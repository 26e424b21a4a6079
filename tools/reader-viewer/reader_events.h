// What the module reports, as the viewer keeps it: card events and identity
// cards with the texts in the reader's code page (936), as the queries gave them.
#ifndef READER_VIEWER_EVENTS_H
#define READER_VIEWER_EVENTS_H

#include <windows.h>

#include <memory>
#include <string>

#include "host_platform.h"
#include "reader_api.h"

namespace viewer {

// One answer of a text query; given is false when the module answered none.
struct Answer {
    bool given = false;
    std::string bytes;
};

struct IdCard {
    Answer parts[16];  // by GetIdCardData selector, 1 to 15
    bool hasPhoto = false;
    host::PhotoPixels photo;   // as the module handed it out, unscaled
    std::string photoProblem;  // why there is none, when GetIdCardPhoto gave one we could not read
    SYSTEMTIME readAt{};       // when the module handed the card out
};

enum class CardKind { Cpu, Memory, M1, Mag, IdCard, Unknown };

struct CardEvent {
    CardKind kind = CardKind::Unknown;
    int code = 0;  // the event code of the callback
    SYSTEMTIME time{};
    Answer identifier;  // the card's identifier; the ID number for identity cards
    Answer number;      // the credit card number (CPU), the card number (swipes)
    std::shared_ptr<const IdCard> idCard;
    bool readFailed = false;  // an identity read asked for that gave no card
};

// The card polling event's texts, asked for inside the callback.
CardEvent AskCardEvent(const host::ReaderApi &api, int event);
// The identity card read last: its fields and a copy of its photo.
std::shared_ptr<IdCard> AskIdCard(const host::ReaderApi &api);

}  // namespace viewer

#endif
