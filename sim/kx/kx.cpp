// The kx stand-in: images from BMP files, bitmaps from images, log lines.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "bmp_image.h"
#include "ddb.h"
#include "kx_sim.h"
#include "reader/c_boundary.h"
#include "reader/sdk/kx_api.h"

namespace kxsim {
namespace {

// What a kx function throws (memory running out) ends it with its failure
// answer and this line on standard error: its callers are C.
void Report(const char *function, const char *what) { std::fprintf(stderr, "kx: %s failed: %s\n", function, what); }

struct LogLine {
    int level;
    std::string text;
};

struct Log {
    std::mutex mutex;
    std::deque<LogLine> lines;
    size_t capacity = 100000;
    std::string file;
    bool fileFromEnvironment = false;
};

Log &TheLog() {
    static Log log;
    static std::once_flag once;
    std::call_once(once, [] {
        boundary::Guarded(Report, "the log file from KX_SIM_LOG_FILE", [] {
            if (const char *path = std::getenv("KX_SIM_LOG_FILE")) log.file = path;
        });
    });
    return log;
}

std::atomic<int> g_imagesLive{0};
std::atomic<long long> g_imagesLoaded{0};
std::atomic<long long> g_bitmapsCreated{0};
std::atomic<int> g_failCreate{0};

Image *AsImage(void *image) { return static_cast<Image *>(image); }

}  // namespace
}  // namespace kxsim

using namespace kxsim;

extern "C" {

KX_API void *KX_CALL kxLoadImage(const char *path, int flags) {
    (void)flags;
    return boundary::Guarded(Report, __func__, static_cast<void *>(nullptr), [&]() -> void * {
        if (path == nullptr) return nullptr;
        auto image = std::make_unique<Image>();
        if (!LoadBmp(path, *image)) return nullptr;
        ++g_imagesLive;
        ++g_imagesLoaded;
        return image.release();
    });
}

KX_API int KX_CALL kxGetImageProperty(void *image, int property) {
    const Image *i = AsImage(image);
    if (i == nullptr) return 0;
    switch (property) {
    case KX_PROP_WIDTH: return i->width;
    case KX_PROP_HEIGHT: return i->height;
    case KX_PROP_BYTES_PER_PIXEL: return i->bytesPerPixel;
    case KX_PROP_ROW_DISTANCE: return i->stride;
    default: return 0;
    }
}

KX_API unsigned char *KX_CALL kxGetImageData(void *image) {
    Image *i = AsImage(image);
    return i != nullptr && !i->pixels.empty() ? i->pixels.data() : nullptr;
}

KX_API ReaderBitmapHandle KX_CALL kxCreateDDB(void *image, int flags) {
    (void)flags;
    return boundary::Guarded(Report, __func__, ReaderBitmapHandle(nullptr), [&]() -> ReaderBitmapHandle {
        if (image == nullptr || g_failCreate.load() != 0) return nullptr;
        ReaderBitmapHandle bitmap = MakeBitmap(*AsImage(image));
        if (bitmap != nullptr) ++g_bitmapsCreated;
        return bitmap;
    });
}

KX_API void KX_CALL kxReleaseImage(void *image) {
    if (image == nullptr) return;
    std::unique_ptr<Image> owned(AsImage(image));
    --g_imagesLive;
}

KX_API void KX_VARCALL kxWriteInfo(int level, const char *format, ...) {
    if (format == nullptr) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    boundary::Guarded(Report, __func__, [&] {
        Log &log = TheLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.lines.push_back(LogLine{level, line});
        while (log.lines.size() > log.capacity) log.lines.pop_front();
        if (!log.file.empty()) {
            if (FILE *f = std::fopen(log.file.c_str(), "a")) {
                std::fprintf(f, "[%d] %s\n", level, line);
                std::fclose(f);
            }
        }
    });
}

KX_SIM_API int kx_sim_log_count(void) {
    Log &log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return static_cast<int>(log.lines.size());
}

KX_SIM_API int kx_sim_log_line(int index, char *buffer, int size) {
    Log &log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (index < 0 || static_cast<size_t>(index) >= log.lines.size()) return -1;
    const std::string &text = log.lines[index].text;
    if (buffer != nullptr && size > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int>(text.size() + 1);
}

KX_SIM_API int kx_sim_log_level(int index) {
    Log &log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (index < 0 || static_cast<size_t>(index) >= log.lines.size()) return -1;
    return log.lines[index].level;
}

KX_SIM_API void kx_sim_log_clear(void) {
    Log &log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.lines.clear();
}

KX_SIM_API void kx_sim_set_log_file(const char *path) {
    boundary::Guarded(Report, __func__, [&] {
        Log &log = TheLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.file = path != nullptr ? path : "";
    });
}

KX_SIM_API void kx_sim_set_log_capacity(int lines) {
    Log &log = TheLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.capacity = lines > 0 ? static_cast<size_t>(lines) : 1;
}

KX_SIM_API int kx_sim_images_live(void) { return g_imagesLive.load(); }
KX_SIM_API long long kx_sim_bitmaps_created(void) { return g_bitmapsCreated.load(); }
KX_SIM_API long long kx_sim_images_loaded(void) { return g_imagesLoaded.load(); }
KX_SIM_API void kx_sim_fail_create_ddb(int on) { g_failCreate.store(on); }

}  // extern "C"
