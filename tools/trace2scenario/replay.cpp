#include "replay.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "cp936.h"
#include "hex_text.h"
#include "id_date.h"
#include "reader/sdk/lib160_api.h"

namespace t2s {
namespace {

using tooltext::HexText;

// A card first seen by a group's first call was put there before: half a
// poll cycle earlier, as for every other change.
constexpr long long kHalfCycleUs = 25000;
// Delays shorter than this change nothing at a 50 ms cycle.
constexpr long long kSmallestDelayUs = 1000;
// A call this much slower than its median gets a delay of its own.
constexpr long long kOutlierFactor = 4;
constexpr long long kOutlierMarginUs = 1000;
// The longest delay and wait a scenario takes.
constexpr long long kLongestDelayUs = 60LL * 1000 * 1000;
constexpr long long kLongestWaitUs = 24LL * 3600 * 1000 * 1000;

const std::array<const char *, 9> kFieldCalls = {"GetPeopleName",     "GetPeopleSex",     "GetPeopleNation",
                                                 "GetPeopleBirthday", "GetPeopleAddress", "GetPeopleIDCode",
                                                 "GetDepartment",     "GetStartDate",     "GetEndDate"};
const std::array<const char *, 9> kFieldKeys = {"name",   "sex",        "nation", "birthday", "address",
                                                "number", "department", "start",  "end"};

// The scenario takes only dates in these.
bool IsDateKey(const std::string &key) { return key == "birthday" || key == "start" || key == "end"; }

int FieldIndex(const std::string &name) {
    for (size_t i = 0; i < kFieldCalls.size(); ++i) {
        if (name == kFieldCalls[i]) return static_cast<int>(i);
    }
    return -1;
}

bool IsByteCall(const std::string &name) {
    static const std::set<std::string> kByte = {"InitDev",     "IccInit",      "MSR_ICCardID", "MagSwiped",
                                                "MagRead_DES", "writeIDReset", "writeIDData",  "M1Request"};
    return kByte.count(name) != 0 || FieldIndex(name) >= 0;
}

// What success means for each call: zero, but non-zero for MagRead_DES;
// byte results count by their low 8 bits.
bool Succeeded(const TracedCall &c) {
    if (c.missing) return false;
    if (c.name == "MagRead_DES") return (c.result & 0xFF) != 0;
    if (IsByteCall(c.name)) return (c.result & 0xFF) == 0;
    return c.result == 0;
}

// The calls whose answers depend on the same card; every other call has a
// group of its own.
std::string GroupOf(const TracedCall &c) {
    if (c.name == "IccInit" || c.name == "MSR_ICCardID") return "cpu" + std::to_string(c.Arg("slot"));
    if (c.name == "chk_4442" || c.name == "srd_4442") return "memory";
    if (c.name == "M1Request") return "m1";
    if (c.name == "MagSwiped" || c.name == "MagRead_DES") return "mag";
    if (c.name == "writeIDReset" || c.name == "writeIDData" || FieldIndex(c.name) >= 0) return "id";
    return c.name;
}

bool IsCardGroup(const std::string &group) {
    return group == "cpu0" || group == "cpu5" || group == "memory" || group == "m1" || group == "mag" || group == "id";
}

std::string Data(const TracedCall &c, const char *key) {
    const Output *o = c.Find(key);
    return o != nullptr ? o->bytes : std::string();
}

// 812345 us as "812.345ms".
std::string Duration(long long us) {
    std::string text = std::to_string(us / 1000);
    if (us % 1000 != 0) {
        std::string fraction = std::to_string(us % 1000);
        text += "." + std::string(3 - fraction.size(), '0') + fraction;
    }
    return text + "ms";
}

struct IdCard {
    std::array<bool, 9> given{};
    std::array<std::string, 9> fields;  // code page 936
    std::string photo;                  // the copy's file name; empty: none
    bool operator!=(const IdCard &o) const { return given != o.given || fields != o.fields || photo != o.photo; }
};

struct CpuModel {
    bool present = false;
    std::string id;
    bool hasCredit = false;
    std::string credit;
};

struct TimedAction {
    long long us;
    int line;  // of the trace
    std::string text;
};

class Replayer {
public:
    Replayer(const Trace &trace, const ReplayOptions &options) : m_calls(trace.calls), m_options(options) {}

    Replay Run(bool masked) {
        FindOrigin();
        Medians();
        for (size_t i = 0; i < m_calls.size(); ++i) Process(i);
        for (auto &run : m_runs) {
            if (run.second.count > 0) EmitFailure(run.first, run.second, -1, 0);
        }
        return Write(masked);
    }

private:
    struct FailureRun {
        int count = 0;
        long long us = 0;  // when the first of them is armed
        int line = 0;
        long long lastUs = 0;  // the start of the last of them
    };

    void FindOrigin() {
        for (const auto &c : m_calls) {
            if (IsCardGroup(GroupOf(c))) {
                m_originUs = c.startUs;
                return;
            }
        }
        if (!m_calls.empty()) m_originUs = m_calls.front().startUs;
    }

    void Medians() {
        std::map<std::string, std::vector<long long>> durations;
        for (const auto &c : m_calls) {
            if (c.missing) continue;
            if (durations.find(c.name) == durations.end()) m_order.push_back(c.name);
            durations[c.name].push_back(c.durationUs);
        }
        for (auto &d : durations) {
            const auto middle = d.second.begin() + static_cast<std::ptrdiff_t>(d.second.size() / 2);
            std::nth_element(d.second.begin(), middle, d.second.end());
            m_median[d.first] = *middle;
        }
    }

    void Emit(long long us, const TracedCall &c, const std::string &text) {
        m_actions.push_back({std::max(us, m_originUs), c.line, text});
        long long &last = m_lastAction[GroupOf(c)];
        last = std::max(last, us);
    }

    // A card changed between the group's call before this one and this one.
    long long ChangeTime(const TracedCall &c) const {
        auto it = m_lastGroup.find(GroupOf(c));
        return it != m_lastGroup.end() ? (it->second + c.startUs) / 2 : c.startUs - kHalfCycleUs;
    }

    // A failure or a delay of this call alone: after the call of its kind
    // before it, and not before the card change it goes with.
    long long OneCallTime(const TracedCall &c) const {
        auto it = m_lastEntry.find(c.name);
        long long us = it != m_lastEntry.end() ? (it->second + c.startUs) / 2 : c.startUs - kHalfCycleUs;
        auto action = m_lastAction.find(GroupOf(c));
        if (action != m_lastAction.end()) us = std::max(us, action->second);
        return us;
    }

    void Process(size_t i) {
        const TracedCall &c = m_calls[i];
        OutlierDelay(c);
        const std::string group = GroupOf(c);
        if (group.compare(0, 3, "cpu") == 0) {
            Cpu(i);
        } else if (group == "memory") {
            Memory(i);
        } else if (group == "m1") {
            M1(c);
        } else if (group == "mag") {
            Mag(i);
        } else if (group == "id") {
            Id(i);
        } else {
            Unexplained(c, !Succeeded(c));
        }
        m_lastGroup[group] = c.startUs;
        m_lastEntry[c.name] = c.startUs;
    }

    void OutlierDelay(const TracedCall &c) {
        auto it = m_median.find(c.name);
        if (c.missing || it == m_median.end()) return;
        if (c.durationUs < kOutlierFactor * it->second || c.durationUs < it->second + kOutlierMarginUs) return;
        Emit(OneCallTime(c), c, "delay " + c.name + " " + Duration(DelayOf(c.name, c.durationUs)) + " next=1");
        ++m_delays;
    }

    // A scenario's delays last a minute at most.
    long long DelayOf(const std::string &name, long long us) {
        if (us <= kLongestDelayUs) return us;
        Warn(name + " took " + Duration(us) + " once: replayed as a minute");
        return kLongestDelayUs;
    }

    // A failure no card explains. One alone fails the next call of its kind;
    // consecutive ones fail every call from the first to the last of them
    // (a window in time, which a replay whose calls fall at other moments
    // keeps better than a count).
    void Unexplained(const TracedCall &c, bool failed) {
        FailureRun &run = m_runs[c.name];
        if (failed) {
            if (run.count++ == 0) {
                run.us = OneCallTime(c);
                run.line = c.line;
                m_lastAction[GroupOf(c)] = std::max(m_lastAction[GroupOf(c)], run.us);
            }
            run.lastUs = c.startUs;
        } else if (run.count > 0) {
            EmitFailure(c.name, run, (run.lastUs + c.startUs) / 2, c.line);
            run.count = 0;
        }
    }

    // endUs < 0: the failures last to the end of the trace.
    void EmitFailure(const std::string &name, const FailureRun &run, long long endUs, int endLine) {
        if (run.count == 1) {
            m_actions.push_back({std::max(run.us, m_originUs), run.line, "fail " + name});
        } else {
            m_actions.push_back({std::max(run.us, m_originUs), run.line, "fail " + name + " always"});
            if (endUs >= 0) m_actions.push_back({std::max(endUs, m_originUs), endLine, "fail " + name + " off"});
        }
        ++m_failures;
    }

    // ---- CPU cards ----

    std::string PresentCpu(int slot, const CpuModel &m) {
        std::string line = "present cpu slot=" + std::to_string(slot) + " id=" + HexText(m.id);
        if (m.hasCredit) line += " credit=" + Quoted(Within("credit", m.credit, LIB160_CREDIT_BUFFER));
        return line;
    }

    // What the reader answered for the card's credit card number while it
    // stayed, if it was asked.
    bool CreditAhead(size_t i, int slot, const std::string &id, std::string &credit) const {
        for (size_t j = i + 1; j < m_calls.size(); ++j) {
            const TracedCall &c = m_calls[j];
            if (c.Arg("slot", -1) != slot) continue;
            if (c.name == "IccInit" && (!Succeeded(c) || Data(c, "buf") != id)) return false;
            if (c.name == "MSR_ICCardID") {
                credit = Data(c, "buf");
                return Succeeded(c);
            }
        }
        return false;
    }

    void Cpu(size_t i) {
        const TracedCall &c = m_calls[i];
        const int slot = c.Arg("slot");
        if (slot != 0 && slot != 5) return;  // the simulated reader has these two slots only
        CpuModel &m = m_cpu[slot == 0 ? 0 : 1];
        if (c.name == "IccInit") {
            // An empty identifier is what an absent card leaves too.
            const std::string id = Succeeded(c) ? Data(c, "buf") : std::string();
            if (!id.empty() && (!m.present || m.id != id)) {
                m.present = true;
                m.id = id.substr(0, LIB160_ICC_BUFFER - 1);
                m.hasCredit = CreditAhead(i, slot, id, m.credit);
                Emit(ChangeTime(c), c, PresentCpu(slot, m));
            } else if (id.empty() && m.present) {
                m.present = false;
                Emit(ChangeTime(c), c, "remove cpu slot=" + std::to_string(slot));
            }
            return;
        }
        if (!m.present) return;  // the simulated reader answers nothing either
        const bool has = Succeeded(c);
        const std::string credit = has ? Data(c, "buf") : std::string();
        if (has != m.hasCredit || credit != m.credit) {
            m.hasCredit = has;
            m.credit = credit;
            Emit(ChangeTime(c), c, PresentCpu(slot, m));
        }
    }

    // ---- Memory and M1 cards ----

    static bool MemoryId(const TracedCall &c, std::string &id) {
        const std::string bytes = Data(c, "buf");
        if (!Succeeded(c) || bytes.size() < 27) return false;
        id = bytes.substr(21, 6);  // where the module takes the identifier from
        return true;
    }

    void Memory(size_t i) {
        const TracedCall &c = m_calls[i];
        if (c.name == "chk_4442") {
            if (Succeeded(c) && !m_memoryPresent) {
                m_memoryPresent = true;
                m_memoryId = std::string(6, '\0');
                for (size_t j = i + 1; j < m_calls.size(); ++j) {
                    if (m_calls[j].name == "chk_4442" && !Succeeded(m_calls[j])) break;
                    if (m_calls[j].name == "srd_4442" && MemoryId(m_calls[j], m_memoryId)) break;
                }
                Emit(ChangeTime(c), c, "present memory id=" + HexText(m_memoryId));
            } else if (!Succeeded(c) && m_memoryPresent) {
                m_memoryPresent = false;
                Emit(ChangeTime(c), c, "remove memory");
            }
            return;
        }
        std::string id;
        if (m_memoryPresent && MemoryId(c, id) && id != m_memoryId) {
            m_memoryId = id;
            Emit(ChangeTime(c), c, "present memory id=" + HexText(id));
        }
        if (m_memoryPresent) Unexplained(c, !Succeeded(c));
    }

    void M1(const TracedCall &c) {
        const std::string bytes = Data(c, "buf");
        if (Succeeded(c) && bytes.size() >= 4) {
            const std::string serial = bytes.substr(0, 4);
            if (!m_m1Present || serial != m_m1Serial) {
                m_m1Present = true;
                m_m1Serial = serial;
                Emit(ChangeTime(c), c, "present m1 serial=" + HexText(serial));
            }
        } else if (m_m1Present) {
            m_m1Present = false;
            Emit(ChangeTime(c), c, "remove m1");
        }
    }

    // ---- Swipes ----

    std::string SwipeOf(const TracedCall &read) {
        if (!Succeeded(read)) return "swipe unreadable";
        std::string line = "swipe";
        const char *const tracks[3] = {"t1", "t2", "t3"};
        const size_t buffers[3] = {LIB160_TRACK1_BUFFER, LIB160_TRACK2_BUFFER, LIB160_TRACK3_BUFFER};
        for (int k = 0; k < 3; ++k) {
            const std::string key = "track" + std::to_string(k + 1);
            line += " " + key + "=" + Quoted(Within(key, Data(read, tracks[k]), buffers[k]));
        }
        return line;
    }

    void Mag(size_t i) {
        const TracedCall &c = m_calls[i];
        if (c.name == "MagSwiped") {
            if (!Succeeded(c) || m_swipePending) return;
            std::string swipe = "swipe unreadable";
            for (size_t j = i + 1; j < m_calls.size(); ++j) {
                if (m_calls[j].name == "MagSwiped") break;
                if (m_calls[j].name == "MagRead_DES") {
                    swipe = SwipeOf(m_calls[j]);
                    break;
                }
            }
            Emit(ChangeTime(c), c, swipe);
            m_swipePending = true;
            return;
        }
        if (!m_swipePending && Succeeded(c)) Emit(ChangeTime(c), c, SwipeOf(c));
        m_swipePending = false;  // the read takes the swipe, readable or not
    }

    // ---- Identity cards ----

    // The card read right after the writeIDReset at i, when writeIDData
    // succeeded there.
    bool ReadAfter(size_t i, IdCard &card) const {
        bool data = false;
        int fields = 0;
        for (size_t j = i + 1; j < m_calls.size() && fields < 9; ++j) {
            const TracedCall &c = m_calls[j];
            if (c.name == "writeIDReset") break;
            if (c.name == "writeIDData") {
                if (data || !Succeeded(c)) break;
                data = true;
                card.photo = c.photo == "none" || c.photo == "not-copied" ? std::string() : c.photo;
                continue;
            }
            const int f = FieldIndex(c.name);
            if (f < 0 || !data) continue;
            ++fields;
            card.given[static_cast<size_t>(f)] = Succeeded(c);
            card.fields[static_cast<size_t>(f)] = Succeeded(c) ? Data(c, "buf") : std::string();
        }
        return data;
    }

    // The card as a later read showed it, while it stayed.
    IdCard CardAhead(size_t i) const {
        IdCard card;
        for (size_t j = i; j < m_calls.size(); ++j) {
            const TracedCall &c = m_calls[j];
            if (c.name != "writeIDReset") continue;
            if (!Succeeded(c) || ReadAfter(j, card)) break;
        }
        return card;
    }

    void Id(size_t i) {
        const TracedCall &c = m_calls[i];
        if (c.name == "writeIDReset") {
            IdCard card;
            const bool read = Succeeded(c) && ReadAfter(i, card);
            if (Succeeded(c) && (!m_idPresent || (read && card != m_idCard))) {
                m_idCard = read ? card : CardAhead(i);
                m_idPresent = true;
                Emit(ChangeTime(c), c, PresentId(m_idCard));
            } else if (!Succeeded(c) && m_idPresent) {
                m_idPresent = false;
                Emit(ChangeTime(c), c, "remove id");
            }
        } else if (c.name == "writeIDData" && m_idPresent) {
            if (!Succeeded(c) && GoneNext(i)) {
                // Taken away while writeIDReset ran: no failure of its own.
                m_idPresent = false;
                Emit(ChangeTime(c), c, "remove id");
                return;
            }
            Unexplained(c, !Succeeded(c));
        }
    }

    // Whether the identity reader's next call finds no card.
    bool GoneNext(size_t i) const {
        for (size_t j = i + 1; j < m_calls.size(); ++j) {
            if (m_calls[j].name == "writeIDReset") return !Succeeded(m_calls[j]);
            if (m_calls[j].name == "writeIDData") return false;
        }
        return false;
    }

    std::string PresentId(const IdCard &card) {
        std::string line = "present id";
        for (size_t f = 0; f < card.fields.size(); ++f) {
            if (!card.given[f]) continue;
            const std::string text = FieldText(kFieldKeys[f], card.fields[f]);
            if (IsDateKey(kFieldKeys[f])) {
                const std::string problem = iddate::Problem(kFieldKeys[f], text);
                if (!problem.empty()) {
                    Warn(problem + ": replayed without it");
                    continue;
                }
            }
            line += std::string(" ") + kFieldKeys[f] + "=" + Quoted(text);
        }
        if (!card.photo.empty()) {
            if (!IsPlainName(card.photo)) {
                Warn("photo " + card.photo + " is no file of the trace's folder: replayed without it");
            } else if (IsBmpFile(m_options.photoFolder + "/" + card.photo)) {
                line += " photo=" + Quoted(m_options.photoPrefix + card.photo);
            } else {
                Warn("photo " + card.photo + " is missing or not a BMP file: replayed without it");
            }
        }
        return line;
    }

    // A field as UTF-8 for the scenario, which the simulator turns back
    // into the same bytes.
    std::string FieldText(const char *key, std::string bytes) {
        bytes = Within(key, bytes, LIB160_FIELD_BUFFER);
        std::string utf8 = cp936::ToUtf8(bytes);
        std::string back;
        if (cp936::FromUtf8(utf8, back) && back == bytes) return utf8;
        if (!cp936::FromUtf8(utf8, back)) {
            // What the simulator could not turn back: its ASCII part only.
            for (char &c : bytes) c = static_cast<unsigned char>(c) < 0x80 ? c : '?';
            utf8 = bytes;
        }
        Warn(std::string(key) + " '" + utf8 + "' is no clean code page 936 text: replayed as shown");
        return utf8;
    }

    // What the module takes of an answer in a buffer of that size: all but
    // the terminator's byte. A longer one (no terminator, or a length byte
    // past the buffer) is cut there, as the module cuts it.
    std::string Within(const std::string &key, std::string bytes, size_t buffer) {
        if (bytes.size() > buffer - 1) {
            Warn(key + " has no terminator: its first " + std::to_string(buffer - 1) + " bytes are replayed");
            bytes.resize(buffer - 1);
        }
        return bytes;
    }

    // The spy names its photo copies by their file names in the trace's
    // folder; a trace from the field that names another path is not
    // followed there.
    static bool IsPlainName(const std::string &name) {
        return name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
    }

    // As the scenario parser takes it: "BM" and at least a whole header.
    static bool IsBmpFile(const std::string &path) {
        // Opening a FIFO would wait for a writer for ever; paths are UTF-8.
        const std::filesystem::path file = std::filesystem::u8path(path);
        std::error_code e;
        if (!std::filesystem::is_regular_file(file, e)) return false;
        std::ifstream in(file, std::ios::binary);
        char head[54] = {};
        return in.read(head, sizeof head) && head[0] == 'B' && head[1] == 'M';
    }

    // ---- Writing ----

    // A value in double quotes; bytes that cannot stand on one line become "?".
    std::string Quoted(const std::string &bytes) {
        std::string out = "\"";
        for (char ch : bytes) {
            const unsigned char b = static_cast<unsigned char>(ch);
            if (b == '"' || b == '\\') {
                out += '\\';
                out += ch;
            } else if (b < 0x20 || b == 0x7F) {
                out += '?';
                m_replaced = true;
            } else {
                out += ch;
            }
        }
        return out + "\"";
    }

    void Warn(const std::string &text) {
        if (std::find(m_warnings.begin(), m_warnings.end(), text) == m_warnings.end()) m_warnings.push_back(text);
    }

    // Wait lines for a time; a day at most each.
    static std::string Waits(long long us, const std::string &comment) {
        std::string lines;
        for (; us > 0; us -= kLongestWaitUs) {
            lines += "wait " + Duration(std::min(us, kLongestWaitUs)) + comment + "\n";
        }
        return lines;
    }

    Replay Write(bool masked) {
        std::stable_sort(m_actions.begin(), m_actions.end(),
                         [](const TimedAction &a, const TimedAction &b) { return a.us < b.us; });
        Replay r;
        long long endUs = m_originUs;
        for (const auto &c : m_calls) endUs = std::max(endUs, c.startUs + c.durationUs);
        r.text = "# Made by trace2scenario from " + m_options.traceName + " (personal data " +
                 (masked ? "masked" : "in full") + ").\n" + "# Times run from the first card poll, " +
                 Duration(m_originUs) + " after the spy loaded; each line names the trace's line it comes from.\n";
        for (const auto &name : m_order) {
            const long long median = m_median[name];
            if (median < kSmallestDelayUs) continue;
            r.text += "delay " + name + " " + Duration(DelayOf(name, median)) + "  # the median of its calls\n";
            ++m_delays;
        }
        long long at = m_originUs;
        for (const auto &a : m_actions) {
            r.text += Waits(a.us - at, "");
            at = std::max(at, a.us);
            r.text += a.text + "  # line " + std::to_string(a.line) + "\n";
        }
        r.text += Waits(endUs - at, "  # to the end of the trace");
        if (m_replaced) Warn("bytes that cannot stand in a scenario line were replaced by '?'");
        r.actions = static_cast<int>(m_actions.size());
        r.failures = m_failures;
        r.delays = m_delays;
        r.durationUs = endUs - m_originUs;
        r.warnings = m_warnings;
        return r;
    }

    const std::vector<TracedCall> &m_calls;
    const ReplayOptions &m_options;
    long long m_originUs = 0;
    std::vector<std::string> m_order;  // call names as they first appear
    std::map<std::string, long long> m_median;
    std::vector<TimedAction> m_actions;
    std::map<std::string, long long> m_lastGroup;   // start of the group's call before
    std::map<std::string, long long> m_lastEntry;   // start of the same call before
    std::map<std::string, long long> m_lastAction;  // the group's latest action
    std::map<std::string, FailureRun> m_runs;
    int m_failures = 0;
    int m_delays = 0;
    bool m_replaced = false;
    std::vector<std::string> m_warnings;

    std::array<CpuModel, 2> m_cpu;
    bool m_memoryPresent = false;
    std::string m_memoryId;
    bool m_m1Present = false;
    std::string m_m1Serial;
    bool m_swipePending = false;
    bool m_idPresent = false;
    IdCard m_idCard;
};

}  // namespace

Replay MakeScenario(const Trace &trace, const ReplayOptions &options) {
    Replayer replayer(trace, options);
    Replay r = replayer.Run(trace.masked);
    r.warnings.insert(r.warnings.begin(), trace.warnings.begin(), trace.warnings.end());
    return r;
}

}  // namespace t2s
