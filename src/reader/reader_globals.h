// The process-wide globals and the hooks the module entry point calls.
#ifndef READER_DRAVIK_READER_GLOBALS_H
#define READER_DRAVIK_READER_GLOBALS_H

namespace reader {

class KXRreaderImpl;

// This module's instance handle; set on process attach, null after detach.
extern void *g_hModule;
// The one reader context, or null. Written only by InitReader/DeinitReader,
// which the host calls while nothing else runs in the module; the workers
// are started after it is set and joined before it is cleared.
extern KXRreaderImpl *g_pReader;
// Successful InitReader calls not yet balanced by DeinitReader.
extern int g_nInitCount;

void OnModuleAttach(void *instance);
void OnModuleDetach();

}  // namespace reader

#endif
