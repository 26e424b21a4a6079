// The image and log library, imported at link time. The stand-in in sim/kx
// defines these functions from this header.
#ifndef READER_DRAVIK_KX_API_H
#define READER_DRAVIK_KX_API_H

#include "reader_dravik.h"  // ReaderBitmapHandle

// kx's calling convention for everything but the variadic kxWriteInfo.
// kxWriteInfo is variadic and so always __cdecl (KX_VARCALL).
#if defined(_WIN32) && defined(__i386__)
#define KX_CALL __stdcall
#define KX_VARCALL __cdecl
#else
#define KX_CALL
#define KX_VARCALL
#endif

#if defined(_WIN32) && defined(KX_BUILDING)
#define KX_API __declspec(dllexport)
#elif defined(KX_BUILDING)
#define KX_API __attribute__((visibility("default")))
#else
#define KX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KX_PROP_WIDTH = 1,
    KX_PROP_HEIGHT = 2,
    KX_PROP_BYTES_PER_PIXEL = 3,
    KX_PROP_ROW_DISTANCE = 4
};

KX_API void *KX_CALL kxLoadImage(const char *path, int flags);
KX_API int KX_CALL kxGetImageProperty(void *image, int property);
KX_API unsigned char *KX_CALL kxGetImageData(void *image);
KX_API ReaderBitmapHandle KX_CALL kxCreateDDB(void *image, int flags);
KX_API void KX_CALL kxReleaseImage(void *image);
KX_API void KX_VARCALL kxWriteInfo(int level, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
