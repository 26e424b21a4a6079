#include "reader/module_folder.h"

namespace reader {

std::string ModuleFolder(const std::string &path, char separator, LeadByteTest isLeadByte) {
    std::string::size_type last = std::string::npos;
    for (std::string::size_type i = 0; i < path.size() && path[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (isLeadByte(byte) && i + 1 < path.size() && path[i + 1] != '\0') {
            ++i;  // the trail byte may be 0x5C; it is not a separator
        } else if (path[i] == separator) {
            last = i;
        }
    }
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

}  // namespace reader
