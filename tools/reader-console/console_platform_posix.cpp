// The console's terminal part on Linux: plain writes, signals, the locale.
#include <dlfcn.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>

#include <clocale>
#include <cstring>

#include "console_platform.h"

namespace console {

const char kKxElsewhere[] = ", and finds it beside itself";

// The loader's own search (its cache and default folders) finds it: loaded
// for a look and let go.
bool IsSystemLibrary(const std::string &name) {
    void *library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return false;
    dlclose(library);
    return true;
}

bool EntryRemovable(const std::string &folder, const std::string &path) {
    struct stat dir {}, entry {};
    if (access(folder.c_str(), W_OK | X_OK) != 0 || stat(folder.c_str(), &dir) != 0 ||
        lstat(path.c_str(), &entry) != 0) {
        return false;
    }
    const uid_t self = geteuid();
    return (dir.st_mode & S_ISVTX) == 0 || self == 0 || entry.st_uid == self || dir.st_uid == self;
}

CodePage ProcessCodePage() {
    std::setlocale(LC_CTYPE, "");
    CodePage page;
    const char *set = nl_langinfo(CODESET);
    page.description = std::string("no ANSI code page here; the locale's character set is ") +
                       (set != nullptr && *set != 0 ? set : "unknown");
    page.is936 = set != nullptr && (std::strcmp(set, "GBK") == 0 || std::strcmp(set, "CP936") == 0);
    page.howToConvert = "iconv_open(\"UTF-8\", \"CP936\")";
    std::setlocale(LC_CTYPE, "C");
    return page;
}

void PrepareOutput() {}

void WriteText(std::FILE *stream, const std::string &utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

namespace {
std::atomic<bool> *g_flag = nullptr;
extern "C" void OnSignal(int) { g_flag->store(true); }
}  // namespace

void CatchInterrupt(std::atomic<bool> &interrupted) {
    g_flag = &interrupted;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace console
