/* A reader SDK that needs a library of its own, shipped beside it, as the
 * vendors' SDKs do (a photo decoder, a port driver): the reader opens only
 * through the helper. It exports all 27 entry points; past InitDev and
 * DelDev it has no cards to show, and every call answers "none". */
#include "lib160_helper.h"
#include "reader/sdk/lib160_api.h"

#if defined(_WIN32)
#define SDK_EXPORT __declspec(dllexport)
#else
#define SDK_EXPORT __attribute__((visibility("default")))
#endif

SDK_EXPORT unsigned char LIB160_CALL InitDev(int port, int baud) {
    return lib160_helper_open(port, baud) == 0 ? 0 : 1;
}
SDK_EXPORT int LIB160_CALL DelDev(void) { return 0; }

/* No card of any kind: byte calls answer 1, MagRead_DES 0 (its success is
 * non-zero), the others -1 or 0 as they are ignored. */
SDK_EXPORT unsigned char LIB160_CALL IccInit(int slot, unsigned char *buf33) { return (void)slot, (void)buf33, 1; }
SDK_EXPORT int LIB160_CALL IccClose(int slot) { return (void)slot, 0; }
SDK_EXPORT unsigned char LIB160_CALL MSR_ICCardID(int slot, unsigned char *buf50) { return (void)slot, (void)buf50, 1; }
SDK_EXPORT int LIB160_CALL MagOpen(void) { return 0; }
SDK_EXPORT int LIB160_CALL MagClose(void) { return 0; }
SDK_EXPORT int LIB160_CALL MagReset(void) { return 0; }
SDK_EXPORT unsigned char LIB160_CALL MagSwiped(void) { return 1; }
SDK_EXPORT unsigned char LIB160_CALL MagRead_DES(unsigned char *t1, unsigned char *t2, unsigned char *t3) {
    return (void)t1, (void)t2, (void)t3, 0;
}
SDK_EXPORT unsigned char LIB160_CALL writeIDReset(void) { return 1; }
SDK_EXPORT int LIB160_CALL writeIDOff(void) { return 0; }
SDK_EXPORT unsigned char LIB160_CALL writeIDData(void) { return 1; }
#define SDK_NO_FIELD(name) \
    SDK_EXPORT unsigned char LIB160_CALL name(char *buf80) { return (void)buf80, 1; }
SDK_NO_FIELD(GetPeopleName)
SDK_NO_FIELD(GetPeopleSex)
SDK_NO_FIELD(GetPeopleNation)
SDK_NO_FIELD(GetPeopleBirthday)
SDK_NO_FIELD(GetPeopleAddress)
SDK_NO_FIELD(GetPeopleIDCode)
SDK_NO_FIELD(GetDepartment)
SDK_NO_FIELD(GetStartDate)
SDK_NO_FIELD(GetEndDate)
SDK_EXPORT unsigned char LIB160_CALL M1Request(int mode, unsigned char *buf8) { return (void)mode, (void)buf8, 1; }
SDK_EXPORT int LIB160_CALL M500PiccHalt(void) { return 0; }
SDK_EXPORT int LIB160_CALL Init4442(void) { return 0; }
SDK_EXPORT int LIB160_CALL chk_4442(int zone) { return (void)zone, -1; }
SDK_EXPORT int LIB160_CALL srd_4442(int zone, int offset, int length, unsigned char *buf256) {
    return (void)zone, (void)offset, (void)length, (void)buf256, -1;
}
