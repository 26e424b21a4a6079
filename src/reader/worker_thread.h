#ifndef READER_DRAVIK_WORKER_THREAD_H
#define READER_DRAVIK_WORKER_THREAD_H

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "reader/stop_flag.h"

namespace reader {

// A worker thread handle that also answers "is this the worker's own
// thread?" without racing a join on another thread. Never detached: the
// thread is always joined before its context goes.
class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;
    ~WorkerThread() { Join(); }

    // Starts fn on a new thread; false when no thread could be created.
    // fn runs only once the thread's id is published, so that a stop or a
    // deinit from its very first callback recognises its own thread.
    template <class Fn>
    bool Start(Fn &&fn) {
        std::lock_guard<std::mutex> publishing(m_starting);
        try {
            m_thread = std::thread([this, body = std::forward<Fn>(fn)]() mutable {
                { std::lock_guard<std::mutex> published(m_starting); }
                body();
            });
        } catch (...) {
            return false;
        }
        m_id.store(m_thread.get_id());
        return true;
    }

    bool Exists() const { return m_thread.joinable(); }
    bool IsCurrent() const { return m_id.load() == std::this_thread::get_id(); }

    // Waits for the thread to end. Must not be called on the thread itself.
    void Join() {
        if (m_thread.joinable() && !IsCurrent()) {
            m_thread.join();
            m_id.store(std::thread::id());
        }
    }

private:
    std::mutex m_starting;  // held by Start until m_id is set
    std::thread m_thread;
    std::atomic<std::thread::id> m_id{};
};

enum class StopResult {
    NotRunning,  // no worker, or one already asked to stop
    Stopped,     // asked to stop and joined
    Requested,   // asked from inside its own callback; joined later
};

// Asks a worker to end. From another thread it also waits for it; from the
// worker's own thread (a callback) it only asks, and the next start, stop or
// deinit joins it.
inline StopResult StopWorker(WorkerThread &thread, StopFlag &stop) {
    if (!thread.Exists()) return StopResult::NotRunning;
    const bool wasRunning = !stop.IsSet();
    if (thread.IsCurrent()) {
        if (!wasRunning) return StopResult::NotRunning;
        stop.Set();
        return StopResult::Requested;
    }
    stop.Set();
    thread.Join();
    return wasRunning ? StopResult::Stopped : StopResult::NotRunning;
}

// Before a start: false while the worker runs (or when called on its own
// thread); joins one that was asked to stop from its callback.
inline bool ReadyToStart(WorkerThread &thread, const StopFlag &stop) {
    if (!thread.Exists()) return true;
    if (thread.IsCurrent() || !stop.IsSet()) return false;
    thread.Join();
    return true;
}

}  // namespace reader

#endif
