#include "reader/worker_thread.h"

#include <optional>

namespace reader {

bool WorkerThread::Launch(Body body, void *arg) {
    m_body = body;
    m_arg = arg;
    m_ended = false;
    m_inCallback.store(false);
    ++m_generation;
    if (!m_thread.Start(&WorkerThread::Run, this)) return false;
    m_exists = true;
    return true;
}

void WorkerThread::Run(void *self) {
    auto *worker = static_cast<WorkerThread *>(self);
    Body body;
    void *arg;
    {
        // Start has finished with the slot once we get the lock.
        std::lock_guard<platform::Mutex> lock(worker->m_mutex);
        body = worker->m_body;
        arg = worker->m_arg;
    }
    // Published before the body runs, so that a stop or a deinit from its
    // first callback knows its own thread; withdrawn before the thread ends,
    // before the system can give its id to another thread.
    worker->m_id.store(platform::CurrentThreadId());
    body(arg);
    worker->m_id.store(0);
    {
        std::lock_guard<platform::Mutex> lock(worker->m_mutex);
        worker->m_ended = true;
    }
    worker->m_changed.NotifyAll();
}

bool WorkerThread::Exists() const {
    std::lock_guard<platform::Mutex> lock(m_mutex);
    return m_exists;
}

void WorkerThread::SetInCallback(bool inside) {
    m_inCallback.store(inside);
    // A waiter counts itself before it looks at m_inCallback, and looks and
    // waits under the lock: if it did not see this store, it is counted
    // here, and taking the lock waits until it is inside its wait.
    if (m_waiters.load() == 0) return;
    { std::lock_guard<platform::Mutex> lock(m_mutex); }
    m_changed.NotifyAll();
}

bool WorkerThread::AwaitEnd(Join join) {
    // One bound for all the time the worker spends in callbacks meanwhile.
    Deadline deadline;
    return AwaitEnd(join, deadline);
}

bool WorkerThread::AwaitEnd(Join join, Deadline &deadline) {
    std::unique_lock<platform::Mutex> lock(m_mutex);
    const unsigned generation = m_generation;
    ++m_waiters;
    while (m_exists && m_generation == generation && !m_ended) {
        if (!m_inCallback.load()) {
            m_changed.Wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!deadline) deadline = now + kCallbackWaitBound;
        if (now >= *deadline) {
            --m_waiters;
            return false;
        }
        m_changed.WaitFor(lock, *deadline - now);
    }
    --m_waiters;
    if (join == Join::Now && m_exists && m_generation == generation) JoinEnded(lock);
    return true;
}

bool WorkerThread::JoinIfEnded() {
    std::unique_lock<platform::Mutex> lock(m_mutex);
    if (!m_exists) return true;
    if (!m_ended) return false;
    JoinEnded(lock);
    return true;
}

void WorkerThread::JoinEnded(std::unique_lock<platform::Mutex> &lock) {
    if (m_joining) {
        // Another thread joins it; it is done when it clears the slot.
        while (m_joining) m_changed.Wait(lock);
        return;
    }
    m_joining = true;
    lock.unlock();
    // Its body has returned: only the thread's own end is left to wait for.
    m_thread.Join();
    lock.lock();
    m_joining = false;
    m_exists = false;
    m_changed.NotifyAll();
}

}  // namespace reader
