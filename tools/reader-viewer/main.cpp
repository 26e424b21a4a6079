// reader-viewer: a window that shows what the module reports. It loads the
// module as a host does, starts card polling and identity discern, lists each
// card event and shows the identity card read last with its photo. By default
// the simulated reader plays the built-in demo scenario; --scenario plays the
// user's own, --hardware uses the vendor's libraries beside the module.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "viewer_window.h"
#include "windows_text.h"

namespace {

const wchar_t kUsage[] =
    L"usage: reader-viewer [--scenario FILE | --hardware] [--module FILE] [--slow-callbacks MS]\n\n"
    L"(no option)\tthe simulated reader plays the built-in demo scenario\n"
    L"--scenario FILE\tthe simulated reader plays FILE (see docs/scenario.md)\n"
    L"--hardware\ta real reader: the vendor's SDK beside the module\n"
    L"--module FILE\tthe module to load (default: the one beside this program)\n"
    L"--slow-callbacks MS\teach callback waits MS milliseconds before it returns, as a slow host's would\n";

// False with a message for a bad command line.
bool ParseOptions(int argc, wchar_t **argv, viewer::SessionOptions &o, bool &help, std::wstring &error) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--hardware") {
            o.hardware = true;
        } else if ((arg == L"--scenario" || arg == L"--module" || arg == L"--slow-callbacks") && !hasValue) {
            error = arg + L" needs a value";
            return false;
        } else if (arg == L"--scenario") {
            o.scenario = host::Narrow(CP_UTF8, argv[++i]);  // paths are UTF-8 (platform/paths.h)
        } else if (arg == L"--module") {
            o.module = host::Narrow(CP_UTF8, argv[++i]);
        } else if (arg == L"--slow-callbacks") {
            wchar_t *end = nullptr;
            const long ms = std::wcstol(argv[++i], &end, 10);
            if (*end != 0 || ms < 0 || ms > 60000) {
                error = L"--slow-callbacks needs milliseconds from 0 to 60000";
                return false;
            }
            o.slowCallbackMs = static_cast<int>(ms);
        } else if (arg == L"--help" || arg == L"-h") {
            help = true;
        } else {
            error = L"unknown option '" + arg + L"'";
            return false;
        }
    }
    if (o.hardware && !o.scenario.empty()) {
        error = L"--scenario plays on the simulated reader; it does not go with --hardware";
        return false;
    }
    return true;
}

// Per-monitor DPI awareness where the system has it; the manifest asks for
// it too, this covers a copy whose manifest was stripped.
void BeDpiAware() {
    using Fn = BOOL(WINAPI *)(HANDLE);
    const auto set = reinterpret_cast<Fn>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (set != nullptr) set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // PER_MONITOR_AWARE_V2
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    BeDpiAware();
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    viewer::SessionOptions options;
    bool help = false;
    std::wstring error;
    const bool parsed = argv != nullptr && ParseOptions(argc, argv, options, help, error);
    if (argv != nullptr) LocalFree(argv);
    if (!parsed || help) {
        MessageBoxW(nullptr, (error.empty() ? std::wstring() : error + L"\n\n").append(kUsage).c_str(),
                    L"reader-viewer", parsed ? MB_ICONINFORMATION : MB_ICONERROR);
        return parsed ? 0 : 2;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    viewer::ViewerWindow window(options);
    if (!window.Create(instance, show)) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return window.ExitCode();
}
