// The photo's way from the reader's BMP file to the host's bitmap, over any
// file: kx loads it (or refuses it), the module whitens the pixels kx hands
// out and has kx make the bitmap, and GetIdCardPhoto's copy of it is the same
// bitmap. No byte outside what each step reports is touched, and what each
// step reports agrees with the step before.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "idcard/whitening.h"
#include "platform/platform.h"
#include "reader/sdk/kx_api.h"

using namespace fuzzing;

namespace {

// The file kx loads, made new for the run and removed at its end.
std::string g_path;

void RemoveFile() { std::remove(g_path.c_str()); }

struct Image {
    void *handle;
    ~Image() { kxReleaseImage(handle); }
};

struct Bitmap {
    ReaderBitmapHandle handle;
    ~Bitmap() { platform::DeleteBitmap(handle); }
};

// Every byte of the bitmap's rows, read: a row outside its block stops the
// run under the sanitizer.
unsigned Checksum(const ReaderBitmap &b) {
    unsigned sum = 0;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.stride; ++x) sum = sum * 31 + b.bits[static_cast<std::size_t>(y) * b.stride + x];
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char path[] = "/tmp/reader-fuzz-photo-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) std::abort();
    close(fd);
    g_path = path;
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FILE *file = std::fopen(g_path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    Image image{kxLoadImage(g_path.c_str(), 0)};
    if (image.handle == nullptr) return 0;
    const int width = kxGetImageProperty(image.handle, KX_PROP_WIDTH);
    const int height = kxGetImageProperty(image.handle, KX_PROP_HEIGHT);
    const int bytesPerPixel = kxGetImageProperty(image.handle, KX_PROP_BYTES_PER_PIXEL);
    const int rowDistance = kxGetImageProperty(image.handle, KX_PROP_ROW_DISTANCE);
    unsigned char *pixels = kxGetImageData(image.handle);
    FUZZ_CHECK(width > 0 && height > 0 && bytesPerPixel > 0 && pixels != nullptr,
               "an image of %d x %d, %d bytes per pixel, pixels %p", width, height, bytesPerPixel,
               static_cast<void *>(pixels));
    FUZZ_CHECK(rowDistance >= static_cast<long long>(width) * bytesPerPixel,
               "rows %d bytes apart hold %d pixels of %d bytes", rowDistance, width, bytesPerPixel);
    // The module's steps, as it takes them for each photo.
    reader::WhitenPixels(pixels, width, height, bytesPerPixel, rowDistance);
    Bitmap bitmap{kxCreateDDB(image.handle, 0)};
    if (bitmap.handle == nullptr) return 0;
    const ReaderBitmap &b = *bitmap.handle;
    FUZZ_CHECK(b.width == width && b.height == height, "a bitmap of %d x %d from an image of %d x %d", b.width,
               b.height, width, height);
    FUZZ_CHECK(b.bitsPerPixel > 0 && b.stride >= (static_cast<long long>(b.width) * b.bitsPerPixel + 7) / 8,
               "rows %d bytes apart hold %d pixels of %d bits", b.stride, b.width, b.bitsPerPixel);
    const unsigned sum = Checksum(b);

    Bitmap copy{platform::CopyBitmap(bitmap.handle)};
    FUZZ_CHECK(copy.handle != nullptr, "no copy of a bitmap of %d x %d", b.width, b.height);
    const ReaderBitmap &c = *copy.handle;
    FUZZ_CHECK(c.width == b.width && c.height == b.height && c.bitsPerPixel == b.bitsPerPixel && c.stride == b.stride,
               "the copy is %d x %d at %d bits, %d apart; the bitmap %d x %d at %d bits, %d apart", c.width, c.height,
               c.bitsPerPixel, c.stride, b.width, b.height, b.bitsPerPixel, b.stride);
    FUZZ_CHECK(c.bits != b.bits && Checksum(c) == sum &&
                   std::memcmp(c.bits, b.bits, static_cast<std::size_t>(b.stride) * b.height) == 0,
               "the copy's pixels differ");
    return 0;
}
