#include "any_depth_pixels.h"

namespace testphoto {

bool ReadAnyDepth(ReaderBitmapHandle bitmap, Pixels &pixels) { return Read(bitmap, pixels); }

}  // namespace testphoto
