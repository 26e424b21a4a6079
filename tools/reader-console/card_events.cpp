#include "card_events.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "bmp_file.h"
#include "console_platform.h"
#include "cp936.h"
#include "file_paths.h"

namespace console {
namespace {

template <class Query>
bool Ask(Query query, std::string &text) {
    if (!AskBytes(query, text)) return false;
    text = cp936::ToUtf8(text);
    return true;
}

template <class Query>
std::string AskOrDash(Query query) {
    std::string text;
    return Ask(query, text) ? text : "-";
}

bool AllDigits(const std::string &text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// Every date as "1990-01-05", though the module drops the birth month's and
// day's leading zero; "-" when the card gave none. A long-term card's end
// date carries no digits: its text is shown as it is.
std::string Date(const std::string &year, const std::string &month, const std::string &day) {
    if (year == "-" && month == "-" && day == "-") return "-";
    if (!AllDigits(year) && year != "-" && month.empty() && day.empty()) return year + " (long-term)";
    auto part = [](const std::string &p) {
        if (p == "-" || p.empty()) return std::string("?");
        return p.size() == 1 ? "0" + p : p;
    };
    return part(year) + "-" + part(month) + "-" + part(day);
}

// Only letters and digits of the ID number go into the file name.
std::string FileNamePart(const std::string &text) {
    std::string out;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
    }
    return out;
}

std::string TimeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm *t = std::localtime(&seconds);  // called under the output lock only
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t ? t->tm_hour : 0, t ? t->tm_min : 0,
                  t ? t->tm_sec : 0, static_cast<int>(ms));
    return text;
}

// Card texts as the terminal may show them: what the reader sends could hold
// escape sequences that move the cursor, retitle the window or worse. Every
// control character becomes \xNN. (Code page 936 turned into UTF-8 gives no
// C1 controls.)
std::string Escaped(const std::string &utf8) {
    std::string out;
    char hex[8];
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void Output::Event(const char *kind, const std::string &text) {
    const std::string line = Escaped(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    char head[64];
    std::snprintf(head, sizeof head, "%s  %-7s ", TimeOfDay().c_str(), kind);
    WriteText(stdout, head + line + "\n");
}

void Output::Note(const std::string &text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteText(stdout, "reader-console: " + text + "\n");
}

void Output::Error(const std::string &text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteText(stderr, "reader-console: " + text + "\n");
}

int READER_CALL CardEvents::OnCard(int event, int value, void *user) {
    (void)value;
    static_cast<CardEvents *>(user)->CardEvent(event);
    return 0;
}

int READER_CALL CardEvents::OnIdCard(int event, void *user) {
    if (event == IDCARD_EVENT_READ) static_cast<CardEvents *>(user)->IdCardEvent();
    return 0;
}

Counts CardEvents::Totals() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

void CardEvents::CardEvent(int event) {
    const ReaderApi &a = m_api;
    switch (event) {
    case CARD_EVENT_CPU:
        m_out.Event("CPU", "id " + AskOrDash(a.getCpuId) + "; " + CreditNumber());
        break;
    case CARD_EVENT_MEMORY:
        m_out.Event("MEMORY", "id " + AskOrDash(a.getMemoryId));
        break;
    case CARD_EVENT_M1:
        m_out.Event("M1", "id " + AskOrDash(a.getM1Id));
        break;
    case CARD_EVENT_MAG:
        m_out.Event("MAG", "number " + AskOrDash(a.getMagCardNumber));
        break;
    default:
        m_out.Event("EVENT", "unknown card event " + std::to_string(event));
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    int &count = event == CARD_EVENT_CPU      ? m_counts.cpu
                 : event == CARD_EVENT_MEMORY ? m_counts.memory
                 : event == CARD_EVENT_M1     ? m_counts.m1
                                              : m_counts.mag;
    ++count;
}

std::string CardEvents::CreditNumber() const {
    std::string number;
    return Ask(m_api.getCpuCreditCardNumber, number) ? "credit card number " + number
                                                      : std::string("no credit card number on it");
}

void CardEvents::IdCardEvent() {
    std::string f[16];
    for (int selector = IDCARD_NAME; selector <= IDCARD_END_DAY; ++selector) {
        f[selector] = AskOrDash([this, selector](char *b) { return m_api.getIdCardData(selector, b); });
    }
    const std::string photo = SavePhoto(f[IDCARD_ID_NUMBER] == "-" ? "" : f[IDCARD_ID_NUMBER]);
    m_out.Event("IDCARD",
                "name " + f[IDCARD_NAME] + "; sex " + f[IDCARD_SEX] + "; nation " + f[IDCARD_NATION] +
                    "; born " + Date(f[IDCARD_BIRTH_YEAR], f[IDCARD_BIRTH_MONTH], f[IDCARD_BIRTH_DAY]) +
                    "; address " + f[IDCARD_ADDRESS] + "; number " + f[IDCARD_ID_NUMBER] + "; department " +
                    f[IDCARD_DEPARTMENT] + "; valid " +
                    Date(f[IDCARD_START_YEAR], f[IDCARD_START_MONTH], f[IDCARD_START_DAY]) + " to " +
                    Date(f[IDCARD_END_YEAR], f[IDCARD_END_MONTH], f[IDCARD_END_DAY]) + "; photo " + photo);
}

// The number after the highest "idcard-N" in the folder: the photos of one
// run follow those of the runs before.
int FirstPhotoNumber(const std::string &folder) {
    int highest = 0;
    for (const std::string &name : toolplat::FileNamesIn(folder)) {
        if (name.compare(0, 7, "idcard-") != 0) continue;
        int n = 0;
        size_t i = 7;
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && n < 100000000; ++i) {
            n = n * 10 + (name[i] - '0');
        }
        if (i > 7 && n > highest) highest = n;
    }
    return highest + 1;
}

CardEvents::CardEvents(const ReaderApi &api, Output &out, std::string photoFolder)
    : m_api(api),
      m_out(out),
      m_photoFolder(std::move(photoFolder)),
      m_nextPhoto(FirstPhotoNumber(m_photoFolder)) {}

// Saves the caller's copy of the photo; answers the path, or why there is none.
std::string CardEvents::SavePhoto(const std::string &idNumber) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counts.id;
    }
    ReaderBitmapHandle photo = m_api.getIdCardPhoto();
    if (photo == nullptr) return "none";
    PhotoPixels pixels;
    std::string error;
    const bool read = ReadPhoto(photo, pixels, error);
    DeletePhoto(photo);
    if (!read) return "not saved (" + error + ")";
    std::vector<unsigned char> file;
    if (!EncodeBmp24(pixels, file)) return "not saved (the photo has no pixels)";
    // A file of that name is never replaced: the next number is taken.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int n;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            n = m_nextPhoto++;
        }
        const std::string name =
            "idcard-" + std::to_string(n) + (idNumber.empty() ? "" : "-" + FileNamePart(idNumber));
        const std::string path = m_photoFolder + toolplat::kSeparator + name + ".bmp";
        bool existed = false;
        if (toolplat::WriteNewFile(path, file, existed)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_counts.photos;
            return PathToUtf8(path);
        }
        if (!existed) return "not saved (cannot write " + PathToUtf8(path) + ")";
    }
    return "not saved (no free file name in " + PathToUtf8(m_photoFolder) + ")";
}

}  // namespace console
