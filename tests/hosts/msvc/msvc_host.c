/*
 * A host as MSVC builds it: compiled for the MSVC ABI, linked against
 * reader_dravik.lib, with no C runtime at all (its own entry point, kernel32
 * and gdi32 only). MSVC code keeps the stack aligned to 4 bytes and calls
 * through the import library's thunks, and its callbacks are __stdcall with
 * the MSVC decoration: all of that is what this host exercises.
 *
 * It needs the simulated reader playing a scenario (LIB160_SIM_SCENARIO)
 * that presents an M1 card and an identity card. It reads the identity card
 * once with ReadIdCard, then hears of both cards through the callbacks, and
 * prints one line per step; the exit code is the number of failed steps.
 */
#include "reader_dravik.h"

typedef void *HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) HANDLE __stdcall CreateEventA(void *security, int manualReset, int initialState,
                                                    const char *name);
__declspec(dllimport) int __stdcall SetEvent(HANDLE event);
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(HANDLE handle, unsigned long ms);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) int __stdcall DeleteObject(void *object);

#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define WAIT_OBJECT_0 0
#define WAIT_MS 20000 /* Wine is slow */

static int failures;

static void Print(const char *text) {
    unsigned long n = 0, written;
    while (text[n] != 0) ++n;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, n, &written, 0);
}

static void PrintNumber(int value) {
    char digits[16];
    int i = 15;
    unsigned int v = value < 0 ? 0u - (unsigned int)value : (unsigned int)value;
    digits[i] = 0;
    do {
        digits[--i] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) digits[--i] = '-';
    Print(digits + i);
}

static void Step(const char *what, int result, int expected) {
    Print(what);
    Print(" ");
    PrintNumber(result);
    if (result != expected) {
        Print(" FAILED, expected ");
        PrintNumber(expected);
        ++failures;
    }
    Print("\n");
}

/* Asked through the header's function-pointer types, as LoadLibrary hosts
 * hold them. */
static PFN_GetIdCardData g_getIdCardData = GetIdCardData;
static PFN_ReaderGetM1Id g_getM1Id = ReaderGetM1Id;

struct Events {
    HANDLE idCard, m1;
    char number[256];
    char serial[256];
    int wrongUser;
};
static struct Events g_events;

static int READER_CALL OnCard(int event, int value, void *user) {
    struct Events *events = (struct Events *)user;
    (void)value;
    if (events != &g_events) {
        g_events.wrongUser = 1;
        return 0;
    }
    if (event == CARD_EVENT_M1 && g_getM1Id(events->serial) > 0) SetEvent(events->m1);
    return 0;
}

static int READER_CALL OnIdCard(int event, void *user) {
    struct Events *events = (struct Events *)user;
    if (events != &g_events) {
        g_events.wrongUser = 1;
        return 0;
    }
    if (event == IDCARD_EVENT_READ && g_getIdCardData(IDCARD_ID_NUMBER, events->number) > 0) {
        SetEvent(events->idCard);
    }
    return 0;
}

/* The scenario presents the card a moment after the reader opened. */
static int ReadCardWithin(unsigned long ms) {
    unsigned long waited;
    for (waited = 0; waited < ms; waited += 100) {
        if (ReadIdCard() == 0) return 0;
        Sleep(100);
    }
    return ReadIdCard();
}

static int Same(const char *a, const char *b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

void __cdecl HostMain(void) {
    struct Events *events = &g_events;
    char number[256];
    ReaderBitmapHandle photo;

    events->idCard = CreateEventA(0, 1, 0, 0);
    events->m1 = CreateEventA(0, 1, 0, 0);
    events->number[0] = events->serial[0] = 0;

    Step("InitReader", InitReader(), 0);
    Step("ReadIdCard", ReadCardWithin(WAIT_MS), 0);
    Step("GetIdCardData size", GetIdCardData(IDCARD_ID_NUMBER, 0), 19);
    number[0] = 0;
    GetIdCardData(IDCARD_ID_NUMBER, number);
    Step("ID number as given", Same(number, "11010119900105123X"), 1);
    photo = GetIdCardPhoto();
    Step("photo", photo != 0, 1);
    if (photo != 0) DeleteObject(photo);

    Step("ReaderStart", ReaderStart(OnCard, events), 0);
    Step("DiscernIdCard", DiscernIdCard(OnIdCard, events), 0);
    Step("M1 card heard", WaitForSingleObject(events->m1, WAIT_MS) == WAIT_OBJECT_0, 1);
    Step("M1 serial", Same(events->serial, "01 02 03 04"), 1);
    Step("identity card heard", WaitForSingleObject(events->idCard, WAIT_MS) == WAIT_OBJECT_0, 1);
    Step("ID number in the callback", Same(events->number, "11010119900105123X"), 1);
    Step("user given back", events->wrongUser, 0);
    Step("StopIdCardDiscern", StopIdCardDiscern(), 0);
    Step("ReaderStop", ReaderStop(), 0);
    Step("DeinitIdCard", DeinitIdCard(), 0);
    CloseHandle(events->idCard);
    CloseHandle(events->m1);
    Print(failures == 0 ? "msvc host: all steps passed\n" : "msvc host: some steps failed\n");
    ExitProcess((unsigned int)failures);
}
