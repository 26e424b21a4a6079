// Each DLL allocates with the libstdc++ linked into it: a program's own
// operator new never reaches the module, so nothing is armed here.
#include "failing_allocation.h"

namespace testalloc {

bool ReachesLibraries() { return false; }
void FailAfter(int) {}
bool Disarm() { return false; }

}  // namespace testalloc
