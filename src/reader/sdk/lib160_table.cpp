#include "reader/sdk/lib160_table.h"

#include "platform/platform.h"

namespace reader {

void BindLib160(void *library, Lib160EntryPoints &slots) {
#define READER_LIB160_BIND(name, type) \
    slots.name = reinterpret_cast<type>(platform::ResolveSymbol(library, #name));
    READER_LIB160_ENTRY_POINTS(READER_LIB160_BIND)
#undef READER_LIB160_BIND
}

}  // namespace reader
