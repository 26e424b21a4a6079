#include "reader_api.h"

#include "platform/paths.h"

namespace host {

bool Library::Open(const std::string &path, std::string &error) {
    Close();
    // As the module loads the SDK: kx, which the module imports, is found
    // beside it.
    m_handle = platform::LoadLibraryFile(path, &error);
    return m_handle != nullptr;
}

void Library::Close() {
    platform::FreeLibrary(m_handle);
    m_handle = nullptr;
}

void *Library::Symbol(const char *name) const { return m_handle ? platform::ResolveSymbol(m_handle, name) : nullptr; }

bool ReaderApi::Bind(const Library &m, std::string &missing) {
    bool ok = m.Bind(initReader, "InitReader", missing);
    ok &= m.Bind(deinitReader, "DeinitReader", missing);
    ok &= m.Bind(readerStart, "ReaderStart", missing);
    ok &= m.Bind(readerStop, "ReaderStop", missing);
    ok &= m.Bind(getCpuId, "ReaderGetCpuId", missing);
    ok &= m.Bind(getCpuCreditCardNumber, "ReaderGetCpuCreditCardNumber", missing);
    ok &= m.Bind(getMemoryId, "ReaderGetMemoryId", missing);
    ok &= m.Bind(getM1Id, "ReaderGetM1Id", missing);
    ok &= m.Bind(getMagCardNumber, "ReaderGetMagCardNumber", missing);
    ok &= m.Bind(readIdCard, "ReadIdCard", missing);
    ok &= m.Bind(discernIdCard, "DiscernIdCard", missing);
    ok &= m.Bind(stopIdCardDiscern, "StopIdCardDiscern", missing);
    ok &= m.Bind(getIdCardData, "GetIdCardData", missing);
    ok &= m.Bind(getIdCardPhoto, "GetIdCardPhoto", missing);
    return ok;
}

bool SimApi::Bind(const Library &s, std::string &missing) {
    bool ok = s.Bind(load, "sim_scenario_load", missing);
    ok &= s.Bind(loadText, "sim_scenario_load_text", missing);
    ok &= s.Bind(demo, "sim_scenario_demo", missing);
    ok &= s.Bind(actions, "sim_scenario_actions", missing);
    ok &= s.Bind(durationMs, "sim_scenario_duration_ms", missing);
    ok &= s.Bind(start, "sim_scenario_start", missing);
    ok &= s.Bind(wait, "sim_scenario_wait", missing);
    ok &= s.Bind(stop, "sim_scenario_stop", missing);
    ok &= s.Bind(callCount, "sim_call_count", missing);
    ok &= s.Bind(failuresInjected, "sim_failures_injected", missing);
    return ok;
}

}  // namespace host
