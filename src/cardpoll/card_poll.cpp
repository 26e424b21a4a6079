// Placeholder until card polling lands: every call fails.
#include "reader/reader_context.h"

namespace reader {

int KXRreaderImpl::ReaderStart(ReaderCardCallback, void *) { return -1; }
int KXRreaderImpl::ReaderStop() { return -1; }
int KXRreaderImpl::CardPollProc(KXRreaderImpl *) { return 0; }
int KXRreaderImpl::ReaderGetCpuId(char *) { return -1; }
int KXRreaderImpl::ReaderGetCpuCreditCardNumber(char *) { return -1; }
int KXRreaderImpl::ReaderGetMemoryId(char *) { return -1; }
int KXRreaderImpl::ReaderGetM1Id(char *) { return -1; }
int KXRreaderImpl::ReaderGetMagCardNumber(char *) { return -1; }

}  // namespace reader
