#include "spy_session.h"

#include <chrono>

#include "file_paths.h"
#include "platform/paths.h"

namespace spy {

const char kVendorVariable[] = "LIB160_SPY_VENDOR";
const char kTraceVariable[] = "LIB160_SPY_TRACE_DIR";
const char kFullDataVariable[] = "LIB160_SPY_FULL_DATA";

namespace {

// Set as the spy is loaded: the time base of every record.
const std::chrono::steady_clock::time_point g_loaded = std::chrono::steady_clock::now();

const char kDefaultTraceFolder[] = "lib160-trace";
const int kEntryPoints = 27;

std::string Setting(const char *name, const std::string &fallback) {
    std::string value;
    return spyplat::Environment(name, value) && !value.empty() ? value : fallback;
}

}  // namespace

// A path from a setting: relative ones are taken from the spy's folder, never
// from the current one or a search path; none when that folder is unknown.
std::string FromSpyFolder(const std::string &path) {
    if (platform::IsAbsolutePath(path)) return path;
    const std::string own = platform::FolderOf(spyplat::OwnPath());
    return own.empty() ? std::string() : platform::JoinPath(own, path);
}

std::string VendorPath() { return FromSpyFolder(Setting(kVendorVariable, spyplat::kVendorFileName)); }

Session &Session::Get() {
    static Session session;
    return session;
}

Session::Session() {
    spyplat::PinSelf();
    std::string full;
    m_fullData = spyplat::Environment(kFullDataVariable, full) && full == "1";
    LoadVendor(VendorPath());
    OpenTrace(FromSpyFolder(Setting(kTraceVariable, kDefaultTraceFolder)));
}

long long Session::NowUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - g_loaded).count();
}

void Session::LoadVendor(const std::string &path) {
    m_vendorPath = path;
    if (path.empty()) {
        m_vendorPath = spyplat::kVendorFileName;
        m_vendorProblem = "the spy's own folder cannot be found";
        return;
    }
    std::string error;
    // Loaded as the module loads the SDK, so that the vendor's own
    // libraries are found as they would be without the spy.
    void *vendor = platform::LoadLibraryFile(path, &error);
    if (vendor == nullptr) {
        m_vendorProblem = error;
        return;
    }
    // Named as the spy itself, the calls would come back here for ever.
    if (vendor == platform::LoadLibraryFile(spyplat::OwnPath())) {
        m_vendorProblem = "it is the spy itself";
        return;
    }
#define LIB160_SPY_BIND(name, type) m_vendor.name = reinterpret_cast<type>(platform::ResolveSymbol(vendor, #name));
    READER_LIB160_ENTRY_POINTS(LIB160_SPY_BIND)
#undef LIB160_SPY_BIND
}

void Session::OpenTrace(const std::string &folder) {
    if (folder.empty() || !spyplat::MakeFolder(folder)) return;  // never into the current folder
    m_folder = folder;
    const spyplat::Stamp stamp = spyplat::Now();
    const std::string base = "lib160-" + stamp.compact + "-" + std::to_string(spyplat::ProcessId());
    for (int attempt = 1; attempt < 100 && !m_trace.IsOpen(); ++attempt) {
        m_base = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        m_trace.Create(platform::JoinPath(m_folder, m_base + ".txt"));
    }
    if (!m_trace.IsOpen()) return;
    const std::string header = Header();
    m_trace.Append(header.data(), header.size());
}

std::string Session::Header() const {
    std::string h = "# lib160-spy trace, format 1\n";
    h += "# started " + spyplat::Now().readable + ", process " + std::to_string(spyplat::ProcessId()) +
         ", current folder " + toolplat::CurrentFolder() + "\n";
    h += "# vendor library " + m_vendorPath;
    if (!m_vendorProblem.empty()) {
        h += ": not loaded, " + m_vendorProblem + "; every call answers its failure result\n";
    } else {
        std::string missing;
        int found = 0;
        auto note = [&](const char *name, bool there) {
            if (there) {
                ++found;
            } else {
                missing += std::string(missing.empty() ? "" : ", ") + name;
            }
        };
#define LIB160_SPY_COUNT(name, type) note(#name, m_vendor.name != nullptr);
        READER_LIB160_ENTRY_POINTS(LIB160_SPY_COUNT)
#undef LIB160_SPY_COUNT
        h += ": " + std::to_string(found) + " of " + std::to_string(kEntryPoints) + " entry points" +
             (missing.empty() ? "" : "; missing " + missing) + "\n";
    }
    if (m_fullData) {
        h += std::string("# personal data in full (") + kFullDataVariable + "=1): keep this folder safe\n";
    } else {
        h += std::string("# personal data masked: card and track numbers keep their first 6 and last 4 digits, ") +
             "ID numbers their first 6 and last 4 characters, names their first character, birthdays their " +
             "year; the rest of each track is hidden. " + kFullDataVariable + "=1 records them in full\n";
    }
    h += "# photos: " + m_base + "-photo-N.bmp beside this file, a copy of each new zp.bmp\n";
    h += "# start_us thread duration call(arguments) = result, then each output buffer: "
         "name=[length byte]hex \"text as UTF-8\"\n";
    return h;
}

void Session::Write(const std::string &line) {
    if (!m_trace.IsOpen()) return;
    std::lock_guard<std::mutex> lock(m_traceMutex);
    m_trace.Append(line.data(), line.size());
}

std::string Session::CopyPhoto() {
    std::string bytes;
    if (!m_trace.IsOpen()) return "not-copied";
    if (!platform::ReadWholeFile("zp.bmp", bytes)) return "none";  // where the vendor writes it; never a pipe
    std::lock_guard<std::mutex> lock(m_photoMutex);
    if (!m_lastPhotoName.empty() && bytes == m_lastPhoto) return m_lastPhotoName;
    // A number is used once, even by a copy that failed half-way.
    const std::string name = m_base + "-photo-" + std::to_string(++m_photos) + ".bmp";
    spyplat::OwnerOnlyFile copy;
    if (!copy.Create(platform::JoinPath(m_folder, name)) || !copy.Append(bytes.data(), bytes.size())) {
        return "not-copied";
    }
    m_lastPhoto.swap(bytes);
    m_lastPhotoName = name;
    return name;
}

}  // namespace spy
