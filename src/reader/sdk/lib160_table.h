// The SDK's 27 entry points: one typed slot each, in binding order, filled by
// name in one place (BindLib160). A slot stays null when the SDK lacks the
// name; the call helpers below turn such a call into a failed one.
#ifndef READER_DRAVIK_LIB160_TABLE_H
#define READER_DRAVIK_LIB160_TABLE_H

#include "reader/sdk/lib160_api.h"

#define READER_LIB160_ENTRY_POINTS(X) \
    X(InitDev, PFN_InitDev)           \
    X(DelDev, PFN_DelDev)             \
    X(IccInit, PFN_IccInit)           \
    X(IccClose, PFN_IccClose)         \
    X(MSR_ICCardID, PFN_MSR_ICCardID) \
    X(MagOpen, PFN_MagOpen)           \
    X(MagClose, PFN_MagClose)         \
    X(MagReset, PFN_MagReset)         \
    X(MagSwiped, PFN_MagSwiped)       \
    X(MagRead_DES, PFN_MagRead_DES)   \
    X(writeIDReset, PFN_writeIDReset) \
    X(writeIDOff, PFN_writeIDOff)     \
    X(writeIDData, PFN_writeIDData)   \
    X(GetPeopleName, PFN_IdField)     \
    X(GetPeopleSex, PFN_IdField)      \
    X(GetPeopleNation, PFN_IdField)   \
    X(GetPeopleBirthday, PFN_IdField) \
    X(GetPeopleAddress, PFN_IdField)  \
    X(GetPeopleIDCode, PFN_IdField)   \
    X(GetDepartment, PFN_IdField)     \
    X(GetStartDate, PFN_IdField)      \
    X(GetEndDate, PFN_IdField)        \
    X(M1Request, PFN_M1Request)       \
    X(M500PiccHalt, PFN_M500PiccHalt) \
    X(Init4442, PFN_Init4442)         \
    X(chk_4442, PFN_chk_4442)         \
    X(srd_4442, PFN_srd_4442)

namespace reader {

struct Lib160EntryPoints {
#define READER_LIB160_SLOT(name, type) type name = nullptr;
    READER_LIB160_ENTRY_POINTS(READER_LIB160_SLOT)
#undef READER_LIB160_SLOT
};

// Resolves every entry point of the loaded SDK by name into its slot.
void BindLib160(void *library, Lib160EntryPoints &slots);

// Calls of a missing entry point fail with the result that means failure for
// that call: a non-zero byte, a non-zero int, or (ByteSuccessCall, for
// MagRead_DES) a zero byte. Byte results keep only their low 8 bits.
template <class Fn, class... Args>
int ByteCall(Fn fn, Args... args) {
    return fn != nullptr ? (fn(args...) & 0xFF) : 1;
}
template <class Fn, class... Args>
int ByteSuccessCall(Fn fn, Args... args) {
    return fn != nullptr ? (fn(args...) & 0xFF) : 0;
}
template <class Fn, class... Args>
int IntCall(Fn fn, Args... args) {
    return fn != nullptr ? fn(args...) : -1;
}
// For calls whose result is ignored: a missing one is skipped.
template <class Fn, class... Args>
void IgnoredCall(Fn fn, Args... args) {
    if (fn != nullptr) fn(args...);
}

}  // namespace reader

#endif
