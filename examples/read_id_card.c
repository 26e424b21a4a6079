/*
 * read_id_card: the smallest host of reader_dravik. It opens the reader,
 * waits for an identity card, prints its fields and saves the holder's photo
 * as a 24-bit BMP file.
 *
 *   read_id_card [PHOTO_FILE [SECONDS]]     (defaults: photo.bmp, 30 seconds)
 *
 * Windows (32-bit), with the release package in C:\kit:
 *   i686-w64-mingw32-gcc -I C:/kit/include read_id_card.c -L C:/kit/lib -lreader_dravik -lgdi32
 *   cl /I C:\kit\include read_id_card.c /link /LIBPATH:C:\kit\lib reader_dravik.lib gdi32.lib
 * and run it with reader_dravik.dll, Lib160.dll and kx.dll in the program's
 * folder. Linux: cc -I kit/include read_id_card.c -L DIR -lreader_dravik, with
 * Lib160.so and libkx.so beside libreader_dravik.so in DIR. To try it without
 * a reader, use the kit's simulator/ and name a scenario in the environment:
 * LIB160_SIM_SCENARIO=examples/front-desk.txt (see docs/scenario.md).
 *
 * The reader's texts are code page 936 (GBK) bytes whatever the system's
 * ANSI code page is, so they are converted before they are printed: on
 * Windows with MultiByteToWideChar(936, ...), to the console as UTF-16 and
 * to a file or pipe as UTF-8; natively with iconv, to UTF-8.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "reader_dravik.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <time.h>
#endif

/* One field or date part, or NULL when the card gave none. Asks for the size
 * with a NULL buffer first. The caller frees the text. */
static char *IdCardText(int selector) {
    int size = GetIdCardData(selector, NULL);
    char *text;
    if (size <= 0) return NULL;
    text = (char *)malloc((size_t)size);
    if (text != NULL && GetIdCardData(selector, text) != size) {
        free(text);
        text = NULL;
    }
    return text;
}

#ifdef _WIN32
/* A console shows UTF-16 right whatever its code page; a file gets UTF-8. */
static void PrintText(const char *cp936) {
    wchar_t wide[256];
    char utf8[768];
    DWORD mode, written;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    int n = MultiByteToWideChar(936, 0, cp936, -1, wide, 256);
    if (n <= 1) return;
    fflush(stdout);
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, wide, (DWORD)(n - 1), &written, NULL);
    } else if (WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, NULL, NULL) > 0) {
        fputs(utf8, stdout);
    }
}
#else
static void PrintText(const char *cp936) {
    char utf8[768];
    char *in = (char *)cp936, *to = utf8;
    size_t inLeft = strlen(cp936), toLeft = sizeof utf8 - 1;
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == (iconv_t)-1) {
        fputs(cp936, stdout);
        return;
    }
    iconv(cd, &in, &inLeft, &to, &toLeft);
    *to = 0;
    iconv_close(cd);
    fputs(utf8, stdout);
}
#endif

static void PrintField(const char *label, int selector) {
    char *text = IdCardText(selector);
    printf("%-12s ", label);
    PrintText(text != NULL ? text : "-");
    printf("\n");
    free(text);
}

/* Every date as 1990-01-05: the birth month and day come without their
 * leading zero. A long-term card's end date is no date but a text meaning
 * "long-term" (its month and day are empty): it is printed as it is. */
static void PrintDate(const char *label, int year, int month, int day) {
    char *y = IdCardText(year), *m = IdCardText(month), *d = IdCardText(day);
    printf("%-12s ", label);
    if (y != NULL && (y[0] < '0' || y[0] > '9') && m != NULL && m[0] == 0) {
        PrintText(y);
    } else {
        printf("%s-%s%s-%s%s", y ? y : "?", m && strlen(m) == 1 ? "0" : "", m ? m : "?",
               d && strlen(d) == 1 ? "0" : "", d ? d : "?");
    }
    printf("\n");
    free(y);
    free(m);
    free(d);
}

static void PutLittleEndian(unsigned char *at, unsigned long value, int bytes) {
    int i;
    for (i = 0; i < bytes; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* Writes width x height 24-bit pixels, rows bottom-up and padded to four
 * bytes, as a BMP file. */
static int WriteBmp(const char *path, int width, int height, const unsigned char *rows) {
    unsigned char header[54];
    unsigned long stride = ((unsigned long)width * 3 + 3) / 4 * 4;
    unsigned long pixels = stride * (unsigned long)height;
    FILE *file = fopen(path, "wb");
    int ok;
    if (file == NULL) return -1;
    memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
    PutLittleEndian(header + 2, 54 + pixels, 4);
    PutLittleEndian(header + 10, 54, 4);
    PutLittleEndian(header + 14, 40, 4);
    PutLittleEndian(header + 18, (unsigned long)width, 4);
    PutLittleEndian(header + 22, (unsigned long)height, 4);
    PutLittleEndian(header + 26, 1, 2);
    PutLittleEndian(header + 28, 24, 2);
    PutLittleEndian(header + 34, pixels, 4);
    ok = fwrite(header, 1, sizeof header, file) == sizeof header && fwrite(rows, 1, pixels, file) == pixels;
    return fclose(file) == 0 && ok ? 0 : -1;
}

#ifdef _WIN32
/* The photo is a GDI bitmap: GetDIBits gives its pixels in 24 bits, bottom
 * row first, as a BMP file holds them. The copy is ours: DeleteObject. */
static int SavePhoto(ReaderBitmapHandle photo, const char *path) {
    HBITMAP bitmap = (HBITMAP)photo;
    BITMAP size;
    BITMAPINFO info;
    HDC screen;
    unsigned char *rows;
    int result = -1;
    if (GetObjectA(bitmap, sizeof size, &size) == 0) return -1;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.bmWidth;
    info.bmiHeader.biHeight = size.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    rows = (unsigned char *)malloc(((size_t)size.bmWidth * 3 + 3) / 4 * 4 * (size_t)size.bmHeight);
    screen = GetDC(NULL);
    if (rows != NULL && screen != NULL &&
        GetDIBits(screen, bitmap, 0, (UINT)size.bmHeight, rows, &info, DIB_RGB_COLORS) == size.bmHeight) {
        result = WriteBmp(path, size.bmWidth, size.bmHeight, rows);
    }
    if (screen != NULL) ReleaseDC(NULL, screen);
    free(rows);
    DeleteObject(bitmap);
    return result;
}

static void Pause(void) { Sleep(200); }
#else
/* The photo is one malloc'd block: a ReaderBitmap, then its rows top row
 * first. The copy is ours: free(). */
static int SavePhoto(ReaderBitmapHandle photo, const char *path) {
    size_t stride = ((size_t)photo->width * 3 + 3) / 4 * 4;
    unsigned char *rows = (unsigned char *)calloc(stride, (size_t)photo->height);
    int x, y, bytes = photo->bitsPerPixel / 8, result = -1;
    if (rows != NULL && (bytes == 1 || bytes >= 3)) {
        for (y = 0; y < photo->height; ++y) {
            const unsigned char *from = photo->bits + (size_t)y * (size_t)photo->stride;
            unsigned char *to = rows + (size_t)(photo->height - 1 - y) * stride;
            for (x = 0; x < photo->width; ++x) {
                const unsigned char *p = from + x * bytes;
                to[3 * x] = p[0];
                to[3 * x + 1] = p[bytes == 1 ? 0 : 1];
                to[3 * x + 2] = p[bytes == 1 ? 0 : 2];
            }
        }
        result = WriteBmp(path, photo->width, photo->height, rows);
    }
    free(rows);
    free(photo);
    return result;
}

static void Pause(void) {
    struct timespec pause = {0, 200 * 1000 * 1000};
    nanosleep(&pause, NULL);
}
#endif

int main(int argc, char **argv) {
    const char *photoPath = argc > 1 ? argv[1] : "photo.bmp";
    int seconds = argc > 2 ? atoi(argv[2]) : 30;
    int tries = 0;
    ReaderBitmapHandle photo;

    if (InitReader() != 0) {
        fprintf(stderr, "InitReader failed: is Lib160 beside the module and the reader connected?\n");
        return 1;
    }
    printf("Put an identity card on the reader...\n");
    fflush(stdout);
    /* ReadIdCard answers -1 until a card is there. */
    while (ReadIdCard() != 0) {
        if (++tries > seconds * 5) {
            fprintf(stderr, "no identity card within %d seconds\n", seconds);
            DeinitReader();
            return 1;
        }
        Pause();
    }

    PrintField("name", IDCARD_NAME);
    PrintField("sex", IDCARD_SEX);
    PrintField("nation", IDCARD_NATION);
    PrintDate("born", IDCARD_BIRTH_YEAR, IDCARD_BIRTH_MONTH, IDCARD_BIRTH_DAY);
    PrintField("address", IDCARD_ADDRESS);
    PrintField("ID number", IDCARD_ID_NUMBER);
    PrintField("issued by", IDCARD_DEPARTMENT);
    PrintDate("valid from", IDCARD_START_YEAR, IDCARD_START_MONTH, IDCARD_START_DAY);
    PrintDate("valid until", IDCARD_END_YEAR, IDCARD_END_MONTH, IDCARD_END_DAY);

    photo = GetIdCardPhoto();
    if (photo == NULL) {
        printf("%-12s none\n", "photo");
    } else if (SavePhoto(photo, photoPath) == 0) {
        printf("%-12s %s\n", "photo", photoPath);
    } else {
        fprintf(stderr, "cannot save the photo as %s\n", photoPath);
    }

    DeinitReader();
    return 0;
}
