// trace2scenario: turns a trace of the SDK spy into a scenario that the
// simulated reader plays (docs/diagnostics.md, docs/scenario.md).
//   trace2scenario TRACE [-o SCENARIO]
// The scenario goes beside the trace by default (TRACE's name with
// ".scenario.txt"), where its photo files are. It is made new there, never
// through a file or link in its place: a trace folder from the field can name
// any file. Only -o replaces a file, the one it names.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "file_paths.h"
#include "replay.h"
#include "trace_file.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: trace2scenario TRACE [-o SCENARIO]\n"
    "  TRACE     a trace of lib160-spy (lib160-....txt)\n"
    "  SCENARIO  where the scenario goes, replacing a file of that name (default: beside the\n"
    "            trace, NAME.scenario.txt, which must not exist yet; - for stdout)\n"
    "exit status: 0 done, 1 a file that cannot be read or written or is no trace, 2 a bad command line\n";

int Fail(const std::string &message, int status) {
    std::fprintf(stderr, "trace2scenario: %s\n", message.c_str());
    return status;
}

bool IsDirectory(const std::string &path) {
    std::error_code e;
    return fs::is_directory(fs::u8path(path), e);
}

// The whole file; false with why not (empty when the system gives no reason).
bool ReadWhole(const std::string &path, std::string &text, std::string &why) {
    if (IsDirectory(path)) {
        why = ": it is a directory";
        return false;
    }
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) return false;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception &) {
        return false;  // a read error
    }
    return true;
}

// The scenario made new at path, or with replace, over the file there.
bool WriteScenario(const std::string &path, const std::string &text, bool replace, std::string &error) {
    if (IsDirectory(path)) {
        error = "cannot write " + path + ": it is a directory";
        return false;
    }
    bool existed = false;
    if (toolplat::WriteNewFile(path, std::vector<unsigned char>(text.begin(), text.end()), existed)) return true;
    if (!existed) {
        error = "cannot write " + path;
        return false;
    }
    if (!replace) {
        error = path + " exists already: -o " + path + " replaces it";
        return false;
    }
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    out << text;
    if (out.flush()) return true;
    error = "cannot write " + path;
    return false;
}

std::string DefaultScenario(const fs::path &trace) {
    fs::path out = trace;
    out.replace_extension(".scenario.txt");
    return out.u8string();
}

// How the scenario names a photo copy: by its file name when the scenario
// sits beside it, else by the trace folder's full path.
std::string PhotoPrefix(const fs::path &traceFolder, const std::string &output) {
    std::error_code e;
    if (output == "-") return fs::absolute(traceFolder, e).generic_u8string() + "/";
    const fs::path scenarioFolder = fs::absolute(fs::u8path(output), e).parent_path();
    if (fs::equivalent(scenarioFolder, fs::absolute(traceFolder, e), e)) return std::string();
    return fs::absolute(traceFolder, e).generic_u8string() + "/";
}

}  // namespace

int main(int argc, char **argv) {
    // Paths in UTF-8, on Windows from the wide command line, and opened as
    // such (fs::u8path): a folder's name may lie outside the ANSI code page.
    const std::vector<std::string> args = toolplat::ProgramArguments(argc, argv);
    std::string tracePath, output;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string arg = args[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (tracePath.empty() && !arg.empty() && arg[0] != '-') {
            tracePath = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (tracePath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string text, why;
    if (!ReadWhole(tracePath, text, why)) return Fail("cannot read " + tracePath + why, 1);
    t2s::Trace trace;
    std::string error;
    if (!t2s::ParseTrace(tracePath, text, trace, error)) return Fail(error, 1);

    const bool named = !output.empty();
    if (!named) output = DefaultScenario(fs::u8path(tracePath));
    const fs::path traceFile = fs::u8path(tracePath);
    const fs::path traceFolder = traceFile.has_parent_path() ? traceFile.parent_path() : ".";
    t2s::ReplayOptions options;
    options.traceName = traceFile.filename().u8string();
    options.photoFolder = traceFolder.u8string();
    options.photoPrefix = PhotoPrefix(traceFolder, output);
    const t2s::Replay replay = t2s::MakeScenario(trace, options);

    for (const auto &w : replay.warnings) std::fprintf(stderr, "trace2scenario: %s\n", w.c_str());
    if (output == "-") {
        std::fwrite(replay.text.data(), 1, replay.text.size(), stdout);
    } else if (!WriteScenario(output, replay.text, named, error)) {
        return Fail(error, 1);
    }
    std::fprintf(stderr,
                 "trace2scenario: %s: %zu calls, %d actions over %.1f s (%d failures, %d delays), personal data %s\n",
                 output == "-" ? "stdout" : output.c_str(), trace.calls.size(), replay.actions, replay.durationUs / 1e6,
                 replay.failures, replay.delays, trace.masked ? "masked" : "in full");
    return 0;
}
