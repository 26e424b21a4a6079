// How the viewer shows what the module reports: UTF-16 texts from the
// reader's code page 936, dates in one format, names and kinds in the
// language in use.
#ifndef READER_VIEWER_CARD_TEXTS_H
#define READER_VIEWER_CARD_TEXTS_H

#include <array>
#include <string>

#include "reader_events.h"
#include "viewer_ids.h"

namespace viewer {

// What is shown for a field or an answer the reader could not give.
extern const wchar_t kUnreadable[];

// An answer as shown: its text, or kUnreadable when the module answered none.
std::wstring AnswerText(const Answer &answer);
const wchar_t *KindText(CardKind kind);
std::wstring TimeText(const SYSTEMTIME &time);  // "09:30:05.120"
// The texts of a row of the event list, by Column.
std::array<std::wstring, kColumnCount> EventRow(const CardEvent &event);
// The nine fields as shown, by Field: dates as "1990-01-05", the long-term
// end date as its two characters (in English followed by "(long-term)"), a
// field the card did not give as kUnreadable.
std::array<std::wstring, kFieldCount> FieldTexts(const IdCard &card);
const wchar_t *FieldLabel(Field field);
const wchar_t *ColumnTitle(Column column);

}  // namespace viewer

#endif
