#include "viewer_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "card_texts.h"
#include "photo_view.h"
#include "viewer_ids.h"
#include "windows_text.h"

namespace viewer {
namespace {

const UINT kReaderEvents = WM_APP + 1;  // posted by the callbacks; no parameters
const UINT_PTR kStatusTimer = 1;        // the status line follows the scenario
const UINT_PTR kCloseTimer = 2;         // retries closing the module
const UINT kStatusMs = 250;
const UINT kCloseRetryMs = 100;
const ULONGLONG kCloseLimitMs = 10000;            // past this a callback that does not return is given up on
const int kMaxRows = 200;                         // the event list keeps the newest
const int kPhotoWidth = 204, kPhotoHeight = 252;  // 96-DPI pixels: a 102 x 126 card photo at twice its size

template <class Fn>
Fn User32(const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// GetDpiForWindow where it exists (Windows 10 1607 on), else the screen's.
UINT WindowDpi(HWND window) {
    using Fn = UINT(WINAPI *)(HWND);
    static const Fn getDpi = User32<Fn>("GetDpiForWindow");
    if (getDpi != nullptr) return getDpi(window);
    HDC dc = GetDC(window);
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc != nullptr) ReleaseDC(window, dc);
    return static_cast<UINT>(dpi > 0 ? dpi : 96);
}

// The system's message font for this DPI.
LOGFONTW MessageFont(UINT dpi) {
    using Fn = BOOL(WINAPI *)(UINT, UINT, void *, UINT, UINT);
    static const Fn forDpi = User32<Fn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return metrics.lfMessageFont;
    }
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HDC screen = GetDC(nullptr);
    const int systemDpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return metrics.lfMessageFont;
}

std::wstring Utf16(const std::string &utf8) {
    return host::Wide(CP_UTF8, utf8);
}

std::wstring TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int n = GetWindowTextW(control, &text[0], length + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

// Only a change repaints: the status follows the reader four times a second.
void SetText(HWND control, const std::wstring &text) {
    if (TextOf(control) != text) SetWindowTextW(control, text.c_str());
}

// Writes a line to stderr when the starter of this windowed program gave one.
void Report(const std::string &utf8) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    const std::string line = "reader-viewer: " + utf8 + "\n";
    DWORD written = 0;
    WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

struct Button {
    int id;
    const wchar_t *text;
};
const Button kButtons[] = {
    {kIdPolling, L"Stop polling"},    {kIdDiscern, L"Stop discern"},   {kIdReadOnce, L"Read once"},
    {kIdSavePhoto, L"Save photo..."}, {kIdCopyFields, L"Copy fields"},
};

}  // namespace

ViewerWindow::~ViewerWindow() {
    if (m_font != nullptr) DeleteObject(m_font);
    if (m_nameFont != nullptr) DeleteObject(m_nameFont);
}

bool ViewerWindow::Create(HINSTANCE instance, int show) {
    m_instance = instance;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ViewerWindow::Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = READER_VIEWER_CLASS;
    if (RegisterClassExW(&wc) == 0 || !PhotoView::Register(instance)) return false;
    // Sized for the system DPI here; WM_DPICHANGED adjusts it on another monitor.
    HDC screen = GetDC(nullptr);
    m_dpi = static_cast<UINT>(screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    if (CreateWindowExW(0, READER_VIEWER_CLASS, L"reader_dravik viewer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, Scale(900), Scale(680), nullptr, nullptr, instance, this) == nullptr) {
        return false;
    }
    ShowWindow(m_window, show);
    UpdateWindow(m_window);
    OpenReader();
    return true;
}

LRESULT CALLBACK ViewerWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto *self = static_cast<ViewerWindow *>(reinterpret_cast<CREATESTRUCTW *>(l)->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<ViewerWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, w, l);
    const LRESULT result = self->Handle(message, w, l);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->m_window = nullptr;
    }
    return result;
}

LRESULT ViewerWindow::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_CREATE:
        m_dpi = WindowDpi(m_window);
        CreateControls();
        MakeFonts();
        Layout();
        return 0;
    case WM_SIZE: Layout(); return 0;
    case WM_DPICHANGED: {
        m_dpi = HIWORD(w);
        const RECT *suggested = reinterpret_cast<const RECT *>(l);
        MakeFonts();
        SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return 0;
    }
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO *>(l)->ptMinTrackSize = POINT{Scale(760), Scale(600)};
        return 0;
    case WM_COMMAND:
        if (HIWORD(w) == BN_CLICKED) OnCommand(LOWORD(w));
        return 0;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(l) == Control(kIdMessage) && m_problem) {
            HDC dc = reinterpret_cast<HDC>(w);
            SetTextColor(dc, RGB(176, 0, 0));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case kReaderEvents: TakeEvents(); return 0;
    case WM_TIMER:
        if (w == kStatusTimer) {
            TakeEvents();  // in case a post was lost
            UpdateStatus();
        } else if (w == kCloseTimer) {
            if (m_session->TryClose()) {
                KillTimer(m_window, kCloseTimer);
                FinishClose(m_stoppedCleanly, "a stop failed");
            } else if (GetTickCount64() > m_closeDeadline) {
                KillTimer(m_window, kCloseTimer);
                // A worker may still be inside a callback, which uses the
                // session: it stays, with the module, until the process ends.
                static_cast<void>(m_session.release());
                FinishClose(false, "a callback did not return; the module could not be closed");
            }
        }
        return 0;
    case WM_CLOSE: BeginClose(); return 0;
    case WM_DESTROY: PostQuitMessage(m_exitCode); return 0;
    default: break;
    }
    return DefWindowProcW(m_window, message, w, l);
}

void ViewerWindow::CreateControls() {
    auto make = [this](DWORD exStyle, const wchar_t *cls, const wchar_t *text, DWORD style, int id) {
        return CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, m_window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), m_instance, nullptr);
    };
    make(0, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, kIdStatus);
    make(0, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, kIdMessage);
    for (const Button &b : kButtons) make(0, L"BUTTON", b.text, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, b.id);
    make(0, L"BUTTON", L"Identity card", BS_GROUPBOX, kIdCardGroup);
    PhotoView::Create(m_window, kIdPhoto, m_instance);
    for (int f = 0; f < kFieldCount; ++f) {
        make(0, L"STATIC", FieldLabel(static_cast<Field>(f)), SS_LEFTNOWORDWRAP | SS_NOPREFIX, kIdFieldLabel + f);
        make(WS_EX_CLIENTEDGE, L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, kIdField + f);
    }
    HWND list = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                     LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP, kIdEvents);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    static const wchar_t *const kColumns[kColumnCount] = {L"Time", L"Kind", L"Identifier", L"Card number"};
    for (int c = 0; c < kColumnCount; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_SUBITEM;
        column.pszText = const_cast<wchar_t *>(kColumns[c]);
        column.iSubItem = c;
        ListView_InsertColumn(list, c, &column);
    }
}

void ViewerWindow::MakeFonts() {
    LOGFONTW font = MessageFont(m_dpi);
    HFONT plain = CreateFontIndirectW(&font);
    font.lfHeight = font.lfHeight * 4 / 3;
    font.lfWeight = FW_BOLD;
    HFONT name = CreateFontIndirectW(&font);
    for (HWND child = GetWindow(m_window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(plain), TRUE);
    }
    SendMessageW(Control(kIdField + kName), WM_SETFONT, reinterpret_cast<WPARAM>(name), TRUE);
    if (m_font != nullptr) DeleteObject(m_font);
    if (m_nameFont != nullptr) DeleteObject(m_nameFont);
    m_font = plain;
    m_nameFont = name;
}

void ViewerWindow::Layout() {
    RECT client;
    GetClientRect(m_window, &client);
    const int width = client.right, margin = Scale(10), inner = width - 2 * margin;
    auto place = [this](int id, int x, int y, int w, int h) {
        SetWindowPos(Control(id), nullptr, x, y, w > 0 ? w : 0, h > 0 ? h : 0, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    int y = margin;
    place(kIdStatus, margin, y, inner, Scale(18));
    y += Scale(20);
    place(kIdMessage, margin, y, inner, Scale(18));
    y += Scale(24);
    int x = margin;
    for (const Button &b : kButtons) {
        place(b.id, x, y, Scale(112), Scale(28));
        x += Scale(120);
    }
    y += Scale(38);

    const int pad = Scale(12), top = Scale(22), photoW = Scale(kPhotoWidth), photoH = Scale(kPhotoHeight);
    const int groupH = top + photoH + pad;
    place(kIdCardGroup, margin, y, inner, groupH);
    place(kIdPhoto, margin + pad, y + top, photoW, photoH);
    const int labelX = margin + pad + photoW + Scale(16), labelW = Scale(80);
    const int fieldX = labelX + labelW + Scale(4), fieldW = width - margin - pad - fieldX;
    const int rowH = photoH / kFieldCount, fieldH = rowH - Scale(4);
    for (int f = 0; f < kFieldCount; ++f) {
        const int rowY = y + top + f * rowH;
        place(kIdFieldLabel + f, labelX, rowY + Scale(4), labelW, fieldH - Scale(4));
        place(kIdField + f, fieldX, rowY, fieldW, fieldH);
    }
    y += groupH + Scale(10);

    place(kIdEvents, margin, y, inner, client.bottom - margin - y);
    HWND list = Control(kIdEvents);
    const int columns[kColumnCount] = {Scale(100), Scale(80), Scale(300), Scale(220)};
    for (int c = 0; c < kColumnCount; ++c) ListView_SetColumnWidth(list, c, columns[c]);
}

void ViewerWindow::OpenReader() {
    m_session = std::make_unique<ReaderSession>(m_window, kReaderEvents);
    std::string problem;
    if (!m_session->Open(m_options, problem)) {
        SetMessage(Utf16(problem), true);
        Report("the reader did not open: " + problem);
        UpdateStatus();
        return;
    }
    const bool polling = m_session->StartPolling();
    const bool discern = m_session->StartDiscern();
    if (!m_options.hardware) m_session->StartScenario();
    if (polling && discern) {
        SetMessage(Utf16(m_session->Describe()), false);
    } else {
        SetMessage(L"The module would not start card polling and identity discern.", true);
    }
    SetTimer(m_window, kStatusTimer, kStatusMs, nullptr);
    UpdateStatus();
}

void ViewerWindow::UpdateStatus() {
    const SessionStatus s = m_session ? m_session->Status() : SessionStatus();
    std::wstring text = std::wstring(L"Module: ") + (s.moduleLoaded ? L"loaded" : L"not loaded") +
                        L"   |   SDK: " + (s.sdkFound ? L"found" : L"missing") + L"   |   Device: " +
                        (s.deviceOpen ? L"open" : L"closed") + L"   |   Polling: " + (s.polling ? L"on" : L"off") +
                        L"   |   Discern: " + (s.discern ? L"on" : L"off");
    if (s.deviceOpen) {
        text += s.simulated ? (s.scenarioPlaying ? L"   |   Scenario: playing" : L"   |   Scenario: ended")
                            : L"   |   Real reader";
    }
    if (m_closing) text += L"   |   closing";
    SetText(Control(kIdStatus), text);

    const bool usable = s.deviceOpen && !m_closing;
    SetText(Control(kIdPolling), s.polling ? L"Stop polling" : L"Start polling");
    SetText(Control(kIdDiscern), s.discern ? L"Stop discern" : L"Start discern");
    EnableWindow(Control(kIdPolling), usable);
    EnableWindow(Control(kIdDiscern), usable);
    EnableWindow(Control(kIdReadOnce), usable && !s.discern);
    EnableWindow(Control(kIdSavePhoto), !m_closing && m_card && m_card->hasPhoto);
    EnableWindow(Control(kIdCopyFields), !m_closing && m_card != nullptr);
}

void ViewerWindow::SetMessage(const std::wstring &text, bool problem) {
    m_problem = problem;
    SetWindowTextW(Control(kIdMessage), text.c_str());
    InvalidateRect(Control(kIdMessage), nullptr, TRUE);
}

void ViewerWindow::OnCommand(int id) {
    if (m_closing || !m_session) return;
    switch (id) {
    case kIdPolling: TogglePolling(); break;
    case kIdDiscern: ToggleDiscern(); break;
    case kIdReadOnce: ReadOnce(); break;
    case kIdSavePhoto: SavePhoto(); break;
    case kIdCopyFields: CopyFields(); break;
    default: return;
    }
    UpdateStatus();
}

// A start right after a stop can find the old worker still inside a callback;
// the module then refuses, and a second click goes through.
void ViewerWindow::TogglePolling() {
    if (m_session->Status().polling) {
        if (!m_session->StopPolling()) SetMessage(L"ReaderStop failed.", true);
    } else if (!m_session->StartPolling()) {
        SetMessage(L"ReaderStart failed: the reader is busy; try again.", true);
    }
}

void ViewerWindow::ToggleDiscern() {
    if (m_session->Status().discern) {
        if (!m_session->StopDiscern()) SetMessage(L"StopIdCardDiscern failed.", true);
    } else if (!m_session->StartDiscern()) {
        SetMessage(L"DiscernIdCard failed: the reader is busy; try again.", true);
    }
}

void ViewerWindow::ReadOnce() {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    std::shared_ptr<IdCard> card = m_session->ReadOnce();
    SetCursor(old);
    if (!card) {
        SetMessage(L"No identity card answered the read.", true);
        return;
    }
    CardEvent e;
    e.kind = CardKind::IdCard;
    GetLocalTime(&e.time);
    e.idCard = card;
    AddEventRow(e);
    ShowIdCard(card);
    SetMessage(L"Identity card read.", false);
}

void ViewerWindow::SavePhoto() {
    if (!m_card || !m_card->hasPhoto) return;
    std::wstring name = L"idcard";
    const std::array<std::wstring, kFieldCount> texts = FieldTexts(*m_card);
    for (wchar_t c : texts[kIdNumber]) {
        if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) {
            if (name == L"idcard") name += L'-';
            name += c;
        }
    }
    std::vector<wchar_t> path(MAX_PATH * 4, L'\0');
    name.copy(path.data(), path.size() - 5);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_window;
    ofn.lpstrFilter = L"Bitmap files (*.bmp)\0*.bmp\0";
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrDefExt = L"bmp";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) return;
    std::vector<unsigned char> file;
    bool saved = host::EncodeBmp24(m_card->photo, file);
    HANDLE out =
        saved ? CreateFileW(path.data(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
              : INVALID_HANDLE_VALUE;
    DWORD written = 0;
    saved = out != INVALID_HANDLE_VALUE &&
            WriteFile(out, file.data(), static_cast<DWORD>(file.size()), &written, nullptr) &&
            written == file.size();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    SetMessage((saved ? L"Photo saved to " : L"Could not save the photo to ") + std::wstring(path.data()), !saved);
}

void ViewerWindow::CopyFields() {
    std::wstring text;
    for (int f = 0; f < kFieldCount; ++f) {
        text += std::wstring(FieldLabel(static_cast<Field>(f))) + L": " + TextOf(Control(kIdField + f)) + L"\r\n";
    }
    bool copied = false;
    if (OpenClipboard(m_window)) {
        EmptyClipboard();
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (void *to = memory != nullptr ? GlobalLock(memory) : nullptr) {
            std::memcpy(to, text.c_str(), bytes);
            GlobalUnlock(memory);
            copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;  // the clipboard owns it now
        }
        if (!copied && memory != nullptr) GlobalFree(memory);
        CloseClipboard();
    }
    SetMessage(copied ? L"Fields copied." : L"Could not open the clipboard.", !copied);
}

void ViewerWindow::TakeEvents() {
    if (!m_session) return;
    std::deque<CardEvent> events = m_session->TakeEvents();
    if (events.empty() || m_closing) return;
    HWND list = Control(kIdEvents);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    std::shared_ptr<const IdCard> newest;
    for (const CardEvent &e : events) {
        AddEventRow(e);
        if (e.idCard) newest = e.idCard;
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    if (newest) ShowIdCard(newest);
}

void ViewerWindow::AddEventRow(const CardEvent &event) {
    HWND list = Control(kIdEvents);
    std::array<std::wstring, kColumnCount> row = EventRow(event);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = 0;  // newest first
    item.pszText = &row[0][0];
    const int at = ListView_InsertItem(list, &item);
    if (at < 0) return;
    for (int c = 1; c < kColumnCount; ++c) ListView_SetItemText(list, at, c, &row[c][0]);
    while (ListView_GetItemCount(list) > kMaxRows) ListView_DeleteItem(list, ListView_GetItemCount(list) - 1);
}

void ViewerWindow::ShowIdCard(std::shared_ptr<const IdCard> card) {
    const std::array<std::wstring, kFieldCount> texts = FieldTexts(*card);
    for (int f = 0; f < kFieldCount; ++f) SetWindowTextW(Control(kIdField + f), texts[f].c_str());
    PhotoView::Show(Control(kIdPhoto), card->hasPhoto ? &card->photo : nullptr);
    if (!card->photoProblem.empty())
        SetMessage(L"The photo could not be read: " + Utf16(card->photoProblem), true);
    m_card = std::move(card);
    UpdateStatus();
}

// Stops the workers and closes the module without waiting on a callback:
// the module bounds each stop, and the close is retried from a timer while a
// worker is still inside a callback, so that this thread's messages go on.
void ViewerWindow::BeginClose() {
    if (m_closing) return;
    m_closing = true;
    KillTimer(m_window, kStatusTimer);
    SetMessage(L"Closing: stopping the reader...", false);
    UpdateStatus();
    if (!m_session || !m_session->Status().deviceOpen) {
        FinishClose(false, "the reader was not open");
        return;
    }
    m_stoppedCleanly = m_session->StopAll();
    if (m_session->TryClose()) {
        FinishClose(m_stoppedCleanly, "a stop failed");
        return;
    }
    m_closeDeadline = GetTickCount64() + kCloseLimitMs;
    SetTimer(m_window, kCloseTimer, kCloseRetryMs, nullptr);
}

void ViewerWindow::FinishClose(bool clean, const std::string &why) {
    m_exitCode = clean ? 0 : 1;
    Report(clean ? "module closed" : "closed: " + why);
    DestroyWindow(m_window);
}

}  // namespace viewer
