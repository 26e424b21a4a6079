/*
 * Prints a file's version resource as Windows reads it (the file's
 * Properties > Details): the fixed file and product versions, then each
 * string of the first translation, one "name=value" line each.
 *   version_info FILE
 * Exit status 1 when the file has no version resource.
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static const char *const kNames[] = {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                                     "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};

int main(int argc, char **argv) {
    DWORD ignored = 0;
    DWORD size = argc == 2 ? GetFileVersionInfoSizeA(argv[1], &ignored) : 0;
    if (size == 0) {
        fprintf(stderr, "version_info: %s has no version resource\n", argc == 2 ? argv[1] : "(no file)");
        return 1;
    }
    char *data = malloc(size);
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    struct { WORD language, codePage; } *translation = NULL;
    if (data == NULL || !GetFileVersionInfoA(argv[1], 0, size, data) ||
        !VerQueryValueA(data, "\\", (void **)&fixed, &length) || length < sizeof *fixed ||
        !VerQueryValueA(data, "\\VarFileInfo\\Translation", (void **)&translation, &length) || length < 4) {
        fprintf(stderr, "version_info: cannot read the version resource of %s\n", argv[1]);
        return 1;
    }
    printf("FixedFileVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    printf("FixedProductVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
           LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        char path[128];
        char *value = NULL;
        snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
                 kNames[i]);
        if (VerQueryValueA(data, path, (void **)&value, &length) && length > 0) printf("%s=%s\n", kNames[i], value);
    }
    free(data);
    return 0;
}
