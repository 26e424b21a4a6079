#include "usage_window.h"

#include <algorithm>
#include <vector>

#include "viewer_ids.h"
#include "viewer_texts.h"
#include "window_texts.h"

namespace viewer {
namespace {

struct Option {
    std::wstring name, what;
};

// The option table's lines, "name<tab>what it does".
std::vector<Option> Options() {
    std::vector<Option> options;
    const std::wstring all = T(Text::kUsageOptions);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(L'\n', at);
        if (end == std::wstring::npos) end = all.size();
        const std::wstring line = all.substr(at, end - at);
        const size_t tab = line.find(L'\t');
        options.push_back(tab == std::wstring::npos ? Option{line, L""}
                                                    : Option{line.substr(0, tab), line.substr(tab + 1)});
        at = end + 1;
    }
    return options;
}

struct Usage {
    HINSTANCE instance = nullptr;
    std::wstring error;
    HFONT font = nullptr;
    ~Usage() {
        if (font != nullptr) DeleteObject(font);
    }
};

HWND Make(HWND parent, const wchar_t *cls, const std::wstring &text, DWORD style, int id, HINSTANCE instance,
          HFONT font) {
    HWND control = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

// Makes the controls and sizes the window to them, centred on its monitor.
void Build(HWND window, Usage &u) {
    const UINT dpi = WindowDpi(window);
    const auto S = [dpi](int pixels) { return Scaled(pixels, dpi); };
    LOGFONTW lf = MessageFont(dpi);
    u.font = CreateFontIndirectW(&lf);
    const RECT work = WorkAreaOf(window);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
    const int clientW = std::min(S(680), static_cast<int>(work.right - work.left) - frameW - S(16));
    const int margin = S(14), inner = clientW - 2 * margin;
    const DWORD textStyle = SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;
    const auto place = [window](int id, int x, int y, int w, int h) {
        SetWindowPos(GetDlgItem(window, id), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    };

    int y = margin;
    if (!u.error.empty()) {
        Make(window, L"STATIC", u.error, textStyle, kIdUsageError, u.instance, u.font);
        const int h = WrappedHeight(u.font, u.error, inner);
        place(kIdUsageError, margin, y, inner, h);
        y += h + S(10);
    }
    const std::wstring line = T(Text::kUsageLine);
    Make(window, L"STATIC", line, textStyle, kIdUsageLine, u.instance, u.font);
    const int lineH = WrappedHeight(u.font, line, inner);
    place(kIdUsageLine, margin, y, inner, lineH);
    y += lineH + S(12);

    const std::vector<Option> options = Options();
    int nameW = 0;
    for (const Option &o : options) nameW = std::max<int>(nameW, LineSize(u.font, o.name, false).cx);
    const int whatX = margin + nameW + S(16), whatW = margin + inner - whatX;
    for (size_t i = 0; i < options.size(); ++i) {
        const int id = static_cast<int>(i);
        Make(window, L"STATIC", options[i].name, SS_LEFTNOWORDWRAP | SS_NOPREFIX, kIdUsageOption + id, u.instance,
             u.font);
        Make(window, L"STATIC", options[i].what, textStyle, kIdUsageWhat + id, u.instance, u.font);
        const int h = WrappedHeight(u.font, options[i].what, whatW);
        place(kIdUsageOption + id, margin, y, nameW + S(2), LineSize(u.font, options[i].name, false).cy);
        place(kIdUsageWhat + id, whatX, y, whatW, h);
        y += h + S(5);
    }
    const int buttonW = S(88), buttonH = S(26);
    HWND ok = Make(window, L"BUTTON", T(Text::kOk), BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, u.instance, u.font);
    y += S(8);
    place(IDOK, (clientW - buttonW) / 2, y, buttonW, buttonH);
    y += buttonH + margin;

    const int w = clientW + frameW, h = std::min(y + frameH, static_cast<int>(work.bottom - work.top));
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    SetFocus(ok);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(l) == GetDlgItem(window, kIdUsageError)) {
            HDC dc = reinterpret_cast<HDC>(w);
            SetTextColor(dc, RGB(176, 0, 0));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case DM_GETDEFID: return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_COMMAND:
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) DestroyWindow(window);
        return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

void ShowUsage(HINSTANCE instance, const std::wstring &error) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = READER_VIEWER_USAGE_CLASS;
    Usage u;
    u.instance = instance;
    u.error = error;
    HWND window = RegisterClassExW(&wc) != 0
                      ? CreateWindowExW(WS_EX_DLGMODALFRAME, READER_VIEWER_USAGE_CLASS, T(Text::kUsageTitle),
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                                        nullptr, nullptr, instance, nullptr)
                      : nullptr;
    if (window == nullptr) {
        // No window to lay it out in: the system's message box at least.
        MessageBoxW(nullptr, (error.empty() ? std::wstring() : error + L"\n\n").append(T(Text::kUsageLine)).c_str(),
                    T(Text::kUsageTitle), error.empty() ? MB_ICONINFORMATION : MB_ICONERROR);
        return;
    }
    Build(window, u);
    ShowWindow(window, SW_SHOW);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace viewer
