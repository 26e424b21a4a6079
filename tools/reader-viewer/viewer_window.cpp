#include "viewer_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "card_texts.h"
#include "event_list.h"
#include "photo_view.h"
#include "save_and_copy.h"
#include "viewer_ids.h"
#include "viewer_layout.h"
#include "viewer_texts.h"
#include "window_texts.h"
#include "windows_text.h"

namespace viewer {
namespace {

const UINT kReaderEvents = WM_APP + 1;  // posted by the callbacks; no parameters
const UINT_PTR kStatusTimer = 1;        // the status line follows the scenario
const UINT_PTR kCloseTimer = 2;         // retries closing the module
const UINT kStatusMs = 250;
const UINT kCloseRetryMs = 100;
const ULONGLONG kCloseLimitMs = 10000;  // past this a callback that does not return is given up on
const int kWidth = 900, kHeight = 700;  // 96-DPI pixels, when the screen has room
const int kMinWidth = 620, kMinHeight = 540;
const DWORD kWrappedText = SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;

std::wstring Utf16(const std::string &utf8) {
    return host::Wide(CP_UTF8, utf8);
}

// Writes a line to stderr when the starter of this windowed program gave one.
void Report(const std::string &utf8) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    const std::string line = "reader-viewer: " + utf8 + "\n";
    DWORD written = 0;
    WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The buttons, in their order on the screen and in the Tab order; a toggle
// has the text of each state.
struct Button {
    int id;
    Text text, other;
};
const Button kButtons[] = {
    {kIdPolling, Text::kStopPolling, Text::kStartPolling}, {kIdDiscern, Text::kStopDiscern, Text::kStartDiscern},
    {kIdReadOnce, Text::kReadOnce, Text::kReadOnce},       {kIdSavePhoto, Text::kSavePhoto, Text::kSavePhoto},
    {kIdCopyFields, Text::kCopyFields, Text::kCopyFields}, {kIdCopyList, Text::kCopyList, Text::kCopyList},
    {kIdSaveList, Text::kSaveList, Text::kSaveList},       {kIdRetry, Text::kRetry, Text::kRetry},
};

bool IsButton(int id) {
    return std::any_of(std::begin(kButtons), std::end(kButtons), [id](const Button &b) { return b.id == id; });
}

int LineHeight(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return tm.tmHeight;
}

// Input that waited in the queue for a control while it was busy.
void DropQueuedInput(HWND control) {
    MSG m;
    while (PeekMessageW(&m, control, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {}
    while (PeekMessageW(&m, control, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {}
}

std::string Utf8Bom(const std::wstring &text) {
    return "\xEF\xBB\xBF" + host::Narrow(CP_UTF8, text);
}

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
    m_dpi = SystemDpi();
    if (CreateWindowExW(0, READER_VIEWER_CLASS, T(Text::kTitle), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        Scale(kWidth), Scale(kHeight), nullptr, nullptr, instance, this) == nullptr) {
        return false;
    }
    FitToWorkArea();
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
    case WM_GETMINMAXINFO: {
        const RECT work = WorkAreaOf(m_window);
        reinterpret_cast<MINMAXINFO *>(l)->ptMinTrackSize =
            POINT{std::min<LONG>(Scale(kMinWidth), work.right - work.left),
                  std::min<LONG>(Scale(kMinHeight), work.bottom - work.top)};
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(w) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(m_window, focus)) m_lastFocus = focus;
        } else {
            RestoreFocus();
        }
        return 0;
    case WM_SETFOCUS: RestoreFocus(); return 0;
    // What IsDialogMessage asks of a dialog: where the arrow keys move the
    // focus, and which button Enter presses (the focused one).
    case WM_NEXTDLGCTL:
        MoveFocus(LOWORD(l) ? reinterpret_cast<HWND>(w) : GetNextDlgTabItem(m_window, GetFocus(), w != 0));
        return 0;
    case DM_GETDEFID: return DefaultButton();
    case WM_COMMAND:
        if (HIWORD(w) == BN_CLICKED) OnCommand(LOWORD(w));
        return 0;
    case WM_CTLCOLORSTATIC: {
        const HWND control = reinterpret_cast<HWND>(l);
        if ((control == Control(kIdMessage) && m_problem) || (control == Control(kIdCardState) && m_readFailed)) {
            HDC dc = reinterpret_cast<HDC>(w);
            SetTextColor(dc, RGB(176, 0, 0));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    }
    case kReaderEvents: TakeEvents(); return 0;
    case WM_TIMER:
        if (w == kStatusTimer) {
            TakeEvents();  // in case a post was lost
            if (m_session) m_session->SampleAnswers();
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
    // The order of creation is the Tab order: the buttons (one group, which
    // the arrow keys go round), the fields, the list.
    make(0, L"STATIC", L"", kWrappedText, kIdStatus);
    make(0, L"STATIC", L"", kWrappedText, kIdMessage);
    for (const Button &b : kButtons) {
        const DWORD style = BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED | (b.id == kButtons[0].id ? WS_GROUP : 0);
        HWND button = make(0, L"BUTTON", T(b.text), style, b.id);
        if (b.id == kIdRetry) ShowWindow(button, SW_HIDE);
    }
    make(0, L"BUTTON", T(Text::kCardGroup), BS_GROUPBOX | WS_GROUP, kIdCardGroup);
    PhotoView::Create(m_window, kIdPhoto, m_instance, T(Text::kNoPhoto));
    for (int f = 0; f < kFieldCount; ++f) {
        make(0, L"STATIC", FieldLabel(static_cast<Field>(f)), SS_LEFTNOWORDWRAP | SS_NOPREFIX, kIdFieldLabel + f);
        make(WS_EX_CLIENTEDGE, L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP | (f == 0 ? WS_GROUP : 0),
             kIdField + f);
    }
    make(0, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, kIdCardState);
    make(0, L"STATIC", L"", kWrappedText | WS_GROUP, kIdListLabel);
    EventList::Create(m_window, kIdEvents, m_instance);
    ShowListCount();
}

// The window's font is the system's message font at this DPI. The name gets
// one over twice its size and not bold, in which names with many strokes
// (龘, 靐) stay readable rather than solid blots.
void ViewerWindow::MakeFonts() {
    LOGFONTW font = MessageFont(m_dpi);
    HFONT plain = CreateFontIndirectW(&font);
    font.lfHeight = font.lfHeight * 7 / 3;
    font.lfWeight = FW_NORMAL;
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
    if (m_font == nullptr) return;
    RECT client;
    GetClientRect(m_window, &client);
    LayoutInput in;
    in.width = client.right;
    in.height = client.bottom;
    in.dpi = m_dpi;
    in.lineHeight = LineHeight(m_font);
    in.nameHeight = LineHeight(m_nameFont);
    for (int f = 0; f < kFieldCount; ++f) {
        in.labelWidth = std::max<int>(in.labelWidth, LineSize(m_font, FieldLabel(static_cast<Field>(f)), false).cx);
    }
    in.timeWidth =
        std::max(LineSize(m_font, L"00:00:00.000", false).cx, LineSize(m_font, ColumnTitle(kColumnTime), false).cx);
    in.kindWidth = LineSize(m_font, ColumnTitle(kColumnKind), false).cx;
    for (CardKind kind : {CardKind::Cpu, CardKind::Memory, CardKind::M1, CardKind::Mag, CardKind::IdCard}) {
        in.kindWidth = std::max<int>(in.kindWidth, LineSize(m_font, KindText(kind), false).cx);
    }
    in.scrollBarWidth = GetSystemMetrics(SM_CXVSCROLL);
    for (const Button &b : kButtons) {
        if (!IsWindowVisible(Control(b.id))) continue;
        in.buttons.push_back(LayoutInput::Button{
            b.id, std::max(LineSize(m_font, T(b.text), true).cx, LineSize(m_font, T(b.other), true).cx)});
    }
    in.textHeight = [this](int id, int width) { return WrappedHeight(m_font, TextOf(Control(id)), width); };

    const viewer::Layout layout = Arrange(in);
    HDWP moves = BeginDeferWindowPos(static_cast<int>(layout.controls.size()));
    for (const Placement &p : layout.controls) {
        if (moves == nullptr) break;
        moves = DeferWindowPos(moves, Control(p.id), nullptr, p.rect.left, p.rect.top, p.rect.right - p.rect.left,
                               p.rect.bottom - p.rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (moves != nullptr) EndDeferWindowPos(moves);
    HWND list = Control(kIdEvents);
    for (int c = 0; c < kColumnCount; ++c) ListView_SetColumnWidth(list, c, layout.columns[c]);
    // Everything again: a group box that grew would keep the line of its old
    // edge inside it, and the wrapped texts move.
    RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// A wrapped text that needs another number of lines moves what is below it.
void ViewerWindow::LayoutIfTextMoved(int id) {
    HWND control = Control(id);
    RECT r;
    if (m_font == nullptr || !GetWindowRect(control, &r)) return;
    const int need = std::max(LineHeight(m_font), WrappedHeight(m_font, TextOf(control), r.right - r.left));
    if (need != r.bottom - r.top) Layout();
}

// As large as asked for where the screen has room, and all of it on the screen.
void ViewerWindow::FitToWorkArea() {
    const RECT work = WorkAreaOf(m_window);
    RECT r;
    GetWindowRect(m_window, &r);
    const LONG w = std::min(r.right - r.left, work.right - work.left);
    const LONG h = std::min(r.bottom - r.top, work.bottom - work.top);
    const LONG x = std::max(work.left, std::min(r.left, work.right - w));
    const LONG y = std::max(work.top, std::min(r.top, work.bottom - h));
    SetWindowPos(m_window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ViewerWindow::MoveFocus(HWND to) {
    if (to == nullptr || !IsChild(m_window, to)) return;
    SetFocus(to);
    if (SendMessageW(to, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(to, EM_SETSEL, 0, -1);
}

// Back to the control that had the focus, or to the first that takes it.
void ViewerWindow::RestoreFocus() {
    HWND to = m_lastFocus;
    if (to == nullptr || !IsWindowVisible(to) || !IsWindowEnabled(to)) to = GetNextDlgTabItem(m_window, nullptr, FALSE);
    if (to != nullptr) SetFocus(to);
}

// The focus on a button that can be pressed, unless another has it: the
// first, as a dialog starts, once the buttons are enabled.
void ViewerWindow::EnsureFocus() {
    HWND focus = GetFocus();
    if (focus != nullptr && IsButton(GetDlgCtrlID(focus)) && IsChild(m_window, focus) && IsWindowVisible(focus) &&
        IsWindowEnabled(focus)) {
        return;
    }
    for (const Button &b : kButtons) {
        HWND button = Control(b.id);
        if (IsWindowVisible(button) && IsWindowEnabled(button)) {
            SetFocus(button);
            return;
        }
    }
    m_lastFocus = nullptr;
    RestoreFocus();
}

void ViewerWindow::FollowFocus() {
    HWND focus = GetFocus();
    if (m_window == nullptr || focus == m_focusShown) return;
    m_focusShown = focus;
    const int focused = focus != nullptr && GetParent(focus) == m_window ? GetDlgCtrlID(focus) : 0;
    for (const Button &b : kButtons) {
        HWND button = Control(b.id);
        const LONG want = b.id == focused ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if ((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) != want) SendMessageW(button, BM_SETSTYLE, want, TRUE);
    }
}

LRESULT ViewerWindow::DefaultButton() const {
    HWND focus = GetFocus();
    const int id = focus != nullptr && IsChild(m_window, focus) ? GetDlgCtrlID(focus) : 0;
    return IsButton(id) && IsWindowEnabled(focus) ? MAKELRESULT(id, DC_HASDEFID) : 0;
}

void ViewerWindow::OpenReader() {
    m_session = std::make_unique<ReaderSession>(m_window, kReaderEvents);
    m_answering = Answering::kUnknown;
    std::string problem;
    if (!m_session->Open(m_options, problem)) {
        const OpenStep step = m_session->Status().failedStep;
        const Text text = step == OpenStep::kModule      ? Text::kCannotLoadModule
                          : step == OpenStep::kSimulator ? Text::kCannotLoadSimulator
                          : step == OpenStep::kScenario  ? Text::kBadScenario
                                                         : Text::kDeviceDidNotOpen;
        SetMessage(Format(text, {Utf16(problem)}), true);
        Report("the reader did not open: " + problem);
        UpdateStatus();
        EnsureFocus();
        return;
    }
    const bool polling = m_session->StartPolling();
    const bool discern = m_session->StartDiscern();
    if (!m_options.hardware) m_session->StartScenario();
    if (!polling || !discern) {
        SetMessage(T(Text::kWorkersDidNotStart), true);
    } else if (m_options.hardware) {
        SetMessage(Format(Text::kOpenedHardware, {Utf16(m_session->ModulePath()), Utf16(m_session->SdkPath())}), false);
    } else {
        const std::wstring scenario =
            m_options.scenario.empty() ? T(Text::kBuiltInDemo) : Utf16(m_session->ScenarioName());
        SetMessage(Format(Text::kOpenedSimulator,
                          {Utf16(m_session->ModulePath()), scenario, std::to_wstring(m_session->ScenarioActions())}),
                   false);
    }
    SetTimer(m_window, kStatusTimer, kStatusMs, nullptr);
    UpdateStatus();
    EnsureFocus();
}

// Opens the reader again after it failed to: the files may be in place now,
// or another program may have let the reader go.
void ViewerWindow::Retry() {
    if (m_session && m_session->Status().deviceOpen) return;
    m_session.reset();  // unloads what the failed open loaded
    SetMessage(T(Text::kReopening), false);
    UpdateWindow(Control(kIdMessage));
    OpenReader();
}

void ViewerWindow::UpdateStatus() {
    const SessionStatus s = m_session ? m_session->Status() : SessionStatus();
    FollowAnswers(s);
    const Text device = s.deviceOpen ? (s.answering == Answering::kNo ? Text::kDeviceSilent : Text::kDeviceOpen)
                        : s.failedStep == OpenStep::kDevice ? Text::kDeviceNotOpen
                                                            : Text::kDeviceClosed;
    std::vector<Text> parts = {
        s.moduleLoaded ? Text::kModuleLoaded : Text::kModuleNotLoaded, s.sdkFound ? Text::kSdkFound : Text::kSdkMissing,
        device, s.polling ? Text::kPollingOn : Text::kPollingOff, s.discern ? Text::kDiscernOn : Text::kDiscernOff};
    if (s.deviceOpen) {
        parts.push_back(!s.simulated        ? Text::kRealReader
                        : s.scenarioPlaying ? Text::kScenarioPlaying
                                            : Text::kScenarioEnded);
    }
    if (m_closing) parts.push_back(Text::kStatusClosing);
    std::wstring text;
    for (Text part : parts) text += (text.empty() ? L"" : T(Text::kStatusSeparator)) + std::wstring(T(part));
    SetText(Control(kIdStatus), text);
    LayoutIfTextMoved(kIdStatus);

    const bool usable = s.deviceOpen && !m_closing;
    SetText(Control(kIdPolling), T(s.polling ? Text::kStopPolling : Text::kStartPolling));
    SetText(Control(kIdDiscern), T(s.discern ? Text::kStopDiscern : Text::kStartDiscern));
    EnableWindow(Control(kIdPolling), usable);
    EnableWindow(Control(kIdDiscern), usable);
    EnableWindow(Control(kIdReadOnce), usable && !s.discern);
    EnableWindow(Control(kIdSavePhoto), !m_closing && m_card && m_card->hasPhoto);
    EnableWindow(Control(kIdCopyFields), !m_closing && m_card != nullptr);
    const bool rows = EventList::Count(Control(kIdEvents)) > 0;
    EnableWindow(Control(kIdCopyList), !m_closing && rows);
    EnableWindow(Control(kIdSaveList), !m_closing && rows);
    const bool retry = !s.deviceOpen && s.failedStep != OpenStep::kNone && !m_closing;
    HWND retryButton = Control(kIdRetry);
    if (retry != (IsWindowVisible(retryButton) != FALSE)) {
        const bool hadFocus = GetFocus() == retryButton;
        EnableWindow(retryButton, retry);
        ShowWindow(retryButton, retry ? SW_SHOWNA : SW_HIDE);
        Layout();
        if (hadFocus) EnsureFocus();
    }
}

// Says so once when the device stops answering, and once when it answers again.
void ViewerWindow::FollowAnswers(const SessionStatus &status) {
    if (status.answering == m_answering) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (status.answering == Answering::kNo) {
        SetMessage(Format(Text::kDeviceSilentMessage, {TimeText(now)}), true);
    } else if (m_answering == Answering::kNo) {
        SetMessage(Format(Text::kDeviceAnswersAgain, {TimeText(now)}), false);
    }
    m_answering = status.answering;
}

void ViewerWindow::SetMessage(const std::wstring &text, bool problem) {
    m_problem = problem;
    SetWindowTextW(Control(kIdMessage), text.c_str());
    InvalidateRect(Control(kIdMessage), nullptr, TRUE);
    LayoutIfTextMoved(kIdMessage);
}

void ViewerWindow::OnCommand(int id) {
    if (m_closing) return;
    if (id == kIdRetry) {
        Retry();
        return;
    }
    if (!m_session) return;
    switch (id) {
    case kIdPolling:
    case kIdDiscern: Toggle(id); break;
    case kIdReadOnce: ReadOnce(); break;
    case kIdSavePhoto: SavePhoto(); break;
    case kIdCopyFields: CopyFields(); break;
    case kIdCopyList: CopyList(); break;
    case kIdSaveList: SaveList(); break;
    default: return;
    }
    UpdateStatus();
}

// A start or stop runs on this thread, a stop for up to a cycle or two.
// A second click within the double-click time after it is done, or one that
// waited in the queue meanwhile, belongs to the same press: a double-click on
// Start must not start and stop again, however long the start took (on a
// busy machine the second click can reach the queue only after it).
void ViewerWindow::Toggle(int id) {
    ULONGLONG &quietUntil = m_quietUntil[id == kIdPolling ? 0 : 1];
    if (GetTickCount64() < quietUntil) return;
    if (id == kIdPolling) {
        TogglePolling();
    } else {
        ToggleDiscern();
    }
    DropQueuedInput(Control(id));
    quietUntil = GetTickCount64() + GetDoubleClickTime();
}

// A start right after a stop can find the old worker still inside a callback;
// the module then refuses, and a second click goes through.
void ViewerWindow::TogglePolling() {
    if (m_session->Status().polling) {
        if (!m_session->StopPolling()) SetMessage(T(Text::kStopPollingFailed), true);
    } else if (!m_session->StartPolling()) {
        SetMessage(T(Text::kStartPollingFailed), true);
    }
}

void ViewerWindow::ToggleDiscern() {
    if (m_session->Status().discern) {
        if (!m_session->StopDiscern()) SetMessage(T(Text::kStopDiscernFailed), true);
    } else if (!m_session->StartDiscern()) {
        SetMessage(T(Text::kStartDiscernFailed), true);
    }
}

// A read that gives no card leaves the card shown as it was, marked as the
// one read before; the module cannot tell an empty reader from a card that
// did not answer, so neither does the message.
void ViewerWindow::ReadOnce() {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    SYSTEMTIME at;
    GetLocalTime(&at);
    std::shared_ptr<IdCard> card = m_session->ReadOnce();
    SetCursor(old);
    CardEvent e;
    e.kind = CardKind::IdCard;
    e.time = at;
    e.idCard = card;
    e.readFailed = card == nullptr;
    EventList::Add(Control(kIdEvents), {EventRow(e)});
    ShowListCount();
    if (card) {
        ShowIdCard(card);
        SetMessage(T(Text::kCardRead), false);
        return;
    }
    m_readFailed = true;
    m_failedReadAt = at;
    ShowCardState();
    SetMessage(m_card ? Format(Text::kReadFailed, {TimeText(at), TimeText(m_card->readAt)})
                      : Format(Text::kReadFailedNoCardYet, {TimeText(at)}),
               true);
}

void ViewerWindow::SavePhoto() {
    if (!m_card || !m_card->hasPhoto) return;
    std::wstring path = L"idcard";
    const std::array<std::wstring, kFieldCount> texts = FieldTexts(*m_card);
    for (wchar_t c : texts[kIdNumber]) {
        if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) {
            if (path == L"idcard") path += L'-';
            path += c;
        }
    }
    if (!AskSavePath(m_window, Text::kBitmapFilter, L"bmp", path)) return;
    std::vector<unsigned char> file;
    const bool saved = host::EncodeBmp24(m_card->photo, file) && WriteWholeFile(path, file.data(), file.size());
    SetMessage(Format(saved ? Text::kPhotoSaved : Text::kPhotoNotSaved, {path}), !saved);
}

void ViewerWindow::CopyFields() {
    std::wstring text;
    for (int f = 0; f < kFieldCount; ++f) {
        text += std::wstring(FieldLabel(static_cast<Field>(f))) + L": " + TextOf(Control(kIdField + f)) + L"\r\n";
    }
    const bool copied = CopyText(m_window, text);
    SetMessage(T(copied ? Text::kFieldsCopied : Text::kNoClipboard), !copied);
}

void ViewerWindow::CopyList() {
    HWND list = Control(kIdEvents);
    const bool copied = CopyText(m_window, EventList::Csv(list));
    SetMessage(copied ? Format(Text::kListCopied, {std::to_wstring(EventList::Count(list))}) : T(Text::kNoClipboard),
               !copied);
}

// UTF-8 with a byte order mark, by which a spreadsheet on a Chinese system
// reads the names as they are.
void ViewerWindow::SaveList() {
    HWND list = Control(kIdEvents);
    std::wstring path = L"card-events.csv";
    if (!AskSavePath(m_window, Text::kCsvFilter, L"csv", path)) return;
    const std::string file = Utf8Bom(EventList::Csv(list));
    const bool saved = WriteWholeFile(path, file.data(), file.size());
    SetMessage(saved ? Format(Text::kListSaved, {std::to_wstring(EventList::Count(list)), path})
                     : Format(Text::kListNotSaved, {path}),
               !saved);
}

void ViewerWindow::TakeEvents() {
    if (!m_session) return;
    std::deque<CardEvent> events = m_session->TakeEvents();
    if (events.empty() || m_closing) return;
    std::vector<EventRowTexts> rows;
    std::shared_ptr<const IdCard> newest;
    for (const CardEvent &e : events) {
        rows.push_back(EventRow(e));
        if (e.idCard) newest = e.idCard;
    }
    EventList::Add(Control(kIdEvents), rows);
    ShowListCount();
    if (newest) ShowIdCard(newest);
}

void ViewerWindow::ShowIdCard(std::shared_ptr<const IdCard> card) {
    const std::array<std::wstring, kFieldCount> texts = FieldTexts(*card);
    for (int f = 0; f < kFieldCount; ++f) SetWindowTextW(Control(kIdField + f), texts[f].c_str());
    PhotoView::Show(Control(kIdPhoto), card->hasPhoto ? &card->photo : nullptr);
    if (!card->photoProblem.empty()) SetMessage(Format(Text::kPhotoUnreadable, {Utf16(card->photoProblem)}), true);
    m_card = std::move(card);
    m_readFailed = false;
    ShowCardState();
    UpdateStatus();
}

void ViewerWindow::ShowCardState() {
    std::wstring text;
    if (m_readFailed) {
        text = m_card ? Format(Text::kCardReadFailed, {TimeText(m_failedReadAt), TimeText(m_card->readAt)})
                      : Format(Text::kCardReadFailedNoneYet, {TimeText(m_failedReadAt)});
    } else if (m_card) {
        text = Format(Text::kCardReadAt, {TimeText(m_card->readAt)});
    }
    SetWindowTextW(Control(kIdCardState), text.c_str());
    InvalidateRect(Control(kIdCardState), nullptr, TRUE);
}

void ViewerWindow::ShowListCount() {
    SetText(Control(kIdListLabel), Format(Text::kListLabel, {std::to_wstring(EventList::Count(Control(kIdEvents))),
                                                             std::to_wstring(EventList::kMaxRows)}));
    LayoutIfTextMoved(kIdListLabel);
}

// Stops the workers and closes the module without waiting on a callback:
// the module bounds each stop, and the close is retried from a timer while a
// worker is still inside a callback, so that this thread's messages go on.
void ViewerWindow::BeginClose() {
    if (m_closing) return;
    m_closing = true;
    KillTimer(m_window, kStatusTimer);
    SetMessage(T(Text::kClosing), false);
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
