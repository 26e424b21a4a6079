// The one reader context: the SDK, the device lock, the workers and every
// text and the photo the queries hand out.
#ifndef READER_DRAVIK_READER_CONTEXT_H
#define READER_DRAVIK_READER_CONTEXT_H

#include <mutex>
#include <shared_mutex>  // std::shared_lock
#include <string>

#include "cardpoll/hex_join.h"
#include "platform/platform.h"
#include "reader/sdk/lib160_table.h"
#include "reader/stop_flag.h"
#include "reader/worker_thread.h"
#include "reader_dravik.h"

namespace reader {

// The log line of an export or a worker cycle that threw (kx, level 4).
void LogFailure(const char *where, const char *what);

class PhotoFile;

// Lock discipline:
// - m_csDevice serialises every call into the SDK. Held only around SDK
//   calls, never while calling the host, logging, touching files or images.
// - m_csState guards the stored texts and m_nCpuSlot. Held only to store
//   (exclusively, by the workers and the clearing of the record) or to copy
//   out (shared, by the queries, so that queries on several host threads do
//   not wait for one another); never across an SDK call, a callback, a log
//   line, a file or an image operation.
// - m_csPhoto guards m_hPhoto. Held to swap the photo and while a query
//   copies it: a copy is a GDI round trip, which must not hold up the text
//   queries, and one bitmap cannot be selected into two device contexts at
//   once. Never across an SDK call, a callback or a log line.
// No two of the locks are ever held together. Without m_csState and
// m_csPhoto a query could read a text or copy a bitmap that a worker is
// freeing at that moment.
class KXRreaderImpl {
public:
    KXRreaderImpl();
    ~KXRreaderImpl();
    KXRreaderImpl(const KXRreaderImpl &) = delete;
    KXRreaderImpl &operator=(const KXRreaderImpl &) = delete;

    // Loads and binds the SDK from this module's folder and opens the device.
    int Init();
    // Stops both workers, closes the device and unloads the SDK; -1 with
    // nothing closed while a worker is still inside a host callback after
    // the wait's bound (both are asked to stop all the same).
    int Deinit();
    // True on the thread of either worker (inside a host callback).
    bool OnWorkerThread() const;

    // Card polling.
    int ReaderStart(ReaderCardCallback callback, void *user);
    int ReaderStop();
    int ReaderGetCpuId(char *buffer);
    int ReaderGetCpuCreditCardNumber(char *buffer);
    int ReaderGetMemoryId(char *buffer);
    int ReaderGetM1Id(char *buffer);
    int ReaderGetMagCardNumber(char *buffer);

    // Identity card.
    int ReadIdCard();
    int DiscernIdCard(IdCardCallback callback, void *user);
    int StopIdCardDiscern();
    int GetIdCardData(int selector, char *buffer);
    ReaderBitmapHandle GetIdCardPhoto();

private:
    enum class StopResult {
        NotRunning,  // no worker, or one that had been asked to stop already
        Stopped,     // asked to stop, and it has ended
        Pending,     // asked to stop; it ends by itself after its callback
    };
    // Asks a worker to end. On a host thread it also waits for its body to
    // end, as WorkerThread::AwaitEnd does; on either worker's thread it only
    // asks.
    StopResult StopWorker(WorkerThread &thread, StopFlag &stop);
    // Before a start that needs the slot: false while the worker runs, or
    // while one that was asked to stop has not ended (after the wait's bound
    // on a host thread; at once on a worker's thread). Joins an ended one.
    bool ReadyToStart(WorkerThread &thread, const StopFlag &stop);

    // One cycle of a worker. What it throws (memory running out) ends that
    // cycle with a log line; the worker goes on with the next.
    void RunCycle(const char *worker, void (KXRreaderImpl::*cycle)());

    static int CardPollProc(KXRreaderImpl *context);

    // Card polling helpers
    void RunPollStartSteps();
    void RunPollCycle();
    // False once a stop was asked: the cycle makes no more SDK calls.
    bool PollGoesOn() const;
    void RunPollExitSteps();
    void PollCpuCard(int slot);
    void PollMemoryCard();
    void PollM1Card();
    void PollMagStripe();
    void ForgetCardIds();
    // Stores text in stored (under m_csState) when it differs; true if it did.
    bool StoreIfChanged(std::string &stored, const HexText &text);
    void RaiseCardEvent(int event);

    static int IdCardDiscernProc(KXRreaderImpl *context);
    // writeIDData, and after it the nine fields and the photo; false when the
    // reader read no card.
    bool ReadCardData();
    // The nine fields; false, with nothing stored, when the card gave no ID
    // number.
    bool ReadIdentityRecord();
    // Replaces the photo with the one the reader wrote into photo during this
    // read; with none when it wrote none.
    void LoadPhoto(const PhotoFile &photo);

    // Identity card helpers
    static constexpr int kIdFieldCount = 9;
    // The nine fields in the SDK's reading order; m_csState held.
    std::string &IdentityField(int index);
    // Swaps the fields in under m_csState; the old texts come back in fields.
    void StoreIdentityFields(std::string (&fields)[kIdFieldCount]);
    // Swaps the photo in under m_csPhoto and deletes the old one outside it.
    void ReplacePhoto(ReaderBitmapHandle photo);
    void ClearIdentityRecord();
    // One discern cycle: reset, read, and the callback for a new ID number.
    void DiscernCycle();
    // Copies m_strIdCode to m_strLastIdCode when they differ; true then.
    bool RememberIdCodeIfNew();
    void ForgetLastIdCode();

    void *m_hSdk = nullptr;
    Lib160EntryPoints m_pfn;  // one slot per SDK function, named as the SDK names it

    ReaderCardCallback m_pfnCardCallback = nullptr;
    void *m_pCardUser = nullptr;
    WorkerThread m_hPollThread;
    StopFlag m_bPollStop;

    IdCardCallback m_pfnIdCallback = nullptr;
    void *m_pIdUser = nullptr;
    WorkerThread m_hDiscernThread;
    StopFlag m_bDiscernStop;

    platform::Mutex m_csDevice;
    platform::SharedMutex m_csState;
    platform::Mutex m_csPhoto;

    // Guarded by m_csState.
    std::string m_strCpuId0;
    std::string m_strCpuId5;
    int m_nCpuSlot = 255;
    std::string m_strTrack1;
    std::string m_strTrack2;
    std::string m_strTrack3;
    std::string m_strM1Id;
    std::string m_strMemoryId;
    std::string m_strLastIdCode;  // written and read by the discern worker and its stop
    std::string m_strName;
    std::string m_strSex;
    std::string m_strNation;
    std::string m_strBirthday;
    std::string m_strAddress;
    std::string m_strIdCode;
    std::string m_strDepartment;
    std::string m_strStartDate;
    std::string m_strEndDate;

    ReaderBitmapHandle m_hPhoto = nullptr;  // guarded by m_csPhoto
};

}  // namespace reader

#endif
