// The module's folder from any path: the bytes before its last separator
// ('/', and on Windows '\' too), or "" without one; every byte of the path
// counts, whatever it is.
#include "fuzz_support.h"
#include "platform/paths.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const std::string path = in.Rest();
    const std::string folder = platform::FolderOf(path);
    const std::string name = platform::NameOf(path);

    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' || (platform::kPathSeparator == '\\' && path[i] == '\\')) last = i;
    }
    const std::string expected = last == std::string::npos ? std::string() : path.substr(0, last);
    FUZZ_CHECK(folder == expected, "path \"%s\": got \"%s\", expected \"%s\"", Printable(path).c_str(),
               Printable(folder).c_str(), Printable(expected).c_str());
    FUZZ_CHECK(last == std::string::npos ? name == path : folder + path[last] + name == path,
               "path \"%s\": folder \"%s\" and name \"%s\" are not the whole", Printable(path).c_str(),
               Printable(folder).c_str(), Printable(name).c_str());
    return 0;
}
