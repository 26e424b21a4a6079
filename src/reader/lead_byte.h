#ifndef READER_DRAVIK_LEAD_BYTE_H
#define READER_DRAVIK_LEAD_BYTE_H

namespace reader {

// Whether a byte begins a double-byte character of the reader's texts'
// code page; the text rules step over such characters.
using LeadByteTest = bool (*)(unsigned char);

}  // namespace reader

#endif
