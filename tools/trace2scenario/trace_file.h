// The spy's trace read back: one TracedCall per record, in the order of
// their start times (docs/diagnostics.md describes the format).
#ifndef TRACE2SCENARIO_TRACE_FILE_H
#define TRACE2SCENARIO_TRACE_FILE_H

#include <map>
#include <string>
#include <vector>

namespace t2s {

// Every call of a trace starts and ends within a year of the spy's start;
// the scenario made of it lasts no longer (a wait line a day).
constexpr long long kLongestTraceUs = 366LL * 24 * 3600 * 1000 * 1000;

struct Output {
    bool prefixed = false;  // "[length]hex": a length byte before the data
    int lengthByte = 0;
    std::string bytes;  // the data as recorded (masked, when the trace is)
};

struct TracedCall {
    int line = 0;
    long long startUs = 0;
    long long durationUs = 0;
    std::string name;
    std::map<std::string, int> args;
    long long result = 0;
    bool missing = false;
    std::map<std::string, Output> outputs;
    std::string photo;  // writeIDData: the photo copy's file name, "none" or "not-copied"

    int Arg(const std::string &key, int fallback = 0) const {
        auto it = args.find(key);
        return it == args.end() ? fallback : it->second;
    }
    const Output *Find(const std::string &key) const {
        auto it = outputs.find(key);
        return it == outputs.end() ? nullptr : &it->second;
    }
};

struct Trace {
    bool masked = true;
    std::vector<TracedCall> calls;      // sorted by start time
    std::vector<std::string> warnings;  // "trace:line: ..."
};

// Parses a whole trace. False with "name:line: problem" in error: a record
// that is no call of the SDK, or whose times lie outside kLongestTraceUs.
bool ParseTrace(const std::string &name, const std::string &text, Trace &out, std::string &error);

}  // namespace t2s

#endif
