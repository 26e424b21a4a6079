#include "reader/reader_context.h"

#include "platform/platform.h"
#include "reader/c_boundary.h"
#include "reader/sdk/kx_api.h"

namespace reader {

KXRreaderImpl::KXRreaderImpl() = default;

KXRreaderImpl::~KXRreaderImpl() {
    // Deinit has stopped the workers and unloaded the SDK by now.
    platform::DeleteBitmap(m_hPhoto);
}

int KXRreaderImpl::Init() {
    if (m_hSdk != nullptr) return -1;
    const std::string folder = platform::FolderOf(platform::ModulePath(platform::g_hModule));
    // Without this module's folder there is nowhere safe to load the SDK
    // from: an empty one would name the root of the current drive.
    if (folder.empty()) return -1;
    // Its own libraries are looked for beside it, never in the current
    // directory.
    m_hSdk = platform::LoadLibraryFile(platform::JoinPath(folder, std::string("Lib160") + platform::kLibrarySuffix));
    if (m_hSdk == nullptr) return -1;
    BindLib160(m_hSdk, m_pfn);

    int opened;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        opened = ByteCall(m_pfn.InitDev, 255, 0);
    }
    if (opened != 0) {
        platform::FreeLibrary(m_hSdk);
        m_hSdk = nullptr;
        m_pfn = Lib160EntryPoints();
        return -1;
    }
    kxWriteInfo(4, "(%s) %s", "KXRreaderImpl::Init", "Reader Init Success");
    return 0;
}

void LogFailure(const char *where, const char *what) { kxWriteInfo(4, "(%s) failed: %s", where, what); }

void KXRreaderImpl::RunCycle(const char *worker, void (KXRreaderImpl::*cycle)()) {
    boundary::Guarded(LogFailure, worker, [&] { (this->*cycle)(); });
}

bool KXRreaderImpl::OnWorkerThread() const { return m_hPollThread.IsCurrent() || m_hDiscernThread.IsCurrent(); }

int KXRreaderImpl::Deinit() {
    if (m_hSdk == nullptr || OnWorkerThread()) return -1;
    // Both workers are asked before either is waited for, so that their last
    // cycles and their exits overlap. Each forgets its identifiers as it ends.
    if (m_hPollThread.Exists()) m_bPollStop.Set();
    if (m_hDiscernThread.Exists()) m_bDiscernStop.Set();
    // One bound for both: a worker still inside a callback when it has
    // passed is waited for no more.
    WorkerThread::Deadline deadline;
    const bool pollEnded = m_hPollThread.AwaitEnd(WorkerThread::Join::Now, deadline);
    const bool discernEnded = m_hDiscernThread.AwaitEnd(WorkerThread::Join::Now, deadline);
    if (!pollEnded || !discernEnded) return -1;  // the host can try again once its callback has returned
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        IgnoredCall(m_pfn.DelDev);
    }
    platform::FreeLibrary(m_hSdk);
    m_hSdk = nullptr;
    m_pfn = Lib160EntryPoints();
    return 0;
}

KXRreaderImpl::StopResult KXRreaderImpl::StopWorker(WorkerThread &thread, StopFlag &stop) {
    if (!thread.Exists()) return StopResult::NotRunning;
    const bool asked = stop.Set();
    // Once its body has returned nothing of the worker is left to wait for
    // but its thread's end, which the next start, stop or deinit joins.
    const bool ended = !OnWorkerThread() && thread.AwaitEnd(WorkerThread::Join::Later);
    if (!asked) return StopResult::NotRunning;
    return ended ? StopResult::Stopped : StopResult::Pending;
}

bool KXRreaderImpl::ReadyToStart(WorkerThread &thread, const StopFlag &stop) {
    if (!thread.Exists()) return true;
    if (!stop.IsSet()) return false;
    return OnWorkerThread() ? thread.JoinIfEnded() : thread.AwaitEnd();
}

}  // namespace reader
