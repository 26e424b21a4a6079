// The spy's one session per process, made at the first SDK call: its
// settings from the environment, the vendor's library with its entry points,
// the trace file and the photo copies.
#ifndef LIB160_SPY_SESSION_H
#define LIB160_SPY_SESSION_H

#include <mutex>
#include <string>

#include "reader/sdk/lib160_table.h"
#include "spy_platform.h"

namespace spy {

// The spy's own settings (read once, at the first call).
extern const char kVendorVariable[];    // the vendor's library; default Lib160.vendor.* beside the spy
extern const char kTraceVariable[];     // the trace folder; default lib160-trace beside the spy
extern const char kFullDataVariable[];  // "1": personal data in full

// A path from a setting, relative ones taken from the spy's own folder;
// empty when that folder cannot be found.
std::string FromSpyFolder(const std::string &path);
// The vendor's library the spy forwards to, from its setting (no session is
// made for it); empty when the spy's own folder cannot be found.
std::string VendorPath();

class Session {
public:
    static Session &Get();

    // The vendor's entry points; a null slot is one it lacks (or every slot,
    // when it could not be loaded).
    const reader::Lib160EntryPoints &Vendor() const { return m_vendor; }
    bool FullData() const { return m_fullData; }
    // Microseconds since the spy was loaded.
    long long NowUs() const;
    // Appends one record (a whole line) to the trace; nothing when there is
    // no trace. Takes only the trace's lock, never held across an SDK call.
    void Write(const std::string &line);
    // After a writeIDData that succeeded: copies the zp.bmp the vendor wrote
    // into the trace's folder and answers the copy's file name (the earlier
    // copy's when the photo is the same), "none" when there is no zp.bmp,
    // "not-copied" when it could not be written.
    std::string CopyPhoto();

private:
    Session();
    void LoadVendor(const std::string &path);
    void OpenTrace(const std::string &folder);
    std::string Header() const;

    reader::Lib160EntryPoints m_vendor;
    std::string m_vendorPath;
    std::string m_vendorProblem;  // why it is not loaded
    bool m_fullData = false;
    std::string m_folder;  // the trace's
    std::string m_base;    // the trace's file name without ".txt"

    std::mutex m_traceMutex;  // guards the appends to m_trace; held for one write only
    spyplat::OwnerOnlyFile m_trace;

    std::mutex m_photoMutex;  // guards the three below; held while a copy is written
    int m_photos = 0;
    std::string m_lastPhoto;
    std::string m_lastPhotoName;
};

}  // namespace spy

#endif
