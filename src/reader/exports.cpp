// The exported entry points. InitIdCard and DeinitIdCard are second names of
// InitReader and DeinitReader, given by the linker (the module definition on
// Windows, --defsym natively), so each pair is one function.
#include <memory>
#include <mutex>
#include <new>

#include "reader/c_boundary.h"
#include "reader/reader_context.h"
#include "reader/reader_globals.h"
#include "reader/sdk/kx_api.h"
#include "reader_dravik.h"

using reader::g_csLifecycle;
using reader::g_nInitCount;
using reader::g_pReader;
using reader::KXRreaderImpl;

namespace {

// Every export runs its body through this: what it throws (memory running
// out) ends the call with the export's failure value and one log line, and
// never reaches the host, which cannot catch it.
template <class Result, class Body>
Result Guarded(const char *exportName, Result failure, Body body) noexcept {
    return boundary::Guarded(reader::LogFailure, exportName, failure, body);
}

// Every export but the Init and Deinit pair forwards to the context, and
// fails without one.
template <class Result, class... Params, class... Args>
Result Forward(const char *exportName, Result failure, Result (KXRreaderImpl::*operation)(Params...),
               Args... args) {
    return Guarded(exportName, failure, [&] {
        KXRreaderImpl *context = g_pReader.load();
        return context != nullptr ? (context->*operation)(args...) : failure;
    });
}

}  // namespace

static int InitReaderCounted(void) {
    std::lock_guard<platform::Mutex> lifecycle(g_csLifecycle);
    if (g_nInitCount == 0) {
        if (g_pReader != nullptr) return -1;
        std::unique_ptr<KXRreaderImpl> context(new (std::nothrow) KXRreaderImpl());
        if (!context || context->Init() != 0) return -1;
        // Published only once it is complete: until then every other export
        // answers -1, and one that fails is deleted before anyone saw it.
        g_pReader = context.release();  // owned through g_pReader until the last DeinitReader
    }
    ++g_nInitCount;
    return 0;
}

static int DeinitReaderCounted(void) {
    std::lock_guard<platform::Mutex> lifecycle(g_csLifecycle);
    if (g_nInitCount <= 0) return -1;
    if (g_nInitCount == 1) {
        if (g_pReader == nullptr) return -1;
        if (g_pReader.load()->Deinit() != 0) return -1;
        std::unique_ptr<KXRreaderImpl> context(g_pReader.exchange(nullptr));
    }
    --g_nInitCount;
    return 0;
}

extern "C" {

int READER_CALL InitReader(void) { return Guarded(__func__, -1, InitReaderCounted); }

int READER_CALL DeinitReader(void) { return Guarded(__func__, -1, DeinitReaderCounted); }

int READER_CALL ReaderStart(ReaderCardCallback callback, void *user) {
    return Forward(__func__, -1, &KXRreaderImpl::ReaderStart, callback, user);
}

int READER_CALL ReaderStop(void) { return Forward(__func__, -1, &KXRreaderImpl::ReaderStop); }

int READER_CALL ReaderGetCpuId(char *buffer) { return Forward(__func__, -1, &KXRreaderImpl::ReaderGetCpuId, buffer); }

int READER_CALL ReaderGetCpuCreditCardNumber(char *buffer) {
    return Forward(__func__, -1, &KXRreaderImpl::ReaderGetCpuCreditCardNumber, buffer);
}

int READER_CALL ReaderGetMemoryId(char *buffer) { return Forward(__func__, -1, &KXRreaderImpl::ReaderGetMemoryId, buffer); }

int READER_CALL ReaderGetM1Id(char *buffer) { return Forward(__func__, -1, &KXRreaderImpl::ReaderGetM1Id, buffer); }

int READER_CALL ReaderGetMagCardNumber(char *buffer) {
    return Forward(__func__, -1, &KXRreaderImpl::ReaderGetMagCardNumber, buffer);
}

int READER_CALL ReadIdCard(void) { return Forward(__func__, -1, &KXRreaderImpl::ReadIdCard); }

int READER_CALL DiscernIdCard(IdCardCallback callback, void *user) {
    return Forward(__func__, -1, &KXRreaderImpl::DiscernIdCard, callback, user);
}

int READER_CALL StopIdCardDiscern(void) { return Forward(__func__, -1, &KXRreaderImpl::StopIdCardDiscern); }

int READER_CALL GetIdCardData(int selector, char *buffer) {
    return Forward(__func__, -1, &KXRreaderImpl::GetIdCardData, selector, buffer);
}

ReaderBitmapHandle READER_CALL GetIdCardPhoto(void) {
    return Forward(__func__, ReaderBitmapHandle(nullptr), &KXRreaderImpl::GetIdCardPhoto);
}

}  // extern "C"
