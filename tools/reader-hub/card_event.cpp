#include "card_event.h"

namespace hub {

const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::Cpu: return "cpu";
    case Kind::Memory: return "memory";
    case Kind::M1: return "m1";
    case Kind::Mag: return "mag";
    case Kind::IdCard: return "idcard";
    }
    return "unknown";
}

}  // namespace hub
