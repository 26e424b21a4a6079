// The process-wide globals of the exports.
#ifndef READER_DRAVIK_READER_GLOBALS_H
#define READER_DRAVIK_READER_GLOBALS_H

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace reader {

class KXRreaderImpl;

// Held by InitReader and DeinitReader for their whole run, so that one
// called from inside a callback (which only counts) never races the host's
// own. Never taken by a worker but inside a host callback, so that a
// DeinitReader waiting for a worker under it is bounded like any wait for a
// callback.
extern platform::Mutex g_csLifecycle;
// The one reader context, or null. Written under g_csLifecycle only when the
// count goes from 0 to 1 (once the context is complete: the SDK loaded and
// the device open) and back (on a host thread with no worker left); the
// exports read it without the lock.
extern std::atomic<KXRreaderImpl *> g_pReader;
// Successful InitReader calls not yet balanced by DeinitReader. Guarded by
// g_csLifecycle.
extern int g_nInitCount;

}  // namespace reader

#endif
