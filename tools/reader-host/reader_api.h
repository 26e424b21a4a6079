// The module's exports and the simulated reader's control functions, found
// by name in libraries loaded at run time, the way a host loads the module.
#ifndef READER_HOST_READER_API_H
#define READER_HOST_READER_API_H

#include <string>

#include "lib160_sim.h"
#include "reader_dravik.h"

namespace host {

// A loaded library, unloaded when it goes.
class Library {
public:
    Library() = default;
    ~Library() { Close(); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool Open(const std::string &path, std::string &error);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // Sets fn to the address of name; false when the library lacks it.
    template <class Fn>
    bool Bind(Fn &fn, const char *name, std::string &missing) const {
        fn = reinterpret_cast<Fn>(Symbol(name));
        if (fn == nullptr && missing.empty()) missing = name;
        return fn != nullptr;
    }

private:
    void *Symbol(const char *name) const;
    void *m_handle = nullptr;
};

// The exports the host programs use.
struct ReaderApi {
    decltype(&InitReader) initReader = nullptr;
    decltype(&DeinitReader) deinitReader = nullptr;
    decltype(&ReaderStart) readerStart = nullptr;
    decltype(&ReaderStop) readerStop = nullptr;
    decltype(&ReaderGetCpuId) getCpuId = nullptr;
    decltype(&ReaderGetCpuCreditCardNumber) getCpuCreditCardNumber = nullptr;
    decltype(&ReaderGetMemoryId) getMemoryId = nullptr;
    decltype(&ReaderGetM1Id) getM1Id = nullptr;
    decltype(&ReaderGetMagCardNumber) getMagCardNumber = nullptr;
    decltype(&ReadIdCard) readIdCard = nullptr;
    decltype(&DiscernIdCard) discernIdCard = nullptr;
    decltype(&StopIdCardDiscern) stopIdCardDiscern = nullptr;
    decltype(&GetIdCardData) getIdCardData = nullptr;
    decltype(&GetIdCardPhoto) getIdCardPhoto = nullptr;

    // All or nothing; missing names the first export not found.
    bool Bind(const Library &module, std::string &missing);
};

// Every answer of a text query fits in this many bytes, terminator included.
constexpr int kAnswerBufferSize = 256;

// Asks a text query once, into a buffer that every answer fits; bytes holds
// the answer without its terminator. False when the module answers none. Not
// the size first and then the text: the credit card number is asked of the
// reader afresh on every call, so its answer can change in between, even
// inside the callback.
template <class Query>
bool AskBytes(Query query, std::string &bytes) {
    char buffer[kAnswerBufferSize] = {};
    const int size = query(buffer);
    if (size <= 0 || size > kAnswerBufferSize) return false;
    bytes.assign(buffer, static_cast<size_t>(size - 1));
    return true;
}

// The simulated reader's scenario functions and the counters a window reads
// to tell whether the simulated device answers (never used with --hardware).
struct SimApi {
    decltype(&sim_scenario_load) load = nullptr;
    decltype(&sim_scenario_load_text) loadText = nullptr;
    decltype(&sim_scenario_demo) demo = nullptr;
    decltype(&sim_scenario_actions) actions = nullptr;
    decltype(&sim_scenario_duration_ms) durationMs = nullptr;
    decltype(&sim_scenario_start) start = nullptr;
    decltype(&sim_scenario_wait) wait = nullptr;
    decltype(&sim_scenario_stop) stop = nullptr;
    decltype(&sim_call_count) callCount = nullptr;
    decltype(&sim_failures_injected) failuresInjected = nullptr;

    bool Bind(const Library &sdk, std::string &missing);
};

}  // namespace host

#endif
