/* The public header from plain C: it compiles without <windows.h>, the
 * exports are reachable by their names with the header's convention, and
 * each has the header's function-pointer type (built with
 * -Werror=incompatible-pointer-types, so a type that differs from its
 * export, calling convention included, fails the build). */
#include <stdio.h>
#include <string.h>

#include "reader_dravik.h"

static int failures = 0;
#define CHECK(cond)                                              \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                          \
        }                                                        \
    } while (0)

static int READER_CALL OnCard(int event, int value, void *user) {
    (void)event;
    (void)value;
    (void)user;
    return 0;
}

static int READER_CALL OnIdCard(int event, void *user) {
    (void)event;
    (void)user;
    return 0;
}

static const PFN_InitReader pInitReader = InitReader;
static const PFN_InitIdCard pInitIdCard = InitIdCard;
static const PFN_DeinitReader pDeinitReader = DeinitReader;
static const PFN_DeinitIdCard pDeinitIdCard = DeinitIdCard;
static const PFN_ReaderStart pReaderStart = ReaderStart;
static const PFN_ReaderStop pReaderStop = ReaderStop;
static const PFN_ReaderGetCpuId pReaderGetCpuId = ReaderGetCpuId;
static const PFN_ReaderGetCpuCreditCardNumber pReaderGetCpuCreditCardNumber = ReaderGetCpuCreditCardNumber;
static const PFN_ReaderGetMemoryId pReaderGetMemoryId = ReaderGetMemoryId;
static const PFN_ReaderGetM1Id pReaderGetM1Id = ReaderGetM1Id;
static const PFN_ReaderGetMagCardNumber pReaderGetMagCardNumber = ReaderGetMagCardNumber;
static const PFN_ReadIdCard pReadIdCard = ReadIdCard;
static const PFN_DiscernIdCard pDiscernIdCard = DiscernIdCard;
static const PFN_StopIdCardDiscern pStopIdCardDiscern = StopIdCardDiscern;
static const PFN_GetIdCardData pGetIdCardData = GetIdCardData;
static const PFN_GetIdCardPhoto pGetIdCardPhoto = GetIdCardPhoto;

int main(void) {
    char buffer[256];
    ReaderBitmapHandle photo;

    CHECK(DeinitReader() == -1);
    CHECK(ReaderStart(OnCard, NULL) == -1);
    CHECK(DiscernIdCard(OnIdCard, NULL) == -1);
    CHECK(GetIdCardData(IDCARD_NAME, buffer) == -1);
    CHECK(GetIdCardPhoto() == NULL);

    CHECK(InitIdCard() == 0);
    CHECK(InitReader() == 0);
    CHECK(ReaderGetM1Id(NULL) == -1); /* no card */
    CHECK(GetIdCardData(0, NULL) == -1);
    photo = GetIdCardPhoto();
    CHECK(photo == NULL);
    memset(buffer, 0, sizeof buffer);
    CHECK(ReaderGetMagCardNumber(buffer) == -1);
    CHECK(DeinitIdCard() == 0);
    CHECK(DeinitReader() == 0);
    CHECK(DeinitReader() == -1);

    /* The same through the function-pointer types. */
    CHECK(pInitIdCard() == 0);
    CHECK(pInitReader() == 0);
    CHECK(pReaderStart(OnCard, NULL) == 0);
    CHECK(pReaderGetCpuId(buffer) == -1);
    CHECK(pReaderGetCpuCreditCardNumber(buffer) == -1);
    CHECK(pReaderGetMemoryId(buffer) == -1);
    CHECK(pReaderGetM1Id(buffer) == -1);
    CHECK(pReaderGetMagCardNumber(buffer) == -1);
    CHECK(pReaderStop() == 0);
    CHECK(pReadIdCard() == -1); /* no card */
    CHECK(pDiscernIdCard(OnIdCard, NULL) == 0);
    CHECK(pStopIdCardDiscern() == 0);
    CHECK(pGetIdCardData(IDCARD_NAME, buffer) == -1);
    CHECK(pGetIdCardPhoto() == NULL);
    CHECK(pDeinitIdCard() == 0);
    CHECK(pDeinitReader() == 0);

    printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
