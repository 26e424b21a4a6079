// The lead-byte test of the ANSI code page the module runs under: natively
// always code page 936; on Windows the process's own (936 under
// LC_ALL=zh_CN.UTF-8 in Wine, single-byte under LC_ALL=C).
#ifndef READER_DRAVIK_CODE_PAGE_H
#define READER_DRAVIK_CODE_PAGE_H

namespace testplat {

bool AnsiLeadByte(unsigned char byte);

}  // namespace testplat

#endif
