// reader-console --check: why InitReader fails in the field. It inspects the
// module's folder from the files' bytes (present, 32 or 64 bits, which entry
// points each exports, which libraries the SDK needs and where each is),
// loads the SDK as the module loads it (and, for the SDK spy, the vendor's
// library behind it), then this process, the current folder with what is
// named zp.bmp there, and the code page; only when no line says FAIL does
// it load the module to see whether the reader opens. One line per finding,
// with what to do.
#ifndef READER_CONSOLE_DEPLOYMENT_CHECK_H
#define READER_CONSOLE_DEPLOYMENT_CHECK_H

#include <string>

namespace console {

// Checks the folder of the module at modulePath (or in the folder it
// names); 0 when all is well, 1 when a finding is marked FAIL.
int RunDeploymentCheck(const std::string &modulePath);

}  // namespace console

#endif
