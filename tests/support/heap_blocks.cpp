#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "process_level.h"

namespace testlevel {

std::string NewBlocks(const std::vector<HeapBlock> &before, const std::vector<HeapBlock> &now) {
    std::set<std::pair<const unsigned char *, std::size_t>> known;
    for (const HeapBlock &b : before) known.emplace(b.address, b.size);
    std::string text;
    int listed = 0, more = 0;
    for (const HeapBlock &b : now) {
        if (known.count({b.address, b.size}) != 0) continue;
        if (listed == 8) {
            ++more;
            continue;
        }
        ++listed;
        char line[160];
        std::snprintf(line, sizeof line, "\n  %zu bytes:", b.size);
        text += line;
        for (std::size_t i = 0; i < std::min<std::size_t>(b.size, 24); ++i) {
            const unsigned char c = b.address[i];
            std::snprintf(line, sizeof line, " %02X", c);
            text += line;
        }
        text += "  \"";
        for (std::size_t i = 0; i < std::min<std::size_t>(b.size, 24); ++i) {
            const unsigned char c = b.address[i];
            text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        text += "\"";
    }
    if (more > 0) text += "\n  and " + std::to_string(more) + " more";
    return text;
}

}  // namespace testlevel
