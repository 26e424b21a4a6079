// No service control manager here.
#include "service_check.h"

namespace console {

InstalledService QueryReaderService() { return InstalledService{}; }

}  // namespace console
