// The card poll worker: every cycle it asks the reader for a CPU card in slot
// 0, a memory card, a CPU card in slot 5, an M1 card and a swipe, keeps what
// it read and tells the host about changes.
#include <chrono>

#include "cardpoll/hex_join.h"
#include "cardpoll/length_prefixed.h"
#include "reader/reader_context.h"
#include "reader/sdk/kx_api.h"

namespace reader {
namespace {

constexpr std::chrono::milliseconds kPollPause(50);

// Position of the memory card's identifier among the 256 bytes read.
constexpr int kMemoryIdOffset = 21;
constexpr int kMemoryIdLength = 6;
constexpr int kM1SerialLength = 4;

// Every identifier read is logged; it is data, never the format.
void LogIdentifier(const HexText &text) { kxWriteInfo(4, "%s", text.c_str()); }

}  // namespace

int KXRreaderImpl::ReaderStart(ReaderCardCallback callback, void *user) {
    if (m_hSdk == nullptr || !ReadyToStart(m_hPollThread, m_bPollStop) || callback == nullptr) return -1;
    const bool started = m_hPollThread.Start(
        [](void *context) { CardPollProc(static_cast<KXRreaderImpl *>(context)); }, this, [&] {
            m_pfnCardCallback = callback;
            m_bPollStop.Clear();
            m_pCardUser = user;
        });
    return started ? 0 : -1;
}

int KXRreaderImpl::ReaderStop() {
    if (m_hSdk == nullptr) return -1;
    // The worker forgets the CPU, memory and M1 identifiers as it ends.
    return StopWorker(m_hPollThread, m_bPollStop) == StopResult::NotRunning ? -1 : 0;
}

int KXRreaderImpl::CardPollProc(KXRreaderImpl *context) {
    context->RunPollStartSteps();
    if (!context->m_bPollStop.IsSet()) {
        do {
            context->RunPollCycle();
        } while (!context->m_bPollStop.WaitFor(kPollPause));  // a stop cuts the pause short
    }
    context->RunPollExitSteps();
    context->ForgetCardIds();
    return 0;
}

void KXRreaderImpl::RunPollStartSteps() {
    std::lock_guard<platform::Mutex> device(m_csDevice);
    IgnoredCall(m_pfn.MagOpen);
    IgnoredCall(m_pfn.MagReset);
}

void KXRreaderImpl::RunPollCycle() {
    PollCpuCard(0);
    PollMemoryCard();
    PollCpuCard(5);
    PollM1Card();
    PollMagStripe();
}

void KXRreaderImpl::RunPollExitSteps() {
    std::lock_guard<platform::Mutex> device(m_csDevice);
    IgnoredCall(m_pfn.IccClose, 0);
    IgnoredCall(m_pfn.IccClose, 5);
    IgnoredCall(m_pfn.M500PiccHalt);
    IgnoredCall(m_pfn.MagClose);
}

void KXRreaderImpl::PollCpuCard(int slot) {
    unsigned char buffer[LIB160_ICC_BUFFER] = {};
    int result;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        result = ByteCall(m_pfn.IccInit, slot, buffer);
    }
    std::string &stored = slot == 0 ? m_strCpuId0 : m_strCpuId5;
    if (result != 0) {
        std::lock_guard<platform::SharedMutex> state(m_csState);
        stored.clear();
        return;
    }
    const HexText text(buffer + 1, PrefixedLength(buffer, sizeof buffer));
    LogIdentifier(text);
    bool changed;
    {
        // The slot and its text change together, so ReaderGetCpuId never
        // pairs a new slot with an old text.
        std::lock_guard<platform::SharedMutex> state(m_csState);
        m_nCpuSlot = slot;
        changed = stored != text.view();
        if (changed) stored.assign(text.view());
    }
    if (changed) RaiseCardEvent(CARD_EVENT_CPU);
}

void KXRreaderImpl::PollMemoryCard() {
    int present;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        present = IntCall(m_pfn.chk_4442, 0);
    }
    if (present != 0) {
        std::lock_guard<platform::SharedMutex> state(m_csState);
        m_strMemoryId.clear();
        return;
    }
    unsigned char buffer[LIB160_4442_BUFFER] = {};
    int result;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        result = IntCall(m_pfn.srd_4442, 1, 0, LIB160_4442_BUFFER, buffer);
    }
    if (result != 0) return;  // a failed read keeps the identifier we had
    const HexText text(buffer + kMemoryIdOffset, kMemoryIdLength);
    LogIdentifier(text);
    if (StoreIfChanged(m_strMemoryId, text)) RaiseCardEvent(CARD_EVENT_MEMORY);
}

void KXRreaderImpl::PollM1Card() {
    unsigned char buffer[LIB160_M1_BUFFER];  // the reader fills it; not cleared first
    int result;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        result = ByteCall(m_pfn.M1Request, 10, buffer);
    }
    if (result != 0) {
        std::lock_guard<platform::SharedMutex> state(m_csState);
        m_strM1Id.clear();
        return;
    }
    const HexText text(buffer, kM1SerialLength);
    LogIdentifier(text);
    if (StoreIfChanged(m_strM1Id, text)) RaiseCardEvent(CARD_EVENT_M1);
}

void KXRreaderImpl::PollMagStripe() {
    int swiped;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        swiped = ByteCall(m_pfn.MagSwiped);
    }
    if (swiped != 0) return;
    unsigned char track1[LIB160_TRACK1_BUFFER] = {};
    unsigned char track2[LIB160_TRACK2_BUFFER] = {};
    unsigned char track3[LIB160_TRACK3_BUFFER] = {};
    int read;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        read = ByteSuccessCall(m_pfn.MagRead_DES, track1, track2, track3);
    }
    if (read != 0) {
        {
            std::lock_guard<platform::SharedMutex> state(m_csState);
            m_strTrack1 = PrefixedData(track1, sizeof track1);
            m_strTrack2 = PrefixedData(track2, sizeof track2);
            m_strTrack3 = PrefixedData(track3, sizeof track3);
        }
        RaiseCardEvent(CARD_EVENT_MAG);  // every read swipe, even the same card again
    }
    std::lock_guard<platform::Mutex> device(m_csDevice);
    IgnoredCall(m_pfn.MagReset);
}

void KXRreaderImpl::ForgetCardIds() {
    std::lock_guard<platform::SharedMutex> state(m_csState);
    m_strCpuId0.clear();
    m_strCpuId5.clear();
    m_strM1Id.clear();
    m_strMemoryId.clear();
    m_nCpuSlot = 255;
}

bool KXRreaderImpl::StoreIfChanged(std::string &stored, const HexText &text) {
    std::lock_guard<platform::SharedMutex> state(m_csState);
    if (stored == text.view()) return false;
    stored.assign(text.view());
    return true;
}

// Never under a lock of ours: the callback may call any query, and a stop.
void KXRreaderImpl::RaiseCardEvent(int event) {
    if (m_pfnCardCallback == nullptr || m_bPollStop.IsSet()) return;
    WorkerThread::InCallback inCallback(m_hPollThread);
    m_pfnCardCallback(event, 0, m_pCardUser);
}

}  // namespace reader
