#include "id_date.h"

#include <algorithm>

namespace iddate {
namespace {

// What a long-term card carries as its end date: "长期".
const char kLongTerm[] = "\xE9\x95\xBF\xE6\x9C\x9F";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The year shown, the month and day hidden: how the spy masks a birthday.
bool IsMaskedBirthday(const std::string &key, const std::string &value) {
    return key == "birthday" && value.size() == 8 && std::all_of(value.begin(), value.begin() + 4, IsDigit) &&
           value.compare(4, 4, "****") == 0;
}

}  // namespace

std::string Problem(const std::string &key, const std::string &value) {
    const bool longTermAllowed = key == "end";
    if (longTermAllowed && value == kLongTerm) return "";
    const std::string quoted = key + " '" + value + "'";
    const bool masked = IsMaskedBirthday(key, value);
    if (!masked && (value.size() != 8 || !std::all_of(value.begin(), value.end(), IsDigit))) {
        return quoted + " is not a date: write eight digits, year month day (" +
               (key == "birthday" ? "19900105" : "20150320") + ")" +
               (longTermAllowed ? std::string(", or ") + kLongTerm + " for a long-term card" : "");
    }
    const int year = std::stoi(value.substr(0, 4));
    const std::string bad = quoted + " is not a real date: ";
    if (year == 0) return bad + "there is no year 0000";
    if (masked) return "";
    const int month = std::stoi(value.substr(4, 2)), day = std::stoi(value.substr(6, 2));
    if (month < 1 || month > 12) return bad + "there is no month " + value.substr(4, 2);
    if (day < 1 || day > DaysInMonth(year, month)) {
        return bad + "month " + value.substr(4, 2) + " of " + value.substr(0, 4) + " has " +
               std::to_string(DaysInMonth(year, month)) + " days";
    }
    return "";
}

}  // namespace iddate
