#include "reader/reader_globals.h"

namespace reader {

platform::Mutex g_csLifecycle;
std::atomic<KXRreaderImpl *> g_pReader{nullptr};
int g_nInitCount = 0;

}  // namespace reader
