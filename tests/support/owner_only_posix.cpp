#include <sys/stat.h>

#include <cstdio>

#include "owner_only.h"

namespace testplat {

bool OwnerOnly(const std::string &path, std::string &why) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        why = "cannot stat " + path;
        return false;
    }
    const unsigned mode = st.st_mode & 07777;
    const unsigned expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
    char text[64];
    std::snprintf(text, sizeof text, "mode %04o, not %04o", mode, expected);
    why = text;
    return mode == expected;
}

}  // namespace testplat
