#include "reader_libraries.h"

#include "file_paths.h"
#include "host_platform.h"

namespace host {

using toolplat::Absolute;
using toolplat::kSeparator;

namespace {

// The module beside this program, or where an install puts it natively
// (bin/ for the programs, lib/ for the module).
std::string DefaultModulePath() {
    const std::string beside = toolplat::ProgramFolder() + kSeparator + kModuleFileName;
    const std::string installed =
        toolplat::FolderOf(toolplat::ProgramFolder()) + kSeparator + "lib" + kSeparator + kModuleFileName;
    return !toolplat::FileExists(beside) && toolplat::FileExists(installed) ? installed : beside;
}

}  // namespace

ReaderLibraries::ReaderLibraries(const std::string &module, const std::string &simulator)
    : m_modulePath(module.empty() ? DefaultModulePath() : Absolute(module)),
      m_sdkPath(toolplat::FolderOf(m_modulePath) + kSeparator + kSdkFileName),
      m_simPath(simulator.empty() ? m_sdkPath : Absolute(simulator)) {}

bool ReaderLibraries::LoadSimulator(const std::string &otherReaders, std::string &problem) {
    std::string error, missing;
    if (!m_sdk.Open(m_simPath, error)) {
        problem = "cannot load the simulated reader " + PathToUtf8(m_simPath) + ": " + error;
        return false;
    }
    if (!m_sim.Bind(m_sdk, missing)) {
        problem = PathToUtf8(m_simPath) + " is not the simulated reader (it lacks " + missing + "); " + otherReaders;
        return false;
    }
    return true;
}

bool ReaderLibraries::LoadScenario(const std::string &scenario, std::string &problem) {
    char error[512] = {};
    const int result = scenario.empty() ? m_sim.loadText("built-in demo", m_sim.demo(), error, sizeof error)
                                        : m_sim.load(scenario.c_str(), error, sizeof error);
    if (result != 0) problem = error;
    return result == 0;
}

bool ReaderLibraries::LoadModule(std::string &problem) {
    std::string error, missing;
    if (!m_module.Open(m_modulePath, error)) {
        problem = "cannot load the module " + PathToUtf8(m_modulePath) + ": " + error;
        return false;
    }
    if (!m_api.Bind(m_module, missing)) {
        problem = PathToUtf8(m_modulePath) + " is not the reader module (it lacks the export " + missing + ")";
        return false;
    }
    return true;
}

bool ReaderLibraries::InitReader(std::string &problem) const {
    if (m_api.initReader() == 0) return true;
    problem = std::string("InitReader failed: ") +
              (toolplat::FileExists(m_sdkPath) ? "the reader did not open (is it connected and powered?)"
                                     : "the SDK " + PathToUtf8(m_sdkPath) + " is missing beside the module");
    return false;
}

}  // namespace host
