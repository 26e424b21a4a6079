// reader-console --check: why InitReader fails in the field. It inspects the
// module's folder from the files' bytes (present, 32 or 64 bits, which entry
// points each exports), this process, the current folder and the code page,
// and only then, when nothing stands in the way, loads the module to see
// whether the reader opens. One line per finding, with what to do.
#ifndef READER_CONSOLE_DEPLOYMENT_CHECK_H
#define READER_CONSOLE_DEPLOYMENT_CHECK_H

#include <string>

namespace console {

// Checks the folder of the module at modulePath; 0 when all is well, 1 when a
// finding is marked FAIL.
int RunDeploymentCheck(const std::string &modulePath);

}  // namespace console

#endif
