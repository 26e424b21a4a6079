// Shared helpers of the module's tests: a fixture that resets the simulated
// reader and balances every InitReader, the call trace as lines, and a wait
// for a condition with a generous deadline (Wine is slow).
#ifndef READER_DRAVIK_READER_FIXTURE_H
#define READER_DRAVIK_READER_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kx_sim.h"
#include "lib160_sim.h"
#include "reader_dravik.h"

namespace testing_support {

// The lines of a text, each ending in "\n" (a last one without is dropped).
inline std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The trace as one string per call ("IccInit(0)").
inline std::vector<std::string> TraceLines() {
    std::string text(static_cast<size_t>(sim_trace_text(nullptr, 0)), '\0');
    sim_trace_text(&text[0], static_cast<int>(text.size()));
    return SplitLines(text);
}

// Waits until pred() holds; false after the deadline.
inline bool WaitFor(const std::function<bool()> &pred,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until `n` more SDK calls of one kind have begun than now (a worker's
// cycles, counted by a call each makes once); false after the deadline.
inline bool WaitMoreCalls(int call, long long n) {
    const long long target = sim_call_count(call) + n;
    return WaitFor([&] { return sim_call_count(call) >= target; });
}

// Ends the test program with a message when a scope outlives its deadline:
// a hang is a failure, not a test that never ends (and the threads of a call
// that deadlocked cannot be joined).
class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds deadline = std::chrono::seconds(120))
        : m_what(std::move(what)), m_thread([this, deadline] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, deadline, [this] { return m_finished; })) {
                  std::fprintf(stderr, "hung: %s did not finish within %lld s\n", m_what.c_str(),
                               static_cast<long long>(deadline.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

inline std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < kx_sim_log_count(); ++i) {
        char line[1100];
        if (kx_sim_log_line(i, line, sizeof line) > 0) lines.emplace_back(line);
    }
    return lines;
}

inline int CountOf(const std::vector<std::string> &lines, const std::string &line) {
    int n = 0;
    for (const auto &l : lines) n += l == line;
    return n;
}

class ReaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sim_reset();
        kx_sim_log_clear();
    }
    void TearDown() override {
        while (DeinitReader() == 0) {
        }
        EXPECT_EQ(sim_overlaps(), 0) << "two SDK calls overlapped";
        sim_reset();
    }
};

}  // namespace testing_support

#endif
