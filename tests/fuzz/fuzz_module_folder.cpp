// The module's folder from any path: the bytes before the last separator that
// begins a character (never the second byte of a double-byte one), or ""
// without one. Only the path up to its first zero counts.
#include "fuzz_support.h"
#include "reader/module_folder.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t mode = in.Byte();
    const LeadTest isLead = mode & 1 ? Cp936LeadByte : NoLeadByte;
    const char separator = mode & 2 ? '/' : '\\';
    const std::string path = in.Rest();

    const std::string folder = reader::ModuleFolder(path, separator, isLead);

    std::size_t last = std::string::npos;
    for (std::size_t start : CharacterStarts(path, 0, isLead)) {
        if (path[start] == separator) last = start;
    }
    const std::string expected = last == std::string::npos ? std::string() : path.substr(0, last);
    FUZZ_CHECK(folder == expected, "path \"%s\" (%s, '%c'): got \"%s\", expected \"%s\"", Printable(path).c_str(),
               mode & 1 ? "cp936" : "single-byte", separator, Printable(folder).c_str(),
               Printable(expected).c_str());
    return 0;
}
