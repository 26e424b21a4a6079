/*
 * A host that loads the module for one piece of work and frees it again
 * without DeinitReader, while both workers run, as hosts that load a DLL per
 * operation do:
 *
 *   unload_host MODULE_PATH SDK_PATH [replaced]
 *
 * SDK_PATH is the simulated reader beside the module, loaded here as well so
 * that this host presents the cards the module sees. After the module is
 * freed the workers go on (no crash); then its callbacks stop their own
 * workers, and the module must go once both have ended. Exit 0 when it did.
 * With "replaced", a new file is renamed over the module's once it is loaded
 * and before the workers start, as a package upgrade does: what holds the
 * module must not depend on its file. Exit 77 when this system does not let
 * the file of a loaded module be replaced.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#include "reader_dravik.h"

/* The context that InitReader makes is lost with the module, by the host's
 * own doing; the leak checker is told so. */
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define LOST_ON_PURPOSE(call) (__lsan_disable(), lost = (call), __lsan_enable(), lost)
#else
#define LOST_ON_PURPOSE(call) (call)
#endif
/* Its threads are never joined, for the same reason. */
#if defined(__SANITIZE_THREAD__)
const char *__tsan_default_options(void) { return "report_thread_leaks=0"; }
#endif

#ifdef _WIN32
#include <windows.h>
typedef HMODULE Library;
static Library Load(const char *path) { return LoadLibraryA(path); }
static void *Symbol(Library library, const char *name) { return (void *)GetProcAddress(library, name); }
static void Unload(Library library) { FreeLibrary(library); }
static int IsLoaded(const char *path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path, MAX_PATH, full, NULL);
    return n > 0 && n < MAX_PATH && GetModuleHandleA(full) != NULL;
}
static void Pause(int ms) { Sleep((DWORD)ms); }
static int RenameOver(const char *from, const char *to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0; }
#else
#include <dlfcn.h>
#include <time.h>
typedef void *Library;
static Library Load(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *Symbol(Library library, const char *name) { return dlsym(library, name); }
static void Unload(Library library) { dlclose(library); }
static int IsLoaded(const char *path) {
    void *library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library == NULL) return 0;
    dlclose(library);
    return 1;
}
static void Pause(int ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}
static int RenameOver(const char *from, const char *to) { return rename(from, to) == 0; }
#endif

/* A copy of path renamed over it: the same bytes in a new file. */
static int ReplaceWithCopy(const char *path) {
    char copy[4096];
    char chunk[65536];
    size_t n;
    FILE *in, *out;
    int ok = 1;
    if (snprintf(copy, sizeof copy, "%s.new", path) >= (int)sizeof copy) return 0;
    in = fopen(path, "rb");
    out = fopen(copy, "wb");
    if (in == NULL || out == NULL) ok = 0;
    while (ok && (n = fread(chunk, 1, sizeof chunk, in)) > 0) ok = fwrite(chunk, 1, n, out) == n;
    if (in != NULL) fclose(in);
    if (out != NULL && fclose(out) != 0) ok = 0;
    if (ok && RenameOver(copy, path)) return 1;
    remove(copy);
    return 0;
}

/* The simulator's control functions (the default calling convention). */
typedef long long (*CallCountFn)(int call);
typedef void (*M1PresentFn)(const unsigned char *serial);
typedef void (*IdPresentFn)(const char *const fields[9], const char *photo);
enum { SIM_MAG_SWIPED = 8, SIM_WRITE_ID_RESET = 10 }; /* enum SimCall of lib160_sim.h */

typedef int(READER_CALL *VoidFn)(void);
typedef int(READER_CALL *StartFn)(ReaderCardCallback callback, void *user);
typedef int(READER_CALL *DiscernFn)(IdCardCallback callback, void *user);

static VoidFn g_readerStop, g_stopDiscern;
static atomic_int g_stopNow, g_cardStop = 99, g_idStop = 99;

/* Once told to, each callback stops its own worker: the module is still
 * there, held by the worker that runs this very callback. */
static int READER_CALL OnCard(int event, int value, void *user) {
    (void)event, (void)value, (void)user;
    if (g_stopNow && g_cardStop == 99) g_cardStop = g_readerStop();
    return 0;
}

static int READER_CALL OnIdCard(int event, void *user) {
    (void)event, (void)user;
    if (g_stopNow && g_idStop == 99) g_idStop = g_stopDiscern();
    return 0;
}

static int WaitUntil(int (*condition)(void), int seconds) {
    int i;
    for (i = 0; i < seconds * 100; ++i) {
        if (condition()) return 1;
        Pause(10);
    }
    return condition();
}

static const char *g_modulePath;
static CallCountFn g_callCount;
static long long g_cyclesAt;

static int ModuleGone(void) { return !IsLoaded(g_modulePath); }
static int ThreeMoreCycles(void) {
    return g_callCount(SIM_MAG_SWIPED) >= g_cyclesAt + 3 && g_callCount(SIM_WRITE_ID_RESET) >= g_cyclesAt + 3;
}

int main(int argc, char **argv) {
    static const unsigned char serial[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    static const char *const fields[9] = {"ZHANG SAN", "1", "01", "19870105", "ROAD 12", "110101198701050011",
                                          "POLICE", "20150105", "20350105"};
    Library module, sdk;
    int lost;
    M1PresentFn m1Present;
    IdPresentFn idPresent;

    if (argc != 3 && !(argc == 4 && strcmp(argv[3], "replaced") == 0)) {
        fprintf(stderr, "usage: unload_host MODULE_PATH SDK_PATH [replaced]\n");
        return 2;
    }
    g_modulePath = argv[1];
    module = Load(argv[1]);
    sdk = Load(argv[2]);
    if (module == NULL || sdk == NULL) {
        printf("cannot load the module or the simulator\n");
        return 1;
    }
    g_callCount = (CallCountFn)Symbol(sdk, "sim_call_count");
    m1Present = (M1PresentFn)Symbol(sdk, "sim_m1_present");
    idPresent = (IdPresentFn)Symbol(sdk, "sim_id_present");
    if (argc == 4 && !ReplaceWithCopy(argv[1])) {
        printf("the file of a loaded module cannot be replaced here\n");
        return 77;
    }
    g_readerStop = (VoidFn)Symbol(module, "ReaderStop");
    g_stopDiscern = (VoidFn)Symbol(module, "StopIdCardDiscern");
    if (LOST_ON_PURPOSE(((VoidFn)Symbol(module, "InitReader"))()) != 0 ||
        ((StartFn)Symbol(module, "ReaderStart"))(OnCard, NULL) != 0 ||
        ((DiscernFn)Symbol(module, "DiscernIdCard"))(OnIdCard, NULL) != 0) {
        printf("the module did not start\n");
        return 1;
    }
    (void)lost;
    g_cyclesAt = 0;
    if (!WaitUntil(ThreeMoreCycles, 20)) {
        printf("the workers do not run\n");
        return 1;
    }

    Unload(module); /* no DeinitReader: the host's fault, which must not crash it */
    if (!IsLoaded(argv[1])) {
        printf("the module went while its workers ran\n");
        return 1;
    }
    g_cyclesAt = g_callCount(SIM_MAG_SWIPED);
    if (g_callCount(SIM_WRITE_ID_RESET) < g_cyclesAt) g_cyclesAt = g_callCount(SIM_WRITE_ID_RESET);
    if (!WaitUntil(ThreeMoreCycles, 20)) {
        printf("the workers stopped running after the module was freed\n");
        return 1;
    }
    printf("the workers went on after the module was freed\n");

    g_stopNow = 1;
    m1Present(serial);
    idPresent(fields, NULL);
    if (!WaitUntil(ModuleGone, 30)) {
        printf("the module stayed after its workers were stopped (stops: %d %d)\n", atomic_load(&g_cardStop),
               atomic_load(&g_idStop));
        return 1;
    }
    printf("stops from the callbacks: %d %d\n", atomic_load(&g_cardStop), atomic_load(&g_idStop));
    printf("the module went once its workers ended\n");
    Unload(sdk);
    return g_cardStop == 0 && g_idStop == 0 ? 0 : 1;
}
