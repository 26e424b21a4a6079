#include "csv_text.h"

namespace viewer {
namespace {

bool LooksLikeFormula(const std::wstring &cell) {
    if (cell.empty()) return false;
    switch (cell[0]) {
    case L'=':
    case L'+':
    case L'@':
    case L'\t':
    case L'\r':
    case L'\n': return true;
    case L'-': return cell.size() > 1;  // "-" alone is the mark of a field that could not be read
    default: return false;
    }
}

}  // namespace

std::wstring CsvLine(const std::vector<std::wstring> &cells) {
    std::wstring line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += L',';
        const std::wstring cell = LooksLikeFormula(cells[i]) ? L"'" + cells[i] : cells[i];
        if (cell.find_first_of(L",\"\r\n") == std::wstring::npos) {
            line += cell;
            continue;
        }
        line += L'"';
        for (wchar_t c : cell) {
            if (c == L'"') line += L'"';
            line += c;
        }
        line += L'"';
    }
    return line + L"\r\n";
}

}  // namespace viewer
