// The exported entry points. InitIdCard and DeinitIdCard are second names of
// InitReader and DeinitReader, given by the linker (the module definition on
// Windows, --defsym natively), so each pair is one function.
#include <memory>
#include <mutex>
#include <new>

#include "reader/reader_context.h"
#include "reader/reader_globals.h"
#include "reader_dravik.h"

using reader::g_csLifecycle;
using reader::g_nInitCount;
using reader::g_pReader;
using reader::KXRreaderImpl;

extern "C" {

int READER_CALL InitReader(void) {
    std::lock_guard<std::mutex> lifecycle(g_csLifecycle);
    if (g_nInitCount == 0) {
        if (g_pReader != nullptr) return -1;
        std::unique_ptr<KXRreaderImpl> context(new (std::nothrow) KXRreaderImpl());
        if (!context) return -1;
        g_pReader = context.get();
        if (context->Init() != 0) {
            g_pReader = nullptr;
            return -1;
        }
        context.release();  // owned through g_pReader until the last DeinitReader
    }
    ++g_nInitCount;
    return 0;
}

int READER_CALL DeinitReader(void) {
    std::lock_guard<std::mutex> lifecycle(g_csLifecycle);
    if (g_nInitCount <= 0) return -1;
    if (g_nInitCount == 1) {
        if (g_pReader == nullptr) return -1;
        if (g_pReader->Deinit() != 0) return -1;
        std::unique_ptr<KXRreaderImpl> context(g_pReader);
        g_pReader = nullptr;
    }
    --g_nInitCount;
    return 0;
}

int READER_CALL ReaderStart(ReaderCardCallback callback, void *user) {
    return g_pReader ? g_pReader->ReaderStart(callback, user) : -1;
}

int READER_CALL ReaderStop(void) { return g_pReader ? g_pReader->ReaderStop() : -1; }

int READER_CALL ReaderGetCpuId(char *buffer) { return g_pReader ? g_pReader->ReaderGetCpuId(buffer) : -1; }

int READER_CALL ReaderGetCpuCreditCardNumber(char *buffer) {
    return g_pReader ? g_pReader->ReaderGetCpuCreditCardNumber(buffer) : -1;
}

int READER_CALL ReaderGetMemoryId(char *buffer) { return g_pReader ? g_pReader->ReaderGetMemoryId(buffer) : -1; }

int READER_CALL ReaderGetM1Id(char *buffer) { return g_pReader ? g_pReader->ReaderGetM1Id(buffer) : -1; }

int READER_CALL ReaderGetMagCardNumber(char *buffer) {
    return g_pReader ? g_pReader->ReaderGetMagCardNumber(buffer) : -1;
}

int READER_CALL ReadIdCard(void) { return g_pReader ? g_pReader->ReadIdCard() : -1; }

int READER_CALL DiscernIdCard(IdCardCallback callback, void *user) {
    return g_pReader ? g_pReader->DiscernIdCard(callback, user) : -1;
}

int READER_CALL StopIdCardDiscern(void) { return g_pReader ? g_pReader->StopIdCardDiscern() : -1; }

int READER_CALL GetIdCardData(int selector, char *buffer) {
    return g_pReader ? g_pReader->GetIdCardData(selector, buffer) : -1;
}

ReaderBitmapHandle READER_CALL GetIdCardPhoto(void) { return g_pReader ? g_pReader->GetIdCardPhoto() : nullptr; }

}  // extern "C"
