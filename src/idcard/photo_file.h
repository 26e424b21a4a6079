// The photo file of one identity read: zp.bmp in the current directory,
// which the SDK writes during writeIDData. Named by that relative name
// throughout, as the SDK names it, so that whatever the current directory's
// name or length, the module opens, stamps and deletes the very file the SDK
// wrote (never through the ANSI code page).
#ifndef READER_DRAVIK_PHOTO_FILE_H
#define READER_DRAVIK_PHOTO_FILE_H

#include "platform/paths.h"

namespace reader {

class PhotoFile {
public:
    // Clears the way before the read: removes whatever is there that is no
    // file (a link, never what it points to; a pipe; an empty folder), and
    // remembers the file that is there, if any, as it was.
    PhotoFile();
    // Every way out of the read deletes the photo file, failed reads too:
    // the holder's portrait never stays on disk.
    ~PhotoFile();
    PhotoFile(const PhotoFile &) = delete;
    PhotoFile &operator=(const PhotoFile &) = delete;

    static const char *Name() { return "zp.bmp"; }
    // False when something that is no file is in the way and cannot be
    // removed: the SDK would write through it or wait on it for ever.
    bool WayIsClear() const { return m_wayIsClear; }
    // True when a file is there that the reader wrote since the way was
    // cleared: one that was there before and is left as it was belongs to
    // no card of this read.
    bool Written() const;

private:
    platform::FileStamp m_before;
    bool m_wayIsClear = true;
};

}  // namespace reader

#endif
