// reader-viewer: a window that shows what the module reports. It loads the
// module as a host does, starts card polling and identity discern, lists each
// card event and shows the identity card read last with its photo. By default
// the simulated reader plays the built-in demo scenario; --scenario plays the
// user's own, --simulator names the simulated reader behind the SDK spy,
// --hardware uses the vendor's libraries beside the module. The window speaks
// Chinese under a Chinese user interface, English otherwise (--lang).
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "usage_window.h"
#include "viewer_texts.h"
#include "viewer_window.h"
#include "windows_text.h"

namespace {

using viewer::Format;
using viewer::T;
using viewer::Text;

// The language first, so that every message about the command line is in it.
bool ChooseLanguage(int argc, wchar_t **argv, std::wstring &error) {
    viewer::Language language = viewer::LanguageFor(GetUserDefaultUILanguage());
    bool known = true;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) == L"--lang") known = viewer::ParseLanguage(argv[++i], language);
    }
    viewer::UseLanguage(language);
    if (!known) error = T(Text::kBadLanguage);
    return known;
}

// False with a message for a bad command line.
bool ParseOptions(int argc, wchar_t **argv, viewer::SessionOptions &o, bool &help, std::wstring &error) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--hardware") {
            o.hardware = true;
        } else if ((arg == L"--scenario" || arg == L"--module" || arg == L"--simulator" || arg == L"--slow-callbacks" ||
                    arg == L"--lang") &&
                   !hasValue) {
            error = Format(Text::kNeedsValue, {arg});
            return false;
        } else if (arg == L"--scenario") {
            o.scenario = host::Narrow(CP_UTF8, argv[++i]);  // paths are UTF-8 (platform/paths.h)
        } else if (arg == L"--module") {
            o.module = host::Narrow(CP_UTF8, argv[++i]);
        } else if (arg == L"--simulator") {
            o.simulator = host::Narrow(CP_UTF8, argv[++i]);
        } else if (arg == L"--lang") {
            ++i;  // taken by ChooseLanguage
        } else if (arg == L"--slow-callbacks") {
            wchar_t *end = nullptr;
            const long ms = std::wcstol(argv[++i], &end, 10);
            if (*end != 0 || ms < 0 || ms > 60000) {
                error = T(Text::kBadSlowCallbacks);
                return false;
            }
            o.slowCallbackMs = static_cast<int>(ms);
        } else if (arg == L"--help" || arg == L"-h") {
            help = true;
        } else {
            error = Format(Text::kUnknownOption, {arg});
            return false;
        }
    }
    if (o.hardware && !o.scenario.empty()) {
        error = T(Text::kScenarioWithHardware);
        return false;
    }
    if (o.hardware && !o.simulator.empty()) {
        error = T(Text::kSimulatorWithHardware);
        return false;
    }
    return true;
}

// Per-monitor DPI awareness where the system has it; the manifest asks for
// it too, this covers a copy whose manifest was stripped.
void BeDpiAware() {
    using Fn = BOOL(WINAPI *)(HANDLE);
    const auto set = reinterpret_cast<Fn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (set != nullptr) set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // PER_MONITOR_AWARE_V2
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    BeDpiAware();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    viewer::SessionOptions options;
    bool help = false;
    std::wstring error;
    const bool parsed =
        argv != nullptr && ChooseLanguage(argc, argv, error) && ParseOptions(argc, argv, options, help, error);
    if (argv != nullptr) LocalFree(argv);
    if (!parsed || help) {
        viewer::ShowUsage(instance, error);
        return parsed ? 0 : 2;
    }

    viewer::ViewerWindow window(options);
    if (!window.Create(instance, show)) return 1;
    // A dialog's message loop: IsDialogMessage gives the keyboard its
    // dialog meaning (Tab, arrows, Enter, access keys) in the viewer's window.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.Handle() == nullptr || !IsDialogMessageW(window.Handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        window.FollowFocus();
    }
    return window.ExitCode();
}
