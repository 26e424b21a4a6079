#include "library_headers.h"

#include <cstdint>
#include <cstdio>

#include "platform/paths.h"

namespace console {
namespace {

constexpr size_t kMostExports = 100000;
constexpr size_t kMostImports = 10000;
constexpr size_t kLongestName = 4096;

// Little-endian reads that fail instead of reading past the end.
class Bytes {
public:
    explicit Bytes(const std::vector<unsigned char> &bytes) : m_bytes(bytes) {}

    size_t Size() const { return m_bytes.size(); }
    bool Has(uint64_t at, uint64_t n) const { return at <= m_bytes.size() && n <= m_bytes.size() - at; }
    bool U16(uint64_t at, uint32_t &v) const { return Read(at, 2, v); }
    bool U32(uint64_t at, uint32_t &v) const { return Read(at, 4, v); }
    bool U64(uint64_t at, uint64_t &v) const {
        uint32_t low, high;
        if (!Read(at, 4, low) || !Read(at + 4, 4, high)) return false;
        v = static_cast<uint64_t>(high) << 32 | low;
        return true;
    }
    // A zero-terminated name that ends before the file does.
    bool Name(uint64_t at, std::string &name) const {
        name.clear();
        for (uint64_t i = at; i < m_bytes.size() && name.size() < kLongestName; ++i) {
            if (m_bytes[i] == 0) return true;
            name += static_cast<char>(m_bytes[i]);
        }
        return false;
    }
    unsigned char At(size_t i) const { return m_bytes[i]; }

private:
    bool Read(uint64_t at, int n, uint32_t &v) const {
        if (!Has(at, static_cast<uint64_t>(n))) return false;
        v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | m_bytes[at + i];
        return true;
    }
    const std::vector<unsigned char> &m_bytes;
};

std::string MachineName(uint32_t number, uint32_t i386, uint32_t x8664) {
    if (number == i386) return "i386";
    if (number == x8664) return "x86-64";
    char text[32];
    std::snprintf(text, sizeof text, "machine 0x%X", static_cast<unsigned>(number));
    return text;
}

// ---- PE ----

struct PeSection {
    uint32_t address, size, fileOffset, fileSize;
};

// The file offset of a relative virtual address, through the section holding it.
bool PeOffset(const std::vector<PeSection> &sections, uint32_t rva, uint64_t &offset) {
    for (const PeSection &s : sections) {
        const uint32_t span = s.size > s.fileSize ? s.size : s.fileSize;
        if (rva >= s.address && rva - s.address < span) {
            if (rva - s.address >= s.fileSize) return false;  // not backed by the file
            offset = static_cast<uint64_t>(s.fileOffset) + (rva - s.address);
            return true;
        }
    }
    return false;
}

bool PeExports(const Bytes &b, const std::vector<PeSection> &sections, uint32_t exportRva, LibraryFile &out,
               std::string &error);
bool PeImports(const Bytes &b, const std::vector<PeSection> &sections, uint32_t importRva, LibraryFile &out,
               std::string &error);

bool ParsePe(const Bytes &b, LibraryFile &out, std::string &error) {
    uint32_t peAt, signature, machine, sectionCount, optionalSize, characteristics, magic;
    if (!b.U32(0x3C, peAt) || !b.U32(peAt, signature) || signature != 0x4550) {
        error = "it has an MZ header but no PE header";
        return false;
    }
    const uint64_t coff = static_cast<uint64_t>(peAt) + 4;
    if (!b.U16(coff, machine) || !b.U16(coff + 2, sectionCount) || !b.U16(coff + 16, optionalSize) ||
        !b.U16(coff + 18, characteristics)) {
        error = "its PE header is cut short";
        return false;
    }
    const uint64_t optional = coff + 20;
    if (!b.U16(optional, magic) || (magic != 0x10B && magic != 0x20B)) {
        error = "its PE optional header is missing or unknown";
        return false;
    }
    out.format = LibraryFile::Format::Pe;
    out.bits = magic == 0x20B ? 64 : 32;
    out.machine = MachineName(machine, 0x14C, 0x8664);
    out.library = (characteristics & 0x2000) != 0;

    // The data directories follow the fields, whose size differs by format:
    // the first gives the export table, the second the import table.
    const uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    uint32_t directoryCount = 0, exportRva = 0, exportSize = 0, importRva = 0, importSize = 0;
    const uint64_t countAt = optional + (magic == 0x20B ? 108 : 92);
    if (!b.U32(countAt, directoryCount) || directories > optional + optionalSize ||
        (directoryCount > 0 && directories + 8 > optional + optionalSize)) {
        error = "its PE optional header is cut short";
        return false;
    }
    if (directoryCount > 0 && !(b.U32(directories, exportRva) && b.U32(directories + 4, exportSize))) {
        error = "its PE data directories are cut short";
        return false;
    }
    if (directoryCount > 1 && directories + 16 <= optional + optionalSize &&
        !(b.U32(directories + 8, importRva) && b.U32(directories + 12, importSize))) {
        error = "its PE data directories are cut short";
        return false;
    }

    std::vector<PeSection> sections;
    const uint64_t table = optional + optionalSize;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = table + 40ULL * i;
        PeSection s{};
        if (!b.U32(at + 8, s.size) || !b.U32(at + 12, s.address) || !b.U32(at + 16, s.fileSize) ||
            !b.U32(at + 20, s.fileOffset)) {
            error = "its PE section table is cut short";
            return false;
        }
        sections.push_back(s);
    }
    if (!(directoryCount == 0 || exportRva == 0 || exportSize == 0) && !PeExports(b, sections, exportRva, out, error)) {
        return false;
    }
    return importRva == 0 || importSize == 0 || PeImports(b, sections, importRva, out, error);
}

bool PeExports(const Bytes &b, const std::vector<PeSection> &sections, uint32_t exportRva, LibraryFile &out,
               std::string &error) {
    uint64_t dir;
    uint32_t nameCount, namesRva;
    if (!PeOffset(sections, exportRva, dir) || !b.U32(dir + 24, nameCount) || !b.U32(dir + 32, namesRva)) {
        error = "its export directory lies outside the file";
        return false;
    }
    if (nameCount > kMostExports) {
        error = "its export table claims " + std::to_string(nameCount) + " names";
        return false;
    }
    uint64_t names = 0;
    if (nameCount > 0 && !PeOffset(sections, namesRva, names)) {
        error = "its export name table lies outside the file";
        return false;
    }
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t nameRva;
        uint64_t nameAt;
        std::string name;
        if (!b.U32(names + 4ULL * i, nameRva) || !PeOffset(sections, nameRva, nameAt) || !b.Name(nameAt, name)) {
            error = "export name " + std::to_string(i + 1) + " lies outside the file";
            return false;
        }
        out.exports.push_back(name);
    }
    return true;
}

// The import directory: one entry of 20 bytes per library it needs, whose
// fourth field is the library's name; an entry of zeros ends it.
bool PeImports(const Bytes &b, const std::vector<PeSection> &sections, uint32_t importRva, LibraryFile &out,
               std::string &error) {
    uint64_t at;
    if (!PeOffset(sections, importRva, at)) {
        error = "its import directory lies outside the file";
        return false;
    }
    for (size_t i = 0;; ++i, at += 20) {
        uint32_t lookup, nameRva, thunks;
        if (i >= kMostImports || !b.U32(at, lookup) || !b.U32(at + 12, nameRva) || !b.U32(at + 16, thunks)) {
            error = "its import directory is cut short or has no end";
            return false;
        }
        if (nameRva == 0 && thunks == 0 && lookup == 0) return true;
        uint64_t nameAt;
        std::string name;
        if (!PeOffset(sections, nameRva, nameAt) || !b.Name(nameAt, name)) {
            error = "imported library " + std::to_string(i + 1) + "'s name lies outside the file";
            return false;
        }
        out.imports.push_back(name);
    }
}

// ---- ELF ----

bool HasInterpreter(const Bytes &b, bool wide) {
    uint64_t at = 0;
    uint32_t at32 = 0, entrySize = 0, count = 0;
    const bool read = wide ? b.U64(0x20, at) && b.U16(0x36, entrySize) && b.U16(0x38, count)
                           : b.U32(0x1C, at32) && b.U16(0x2A, entrySize) && b.U16(0x2C, count);
    if (!wide) at = at32;
    if (!read || entrySize < 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type;
        if (!b.U32(at + static_cast<uint64_t>(entrySize) * i, type)) return false;
        if (type == 3) return true;  // PT_INTERP
    }
    return false;
}

bool ParseElf(const Bytes &b, LibraryFile &out, std::string &error) {
    if (b.Size() < 16 || (b.At(4) != 1 && b.At(4) != 2) || b.At(5) != 1) {
        error = "it is an ELF file of an unknown class or not little-endian";
        return false;
    }
    const bool wide = b.At(4) == 2;
    uint32_t type, machine;
    if (!b.U16(16, type) || !b.U16(18, machine)) {
        error = "its ELF header is cut short";
        return false;
    }
    out.format = LibraryFile::Format::Elf;
    out.bits = wide ? 64 : 32;
    out.machine = MachineName(machine, 3, 62);
    // ET_DYN is a shared object, or a position-independent program: that one
    // names its interpreter (PT_INTERP).
    out.library = type == 3 && !HasInterpreter(b, wide);

    // Section headers: the dynamic symbol table and the strings it names.
    uint64_t sectionsAt;
    uint32_t entrySize, count;
    if (wide) {
        if (!b.U64(0x28, sectionsAt) || !b.U16(0x3A, entrySize) || !b.U16(0x3C, count)) {
            error = "its ELF header is cut short";
            return false;
        }
    } else {
        uint32_t at32;
        if (!b.U32(0x20, at32) || !b.U16(0x2E, entrySize) || !b.U16(0x30, count)) {
            error = "its ELF header is cut short";
            return false;
        }
        sectionsAt = at32;
    }
    if (count == 0) return true;  // no section headers: nothing to list
    if (entrySize < (wide ? 64u : 40u) || !b.Has(sectionsAt, static_cast<uint64_t>(entrySize) * count)) {
        error = "its ELF section headers lie outside the file";
        return false;
    }
    struct Section {
        uint32_t type = 0, link = 0;
        uint64_t offset = 0, size = 0, entrySize = 0;
    };
    auto section = [&](uint32_t index, Section &s) {
        const uint64_t at = sectionsAt + static_cast<uint64_t>(entrySize) * index;
        if (wide) {
            return b.U32(at + 4, s.type) && b.U64(at + 0x18, s.offset) && b.U64(at + 0x20, s.size) &&
                   b.U32(at + 0x28, s.link) && b.U64(at + 0x38, s.entrySize);
        }
        uint32_t offset = 0, size = 0, entry = 0;
        const bool ok = b.U32(at + 4, s.type) && b.U32(at + 0x10, offset) && b.U32(at + 0x14, size) &&
                        b.U32(at + 0x18, s.link) && b.U32(at + 0x24, entry);
        s.offset = offset;
        s.size = size;
        s.entrySize = entry;
        return ok;
    };
    // The libraries it needs: DT_NEEDED entries of its dynamic section,
    // each the offset of a name in the strings the section links to.
    auto needed = [&](const Section &dynamic) {
        Section strings;
        const uint64_t entrySize = wide ? 16 : 8;
        if (dynamic.link >= count || !section(dynamic.link, strings) || !b.Has(dynamic.offset, dynamic.size) ||
            !b.Has(strings.offset, strings.size)) {
            error = "its dynamic section lies outside the file";
            return false;
        }
        for (uint64_t at = dynamic.offset; at + entrySize <= dynamic.offset + dynamic.size; at += entrySize) {
            uint64_t tag = 0, value = 0;
            uint32_t tag32 = 0, value32 = 0;
            const bool read = wide ? b.U64(at, tag) && b.U64(at + 8, value) : b.U32(at, tag32) && b.U32(at + 4, value32);
            if (!wide) tag = tag32, value = value32;
            if (!read) {
                error = "its dynamic section is cut short";
                return false;
            }
            if (tag == 0) break;      // DT_NULL
            if (tag != 1) continue;   // DT_NEEDED
            std::string name;
            if (value >= strings.size || !b.Name(strings.offset + value, name) || out.imports.size() >= kMostImports) {
                error = "a needed library's name lies outside its string table";
                return false;
            }
            out.imports.push_back(name);
        }
        return true;
    };
    bool symbolsRead = false;
    for (uint32_t i = 0; i < count; ++i) {
        Section symbols;
        if (!section(i, symbols)) {
            error = "its ELF section headers are cut short";
            return false;
        }
        if (symbols.type == 6) {  // SHT_DYNAMIC
            if (!needed(symbols)) return false;
            continue;
        }
        if (symbols.type != 11 || symbolsRead) continue;  // SHT_DYNSYM
        symbolsRead = true;
        Section strings;
        const uint64_t symbolSize = wide ? 24 : 16;
        if (symbols.link >= count || !section(symbols.link, strings) || symbols.entrySize < symbolSize ||
            !b.Has(symbols.offset, symbols.size) || !b.Has(strings.offset, strings.size)) {
            error = "its dynamic symbol table lies outside the file";
            return false;
        }
        const uint64_t n = symbols.size / symbols.entrySize;
        if (n > kMostExports) {
            error = "its dynamic symbol table claims " + std::to_string(n) + " symbols";
            return false;
        }
        for (uint64_t k = 1; k < n; ++k) {  // symbol 0 is no symbol
            const uint64_t at = symbols.offset + k * symbols.entrySize;
            uint32_t nameOffset, sectionIndex;
            if (!b.U32(at, nameOffset) || !b.U16(at + (wide ? 6 : 14), sectionIndex)) {
                error = "its dynamic symbol table is cut short";
                return false;
            }
            const unsigned char info = b.At(static_cast<size_t>(at + (wide ? 4 : 12)));
            const int binding = info >> 4;
            if (sectionIndex == 0 || (binding != 1 && binding != 2)) continue;  // undefined, or local
            std::string name;
            if (nameOffset >= strings.size || !b.Name(strings.offset + nameOffset, name)) {
                error = "a dynamic symbol's name lies outside its string table";
                return false;
            }
            out.exports.push_back(name);
        }
    }
    return true;
}

}  // namespace

bool ParseLibraryFile(const std::vector<unsigned char> &bytes, LibraryFile &out, std::string &error) {
    const Bytes b(bytes);
    LibraryFile parsed;
    bool ok;
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
        ok = ParsePe(b, parsed, error);
    } else if (bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') {
        ok = ParseElf(b, parsed, error);
    } else {
        error = "it is neither a DLL nor a shared object";
        ok = false;
    }
    if (ok) out = std::move(parsed);
    return ok;
}

bool ReadLibraryFile(const std::string &path, LibraryFile &out, std::string &error) {
    if (platform::IsFolder(path)) {
        error = "cannot read " + path + ": it is a directory";
        return false;
    }
    std::string text;
    if (!platform::ReadWholeFile(path, text)) {
        error = "it cannot be read";
        return false;
    }
    return ParseLibraryFile(std::vector<unsigned char>(text.begin(), text.end()), out, error);
}

}  // namespace console
