#ifndef READER_DRAVIK_KX_DDB_H
#define READER_DRAVIK_KX_DDB_H

#include "bmp_image.h"
#include "reader_dravik.h"

namespace kxsim {
// The platform's bitmap from an image's current pixels; null on failure.
ReaderBitmapHandle MakeBitmap(const Image &image);
}

#endif
