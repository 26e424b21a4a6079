/*
 * reader_dravik: one C interface to a multi-function card reader.
 *
 * The module reads identity cards (nine text fields and the holder's photo)
 * and reports CPU, 4442 memory, M1 and magnetic-stripe cards. It drives the
 * reader vendor's SDK (Lib160.dll, Lib160.so natively), which it loads from
 * its own folder, and the image and log library kx.dll (libkx.so natively).
 *
 * Results: every function but GetIdCardPhoto returns -1 on failure and 0 on
 * success; the text queries return the size of their answer in bytes,
 * terminating zero included. Nothing is ever thrown to the host: a call that
 * fails inside (memory running out) answers its failure value, -1 or NULL,
 * and logs one line "(FUNCTION) failed: REASON".
 *
 * Texts: the reader's own bytes, in code page 936 (GBK) whatever the
 * process's ANSI code page is. On a system whose ANSI code page is another
 * (1252 in Western Europe and America) they are not ANSI text, and showing
 * them as such gives garbage: convert them first, on Windows with
 * MultiByteToWideChar(936, 0, text, -1, wide, count), elsewhere with
 * iconv_open("UTF-8", "CP936"). Identifiers, card numbers, the ID number and
 * the dates are ASCII, the same in every code page (but for the end date of
 * a long-term card, see IDCARD_END_YEAR).
 *
 * Empty answers: ReaderGetCpuId answers an empty text (result 1) once the
 * CPU card it found has left: the module still knows that card's slot, and
 * the empty text says that no card is in it now, while -1 says that no CPU
 * card was seen since ReaderStart. GetIdCardData answers -1 for an empty
 * field: that is a field the card did not give (its read failed), and there
 * is no text to hand out, so the host can tell it from a field it has.
 *
 * Exceptions: none may leave a callback (C++, Delphi, .NET alike): catch
 * everything inside it. One that does must unwind through the module's C
 * frames: on Windows count on the host process ending; natively, where the
 * unwinder is shared, the module logs it and drops the rest of that cycle.
 *
 * Events: a callback comes for what appears, never for what goes. Taking a
 * card away raises no event; the queries show it (ReaderGetCpuId answers an
 * empty text, ReaderGetMemoryId and ReaderGetM1Id -1), and the identity
 * fields stay those of the card read last. A new identity card, for
 * DiscernIdCard, is one whose ID number differs from the last one read, or
 * the same card presented again after the reader saw no card at all. A card
 * whose ID number the reader cannot read is none: its read fails (ReadIdCard
 * answers -1), and for DiscernIdCard no callback comes and the fields and the
 * photo stay those of the card reported before.
 *
 * user: the value given to ReaderStart or DiscernIdCard comes back with
 * every callback of that worker. What it points to must stay valid until
 * the worker has ended: after a stop from inside one of its callbacks, once
 * that callback has returned; after a stop from another thread, once the
 * stop has returned, unless a callback was still running when the stop gave
 * up waiting (see Stopping), then once that callback has returned. The last
 * DeinitReader, or the next start of the same worker, returning 0 means that
 * it has ended in every case.
 *
 * Buffers: a text query takes a buffer without a size. Call it with NULL
 * first to learn the size, then with a buffer of at least that many bytes.
 * A NULL buffer writes nothing and gives the same result. The answer can
 * change between the two calls while a worker runs; call both from inside the
 * callback, or allocate generously (every answer fits in 256 bytes). The
 * credit card number is the exception: ReaderGetCpuCreditCardNumber asks the
 * reader afresh on every call, so its answer can change between any two
 * calls, inside a callback too. Give it a buffer of 256 bytes, in one call.
 *
 * Threads: every function may be called from any thread, callbacks
 * included. InitReader/DeinitReader count under a lock, so that those of a
 * callback never race the host's own, and a worker is joined by exactly one
 * thread however many stop it. The first InitReader makes the reader known
 * to the other functions only once it has opened: while it runs, and after
 * it failed, they answer -1 as before it (a host may retry InitReader while
 * its other threads call them). Two rules remain: the last DeinitReader frees
 * everything, so no other host thread may be inside the module then; and
 * the starts and stops of one worker (ReaderStart/ReaderStop, and
 * DiscernIdCard/StopIdCardDiscern/ReadIdCard) belong to one host thread at
 * a time (calls at once neither hang nor crash, but which one wins is not
 * defined). Every export may be called on a stack that is aligned to 4
 * bytes only, as 32-bit Windows compilers other than GCC give it.
 *
 * Stopping (ReaderStop, StopIdCardDiscern, the last DeinitReader):
 * - From inside a callback, on either worker's thread, a stop only asks the
 *   worker to end and returns 0 at once; that worker raises no callback after
 *   it, makes no SDK call but its exit steps, ends by itself once the
 *   callback has returned, and the next start, stop or deinit joins it. The
 *   last DeinitReader there returns -1.
 * - From any other thread a stop asks the worker to end and waits for it:
 *   the SDK call in progress, as the worker looks at the stop before each
 *   SDK call of its cycle (an identity read whose card data is in still takes
 *   its fields and photo), then its exit steps (IccClose of both slots,
 *   M500PiccHalt and MagClose; writeIDOff), its identifiers forgotten. When
 *   the worker is inside a callback, the stop waits for that callback at most
 *   200 ms and then returns 0 anyway; the worker ends by itself right after
 *   the callback returns. That is what a host sees whose runtime runs the
 *   callback on the very thread that stops (Node.js FFIs, .NET
 *   Control.Invoke, Delphi TThread.Synchronize): a callback that was already
 *   on its way may then still arrive after the stop has returned.
 * - The last DeinitReader asks both workers to end and waits for both within
 *   one bound of 200 ms, not one each: if either is still inside a callback
 *   then, it returns -1 with nothing closed and the count unchanged: call it
 *   again once the callback could return (after your event loop has run).
 * - ReaderStart, DiscernIdCard and ReadIdCard wait the same way for a worker
 *   that is still ending, and return -1 if it is still inside a callback.
 * A host whose callbacks return promptly never meets the bound.
 *
 * Unloading: call DeinitReader before FreeLibrary (dlclose). While a worker
 * runs, the module keeps itself loaded, so a FreeLibrary without it does
 * not crash the host, but the reader stays open and the workers go on
 * calling back; the module goes once they end (a callback that stops its own
 * worker ends it), or load it again and call DeinitReader.
 */
#ifndef READER_DRAVIK_H
#define READER_DRAVIK_H

/* The version of this header and of the module it comes with; the DLL's
 * version resource carries the same. READER_DRAVIK_VERSION is one number to
 * compare: major * 10000 + minor * 100 + patch (10000 for 1.0.0), as in
 *   #if READER_DRAVIK_VERSION >= 10100 */
#define READER_DRAVIK_VERSION_MAJOR 1
#define READER_DRAVIK_VERSION_MINOR 0
#define READER_DRAVIK_VERSION_PATCH 0
#define READER_DRAVIK_VERSION                                                     \
    (READER_DRAVIK_VERSION_MAJOR * 10000 + READER_DRAVIK_VERSION_MINOR * 100 + \
     READER_DRAVIK_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of the exports and of both host callbacks. On 32-bit
 * Windows it is __stdcall; elsewhere the platform's default. */
#if defined(_WIN32) && defined(__i386__) || defined(_WIN32) && defined(_M_IX86)
#define READER_CALL __stdcall
#else
#define READER_CALL
#endif

/* The photo bitmap handed out by GetIdCardPhoto.
 * On Windows it is a GDI device-dependent bitmap (the same type as HBITMAP,
 * declared here without <windows.h>); the caller deletes it with
 * DeleteObject. Natively it points to one malloc'd block holding the struct
 * below and its pixels; the caller frees it with free(). */
#ifdef _WIN32
struct HBITMAP__;
typedef struct HBITMAP__ *ReaderBitmapHandle;
#else
typedef struct ReaderBitmap {
    int width;            /* pixels */
    int height;           /* rows */
    int bitsPerPixel;     /* 24 (blue, green, red) or 8 (grey); a photo file of
                             32 bits per pixel or with a colour palette
                             comes as 24 */
    int stride;           /* bytes from one row to the next */
    unsigned char *bits;  /* first byte of the top row; inside the same block */
} ReaderBitmap;
typedef ReaderBitmap *ReaderBitmapHandle;
#endif

/* Events of ReaderCardCallback. */
#define CARD_EVENT_MAG 1    /* a magnetic stripe was swiped and read */
#define CARD_EVENT_M1 2     /* a new M1 card serial number */
#define CARD_EVENT_MEMORY 3 /* a new 4442 memory card identifier */
#define CARD_EVENT_CPU 4    /* a new CPU card identifier, in either slot */

/* Event of IdCardCallback. */
#define IDCARD_EVENT_READ 1 /* a new identity card was read */

/* Selectors of GetIdCardData. */
#define IDCARD_NAME 1
#define IDCARD_SEX 2
#define IDCARD_NATION 3
#define IDCARD_BIRTH_YEAR 4
#define IDCARD_BIRTH_MONTH 5 /* leading "0" dropped: "1" for January */
#define IDCARD_BIRTH_DAY 6   /* leading "0" dropped */
#define IDCARD_ADDRESS 7
#define IDCARD_ID_NUMBER 8
#define IDCARD_DEPARTMENT 9
#define IDCARD_START_YEAR 10
#define IDCARD_START_MONTH 11 /* as stored: "01" for January */
#define IDCARD_START_DAY 12
/* The end date of a long-term card is no date but two characters meaning
 * "long-term" (code page 936 bytes B3 A4 C6 DA), with no digits in it:
 * IDCARD_END_YEAR gives those four bytes (result 5), IDCARD_END_MONTH and
 * IDCARD_END_DAY an empty text (result 1). Check for digits before taking
 * IDCARD_END_YEAR as a year. */
#define IDCARD_END_YEAR 13
#define IDCARD_END_MONTH 14
#define IDCARD_END_DAY 15

/* Called on the card poll worker's thread with no lock held. event is one of
 * CARD_EVENT_*, value is always 0, user is the value given to ReaderStart.
 * It may call every function: the queries; ReaderStop and StopIdCardDiscern,
 * which only ask (see Stopping above); InitReader, and a DeinitReader that
 * only counts down. The last DeinitReader from inside it returns -1 and
 * changes nothing. The result is ignored. */
typedef int(READER_CALL *ReaderCardCallback)(int event, int value, void *user);

/* Called on the identity discern worker's thread with no lock held, after the
 * new card's fields and photo are in place; event is IDCARD_EVENT_READ. The
 * queries see exactly the card reported. It may call what a
 * ReaderCardCallback may; ReadIdCard there returns -1, as discern runs. */
typedef int(READER_CALL *IdCardCallback)(int event, void *user);

/* Opens the reader; reference-counted. The first call loads the SDK from this
 * module's own folder, whatever the current directory, the folder's name
 * and however long its path, and from nowhere else; the libraries the SDK
 * needs of its own are looked for beside it first, then in the host
 * program's folder and the system's, never in the current directory (nor,
 * where the system has the means, on PATH). Then it opens the device. Later
 * calls only count.
 * @returns 0, or -1 when the SDK is missing, the module's folder cannot be
 * found or the device does not open (the count then stays unchanged and the
 * call can be retried). */
int READER_CALL InitReader(void);
/* Same function as InitReader. */
int READER_CALL InitIdCard(void);

/* Balances one InitReader. The last one stops both workers (see Stopping),
 * closes the device, unloads the SDK and forgets every text and the photo.
 * @returns 0, or -1 without a matching InitReader, when the last one is
 * called from inside a callback (it would have to wait for its own thread),
 * or while a worker is still inside a callback after the stop's bound
 * (nothing is closed then; call it again). */
int READER_CALL DeinitReader(void);
/* Same function as DeinitReader. */
int READER_CALL DeinitIdCard(void);

/* Starts the card poll worker: every 50 ms it asks the reader for CPU cards
 * (slots 0 and 5), a memory card, an M1 card and a swipe, and calls callback
 * on its own thread when an identifier changes or a swipe was read.
 * @returns 0, or -1 without InitReader, with a NULL callback, or while
 * polling already runs (the first callback stays). */
int READER_CALL ReaderStart(ReaderCardCallback callback, void *user);

/* Stops the card poll worker and waits for it (for the SDK call in progress
 * and the exit steps; see Stopping, also for a worker inside a callback).
 * Forgets the CPU, memory and M1 identifiers; the magnetic tracks stay.
 * @returns 0, or -1 when polling is not running (or was asked to stop
 * already). */
int READER_CALL ReaderStop(void);

/* Identifier of the CPU card found last (slot 0 or 5), as hex bytes
 * separated by spaces ("3B 0A FF"). Empty (result 1) when that card has left
 * (see Empty answers above).
 * @returns the size, or -1 before any CPU card was seen or after ReaderStop. */
int READER_CALL ReaderGetCpuId(char *buffer);

/* Asks the reader afresh for the number of the CPU credit card in the slot
 * where a CPU card was found last. Takes the device lock for one SDK call.
 * Each call asks again: give it a buffer of 256 bytes, in one call (see
 * Buffers above).
 * @returns the size, or -1 when the reader gives none. */
int READER_CALL ReaderGetCpuCreditCardNumber(char *buffer);

/* Identifier of the memory card present (hex bytes). @returns the size, or -1
 * when none is present. */
int READER_CALL ReaderGetMemoryId(char *buffer);

/* Serial number of the M1 card present (hex bytes). @returns the size, or -1
 * when none is present. */
int READER_CALL ReaderGetM1Id(char *buffer);

/* Card number of the last swipe: the bytes of track 2 after its first byte,
 * up to the first "=" (or, without one, the first "?").
 * @returns the size, or -1 when no swipe was read or track 2 holds neither. */
int READER_CALL ReaderGetMagCardNumber(char *buffer);

/* Reads the identity card on the reader once, on the calling thread: its nine
 * fields and its photo. The photo file: the reader writes zp.bmp into the
 * current directory (named so, by that relative name, whatever the
 * directory's name or length). Before the reader is asked, whatever is
 * there that is no file is removed: a link (never what it points to), a
 * pipe, an empty folder; a folder with something in it stays, and the card
 * then has no photo; a link or a pipe that cannot be removed keeps the card
 * from being read (-1), as the reader would write through it or wait on it.
 * Only a file that the reader wrote during this read is the card's photo; a
 * file that was there before and that the reader left as it was (same size
 * and last-write time) is none. The file is deleted on every way out of the
 * read, a failed one included, so that no portrait stays on disk. The same
 * holds for each read of the discern worker.
 * @returns 0 when the card was read (a field the card did not give stays
 * empty), -1 when no card answers, when the reader gives no ID number, or
 * while DiscernIdCard runs. Every read but one refused while DiscernIdCard
 * runs first forgets the card read before: after a failed one the fields
 * are empty and there is no photo. */
int READER_CALL ReadIdCard(void);

/* Clears the identity fields and the photo and starts the discern worker,
 * which reads the reader every 50 ms and calls callback on its own thread for
 * each card whose ID number differs from the last one read (a card read
 * without an ID number is none; see Events).
 * @returns 0, or -1 without InitReader, while discern runs, or with a NULL
 * callback (the fields are cleared all the same). */
int READER_CALL DiscernIdCard(IdCardCallback callback, void *user);

/* Stops the discern worker and waits for it (see Stopping). The fields and
 * the photo stay; a card still on the reader is reported again by the next
 * DiscernIdCard. @returns 0, or -1 when discern is not running (or was asked
 * to stop already). */
int READER_CALL StopIdCardDiscern(void);

/* One field, or one part of a date field, of the identity card read last.
 * selector is one of IDCARD_*. A date part beyond its field's end is an
 * empty text (result 1). @returns the size, or -1 for a selector outside 1
 * to 15 or an empty field (one the card did not give). */
int READER_CALL GetIdCardData(int selector, char *buffer);

/* A new copy of the photo of the identity card read last, in the screen's
 * colour format on Windows, natively at 24 bits per pixel (8 for a grey
 * photo), whatever the depth of the reader's file. The caller owns it: DeleteObject on Windows,
 * free() natively. Each call gives an independent copy.
 * @returns the copy, or NULL when there is no photo. */
ReaderBitmapHandle READER_CALL GetIdCardPhoto(void);

/* Function-pointer types of every export, for hosts that load the module
 * with LoadLibrary/GetProcAddress (dlopen/dlsym) by the undecorated names:
 *   PFN_InitReader init = (PFN_InitReader)GetProcAddress(module, "InitReader"); */
typedef int(READER_CALL *PFN_InitReader)(void);
typedef int(READER_CALL *PFN_InitIdCard)(void);
typedef int(READER_CALL *PFN_DeinitReader)(void);
typedef int(READER_CALL *PFN_DeinitIdCard)(void);
typedef int(READER_CALL *PFN_ReaderStart)(ReaderCardCallback callback, void *user);
typedef int(READER_CALL *PFN_ReaderStop)(void);
typedef int(READER_CALL *PFN_ReaderGetCpuId)(char *buffer);
typedef int(READER_CALL *PFN_ReaderGetCpuCreditCardNumber)(char *buffer);
typedef int(READER_CALL *PFN_ReaderGetMemoryId)(char *buffer);
typedef int(READER_CALL *PFN_ReaderGetM1Id)(char *buffer);
typedef int(READER_CALL *PFN_ReaderGetMagCardNumber)(char *buffer);
typedef int(READER_CALL *PFN_ReadIdCard)(void);
typedef int(READER_CALL *PFN_DiscernIdCard)(IdCardCallback callback, void *user);
typedef int(READER_CALL *PFN_StopIdCardDiscern)(void);
typedef int(READER_CALL *PFN_GetIdCardData)(int selector, char *buffer);
typedef ReaderBitmapHandle(READER_CALL *PFN_GetIdCardPhoto)(void);

#ifdef __cplusplus
}
#endif

#endif /* READER_DRAVIK_H */
