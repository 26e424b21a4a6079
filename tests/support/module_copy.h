// A copy of the module in a folder of its own, with kx beside it as it is
// deployed, loaded by path as a host would, so that the SDK beside it can be
// absent, added or swapped.
#ifndef READER_DRAVIK_MODULE_COPY_H
#define READER_DRAVIK_MODULE_COPY_H

#include <filesystem>
#include <string>
#include <system_error>

#include "reader_dravik.h"
#include "test_platform.h"

namespace testing_support {

class ModuleCopy {
public:
    explicit ModuleCopy(const std::string &folderName) {
        namespace fs = std::filesystem;
        m_folder = fs::path(testplat::ExeDir()) / folderName;
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::copy_file(fs::path(testplat::ExeDir()) / testplat::ModuleFileName(), m_folder / testplat::ModuleFileName());
        fs::copy_file(fs::path(testplat::ExeDir()) / testplat::KxFileName(), m_folder / testplat::KxFileName());
    }
    ~ModuleCopy() {
        if (m_module != nullptr) testplat::Unload(m_module);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ModuleCopy(const ModuleCopy &) = delete;
    ModuleCopy &operator=(const ModuleCopy &) = delete;

    bool Load() {
        m_module = testplat::Load(Path(testplat::ModuleFileName()));
        if (m_module == nullptr) return false;
        init = Export<Fn>("InitReader");
        deinit = Export<Fn>("DeinitReader");
        return init != nullptr && deinit != nullptr;
    }
    void AddSdk(const std::filesystem::path &from) {
        std::filesystem::copy_file(from / testplat::SdkFileName(), m_folder / testplat::SdkFileName());
    }
    std::string Path(const char *file) const { return (m_folder / file).string(); }

    // An export of the loaded copy as a function pointer of type F; null
    // when it has none.
    template <class F>
    F Export(const char *name) const {
        return reinterpret_cast<F>(testplat::Symbol(m_module, name));
    }

    using Fn = int(READER_CALL *)();
    Fn init = nullptr;
    Fn deinit = nullptr;

private:
    std::filesystem::path m_folder;
    void *m_module = nullptr;
};

}  // namespace testing_support

#endif
