#include "event_list.h"

#include <commctrl.h>

#include "card_texts.h"
#include "csv_text.h"

namespace viewer {
namespace {

std::wstring ItemText(HWND list, int item, int column) {
    std::wstring text(256, L'\0');
    LVITEMW lv{};
    lv.iSubItem = column;
    lv.pszText = &text[0];
    lv.cchTextMax = static_cast<int>(text.size());
    const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&lv)));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

int RowHeight(HWND list) {
    RECT r{};
    return ListView_GetItemRect(list, 0, &r, LVIR_BOUNDS) ? r.bottom - r.top : 0;
}

}  // namespace

HWND EventList::Create(HWND parent, int id, HINSTANCE instance) {
    HWND list =
        CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                            LVS_NOSORTHEADER,
                        0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (list == nullptr) return nullptr;
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int c = 0; c < kColumnCount; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_SUBITEM;
        column.pszText = const_cast<wchar_t *>(ColumnTitle(static_cast<Column>(c)));
        column.iSubItem = c;
        ListView_InsertColumn(list, c, &column);
    }
    return list;
}

void EventList::Add(HWND list, const std::vector<EventRowTexts> &rows) {
    if (rows.empty()) return;
    // Rows in view stay in view once the user looks at one: a selected row,
    // or a list scrolled away from the newest.
    const bool keepView = ListView_GetNextItem(list, -1, LVNI_SELECTED) >= 0 || ListView_GetTopIndex(list) > 0;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    int added = 0;
    for (const EventRowTexts &texts : rows) {
        EventRowTexts row = texts;
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = 0;  // newest first
        item.pszText = &row[0][0];
        const int at = ListView_InsertItem(list, &item);
        if (at < 0) continue;
        ++added;
        for (int c = 1; c < kColumnCount; ++c) ListView_SetItemText(list, at, c, &row[c][0]);
    }
    while (ListView_GetItemCount(list) > kMaxRows) ListView_DeleteItem(list, ListView_GetItemCount(list) - 1);
    if (keepView && added > 0) ListView_Scroll(list, 0, added * RowHeight(list));
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

int EventList::Count(HWND list) {
    return ListView_GetItemCount(list);
}

std::wstring EventList::Csv(HWND list) {
    std::vector<std::wstring> cells;
    for (int c = 0; c < kColumnCount; ++c) cells.push_back(ColumnTitle(static_cast<Column>(c)));
    std::wstring csv = CsvLine(cells);
    const int count = ListView_GetItemCount(list);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < kColumnCount; ++c) cells[c] = ItemText(list, i, c);
        csv += CsvLine(cells);
    }
    return csv;
}

}  // namespace viewer
