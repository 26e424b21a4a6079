/* The helper library of the stand-in SDK in sdk_needs_helper.c. */
#ifndef READER_DRAVIK_LIB160_HELPER_H
#define READER_DRAVIK_LIB160_HELPER_H

#if defined(_WIN32) && defined(LIB160_HELPER_BUILDING)
#define LIB160_HELPER_API __declspec(dllexport)
#elif defined(_WIN32)
#define LIB160_HELPER_API __declspec(dllimport)
#else
#define LIB160_HELPER_API __attribute__((visibility("default")))
#endif

/* 0 when the reader on port at baud opens (it always does). */
LIB160_HELPER_API int lib160_helper_open(int port, int baud);

#endif
