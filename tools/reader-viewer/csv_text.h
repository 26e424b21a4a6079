// Rows as CSV text, for a spreadsheet: comma-separated, each line ending in
// CR LF.
#ifndef READER_VIEWER_CSV_TEXT_H
#define READER_VIEWER_CSV_TEXT_H

#include <string>
#include <vector>

namespace viewer {

// One line. A cell with a comma, a quote or a line break is quoted (a quote
// in it doubled). The texts come from cards; one that a spreadsheet would
// take for a formula (it begins with =, +, @, a tab or a line break, or with
// - followed by more) gets a leading apostrophe, so that it is shown as it
// came and never run.
std::wstring CsvLine(const std::vector<std::wstring> &cells);

}  // namespace viewer

#endif
