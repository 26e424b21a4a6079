// A worker thread and the one rule by which it is stopped and joined, which
// no host pattern can deadlock:
// - a worker is waited for only by a thread that is neither worker: a stop
//   asked on either worker's thread (from inside a callback) only records the
//   stop, and the next start, stop or deinit on a host thread joins it;
// - a host thread waits for a worker without a bound only while the worker is
//   not inside a host callback. The host may be running that callback on the
//   very thread that waits (runtimes that marshal callbacks to their own
//   thread do), so the wait for a callback ends after kCallbackWaitBound and
//   the worker ends by itself once the callback returns;
// - exactly one thread joins a worker that has ended, however many wait.
#ifndef READER_DRAVIK_WORKER_THREAD_H
#define READER_DRAVIK_WORKER_THREAD_H

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace reader {

// How long a host thread waits for a worker that is inside a host callback.
constexpr std::chrono::milliseconds kCallbackWaitBound{200};

class WorkerThread {
public:
    using Body = void (*)(void *arg);

    WorkerThread() = default;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;
    // The context joins its workers before it goes.
    ~WorkerThread() = default;

    // Runs prepare, then body(arg) on a new thread, unless the slot still
    // holds a worker that was not joined: false then, and when no thread
    // could be made. prepare runs under the slot's lock, so that of two
    // starts at once only the one that starts sets what its worker reads.
    template <class Prepare>
    bool Start(Body body, void *arg, Prepare prepare) {
        std::lock_guard<platform::Mutex> lock(m_mutex);
        if (m_exists || m_joining) return false;
        prepare();
        return Launch(body, arg);
    }

    // A worker exists from Start until it has been joined.
    bool Exists() const;
    // True on the worker's own thread while its body runs.
    bool IsCurrent() const { return m_id.load() == platform::CurrentThreadId(); }

    // Waits for the worker's body to end, and with Join::Now for its thread
    // too: without a bound while it is not inside a host callback, at most
    // kCallbackWaitBound while it is. True when it has ended (or there is
    // none); false when it is still inside a callback. Never called on
    // either worker's thread.
    enum class Join { Now, Later };
    bool AwaitEnd(Join join = Join::Now);
    // The same, with the bound counted from a deadline shared by several
    // waits: the first that meets a worker inside a callback sets it, and
    // every wait given it gives up at that one time (the last DeinitReader
    // waits one bound for both workers, not one each).
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;
    bool AwaitEnd(Join join, Deadline &deadline);
    // Joins the worker if it has ended already, without waiting for it
    // otherwise; true when no worker is left.
    bool JoinIfEnded();

    // Marks the worker as inside a host callback for the scope's life.
    class InCallback {
    public:
        explicit InCallback(WorkerThread &thread) : m_thread(thread) { m_thread.SetInCallback(true); }
        ~InCallback() { m_thread.SetInCallback(false); }
        InCallback(const InCallback &) = delete;
        InCallback &operator=(const InCallback &) = delete;

    private:
        WorkerThread &m_thread;
    };

private:
    bool Launch(Body body, void *arg);  // m_mutex held
    static void Run(void *self);
    void SetInCallback(bool inside);
    // m_mutex held; joins an ended worker (or waits for the thread that does).
    void JoinEnded(std::unique_lock<platform::Mutex> &lock);

    // Guards everything below but the atomics. Held only for short
    // bookkeeping: never across the body, a callback or the join itself.
    mutable platform::Mutex m_mutex;
    platform::ConditionVariable m_changed;  // m_ended, m_inCallback or m_joining changed
    platform::Thread m_thread;              // written by Start, and by the one joiner outside the lock
    bool m_exists = false;                  // started and not yet joined
    bool m_ended = false;                   // the body has returned
    bool m_joining = false;                 // a thread is joining it outside the lock
    unsigned m_generation = 0;              // counts starts, so that a waiter never waits for a newer worker
    Body m_body = nullptr;
    void *m_arg = nullptr;

    // Written by the worker around each callback without the lock, which it
    // takes only to wake a thread that waits (m_waiters, under m_mutex): a
    // callback costs two atomic operations when no one waits.
    std::atomic<bool> m_inCallback{false};
    std::atomic<int> m_waiters{0};
    std::atomic<platform::ThreadId> m_id{0};  // set by the worker itself while its body runs
};

}  // namespace reader

#endif
