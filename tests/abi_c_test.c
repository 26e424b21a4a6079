/* The public header from plain C: it compiles without <windows.h>, and the
 * exports are reachable by their names with the header's convention. */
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

    printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
