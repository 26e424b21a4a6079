#include "save_and_copy.h"

#include <commdlg.h>

#include <cstring>
#include <vector>

namespace viewer {

bool AskSavePath(HWND owner, Text filter, const wchar_t *extension, std::wstring &path) {
    std::wstring filters = T(filter);
    for (wchar_t &c : filters) {
        if (c == L'|') c = L'\0';
    }
    filters += L'\0';
    std::vector<wchar_t> chosen(MAX_PATH * 4, L'\0');
    path.copy(chosen.data(), chosen.size() - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.c_str();
    ofn.lpstrFile = chosen.data();
    ofn.nMaxFile = static_cast<DWORD>(chosen.size());
    ofn.lpstrDefExt = extension;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) return false;
    path = chosen.data();
    return true;
}

bool WriteWholeFile(const std::wstring &path, const void *bytes, size_t size) {
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(out, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    return CloseHandle(out) && ok;
}

bool CopyText(HWND owner, const std::wstring &text) {
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    bool copied = false;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (void *to = memory != nullptr ? GlobalLock(memory) : nullptr) {
        std::memcpy(to, text.c_str(), bytes);
        GlobalUnlock(memory);
        copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;  // the clipboard owns it now
    }
    if (!copied && memory != nullptr) GlobalFree(memory);
    CloseClipboard();
    return copied;
}

}  // namespace viewer
