#include "card_texts.h"

#include <cwchar>

#include "cp936.h"
#include "viewer_texts.h"
#include "windows_text.h"

namespace viewer {

const wchar_t kUnreadable[] = L"-";

namespace {

// The reader's texts are in code page 936, whatever this system's ANSI code page is.
std::wstring FromReader(const std::string &bytes) {
    return host::Wide(CP_UTF8, cp936::ToUtf8(bytes));
}

bool AllDigits(const std::string &text, size_t least, size_t most) {
    if (text.size() < least || text.size() > most) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The long-term end date: the reader writes these two characters (code page
// 936) in place of the eight digits.
const char kLongTerm936[] = "\xB3\xA4\xC6\xDA";

// The three parts of a date field as one text. Birth months and days come
// without their leading zero; every date is shown as year-month-day with two
// digits each.
std::wstring DateText(const IdCard &card, int yearSelector) {
    const Answer &year = card.parts[yearSelector];
    const Answer &month = card.parts[yearSelector + 1];
    const Answer &day = card.parts[yearSelector + 2];
    if (!year.given && !month.given && !day.given) return kUnreadable;
    if (AllDigits(year.bytes, 4, 4) && AllDigits(month.bytes, 1, 2) && AllDigits(day.bytes, 1, 2)) {
        wchar_t text[16];
        std::swprintf(text, 16, L"%ls-%02d-%02d", FromReader(year.bytes).c_str(), std::stoi(month.bytes),
                      std::stoi(day.bytes));
        return text;
    }
    if (year.bytes == kLongTerm936 && month.bytes.empty() && day.bytes.empty()) {
        return FromReader(year.bytes) + T(Text::kLongTermSuffix);
    }
    // Something else: shown as the reader gave it.
    return FromReader(year.bytes + month.bytes + day.bytes);
}

}  // namespace

std::wstring AnswerText(const Answer &answer) {
    return answer.given ? FromReader(answer.bytes) : kUnreadable;
}

const wchar_t *KindText(CardKind kind) {
    switch (kind) {
    case CardKind::Cpu: return T(Text::kKindCpu);
    case CardKind::Memory: return T(Text::kKindMemory);
    case CardKind::M1: return T(Text::kKindM1);
    case CardKind::Mag: return T(Text::kKindMag);
    case CardKind::IdCard: return T(Text::kKindIdCard);
    case CardKind::Unknown: break;
    }
    return T(Text::kKindUnknown);
}

std::wstring TimeText(const SYSTEMTIME &t) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

std::array<std::wstring, kColumnCount> EventRow(const CardEvent &e) {
    std::array<std::wstring, kColumnCount> row;
    row[kColumnTime] = TimeText(e.time);
    row[kColumnKind] = KindText(e.kind);
    switch (e.kind) {
    case CardKind::Cpu:
        row[kColumnIdentifier] = AnswerText(e.identifier);
        row[kColumnNumber] = AnswerText(e.number);
        break;
    case CardKind::Memory:
    case CardKind::M1: row[kColumnIdentifier] = AnswerText(e.identifier); break;
    case CardKind::Mag: row[kColumnNumber] = AnswerText(e.number); break;
    case CardKind::IdCard:
        row[kColumnIdentifier] = e.readFailed ? T(Text::kReadFailedRow)
                                 : e.idCard   ? AnswerText(e.idCard->parts[IDCARD_ID_NUMBER])
                                              : kUnreadable;
        break;
    case CardKind::Unknown: row[kColumnIdentifier] = Format(Text::kUnknownEvent, {std::to_wstring(e.code)}); break;
    }
    return row;
}

std::array<std::wstring, kFieldCount> FieldTexts(const IdCard &card) {
    auto text = [&card](int selector) {
        return card.parts[selector].given ? FromReader(card.parts[selector].bytes) : kUnreadable;
    };
    std::array<std::wstring, kFieldCount> f;
    f[kName] = text(IDCARD_NAME);
    f[kSex] = text(IDCARD_SEX);
    f[kNation] = text(IDCARD_NATION);
    f[kBirthday] = DateText(card, IDCARD_BIRTH_YEAR);
    f[kAddress] = text(IDCARD_ADDRESS);
    f[kIdNumber] = text(IDCARD_ID_NUMBER);
    f[kDepartment] = text(IDCARD_DEPARTMENT);
    f[kValidFrom] = DateText(card, IDCARD_START_YEAR);
    f[kValidUntil] = DateText(card, IDCARD_END_YEAR);
    return f;
}

const wchar_t *FieldLabel(Field field) {
    static const Text kLabels[kFieldCount] = {
        Text::kLabelName,     Text::kLabelSex,      Text::kLabelNation,    Text::kLabelBorn,       Text::kLabelAddress,
        Text::kLabelIdNumber, Text::kLabelIssuedBy, Text::kLabelValidFrom, Text::kLabelValidUntil,
    };
    return T(kLabels[field]);
}

const wchar_t *ColumnTitle(Column column) {
    static const Text kTitles[kColumnCount] = {Text::kColumnTime, Text::kColumnKind, Text::kColumnIdentifier,
                                               Text::kColumnNumber};
    return T(kTitles[column]);
}

}  // namespace viewer
