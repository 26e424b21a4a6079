#include "reader/reader_globals.h"

namespace reader {

std::mutex g_csLifecycle;
KXRreaderImpl *g_pReader = nullptr;
int g_nInitCount = 0;

}  // namespace reader
