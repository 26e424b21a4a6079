// The one-shot identity read and the two steps the discern worker repeats:
// the nine fields, and the photo that the SDK leaves in zp.bmp.
#include <memory>
#include <utility>

#include "idcard/device_calls.h"
#include "idcard/id_text.h"
#include "idcard/photo_file.h"
#include "idcard/whitening.h"
#include "platform/platform.h"
#include "reader/reader_context.h"
#include "reader/sdk/kx_api.h"
#include "reader/sdk/sdk_buffer.h"

namespace reader {
namespace {

struct ImageRelease {
    void operator()(void *image) const { kxReleaseImage(image); }
};
using Image = std::unique_ptr<void, ImageRelease>;

// The photo as a bitmap with its near-white pixels made white; null when the
// file cannot be loaded or no bitmap can be made.
ReaderBitmapHandle WhitenedBitmap(const char *path) {
    Image image(kxLoadImage(path, 0));
    if (!image) return nullptr;
    WhitenPixels(kxGetImageData(image.get()), kxGetImageProperty(image.get(), KX_PROP_WIDTH),
                 kxGetImageProperty(image.get(), KX_PROP_HEIGHT),
                 kxGetImageProperty(image.get(), KX_PROP_BYTES_PER_PIXEL),
                 kxGetImageProperty(image.get(), KX_PROP_ROW_DISTANCE));
    return kxCreateDDB(image.get(), 0);
}

}  // namespace

int KXRreaderImpl::ReadIdCard() {
    // The discern worker owns the identity reader while it runs.
    if (m_hSdk == nullptr || !ReadyToStart(m_hDiscernThread, m_bDiscernStop)) return -1;
    ClearIdentityRecord();
    // 0 whatever the fields and the photo turned out to be.
    const int result = ByteCallHeld(m_csDevice, m_pfn.writeIDReset) == 0 && ReadCardData() ? 0 : -1;
    IgnoredCallHeld(m_csDevice, m_pfn.writeIDOff);
    return result;
}

bool KXRreaderImpl::ReadCardData() {
    // The reader writes the photo into whatever is there: a link would take
    // it elsewhere and a pipe would hold it (and the device lock) for ever,
    // so no read goes through either. A file that the reader leaves as it
    // was is someone else's (a host that ended mid-read, another process in
    // the same directory). The file goes on every way out, the photo of a
    // card without an ID number (which is not reported) included.
    const PhotoFile photo;
    if (!photo.WayIsClear() || ByteCallHeld(m_csDevice, m_pfn.writeIDData) != 0) return false;
    if (!ReadIdentityRecord()) return false;
    LoadPhoto(photo);
    return true;
}

bool KXRreaderImpl::ReadIdentityRecord() {
    const PFN_IdField reads[kIdFieldCount] = {
        m_pfn.GetPeopleName,     m_pfn.GetPeopleSex,     m_pfn.GetPeopleNation,
        m_pfn.GetPeopleBirthday, m_pfn.GetPeopleAddress, m_pfn.GetPeopleIDCode,
        m_pfn.GetDepartment,     m_pfn.GetStartDate,     m_pfn.GetEndDate,
    };
    std::string fields[kIdFieldCount];
    // One buffer for all nine calls, zeroed once: a call that writes no
    // terminator leaves the bytes of an earlier, longer field behind it.
    SdkBuffer<LIB160_FIELD_BUFFER> buffer;
    {
        // The nine reads form one record: no other SDK call between them.
        std::lock_guard<platform::Mutex> device(m_csDevice);
        for (int i = 0; i < kIdFieldCount; ++i) {
            if (ByteCall(reads[i], buffer.chars()) == 0) fields[i] = BoundedText(buffer.chars(), buffer.kDocumented);
        }
    }
    for (auto &field : fields) field = RemoveSpaces(field, platform::IsLeadByte);
    // The ID number tells one card from the next: without it the read
    // failed, and the record stays that of the card reported before.
    if (fields[kIdCode].empty()) return false;
    StoreIdentityFields(fields);
    return true;
}

void KXRreaderImpl::LoadPhoto(const PhotoFile &photo) {
    // Only a file, never what a link points to nor a pipe, which kx would
    // read for ever. It goes with photo, whether or not it could be loaded.
    ReplacePhoto(photo.Written() ? WhitenedBitmap(PhotoFile::Name()) : nullptr);
}

std::string &KXRreaderImpl::IdentityField(int index) {
    static std::string KXRreaderImpl::*const kFields[kIdFieldCount] = {
        &KXRreaderImpl::m_strName,       &KXRreaderImpl::m_strSex,       &KXRreaderImpl::m_strNation,
        &KXRreaderImpl::m_strBirthday,   &KXRreaderImpl::m_strAddress,   &KXRreaderImpl::m_strIdCode,
        &KXRreaderImpl::m_strDepartment, &KXRreaderImpl::m_strStartDate, &KXRreaderImpl::m_strEndDate,
    };
    return this->*kFields[index];
}

void KXRreaderImpl::StoreIdentityFields(std::string (&fields)[kIdFieldCount]) {
    std::lock_guard<platform::SharedMutex> state(m_csState);
    for (int i = 0; i < kIdFieldCount; ++i) IdentityField(i).swap(fields[i]);
}

void KXRreaderImpl::ReplacePhoto(ReaderBitmapHandle photo) {
    {
        std::lock_guard<platform::Mutex> guard(m_csPhoto);  // waits for a copy in progress
        std::swap(m_hPhoto, photo);
    }
    platform::DeleteBitmap(photo);  // the old one; no query can be copying it now
}

void KXRreaderImpl::ClearIdentityRecord() {
    std::string empty[kIdFieldCount];
    StoreIdentityFields(empty);
    ReplacePhoto(nullptr);
}

}  // namespace reader
