// The viewer's one window: status, buttons, the identity card panel and the
// list of card events. Everything in it runs on the UI thread. It is driven
// from the keyboard as a dialog is: the message loop passes each message to
// IsDialogMessage with Handle() (Tab and the arrow keys move the focus,
// Enter and Space press the focused button, Alt and a button's underlined
// letter press that button).
#ifndef READER_VIEWER_WINDOW_H
#define READER_VIEWER_WINDOW_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "reader_session.h"

namespace viewer {

class ViewerWindow {
public:
    explicit ViewerWindow(const SessionOptions &options) : m_options(options) {}
    ViewerWindow(const ViewerWindow &) = delete;
    ViewerWindow &operator=(const ViewerWindow &) = delete;
    ~ViewerWindow();

    // Creates and shows the window, sized to fit its monitor, then opens the reader.
    bool Create(HINSTANCE instance, int show);
    HWND Handle() const {
        return m_window;
    }
    // The button with the focus drawn as the one Enter presses, as in a
    // dialog; the message loop calls it after each message.
    void FollowFocus();
    // The process's exit code once the window is gone: 0 when the module closed cleanly.
    int ExitCode() const {
        return m_exitCode;
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);

    void CreateControls();
    void MakeFonts();
    void Layout();
    void LayoutIfTextMoved(int id);
    void FitToWorkArea();
    int Scale(int pixels) const {
        return MulDiv(pixels, static_cast<int>(m_dpi), 96);
    }
    void MoveFocus(HWND to);
    void RestoreFocus();
    void EnsureFocus();
    LRESULT DefaultButton() const;
    void OpenReader();
    void Retry();
    void UpdateStatus();
    void FollowAnswers(const SessionStatus &status);
    void SetMessage(const std::wstring &text, bool problem);
    void OnCommand(int id);
    void Toggle(int id);
    void TogglePolling();
    void ToggleDiscern();
    void ReadOnce();
    void SavePhoto();
    void CopyFields();
    void CopyList();
    void SaveList();
    void TakeEvents();
    void ShowIdCard(std::shared_ptr<const IdCard> card);
    void ShowCardState();
    void ShowListCount();
    void BeginClose();
    void FinishClose(bool clean, const std::string &why);
    HWND Control(int id) const {
        return GetDlgItem(m_window, id);
    }

    const SessionOptions m_options;
    HINSTANCE m_instance = nullptr;
    HWND m_window = nullptr;
    UINT m_dpi = 96;
    HFONT m_font = nullptr;
    HFONT m_nameFont = nullptr;
    HWND m_lastFocus = nullptr;   // restored when the window is active again
    HWND m_focusShown = nullptr;  // the focus FollowFocus last drew
    std::unique_ptr<ReaderSession> m_session;
    std::shared_ptr<const IdCard> m_card;  // shown in the panel
    bool m_readFailed = false;             // the last read asked for gave no card
    SYSTEMTIME m_failedReadAt{};
    Answering m_answering = Answering::kUnknown;  // as the status last showed it
    ULONGLONG m_quietUntil[2] = {};               // polling, discern: a click before this is the last one's double
    bool m_problem = false;                       // the message line tells of a failure
    bool m_closing = false;
    ULONGLONG m_closeDeadline = 0;
    bool m_stoppedCleanly = true;
    int m_exitCode = 0;
};

}  // namespace viewer

#endif
