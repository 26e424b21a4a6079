// The module and the simulated reader, loaded at run time the way a host
// loads them: the module by path (by default the one beside this program),
// the simulator, for its control functions, from the module's folder or
// from a path of its own (the library behind the SDK spy).
#ifndef READER_HOST_READER_LIBRARIES_H
#define READER_HOST_READER_LIBRARIES_H

#include <string>

#include "reader_api.h"

namespace host {

class ReaderLibraries {
public:
    // module: the module's path as the user gave it; empty for the one beside
    // this program (natively installed: in ../lib; in the package, when
    // that one has no SDK beside it and the simulated reader is asked for,
    // the one in ../simulator). simulator: likewise; empty for the SDK
    // beside the module.
    explicit ReaderLibraries(const std::string &module, const std::string &simulator = std::string());
    ReaderLibraries(const ReaderLibraries &) = delete;
    ReaderLibraries &operator=(const ReaderLibraries &) = delete;

    const std::string &ModulePath() const { return m_modulePath; }
    const std::string &SdkPath() const { return m_sdkPath; }

    // For the simulated reader, before the module or the simulator is
    // loaded: in the package as it is unpacked, whose module has no SDK
    // beside it, the module and simulator of its simulator/ folder, unless
    // either was named. LoadSimulator does it too.
    void PreferKitSimulator();

    // Each gives false with what went wrong, in UTF-8. Paths are UTF-8. otherReaders tells
    // the user how this program runs with a reader that is not the simulator
    // ("for a real reader run with --hardware").
    bool LoadSimulator(const std::string &otherReaders, std::string &problem);
    // Parses the whole scenario file (empty: the built-in demo) before anything runs.
    bool LoadScenario(const std::string &scenario, std::string &problem);
    bool LoadModule(std::string &problem);
    // InitReader, and why the reader did not open when it fails.
    bool InitReader(std::string &problem) const;

    const ReaderApi &Api() const { return m_api; }
    const SimApi &Sim() const { return m_sim; }

private:
    std::string m_modulePath, m_sdkPath, m_simPath;
    bool m_defaultModule, m_defaultSimulator;  // neither was named
    // The simulator is held only for its control functions; it goes after the module.
    Library m_sdk;
    Library m_module;
    SimApi m_sim;
    ReaderApi m_api;
};

}  // namespace host

#endif
