#ifndef READER_DRAVIK_STOP_FLAG_H
#define READER_DRAVIK_STOP_FLAG_H

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/platform.h"

namespace reader {

// A worker's stop request. Setting it wakes a worker in its pause, so a stop
// takes effect at once instead of after the pause.
class StopFlag {
public:
    // True when it was clear: of several threads that set it at once,
    // exactly one is told that it asked first.
    bool Set() {
        int was;
        {
            // Set under the mutex so that a worker between its check and its
            // wait cannot miss the notification.
            std::lock_guard<platform::Mutex> lock(m_mutex);
            was = m_value.exchange(1);
        }
        m_cv.NotifyAll();
        return was == 0;
    }
    void Clear() { m_value.store(0); }
    bool IsSet() const { return m_value.load() != 0; }

    // Pauses for up to `pause`; returns early, true, once the flag is set.
    bool WaitFor(std::chrono::milliseconds pause) {
        const auto end = std::chrono::steady_clock::now() + pause;
        std::unique_lock<platform::Mutex> lock(m_mutex);
        while (m_value.load() == 0) {
            const auto left = end - std::chrono::steady_clock::now();
            if (left <= left.zero()) return false;
            m_cv.WaitFor(lock, left);
        }
        return true;
    }

private:
    std::atomic<int> m_value{0};
    platform::Mutex m_mutex;
    platform::ConditionVariable m_cv;
};

}  // namespace reader

#endif
