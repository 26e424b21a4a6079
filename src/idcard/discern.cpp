// The identity discern worker: reads the reader every 50 ms and tells the
// host about each card whose ID number differs from the last one read.
#include <chrono>
#include <mutex>

#include "idcard/device_calls.h"
#include "reader/reader_context.h"

namespace reader {
namespace {

constexpr std::chrono::milliseconds kDiscernPause{50};

}  // namespace

int KXRreaderImpl::DiscernIdCard(IdCardCallback callback, void *user) {
    if (m_hSdk == nullptr || !ReadyToStart(m_hDiscernThread, m_bDiscernStop)) return -1;
    ClearIdentityRecord();
    if (callback == nullptr) return -1;
    const bool started = m_hDiscernThread.Start(
        [](void *context) { IdCardDiscernProc(static_cast<KXRreaderImpl *>(context)); }, this, [&] {
            m_pfnIdCallback = callback;
            m_bDiscernStop.Clear();
            m_pIdUser = user;
        });
    return started ? 0 : -1;
}

int KXRreaderImpl::StopIdCardDiscern() {
    if (m_hSdk == nullptr) return -1;
    // The worker forgets the last ID number as it ends.
    return StopWorker(m_hDiscernThread, m_bDiscernStop) == StopResult::NotRunning ? -1 : 0;
}

int KXRreaderImpl::IdCardDiscernProc(KXRreaderImpl *context) {
    if (!context->m_bDiscernStop.IsSet()) {
        do {
            context->RunCycle("IdCardDiscernProc", &KXRreaderImpl::DiscernCycle);
        } while (!context->m_bDiscernStop.WaitFor(kDiscernPause));
    }
    IgnoredCallHeld(context->m_csDevice, context->m_pfn.writeIDOff);
    // The next DiscernIdCard reports a card still on the reader again.
    context->ForgetLastIdCode();
    return 0;
}

void KXRreaderImpl::DiscernCycle() {
    if (ByteCallHeld(m_csDevice, m_pfn.writeIDReset) != 0) {
        ForgetLastIdCode();  // the card has gone: the same card put back is new
        return;
    }
    // A stop waits for the SDK call in progress, not for a card's read after it.
    if (m_bDiscernStop.IsSet() || !ReadCardData()) return;
    // The fields and the photo are in place; the callback runs with no lock
    // held, so it may query them.
    if (RememberIdCodeIfNew() && m_pfnIdCallback != nullptr && !m_bDiscernStop.IsSet()) {
        WorkerThread::InCallback inCallback(m_hDiscernThread);
        m_pfnIdCallback(IDCARD_EVENT_READ, m_pIdUser);
    }
}

bool KXRreaderImpl::RememberIdCodeIfNew() {
    std::lock_guard<platform::SharedMutex> state(m_csState);
    if (m_strIdCode == m_strLastIdCode) return false;
    m_strLastIdCode = m_strIdCode;
    return true;
}

void KXRreaderImpl::ForgetLastIdCode() {
    std::lock_guard<platform::SharedMutex> state(m_csState);
    m_strLastIdCode.clear();
}

}  // namespace reader
