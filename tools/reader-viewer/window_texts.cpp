#include "window_texts.h"

namespace viewer {
namespace {

template <class Fn>
Fn User32(const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The size of text drawn with flags in font, width given for wrapping.
SIZE Measure(HFONT font, const std::wstring &text, UINT flags, int width) {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return SIZE{0, 0};
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, width, 0};
    // An empty text still takes a line.
    DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, flags | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

UINT WindowDpi(HWND window) {
    using Fn = UINT(WINAPI *)(HWND);
    static const Fn getDpi = User32<Fn>("GetDpiForWindow");
    if (getDpi != nullptr && window != nullptr) return getDpi(window);
    return SystemDpi();
}

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi > 0 ? dpi : 96);
}

LOGFONTW MessageFont(UINT dpi) {
    using Fn = BOOL(WINAPI *)(UINT, UINT, void *, UINT, UINT);
    static const Fn forDpi = User32<Fn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return metrics.lfMessageFont;
    }
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    return metrics.lfMessageFont;
}

int Scaled(int pixels96, UINT dpi) {
    return MulDiv(pixels96, static_cast<int>(dpi), 96);
}

std::wstring TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int n = GetWindowTextW(control, &text[0], length + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

void SetText(HWND control, const std::wstring &text) {
    if (TextOf(control) != text) SetWindowTextW(control, text.c_str());
}

SIZE LineSize(HFONT font, const std::wstring &text, bool prefix) {
    return Measure(font, text, DT_SINGLELINE | (prefix ? 0 : DT_NOPREFIX), 0);
}

int WrappedHeight(HFONT font, const std::wstring &text, int width) {
    return Measure(font, text, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL, width > 0 ? width : 1).cy;
}

RECT WorkAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) return info.rcWork;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

}  // namespace viewer
