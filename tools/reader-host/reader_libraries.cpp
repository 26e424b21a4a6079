#include "reader_libraries.h"

#include "file_paths.h"
#include "host_platform.h"

namespace host {

using platform::FolderOf;
using platform::JoinPath;
using toolplat::Absolute;
using toolplat::FileExists;

namespace {

// The module beside this program, or where an install puts it natively
// (bin/ for the programs, lib/ for the module). Empty when this program's
// own folder cannot be had: a guess would name the current one.
std::string DefaultModulePath() {
    const std::string folder = toolplat::ProgramFolder();
    if (folder.empty()) return std::string();
    const std::string beside = JoinPath(folder, kModuleFileName);
    const std::string installed = JoinPath(JoinPath(FolderOf(folder), "lib"), kModuleFileName);
    return !FileExists(beside) && FileExists(installed) ? installed : beside;
}

// The package's simulator/ (beside bin/): the module with the simulated
// reader and kx beside it, for demos. Empty when there is none.
std::string KitSimulatorModule() {
    const std::string folder = toolplat::ProgramFolder();
    if (folder.empty()) return std::string();
    const std::string simulator = JoinPath(FolderOf(folder), "simulator");
    const std::string module = JoinPath(simulator, kModuleFileName);
    return FileExists(module) && FileExists(JoinPath(simulator, kSdkFileName)) ? module : std::string();
}

}  // namespace

ReaderLibraries::ReaderLibraries(const std::string &module, const std::string &simulator)
    : m_modulePath(module.empty() ? DefaultModulePath() : Absolute(module)),
      m_sdkPath(JoinPath(FolderOf(m_modulePath), kSdkFileName)),
      m_simPath(simulator.empty() ? m_sdkPath : Absolute(simulator)),
      m_defaultModule(module.empty()),
      m_defaultSimulator(simulator.empty()) {}

void ReaderLibraries::PreferKitSimulator() {
    // The package as it is unpacked: its module has no SDK beside it, and
    // its simulator/ holds one with the simulated reader. Once the module is
    // loaded it stays the one loaded.
    if (!m_defaultModule || !m_defaultSimulator || m_api.initReader != nullptr || FileExists(m_sdkPath)) return;
    const std::string kit = KitSimulatorModule();
    if (kit.empty()) return;
    m_modulePath = kit;
    m_sdkPath = m_simPath = JoinPath(FolderOf(kit), kSdkFileName);
}

bool ReaderLibraries::LoadSimulator(const std::string &otherReaders, std::string &problem) {
    PreferKitSimulator();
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
                                        : m_sim.load(SimulatorPath(scenario).c_str(), error, sizeof error);
    if (result != 0) problem = error;
    return result == 0;
}

bool ReaderLibraries::LoadModule(std::string &problem) {
    std::string error, missing;
    if (m_modulePath.empty()) {
        problem = "this program's own folder cannot be found, nor the module beside it: name it with --module";
        return false;
    }
    if (!m_module.Open(m_modulePath, error)) {
        const std::string module = PathToUtf8(m_modulePath);
        const std::string check = "reader-console --check --module " + module;
        if (!FileExists(m_modulePath)) {
            problem = "cannot load the module " + module + ": " + error;
        } else if (!FileExists(JoinPath(FolderOf(m_modulePath), kKxFileName))) {
            problem = "the module " + module + " does not load: " + kKxFileName + ", which it imports, is not beside it; " +
                      check + " says what else stands in the way";
        } else {
            problem = "the module " + module + " does not load (" + error + "); " + check + " says why";
        }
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
              (FileExists(m_sdkPath) ? "the reader did not open (is it connected and powered?)"
                                     : "the SDK " + PathToUtf8(m_sdkPath) + " is missing beside the module");
    return false;
}

}  // namespace host
