// Signatures of the reader SDK's functions. The module binds them by name at
// run time; the simulated reader in sim/lib160 defines them from this header.
#ifndef READER_DRAVIK_LIB160_API_H
#define READER_DRAVIK_LIB160_API_H

// The SDK's calling convention. Change it here if a deployment's SDK differs.
#if defined(_WIN32) && defined(__i386__)
#define LIB160_CALL __stdcall
#else
#define LIB160_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// "byte" results: only the low 8 bits count; callers mask them.
typedef unsigned char(LIB160_CALL *PFN_InitDev)(int port, int baud);
typedef int(LIB160_CALL *PFN_DelDev)(void);
typedef unsigned char(LIB160_CALL *PFN_IccInit)(int slot, unsigned char *buf33);
typedef int(LIB160_CALL *PFN_IccClose)(int slot);
typedef unsigned char(LIB160_CALL *PFN_MSR_ICCardID)(int slot, unsigned char *buf50);
typedef int(LIB160_CALL *PFN_MagOpen)(void);
typedef int(LIB160_CALL *PFN_MagClose)(void);
typedef int(LIB160_CALL *PFN_MagReset)(void);
typedef unsigned char(LIB160_CALL *PFN_MagSwiped)(void);
typedef unsigned char(LIB160_CALL *PFN_MagRead_DES)(unsigned char *t1_79, unsigned char *t2_40,
                                                    unsigned char *t3_107);
typedef unsigned char(LIB160_CALL *PFN_writeIDReset)(void);
typedef int(LIB160_CALL *PFN_writeIDOff)(void);
typedef unsigned char(LIB160_CALL *PFN_writeIDData)(void);
typedef unsigned char(LIB160_CALL *PFN_IdField)(char *buf80);  // the nine field reads
typedef unsigned char(LIB160_CALL *PFN_M1Request)(int mode, unsigned char *buf8);
typedef int(LIB160_CALL *PFN_M500PiccHalt)(void);
typedef int(LIB160_CALL *PFN_Init4442)(void);
typedef int(LIB160_CALL *PFN_chk_4442)(int zone);
typedef int(LIB160_CALL *PFN_srd_4442)(int zone, int offset, int length, unsigned char *buf256);

#ifdef __cplusplus
}
#endif

// Buffer sizes the SDK writes into.
enum {
    LIB160_ICC_BUFFER = 33,
    LIB160_CREDIT_BUFFER = 50,
    LIB160_TRACK1_BUFFER = 79,
    LIB160_TRACK2_BUFFER = 40,
    LIB160_TRACK3_BUFFER = 107,
    LIB160_FIELD_BUFFER = 80,
    LIB160_M1_BUFFER = 8,
    LIB160_4442_BUFFER = 256
};

#endif
