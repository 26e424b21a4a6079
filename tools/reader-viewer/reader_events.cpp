#include "reader_events.h"

namespace viewer {
namespace {

template <class Query>
Answer Ask(Query query) {
    Answer a;
    a.given = host::AskBytes(query, a.bytes);
    return a;
}

}  // namespace

CardEvent AskCardEvent(const host::ReaderApi &api, int event) {
    CardEvent e;
    e.code = event;
    GetLocalTime(&e.time);
    switch (event) {
    case CARD_EVENT_CPU:
        e.kind = CardKind::Cpu;
        e.identifier = Ask(api.getCpuId);
        e.number = Ask(api.getCpuCreditCardNumber);
        break;
    case CARD_EVENT_MEMORY:
        e.kind = CardKind::Memory;
        e.identifier = Ask(api.getMemoryId);
        break;
    case CARD_EVENT_M1:
        e.kind = CardKind::M1;
        e.identifier = Ask(api.getM1Id);
        break;
    case CARD_EVENT_MAG:
        e.kind = CardKind::Mag;
        e.number = Ask(api.getMagCardNumber);
        break;
    default: break;
    }
    return e;
}

std::shared_ptr<IdCard> AskIdCard(const host::ReaderApi &api) {
    auto card = std::make_shared<IdCard>();
    GetLocalTime(&card->readAt);
    for (int selector = IDCARD_NAME; selector <= IDCARD_END_DAY; ++selector) {
        card->parts[selector] = Ask([&api, selector](char *b) { return api.getIdCardData(selector, b); });
    }
    ReaderBitmapHandle photo = api.getIdCardPhoto();
    if (photo != nullptr) {
        card->hasPhoto = host::ReadPhoto(photo, card->photo, card->photoProblem);
        host::DeletePhoto(photo);
    }
    return card;
}

}  // namespace viewer
