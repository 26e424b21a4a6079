// The card poll worker: every cycle it asks the reader for a CPU card in slot
// 0, a memory card, a CPU card in slot 5, an M1 card and a swipe, keeps what
// it read and tells the host about changes.
#include <algorithm>
#include <chrono>

#include "cardpoll/hex_join.h"
#include "cardpoll/length_prefixed.h"
#include "reader/reader_context.h"
#include "reader/sdk/kx_api.h"
#include "reader/sdk/sdk_buffer.h"

namespace reader {
namespace {

constexpr std::chrono::milliseconds kPollPause(50);

// Position of the memory card's identifier among the 256 bytes read.
constexpr int kMemoryIdOffset = 21;
constexpr int kMemoryIdLength = 6;
constexpr int kM1SerialLength = 4;

// Every identifier read is logged; it is data, never the format.
void LogIdentifier(const HexText &text) { kxWriteInfo(4, "%s", text.c_str()); }

bool AllZero(const unsigned char *bytes, int count) {
    return std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
}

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
            context->RunCycle("CardPollProc", &KXRreaderImpl::RunPollCycle);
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

// The stop is looked at before every SDK call of the cycle, so that a stop
// waits for the call in progress at most, never for the rest of the cycle:
// an SDK call may take seconds.
void KXRreaderImpl::RunPollCycle() {
    if (PollGoesOn()) PollCpuCard(0);
    if (PollGoesOn()) PollMemoryCard();
    if (PollGoesOn()) PollCpuCard(5);
    if (PollGoesOn()) PollM1Card();
    if (PollGoesOn()) PollMagStripe();
}

bool KXRreaderImpl::PollGoesOn() const { return !m_bPollStop.IsSet(); }

void KXRreaderImpl::RunPollExitSteps() {
    std::lock_guard<platform::Mutex> device(m_csDevice);
    IgnoredCall(m_pfn.IccClose, 0);
    IgnoredCall(m_pfn.IccClose, 5);
    IgnoredCall(m_pfn.M500PiccHalt);
    IgnoredCall(m_pfn.MagClose);
}

void KXRreaderImpl::PollCpuCard(int slot) {
    SdkBuffer<LIB160_ICC_BUFFER> buffer;
    int result;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        result = ByteCall(m_pfn.IccInit, slot, buffer.bytes());
    }
    const std::size_t length = PrefixedLength(buffer.bytes(), buffer.kDocumented);
    std::string &stored = slot == 0 ? m_strCpuId0 : m_strCpuId5;
    // An empty identifier is a failed read, not a card: it takes no slot and
    // raises nothing.
    if (result != 0 || length == 0) {
        std::lock_guard<platform::SharedMutex> state(m_csState);
        stored.clear();
        return;
    }
    const HexText text(buffer.bytes() + 1, length);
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
    if (!PollGoesOn()) return;
    SdkBuffer<LIB160_4442_BUFFER> buffer;
    int result;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        result = IntCall(m_pfn.srd_4442, 1, 0, LIB160_4442_BUFFER, buffer.bytes());
    }
    if (result != 0) return;  // a failed read keeps the identifier we had
    const HexText text(buffer.bytes() + kMemoryIdOffset, kMemoryIdLength);
    LogIdentifier(text);
    if (StoreIfChanged(m_strMemoryId, text)) RaiseCardEvent(CARD_EVENT_MEMORY);
}

void KXRreaderImpl::PollM1Card() {
    SdkBuffer<LIB160_M1_BUFFER> buffer;
    int result;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        result = ByteCall(m_pfn.M1Request, 10, buffer.bytes());
    }
    // Four zero bytes are what the cleared buffer still holds when the reader
    // answers success without writing a serial; no card has that one.
    if (result != 0 || AllZero(buffer.bytes(), kM1SerialLength)) {
        std::lock_guard<platform::SharedMutex> state(m_csState);
        m_strM1Id.clear();
        return;
    }
    const HexText text(buffer.bytes(), kM1SerialLength);
    LogIdentifier(text);
    if (StoreIfChanged(m_strM1Id, text)) RaiseCardEvent(CARD_EVENT_M1);
}

void KXRreaderImpl::PollMagStripe() {
    int swiped;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        swiped = ByteCall(m_pfn.MagSwiped);
    }
    if (swiped != 0 || !PollGoesOn()) return;
    SdkBuffer<LIB160_TRACK1_BUFFER> track1;
    SdkBuffer<LIB160_TRACK2_BUFFER> track2;
    SdkBuffer<LIB160_TRACK3_BUFFER> track3;
    int read;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        read = ByteSuccessCall(m_pfn.MagRead_DES, track1.bytes(), track2.bytes(), track3.bytes());
    }
    if (read != 0) {
        {
            std::lock_guard<platform::SharedMutex> state(m_csState);
            m_strTrack1 = PrefixedData(track1.bytes(), track1.kDocumented);
            m_strTrack2 = PrefixedData(track2.bytes(), track2.kDocumented);
            m_strTrack3 = PrefixedData(track3.bytes(), track3.kDocumented);
        }
        RaiseCardEvent(CARD_EVENT_MAG);  // every read swipe, even the same card again
    }
    // A stop closes the stripe reader in the exit steps; the next start resets it.
    if (!PollGoesOn()) return;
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
