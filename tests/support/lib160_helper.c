#include "lib160_helper.h"

LIB160_HELPER_API int lib160_helper_open(int port, int baud) { return port == 255 && baud == 0 ? 0 : -1; }
