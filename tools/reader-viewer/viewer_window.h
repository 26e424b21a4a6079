// The viewer's one window: status, buttons, the identity card panel and the
// list of card events. Everything in it runs on the UI thread.
#ifndef READER_VIEWER_WINDOW_H
#define READER_VIEWER_WINDOW_H

#include <windows.h>

#include <memory>
#include <string>

#include "reader_session.h"

namespace viewer {

class ViewerWindow {
public:
    explicit ViewerWindow(const SessionOptions &options) : m_options(options) {}
    ViewerWindow(const ViewerWindow &) = delete;
    ViewerWindow &operator=(const ViewerWindow &) = delete;
    ~ViewerWindow();

    // Creates and shows the window, then opens the reader.
    bool Create(HINSTANCE instance, int show);
    // The process's exit code once the window is gone: 0 when the module closed cleanly.
    int ExitCode() const { return m_exitCode; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);

    void CreateControls();
    void MakeFonts();
    void Layout();
    int Scale(int pixels) const { return MulDiv(pixels, static_cast<int>(m_dpi), 96); }
    void OpenReader();
    void UpdateStatus();
    void SetMessage(const std::wstring &text, bool problem);
    void OnCommand(int id);
    void TogglePolling();
    void ToggleDiscern();
    void ReadOnce();
    void SavePhoto();
    void CopyFields();
    void TakeEvents();
    void AddEventRow(const CardEvent &event);
    void ShowIdCard(std::shared_ptr<const IdCard> card);
    void BeginClose();
    void FinishClose(bool clean, const std::string &why);
    HWND Control(int id) const { return GetDlgItem(m_window, id); }

    const SessionOptions m_options;
    HINSTANCE m_instance = nullptr;
    HWND m_window = nullptr;
    UINT m_dpi = 96;
    HFONT m_font = nullptr;
    HFONT m_nameFont = nullptr;
    std::unique_ptr<ReaderSession> m_session;
    std::shared_ptr<const IdCard> m_card;  // shown in the panel
    bool m_problem = false;                // the message line tells of a failure
    bool m_closing = false;
    ULONGLONG m_closeDeadline = 0;
    bool m_stoppedCleanly = true;
    int m_exitCode = 0;
};

}  // namespace viewer

#endif
