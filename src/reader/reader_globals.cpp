#include "reader/reader_globals.h"

namespace reader {

void *g_hModule = nullptr;
KXRreaderImpl *g_pReader = nullptr;
int g_nInitCount = 0;

void OnModuleAttach(void *instance) { g_hModule = instance; }
void OnModuleDetach() { g_hModule = nullptr; }

}  // namespace reader
