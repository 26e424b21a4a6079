/*
 * Control API of the simulated reader (Lib160.dll / Lib160.so).
 *
 * The simulated reader exports the SDK's 27 functions and these sim_*
 * functions, which tests, the demo and host developers use to present cards,
 * inject faults and read back what the module asked. All of them are safe to
 * call from any thread while the module runs.
 *
 * An open simulated reader claims the current directory (it writes zp.bmp
 * there): InitDev of a simulated reader of another process in the same
 * directory fails, with the reason on standard error.
 */
#ifndef READER_DRAVIK_LIB160_SIM_H
#define READER_DRAVIK_LIB160_SIM_H

#if defined(_WIN32) && defined(LIB160_SIM_BUILDING)
#define SIM_API __declspec(dllexport)
#elif defined(_WIN32)
#define SIM_API __declspec(dllimport)
#elif defined(LIB160_SIM_BUILDING)
#define SIM_API __attribute__((visibility("default")))
#else
#define SIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The SDK calls, in the order of the module's entry-point table. */
enum SimCall {
    SIM_InitDev, SIM_DelDev, SIM_IccInit, SIM_IccClose, SIM_MSR_ICCardID,
    SIM_MagOpen, SIM_MagClose, SIM_MagReset, SIM_MagSwiped, SIM_MagRead_DES,
    SIM_writeIDReset, SIM_writeIDOff, SIM_writeIDData,
    SIM_GetPeopleName, SIM_GetPeopleSex, SIM_GetPeopleNation, SIM_GetPeopleBirthday,
    SIM_GetPeopleAddress, SIM_GetPeopleIDCode, SIM_GetDepartment, SIM_GetStartDate,
    SIM_GetEndDate, SIM_M1Request, SIM_M500PiccHalt, SIM_Init4442, SIM_chk_4442,
    SIM_srd_4442,
    SIM_CALL_COUNT
};

/* The name of a call ("IccInit"), or "?" */
SIM_API const char *sim_call_name(int call);

/* Removes every card, pending swipe, fault and length override, clears the
 * trace and the counters. The device's open state stays. */
SIM_API void sim_reset(void);

/* ---- Cards ---- */
/* A CPU card in SDK slot 0 or 5 with an identifier of up to 32 bytes. */
SIM_API void sim_cpu_insert(int slot, const unsigned char *id, int length);
SIM_API void sim_cpu_remove(int slot);
/* What MSR_ICCardID answers for a slot while a card is in it (up to 49 bytes). */
SIM_API void sim_cpu_set_credit_number(int slot, const char *number);
/* A 4442 memory card whose identifier is the six bytes at 21 to 26. */
SIM_API void sim_memory_insert(const unsigned char *id6);
/* A memory card with all 256 bytes given. */
SIM_API void sim_memory_insert_contents(const unsigned char *bytes256);
SIM_API void sim_memory_remove(void);
/* An M1 card with a 4-byte serial number. */
SIM_API void sim_m1_present(const unsigned char *serial4);
SIM_API void sim_m1_remove(void);
/* Queues a swipe: MagSwiped answers 0 while one waits; MagRead_DES takes it. */
SIM_API void sim_mag_swipe(const unsigned char *t1, int n1, const unsigned char *t2, int n2,
                           const unsigned char *t3, int n3);
/* Queues a swipe whose read fails. */
SIM_API void sim_mag_swipe_unreadable(void);
/* Swipes not yet read. */
SIM_API int sim_mag_pending(void);

/* An identity card: nine fields in the module's order (name, sex, nation,
 * birthday, address, ID number, department, start date, end date), each a
 * NUL-terminated text or NULL for a field whose read fails; photo_path names a
 * file that writeIDData copies to zp.bmp in the current directory (read now,
 * so the file may go afterwards), or NULL for none. As on the reader,
 * writeIDData reads the card, and the field reads answer what it read. */
SIM_API void sim_id_present(const char *const fields[9], const char *photo_path);
/* Replaces one field (0 to 8) with raw bytes; terminated = 0 writes no zero
 * after them. At most 80 bytes are written. */
SIM_API void sim_id_set_field_raw(int index, const unsigned char *bytes, int length, int terminated);
SIM_API void sim_id_remove(void);
/* Number of times writeIDData wrote zp.bmp. */
SIM_API int sim_id_photos_written(void);

/* ---- Faults ---- */
#define SIM_FAIL_OFF 0
#define SIM_FAIL_ALWAYS 1
#define SIM_FAIL_NEXT 2   /* param: how many calls */
#define SIM_FAIL_RANDOM 3 /* param: per-mille probability */
/* Makes a call fail: byte calls answer 1, MagRead_DES 0, int calls -1. A
 * failed call writes nothing. InitDev also fails while the environment
 * variable LIB160_SIM_INITDEV_FAIL is set (for a freshly loaded copy). */
SIM_API void sim_fail(int call, int mode, int param);
SIM_API long long sim_failures_injected(void);
/* Overrides the length byte a call writes (IccInit, MSR_ICCardID, and
 * MagRead_DES with buffer 0 to 2 for the tracks); value < 0 turns it off. The
 * bytes written never leave the buffer's size. */
SIM_API void sim_set_length_byte(int call, int buffer, int value);
/* Misbehaviours of SDKs seen in the field, for a host that knows nothing of
 * the simulator: the environment variable LIB160_SIM_MISBEHAVE, read when the
 * reader opens (InitDev), names any of these, separated by commas:
 *   overlong       every output buffer written past its documented size
 *                  (a field's 80 bytes with 200, a CPU identifier's 33 with
 *                  63, every other buffer with twice its size; the
 *                  documented bytes keep the answer)
 *   m1-unwritten   M1Request answers success and writes nothing
 *   icc-empty      IccInit answers success with a length byte of 0 (slots 0
 *                  and 5, card or not)
 *   no-id-number   GetPeopleIDCode fails for every identity card
 *   slow-icc       IccInit lasts 3 s; slow-icc=MS lasts MS milliseconds
 *   slow-id-read   writeIDData lasts 4 s; slow-id-read=MS likewise
 *   photo-32bpp    zp.bmp written at 32 bits per pixel
 *   photo-palette  zp.bmp written at 8 bits per pixel with a colour palette
 * An unknown name keeps the reader closed, with the reason on stderr.
 * sim_reset ends them until the reader opens again. */

/* Seed of the random faults. */
SIM_API void sim_set_seed(unsigned seed);
/* Every SDK call lasts at least this long (to make overlaps visible). */
SIM_API void sim_set_call_delay_us(int microseconds);
/* Every call of one kind lasts at least this long from now on (0: none of
 * its own; the delay above still holds). With next_calls > 0 only the next
 * that many calls of that kind do; then the standing delay holds again. */
SIM_API void sim_set_entry_delay_us(int call, int microseconds, int next_calls);

/* ---- Trace and counters ---- */
typedef struct SimTraceEntry {
    int call;          /* enum SimCall */
    int arg;           /* slot, zone, mode or port; 0 for calls without one */
    int result;        /* what the call answered */
    long long time_ns; /* steady clock at the start of the call */
    unsigned long thread;
} SimTraceEntry;

SIM_API void sim_trace_clear(void);
/* Recording is on at first; the trace keeps the first million entries. */
SIM_API void sim_trace_enable(int on);
SIM_API int sim_trace_count(void);
SIM_API int sim_trace_get(int index, SimTraceEntry *entry);
/* The trace as lines such as "IccInit(0)" or "MagOpen()", each ending in
 * "\n"; returns the size needed including the terminator (-1 when the text
 * cannot be made). */
SIM_API int sim_trace_text(char *buffer, int size);
/* Calls of one kind since the last reset. */
SIM_API long long sim_call_count(int call);
/* Those of them that answered failure, as the module reads the answer:
 * for writeIDReset, a reset that found no card. */
SIM_API long long sim_failed_call_count(int call);
/* Pairs of SDK calls that overlapped in time. */
SIM_API long long sim_overlaps(void);
/* 1 between a successful InitDev and DelDev. */
SIM_API int sim_device_open(void);

/* ---- Time ---- */
#define SIM_KIND_CPU0 0
#define SIM_KIND_CPU5 1
#define SIM_KIND_MEMORY 2
#define SIM_KIND_M1 3
#define SIM_KIND_MAG 4
#define SIM_KIND_ID 5
/* The simulator's steady clock, in nanoseconds. */
SIM_API long long sim_now_ns(void);
/* When an SDK call first reported the card of this kind presented last (for
 * a swipe: when MagSwiped first saw it); 0 while not yet seen. */
SIM_API long long sim_first_seen_ns(int kind);

/* ---- Scenarios ---- */
/* A scenario is a timeline of cards in plain text, one action a line
 * (docs/scenario.md). Loading parses it whole; playing runs it on a thread of
 * the simulator, which presents, swipes and removes cards through the
 * functions above while the module runs. Stop a scenario that plays before
 * the simulator is unloaded.
 * Without these functions: a file named by the environment variable
 * LIB160_SIM_SCENARIO is loaded by InitDev and played from there until
 * DelDev, so that a host that knows nothing of the simulator is shown cards.
 * A file that does not load fails InitDev, with the reason on stderr. */

/* Loads a scenario file (UTF-8) to be played by sim_scenario_start, in place
 * of the one loaded before. Photo files are read now, relative to the
 * scenario file's folder. Returns 0, or -1 with "file:line: problem" in error
 * ("cannot read FILE: it is a directory" for one, "FILE: cannot read the
 * scenario file" for another file that cannot be read; size bytes; error may
 * be NULL), and then the loaded scenario stays. */
SIM_API int sim_scenario_load(const char *path, char *error, int size);
/* The same for a text in memory; name stands for the file in messages, and
 * photo files are looked up from the current directory. */
SIM_API int sim_scenario_load_text(const char *name, const char *text, char *error, int size);
/* The built-in demo scenario's text: a few cards of each kind and two
 * identity cards with generated portraits. */
SIM_API const char *sim_scenario_demo(void);
/* Actions and the sum of the waits of the loaded scenario; -1 when none. */
SIM_API int sim_scenario_actions(void);
SIM_API long long sim_scenario_duration_ms(void);
/* Plays the loaded scenario from its first line on a thread of the
 * simulator. Returns 0, or -1 when none is loaded or one still plays. */
SIM_API int sim_scenario_start(void);
/* Waits at most timeout_ms (< 0: without limit) for the scenario to end.
 * Returns 1 when none plays (any more), 0 while it still plays. */
SIM_API int sim_scenario_wait(int timeout_ms);
/* Ends the scenario now (a wait in progress is cut short) and joins its
 * thread. The cards stay as they are. */
SIM_API void sim_scenario_stop(void);
/* Writes a synthetic 24-bit portrait of 102 x 126 pixels as a BMP file, for
 * sim_id_present; style (1, 2, ...) picks one of a few looks. 0 or -1. */
SIM_API int sim_portrait_write(const char *path, int style);

#ifdef __cplusplus
}
#endif

#endif
