// At exit() the other threads still run, so the unload hooks may stop and
// join them as at dlclose().
#include "process_end.h"

namespace sim {

bool ProcessEnding() { return false; }

}  // namespace sim
