#include "card_texts.h"

#include <cwchar>

#include "cp936.h"
#include "windows_text.h"

namespace viewer {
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
    if (!year.given && !month.given && !day.given) return L"";
    if (AllDigits(year.bytes, 4, 4) && AllDigits(month.bytes, 1, 2) && AllDigits(day.bytes, 1, 2)) {
        wchar_t text[16];
        std::swprintf(text, 16, L"%ls-%02d-%02d", FromReader(year.bytes).c_str(), std::stoi(month.bytes),
                      std::stoi(day.bytes));
        return text;
    }
    if (year.bytes == kLongTerm936 && month.bytes.empty() && day.bytes.empty()) {
        return FromReader(year.bytes) + L" (long-term)";
    }
    // Something else: shown as the reader gave it.
    return FromReader(year.bytes + month.bytes + day.bytes);
}

}  // namespace

std::wstring AnswerText(const Answer &answer) {
    return answer.given ? FromReader(answer.bytes) : L"-";
}

const wchar_t *KindText(CardKind kind) {
    switch (kind) {
    case CardKind::Cpu: return L"CPU";
    case CardKind::Memory: return L"Memory";
    case CardKind::M1: return L"M1";
    case CardKind::Mag: return L"Magnetic";
    case CardKind::IdCard: return L"ID card";
    case CardKind::Unknown: break;
    }
    return L"Unknown";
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
        row[kColumnIdentifier] = e.idCard ? AnswerText(e.idCard->parts[IDCARD_ID_NUMBER]) : L"-";
        break;
    case CardKind::Unknown: row[kColumnIdentifier] = L"event " + std::to_wstring(e.code); break;
    }
    return row;
}

std::array<std::wstring, kFieldCount> FieldTexts(const IdCard &card) {
    auto text = [&card](int selector) {
        return card.parts[selector].given ? FromReader(card.parts[selector].bytes) : L"";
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
    static const wchar_t *const kLabels[kFieldCount] = {
        L"Name", L"Sex", L"Nation", L"Born", L"Address", L"ID number", L"Issued by", L"Valid from", L"Valid until",
    };
    return kLabels[field];
}

}  // namespace viewer
