#include "trace_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "reader/sdk/lib160_table.h"

namespace t2s {
namespace {

const char kFormatLine[] = "# lib160-spy trace, format 1";

struct LineError {
    std::string message;
};

// Words split at spaces; a double-quoted text (with \" and \\ inside) is
// one word, quotes and all.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size()) break;
        const size_t start = i;
        bool quoted = false;
        for (; i < line.size() && (quoted || line[i] != ' '); ++i) {
            if (quoted && line[i] == '\\' && i + 1 < line.size()) {
                ++i;
            } else if (line[i] == '"') {
                quoted = !quoted;
            }
        }
        if (quoted) throw LineError{"a quoted text is not closed"};
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

long long Number(const std::string &text, const std::string &what) {
    if (text.empty()) throw LineError{"no " + what};
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != 0 || errno == ERANGE) throw LineError{"bad " + what + " '" + text + "'"};
    return value;
}

int IntNumber(const std::string &text, const std::string &what) {
    const long long value = Number(text, what);
    if (value < INT_MIN || value > INT_MAX) throw LineError{"bad " + what + " '" + text + "'"};
    return static_cast<int>(value);
}

// A time of the trace: microseconds since the spy loaded, within kLongestTraceUs.
long long Microseconds(const std::string &text, const std::string &what) {
    const long long us = Number(text, what);
    if (us < 0) throw LineError{what + " " + text + " is negative"};
    if (us > kLongestTraceUs) throw LineError{what + " " + text + "us lies more than a year after the spy's start"};
    return us;
}

bool IsSdkCall(const std::string &name) {
#define T2S_CALL_NAME(call, type) #call,
    static const char *const kNames[] = {READER_LIB160_ENTRY_POINTS(T2S_CALL_NAME)};
#undef T2S_CALL_NAME
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string HexBytes(const std::string &hex, const std::string &what) {
    if (hex.size() % 2 != 0) throw LineError{"odd number of hex digits in " + what};
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) throw LineError{"bad hex bytes in " + what};
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

// "IccInit(slot=0)" or "srd_4442(zone=1,offset=0,length=256)".
void CallAndArguments(const std::string &word, TracedCall &c) {
    const size_t open = word.find('(');
    if (open == std::string::npos || open == 0 || word.back() != ')') throw LineError{"no call in '" + word + "'"};
    c.name = word.substr(0, open);
    if (!IsSdkCall(c.name)) throw LineError{"'" + c.name + "' is no call of the SDK"};
    const std::string args = word.substr(open + 1, word.size() - open - 2);
    size_t start = 0;
    while (start < args.size()) {
        size_t end = args.find(',', start);
        if (end == std::string::npos) end = args.size();
        const std::string arg = args.substr(start, end - start);
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) throw LineError{"bad argument '" + arg + "'"};
        c.args[arg.substr(0, eq)] = IntNumber(arg.substr(eq + 1), "argument " + arg.substr(0, eq));
        start = end + 1;
    }
}

void OutputWord(const std::string &word, TracedCall &c) {
    if (word == "missing") {
        c.missing = true;
        return;
    }
    if (word[0] == '"') return;  // the text of the buffer before: for people, the hex is what counts
    const size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) throw LineError{"unexpected '" + word + "'"};
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "photo") {
        c.photo = value;
        return;
    }
    Output out;
    std::string hex = value;
    if (value == "null") return;
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        if (close == std::string::npos) throw LineError{"bad length byte in " + key};
        out.prefixed = true;
        out.lengthByte = IntNumber(value.substr(1, close - 1), "length byte of " + key);
        hex = value.substr(close + 1);
    }
    out.bytes = HexBytes(hex, key);
    c.outputs[key] = out;
}

TracedCall Record(const std::vector<std::string> &w) {
    if (w.size() < 6 || w[4] != "=") throw LineError{"not a record: start thread duration call(...) = result"};
    TracedCall c;
    c.startUs = Microseconds(w[0], "start time");
    if (w[1].size() < 2 || w[1][0] != 't') throw LineError{"bad thread '" + w[1] + "'"};
    if (w[2].size() < 3 || w[2].compare(w[2].size() - 2, 2, "us") != 0) throw LineError{"bad duration '" + w[2] + "'"};
    c.durationUs = Microseconds(w[2].substr(0, w[2].size() - 2), "duration");
    if (c.startUs + c.durationUs > kLongestTraceUs) throw LineError{"the call ends more than a year after the spy's start"};
    CallAndArguments(w[3], c);
    c.result = Number(w[5], "result");
    for (size_t i = 6; i < w.size(); ++i) OutputWord(w[i], c);
    return c;
}

}  // namespace

bool ParseTrace(const std::string &name, const std::string &text, Trace &out, std::string &error) {
    Trace trace;
    int line = 0;
    size_t start = 0;
    while (start < text.size()) {
        ++line;
        size_t end = text.find('\n', start);
        const bool complete = end != std::string::npos;
        if (!complete) end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        if (!content.empty() && content.back() == '\r') content.pop_back();
        const std::string where = name + ":" + std::to_string(line) + ": ";
        if (line == 1 && content != kFormatLine) {
            error = where + "not a trace of lib160-spy (its first line is \"" + kFormatLine + "\")";
            return false;
        }
        if (content.empty()) continue;
        if (content[0] == '#') {
            if (content.compare(0, 25, "# personal data in full (") == 0) trace.masked = false;
            continue;
        }
        if (!complete) {
            // The record a crash cut short.
            trace.warnings.push_back(where + "the last record is incomplete and left out");
            break;
        }
        try {
            TracedCall c = Record(Words(content));
            c.line = line;
            trace.calls.push_back(std::move(c));
        } catch (const LineError &e) {
            error = where + e.message;
            return false;
        }
    }
    if (line == 0) {
        error = name + ": the trace is empty";
        return false;
    }
    // Records are written as calls end; calls of two threads can end in the
    // other order than they started.
    std::stable_sort(trace.calls.begin(), trace.calls.end(),
                     [](const TracedCall &a, const TracedCall &b) { return a.startUs < b.startUs; });
    out = std::move(trace);
    return true;
}

}  // namespace t2s
