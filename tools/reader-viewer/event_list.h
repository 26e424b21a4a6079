// The list of card events, newest first. New rows go in at the top; once the
// user has selected a row or scrolled away from the top, the rows in view
// stay in view while new ones come in. The newest kMaxRows are kept.
#ifndef READER_VIEWER_EVENT_LIST_H
#define READER_VIEWER_EVENT_LIST_H

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "viewer_ids.h"

namespace viewer {

using EventRowTexts = std::array<std::wstring, kColumnCount>;

class EventList {
public:
    static constexpr int kMaxRows = 200;

    // The list view, with its columns titled in the language in use.
    static HWND Create(HWND parent, int id, HINSTANCE instance);
    // rows: oldest first.
    static void Add(HWND list, const std::vector<EventRowTexts> &rows);
    static int Count(HWND list);
    // The titles and every row, top to bottom, as CSV.
    static std::wstring Csv(HWND list);
};

}  // namespace viewer

#endif
