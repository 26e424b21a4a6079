#include <windows.h>

#include "code_page.h"

namespace testplat {

bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

}  // namespace testplat
