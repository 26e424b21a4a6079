// A copy of the SDK spy in a folder of its own with its settings, loaded by
// path as the module loads the SDK, and its trace read back. The spy keeps
// itself loaded until the process ends, so every test takes a copy of its own.
#ifndef READER_DRAVIK_SPY_COPY_H
#define READER_DRAVIK_SPY_COPY_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "reader_fixture.h"
#include "test_platform.h"

namespace testing_support {

struct SpySettings {
    std::string vendor;    // empty: the simulated reader the test links
    std::string traceDir;  // empty: "trace" in the copy's folder
    const char *fullData = nullptr;
};

inline std::string ReadWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A record split into its start time, thread, duration and the rest (the
// call with its result and buffers); false when it has not that form.
struct Record {
    long long startUs = 0;
    std::string thread;
    long long durationUs = 0;
    std::string call;
};

inline bool SplitRecord(const std::string &line, Record &r) {
    size_t at = line.find_first_not_of(' ');
    auto number = [&](long long &value, const char *suffix) {
        const size_t end = line.find(' ', at);
        if (at == std::string::npos || end == std::string::npos) return false;
        std::string word = line.substr(at, end - at);
        const std::string tail(suffix);
        if (word.size() <= tail.size() || word.compare(word.size() - tail.size(), tail.size(), tail) != 0) return false;
        word.resize(word.size() - tail.size());
        if (word.find_first_not_of("0123456789") != std::string::npos) return false;
        value = std::stoll(word);
        at = line.find_first_not_of(' ', end);
        return true;
    };
    if (!number(r.startUs, "")) return false;
    const size_t end = line.find(' ', at);
    if (at == std::string::npos || line[at] != 't' || end == std::string::npos) return false;
    r.thread = line.substr(at + 1, end - at - 1);
    if (r.thread.empty() || r.thread.find_first_not_of("0123456789") != std::string::npos) return false;
    at = line.find_first_not_of(' ', end);
    if (!number(r.durationUs, "us") || at == std::string::npos) return false;
    r.call = line.substr(at);
    return true;
}

class SpyCopy {
public:
    SpyCopy(const std::string &folderName, const SpySettings &settings) {
        namespace fs = std::filesystem;
        const fs::path bin = testplat::ExeDir();
        m_folder = bin / folderName;
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
        fs::create_directories(m_folder);
        fs::copy_file(bin / "lib160-spy" / testplat::SdkFileName(), m_folder / testplat::SdkFileName());
        m_traceDir = settings.traceDir.empty() ? (m_folder / "trace").string() : settings.traceDir;
        // Read by the spy at its first call.
        testplat::SetEnv("LIB160_SPY_VENDOR", settings.vendor.empty() ? (bin / testplat::SdkFileName()).string().c_str()
                                                                      : settings.vendor.c_str());
        testplat::SetEnv("LIB160_SPY_TRACE_DIR", m_traceDir.c_str());
        testplat::SetEnv("LIB160_SPY_FULL_DATA", settings.fullData);
    }
    ~SpyCopy() {
        testplat::SetEnv("LIB160_SPY_VENDOR", nullptr);
        testplat::SetEnv("LIB160_SPY_TRACE_DIR", nullptr);
        testplat::SetEnv("LIB160_SPY_FULL_DATA", nullptr);
    }
    SpyCopy(const SpyCopy &) = delete;
    SpyCopy &operator=(const SpyCopy &) = delete;

    std::string Path() const { return (m_folder / testplat::SdkFileName()).string(); }
    const std::string &TraceDir() const { return m_traceDir; }

    // An SDK function of the spy, typed as the SDK declares it.
    template <class F>
    F Fn(const char *name) {
        if (m_library == nullptr) m_library = testplat::Load(Path());
        return reinterpret_cast<F>(testplat::Symbol(m_library, name));
    }

    // The trace file: the one lib160-*.txt in the trace folder; empty if none.
    std::string TracePath() const {
        std::error_code e;
        for (const auto &entry : std::filesystem::directory_iterator(m_traceDir, e)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("lib160-", 0) == 0 && entry.path().extension() == ".txt") return entry.path().string();
        }
        return std::string();
    }
    std::vector<std::string> Lines() const { return SplitLines(ReadWhole(TracePath())); }
    // The records: every line but the header's.
    std::vector<std::string> Records() const {
        std::vector<std::string> records;
        for (const auto &line : Lines()) {
            if (!line.empty() && line[0] != '#') records.push_back(line);
        }
        return records;
    }
    // The records of one call, from its name on ("IccInit(slot=0) = 0 ...").
    std::vector<std::string> RecordsOf(const std::string &call) const {
        std::vector<std::string> found;
        for (const auto &r : Records()) {
            const size_t at = r.find(" " + call + "(");
            if (at != std::string::npos) found.push_back(r.substr(at + 1));
        }
        return found;
    }

private:
    std::filesystem::path m_folder;
    std::string m_traceDir;
    void *m_library = nullptr;  // never unloaded: the spy stays anyway
};

}  // namespace testing_support

#endif
