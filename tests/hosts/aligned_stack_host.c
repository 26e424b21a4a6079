/*
 * A host whose calls arrive on a stack aligned to 4 bytes only, as MSVC,
 * Delphi and VB6 programs make them: every export is called through a
 * trampoline that leaves the stack 0, 4, 8 or 12 bytes off a 16-byte
 * boundary, with a near-white 102 x 126 photo, so that the whitening's vector
 * code runs on the host's own thread. A fault ends the process; a wrong
 * answer is printed and fails the run.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "lib160_sim.h"
#include "reader_dravik.h"

/* Calls fn, a __stdcall function of nargs (0 to 2) 32-bit arguments, with
 * the stack `offset` bytes past a 16-byte boundary at the call. */
int call_misaligned(const void *fn, int nargs, int a0, int a1, int offset);
__asm__(
    ".text\n"
    ".globl _call_misaligned\n"
    "_call_misaligned:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    movl 8(%ebp), %eax\n"  /* fn */
    "    movl 12(%ebp), %ecx\n" /* nargs */
    "    movl 24(%ebp), %ebx\n" /* offset */
    "    movl %esp, %esi\n"
    "    andl $-16, %esi\n"
    "    subl $64, %esi\n"
    "    leal (%esi,%ecx,4), %esi\n" /* the arguments are pushed below this */
    "    addl %ebx, %esi\n"
    "    movl %esi, %esp\n"
    "    cmpl $2, %ecx\n"
    "    jb 1f\n"
    "    pushl 20(%ebp)\n"
    "1:  cmpl $1, %ecx\n"
    "    jb 2f\n"
    "    pushl 16(%ebp)\n"
    "2:  call *%eax\n" /* __stdcall: the callee pops its arguments */
    "    leal -8(%ebp), %esp\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

static int g_offset;
static int g_failures;

#define CALL0(fn) call_misaligned((const void *)(fn), 0, 0, 0, g_offset)
#define CALL1(fn, a) call_misaligned((const void *)(fn), 1, (int)(INT_PTR)(a), 0, g_offset)
#define CALL2(fn, a, b) call_misaligned((const void *)(fn), 2, (int)(INT_PTR)(a), (int)(INT_PTR)(b), g_offset)

static void Expect(int ok, const char *what) {
    if (ok) return;
    printf("FAILED (stack %d bytes off): %s\n", g_offset, what);
    fflush(stdout);
    ++g_failures;
}

/* A 24-bit BMP of near-white pixels (245), with a grey band across the
 * middle, the way a portrait's background is. */
static int WriteNearWhitePhoto(const char *path) {
    enum { kWidth = 102, kHeight = 126, kStride = (kWidth * 3 + 3) / 4 * 4 };
    static unsigned char file[54 + kStride * kHeight];
    unsigned char *h = file;
    int y;
    FILE *out;
    memset(file, 245, sizeof file);
    memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    *(DWORD *)(h + 2) = sizeof file;
    *(DWORD *)(h + 10) = 54;
    *(DWORD *)(h + 14) = 40;
    *(LONG *)(h + 18) = kWidth;
    *(LONG *)(h + 22) = kHeight;
    *(WORD *)(h + 26) = 1;
    *(WORD *)(h + 28) = 24;
    *(DWORD *)(h + 34) = kStride * kHeight;
    for (y = 60; y < 66; ++y) memset(file + 54 + y * kStride + 30, 90, 120);
    out = fopen(path, "wb");
    if (out == NULL) return -1;
    fwrite(file, 1, sizeof file, out);
    return fclose(out);
}

/* The callbacks also call queries; a 4-byte host compiler's callbacks do
 * the same. */
static volatile LONG g_cardEvents, g_idEvents;

static int READER_CALL OnCard(int event, int value, void *user) {
    char buffer[256];
    (void)value;
    (void)user;
    if (event == CARD_EVENT_M1) InterlockedIncrement(&g_cardEvents);
    call_misaligned((const void *)ReaderGetM1Id, 1, (int)(INT_PTR)buffer, 0, g_offset);
    return 0;
}

static int READER_CALL OnIdCard(int event, void *user) {
    char buffer[256];
    ReaderBitmapHandle photo;
    (void)event;
    (void)user;
    call_misaligned((const void *)GetIdCardData, 2, IDCARD_NAME, (int)(INT_PTR)buffer, g_offset);
    photo = (ReaderBitmapHandle)(INT_PTR)call_misaligned((const void *)GetIdCardPhoto, 0, 0, 0, g_offset);
    if (photo != NULL) DeleteObject((HGDIOBJ)photo);
    InterlockedIncrement(&g_idEvents);
    return 0;
}

static int WaitFor(volatile LONG *counter, LONG at_least) {
    int i;
    for (i = 0; i < 2000 && *counter < at_least; ++i) Sleep(10);
    return *counter >= at_least;
}

static void EveryExport(void) {
    static const unsigned char serial[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    char buffer[256];
    int selector;
    ReaderBitmapHandle photo;

    Expect(CALL0(InitReader) == 0, "InitReader");
    Expect(CALL0(InitIdCard) == 0, "InitIdCard");
    Expect(CALL0(ReadIdCard) == 0, "ReadIdCard");
    for (selector = IDCARD_NAME; selector <= IDCARD_END_DAY; ++selector) {
        Expect(CALL2(GetIdCardData, selector, NULL) > 0, "GetIdCardData size");
        Expect(CALL2(GetIdCardData, selector, buffer) > 0, "GetIdCardData");
    }
    photo = (ReaderBitmapHandle)(INT_PTR)CALL0(GetIdCardPhoto);
    Expect(photo != NULL, "GetIdCardPhoto");
    if (photo != NULL) DeleteObject((HGDIOBJ)photo);

    sim_m1_present(serial);
    g_cardEvents = 0;
    Expect(CALL2(ReaderStart, OnCard, NULL) == 0, "ReaderStart");
    Expect(WaitFor(&g_cardEvents, 1), "an M1 event");
    Expect(CALL1(ReaderGetM1Id, buffer) == 12 && strcmp(buffer, "DE AD BE EF") == 0, "ReaderGetM1Id");
    Expect(CALL1(ReaderGetCpuId, buffer) == -1, "ReaderGetCpuId");
    Expect(CALL1(ReaderGetCpuCreditCardNumber, buffer) == -1, "ReaderGetCpuCreditCardNumber");
    Expect(CALL1(ReaderGetMemoryId, buffer) == -1, "ReaderGetMemoryId");
    Expect(CALL1(ReaderGetMagCardNumber, buffer) == -1, "ReaderGetMagCardNumber");
    Expect(CALL0(ReaderStop) == 0, "ReaderStop");
    sim_m1_remove();

    g_idEvents = 0;
    Expect(CALL2(DiscernIdCard, OnIdCard, NULL) == 0, "DiscernIdCard");
    Expect(WaitFor(&g_idEvents, 1), "an identity event");
    Expect(CALL0(StopIdCardDiscern) == 0, "StopIdCardDiscern");

    Expect(CALL0(DeinitIdCard) == 0, "DeinitIdCard");
    Expect(CALL0(DeinitReader) == 0, "DeinitReader");
    Expect(sim_device_open() == 0, "the device is closed");
}

int main(void) {
    static const char *const fields[9] = {"ZHANG SAN", "M", "HAN", "19900105", "ADDRESS 1",
                                          "44010619900105123X", "OFFICE", "20150320", "20350320"};
    int offset;
    if (WriteNearWhitePhoto("near-white.bmp") != 0) {
        printf("cannot write near-white.bmp\n");
        return 1;
    }
    sim_id_present(fields, "near-white.bmp");
    for (offset = 0; offset < 16; offset += 4) {
        g_offset = offset;
        EveryExport();
    }
    printf("%s: every export on stacks 0, 4, 8 and 12 bytes off 16\n", g_failures == 0 ? "passed" : "FAILED");
    return g_failures == 0 ? 0 : 1;
}
