// The identity queries: one field or date part, and a copy of the photo.
#include <mutex>
#include <string>

#include "idcard/id_text.h"
#include "platform/platform.h"
#include "reader/copy_out.h"
#include "reader/reader_context.h"

namespace reader {

int KXRreaderImpl::GetIdCardData(int selector, char *buffer) {
    if (m_hSdk == nullptr) return -1;
    const IdCardPart part = PartOfSelector(selector);
    if (part.field < 0) return -1;
    std::string text;
    {
        std::shared_lock<platform::SharedMutex> state(m_csState);
        const std::string &field = IdentityField(part.field);
        if (field.empty()) return -1;
        text = CutPart(field, part);
    }
    return CopyOut(text, buffer);
}

ReaderBitmapHandle KXRreaderImpl::GetIdCardPhoto() {
    if (m_hSdk == nullptr) return nullptr;
    // Copied under the photo lock: the discern worker deletes the old photo
    // as soon as it has swapped in the next one. This also keeps two host
    // threads from selecting the one bitmap into two device contexts. The
    // text queries do not wait for the copy: they take the state lock.
    std::lock_guard<platform::Mutex> guard(m_csPhoto);
    return m_hPhoto != nullptr ? platform::CopyBitmap(m_hPhoto) : nullptr;
}

}  // namespace reader
