#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "process_level.h"

namespace testlevel {

namespace {

std::string Show(const HeapBlock &b) {
    std::string text;
    char hex[8];
    for (std::size_t i = 0; i < std::min<std::size_t>(b.size, 24); ++i) {
        std::snprintf(hex, sizeof hex, " %02X", b.address[i]);
        text += hex;
    }
    text += "  \"";
    for (std::size_t i = 0; i < std::min<std::size_t>(b.size, 24); ++i) {
        const unsigned char c = b.address[i];
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    return text + "\"";
}

}  // namespace

// By size: a block freed and another of its size made elsewhere is no
// change, while a size with more blocks than before is what stayed. The list
// of now itself is one block more than before (its own storage).
std::string NewBlocks(const std::vector<HeapBlock> &before, const std::vector<HeapBlock> &now) {
    std::map<std::size_t, long> more;
    for (const HeapBlock &b : now) ++more[b.size];
    for (const HeapBlock &b : before) --more[b.size];
    std::set<std::pair<const unsigned char *, std::size_t>> known;
    for (const HeapBlock &b : before) known.emplace(b.address, b.size);
    std::string text;
    int listed = 0;
    for (const auto &size : more) {
        if (size.second == 0) continue;
        if (++listed > 12) {
            text += "\n  ...";
            break;
        }
        char line[96];
        std::snprintf(line, sizeof line, "\n  %+ld blocks of %zu bytes", size.second, size.first);
        text += line;
        if (size.second < 0) continue;
        for (const HeapBlock &b : now) {
            if (b.size == size.first && known.count({b.address, b.size}) == 0) {
                text += ", e.g." + Show(b);
                break;
            }
        }
    }
    return text;
}

}  // namespace testlevel
