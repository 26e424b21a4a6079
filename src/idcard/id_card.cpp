// Placeholder until the identity card lands: every call fails.
#include "reader/reader_context.h"

namespace reader {

int KXRreaderImpl::ReadIdCard() { return -1; }
int KXRreaderImpl::DiscernIdCard(IdCardCallback, void *) { return -1; }
int KXRreaderImpl::StopIdCardDiscern() { return -1; }
int KXRreaderImpl::IdCardDiscernProc(KXRreaderImpl *) { return 0; }
void KXRreaderImpl::ReadIdentityRecord() {}
void KXRreaderImpl::LoadPhoto() {}
int KXRreaderImpl::GetIdCardData(int, char *) { return -1; }
ReaderBitmapHandle KXRreaderImpl::GetIdCardPhoto() { return nullptr; }

}  // namespace reader
