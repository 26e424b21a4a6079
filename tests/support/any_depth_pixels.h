// The pixels of a photo copy whatever the depth of the file it came from.
// On Windows the copies are in the screen's format and testphoto::Read
// reads them all; natively a copy keeps the file's depth, 32 bits included.
#ifndef READER_DRAVIK_ANY_DEPTH_PIXELS_H
#define READER_DRAVIK_ANY_DEPTH_PIXELS_H

#include "photo_pixels.h"
#include "reader_dravik.h"

namespace testphoto {

// Blue, green and red of every pixel, top row first; false when unreadable.
bool ReadAnyDepth(ReaderBitmapHandle bitmap, Pixels &pixels);

}  // namespace testphoto

#endif
