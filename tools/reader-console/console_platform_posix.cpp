// The console's terminal part on Linux: plain writes, signals, the locale.
#include <langinfo.h>
#include <signal.h>

#include <clocale>
#include <cstring>

#include "console_platform.h"

namespace console {

const char kKxElsewhere[] = ", and finds it beside itself";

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
