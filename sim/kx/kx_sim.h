/*
 * Control API of the kx stand-in (kx.dll / libkx.so): its log lines and its
 * counters of live images and bitmaps, for tests.
 */
#ifndef READER_DRAVIK_KX_SIM_H
#define READER_DRAVIK_KX_SIM_H

#if defined(_WIN32) && defined(KX_BUILDING)
#define KX_SIM_API __declspec(dllexport)
#elif defined(_WIN32)
#define KX_SIM_API __declspec(dllimport)
#elif defined(KX_BUILDING)
#define KX_SIM_API __attribute__((visibility("default")))
#else
#define KX_SIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Log lines written since the last clear. */
KX_SIM_API int kx_sim_log_count(void);
/* Line index (0-based) into buffer; returns its size with terminator, -1 if none. */
KX_SIM_API int kx_sim_log_line(int index, char *buffer, int size);
/* Level of line index, -1 if none. */
KX_SIM_API int kx_sim_log_level(int index);
KX_SIM_API void kx_sim_log_clear(void);
/* Also append every line to this file (NULL: none). KX_SIM_LOG_FILE in the
 * environment sets it at load. */
KX_SIM_API void kx_sim_set_log_file(const char *path);
/* Keep at most this many lines in memory (default 100000; older ones go). */
KX_SIM_API void kx_sim_set_log_capacity(int lines);

/* Images loaded and not yet released. */
KX_SIM_API int kx_sim_images_live(void);
/* Bitmaps made by kxCreateDDB since load. */
KX_SIM_API long long kx_sim_bitmaps_created(void);
/* Images loaded since load. */
KX_SIM_API long long kx_sim_images_loaded(void);
/* Makes kxCreateDDB give no bitmap while on is non-zero. */
KX_SIM_API void kx_sim_fail_create_ddb(int on);

#ifdef __cplusplus
}
#endif

#endif
