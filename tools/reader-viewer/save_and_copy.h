// Where the viewer puts what the user keeps: a file the user names in the
// system's save dialog, or the clipboard.
#ifndef READER_VIEWER_SAVE_AND_COPY_H
#define READER_VIEWER_SAVE_AND_COPY_H

#include <windows.h>

#include <string>

#include "viewer_texts.h"

namespace viewer {

// Asks for a file to save to; path holds the suggested name and receives the
// chosen one. filter is one of the "name|pattern|" texts. False when the user
// cancelled.
bool AskSavePath(HWND owner, Text filter, const wchar_t *extension, std::wstring &path);
// Writes the bytes as the whole file (replacing one the user chose to replace).
bool WriteWholeFile(const std::wstring &path, const void *bytes, size_t size);
// Puts text on the clipboard as Unicode text.
bool CopyText(HWND owner, const std::wstring &text);

}  // namespace viewer

#endif
