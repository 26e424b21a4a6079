// The card number queries: copies of what the poll worker stored, and the
// CPU credit card number asked of the reader afresh.
#include "cardpoll/length_prefixed.h"
#include "cardpoll/mag_number.h"
#include "platform/platform.h"
#include "reader/copy_out.h"
#include "reader/reader_context.h"
#include "reader/sdk/sdk_buffer.h"

namespace reader {

int KXRreaderImpl::ReaderGetCpuId(char *buffer) {
    if (m_hSdk == nullptr) return -1;
    std::shared_lock<platform::SharedMutex> state(m_csState);
    // An empty text answers too: the card in that slot has left.
    if (m_nCpuSlot == 0) return CopyOut(m_strCpuId0, buffer);
    if (m_nCpuSlot == 5) return CopyOut(m_strCpuId5, buffer);
    return -1;
}

int KXRreaderImpl::ReaderGetCpuCreditCardNumber(char *buffer) {
    if (m_hSdk == nullptr) return -1;
    int slot;
    {
        std::shared_lock<platform::SharedMutex> state(m_csState);
        slot = m_nCpuSlot;
    }
    SdkBuffer<LIB160_CREDIT_BUFFER> answer;
    int result;
    {
        std::lock_guard<platform::Mutex> device(m_csDevice);
        result = ByteCall(m_pfn.MSR_ICCardID, slot & 0xFF, answer.bytes());
    }
    if (result != 0) return -1;
    return CopyOut(PrefixedData(answer.bytes(), answer.kDocumented), buffer);
}

int KXRreaderImpl::ReaderGetMemoryId(char *buffer) {
    if (m_hSdk == nullptr) return -1;
    std::shared_lock<platform::SharedMutex> state(m_csState);
    return m_strMemoryId.empty() ? -1 : CopyOut(m_strMemoryId, buffer);
}

int KXRreaderImpl::ReaderGetM1Id(char *buffer) {
    if (m_hSdk == nullptr) return -1;
    std::shared_lock<platform::SharedMutex> state(m_csState);
    return m_strM1Id.empty() ? -1 : CopyOut(m_strM1Id, buffer);
}

int KXRreaderImpl::ReaderGetMagCardNumber(char *buffer) {
    if (m_hSdk == nullptr) return -1;
    std::string number;
    {
        std::shared_lock<platform::SharedMutex> state(m_csState);
        if (!MagCardNumber(m_strTrack2, platform::IsLeadByte, number)) return -1;
    }
    return CopyOut(number, buffer);  // its size is the mark's position
}

}  // namespace reader
