#include "code_page.h"

namespace testplat {

bool AnsiLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace testplat
