// What the hub hands its fronts: one event as the module's callback saw it,
// every text in UTF-8 and the photo's pixels, all taken inside the callback
// (the only moment the module's answers belong to that event).
#ifndef READER_HUB_CARD_EVENT_H
#define READER_HUB_CARD_EVENT_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host_platform.h"

namespace hub {

enum class Kind { Cpu, Memory, M1, Mag, IdCard };

struct CardEvent {
    Kind kind = Kind::Cpu;
    // 1, 2, ... in the order the module's callbacks came, over both workers;
    // 0 for a card read once on request, which is no event.
    std::uint64_t sequence = 0;
    // Steady clock at the callback, in nanoseconds since the hub started.
    std::int64_t seenNs = 0;

    // Cpu, Memory, M1: the identifier (hex bytes, "3B 0A FF"); Mag: the card
    // number. Empty when the module answered none.
    std::string id;
    // Cpu: the credit card number the reader gave inside the callback.
    std::optional<std::string> creditCardNumber;

    // IdCard: GetIdCardData's answer for each selector 1 to 15 (index 0
    // unused); empty optional for a field the card did not give.
    std::array<std::optional<std::string>, 16> fields;
    // IdCard: the photo, null when the card has none.
    std::shared_ptr<const host::PhotoPixels> photo;
};

using EventPtr = std::shared_ptr<const CardEvent>;

const char *KindName(Kind kind);  // "cpu", "memory", "m1", "mag", "idcard"

}  // namespace hub

#endif
