// What a library file is, read from its bytes without loading it: a PE (DLL)
// or ELF (shared object) file, its machine, the names it exports and the
// libraries it needs. The
// deployment check reads the module's folder with it.
#ifndef READER_CONSOLE_LIBRARY_HEADERS_H
#define READER_CONSOLE_LIBRARY_HEADERS_H

#include <string>
#include <vector>

namespace console {

struct LibraryFile {
    enum class Format { Pe, Elf };
    Format format = Format::Pe;
    int bits = 0;          // 32 or 64
    std::string machine;   // "i386", "x86-64", or the machine's number
    bool library = false;  // a DLL or a shared object, not a program
    std::vector<std::string> exports;  // the names of the export table; ELF: defined dynamic symbols
    std::vector<std::string> imports;  // the libraries it needs: its import table; ELF: DT_NEEDED
};

// Parses a whole file held in memory. False, with what is wrong in error,
// for anything that is not a well-formed PE or ELF file; every offset and
// size in the file is checked against its length.
bool ParseLibraryFile(const std::vector<unsigned char> &bytes, LibraryFile &out, std::string &error);

// Reads and parses a file; error says when it cannot be read.
bool ReadLibraryFile(const std::string &path, LibraryFile &out, std::string &error);

}  // namespace console

#endif
