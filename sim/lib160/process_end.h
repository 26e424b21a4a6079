// Whether the simulator is being unloaded because the process ends. Windows
// has ended every other thread by then, perhaps inside one of our locks: the
// unload hooks then must neither join a thread nor take a lock.
#ifndef READER_DRAVIK_PROCESS_END_H
#define READER_DRAVIK_PROCESS_END_H

namespace sim {

bool ProcessEnding();

}  // namespace sim

#endif
