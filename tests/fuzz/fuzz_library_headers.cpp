// reader-console --check reads library files from their bytes (PE and ELF
// headers, export and import tables, dynamic sections): any bytes are refused
// or read without a read past their end (ASan), and what is read is sane.
// Parsing the same bytes twice gives the same answer.
#include "fuzz_support.h"
#include "library_headers.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    console::LibraryFile file, again;
    std::string error, errorAgain;
    const bool parsed = console::ParseLibraryFile(bytes, file, error);
    FUZZ_CHECK(parsed == console::ParseLibraryFile(bytes, again, errorAgain), "%zu bytes: two answers", size);
    if (!parsed) {
        FUZZ_CHECK(!error.empty() && error == errorAgain, "%zu bytes refused without a reason", size);
        return 0;
    }
    FUZZ_CHECK(file.bits == 32 || file.bits == 64, "%d bits", file.bits);
    FUZZ_CHECK(!file.machine.empty(), "no machine");
    FUZZ_CHECK(file.exports == again.exports && file.imports == again.imports, "two lists");
    // Every name lies in the file and is no longer than it.
    for (const auto *names : {&file.exports, &file.imports}) {
        for (const std::string &name : *names) FUZZ_CHECK(name.size() < size, "a name of %zu bytes", name.size());
    }
    return 0;
}
