// The viewer as a person uses it, driven from outside its process: started
// as a person starts it, its window read through its controls (WM_GETTEXT,
// the list view's items), keys and mouse clicks sent as input, and the
// screen taken as a screenshot that viewer_test.sh makes when asked. Every
// wait has a deadline.
#ifndef READER_VIEWER_TEST_DRIVER_H
#define READER_VIEWER_TEST_DRIVER_H

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "viewer_ids.h"

namespace viewer_test {

using Row = std::array<std::wstring, viewer::kColumnCount>;

// ---- the log of checks ----
void OpenLog(const char *path);
void CloseLog();
void Log(const std::string &line);
bool Check(bool ok, const std::string &what);
bool CheckText(const std::wstring &got, const std::wstring &want, const std::string &what);
int Failures();

std::string Utf8(const std::wstring &wide);
std::wstring Wide(const std::string &utf8);
bool Has(const std::wstring &text, const std::wstring &part);
// Polls until done() or the deadline; true when done.
bool WaitUntil(const std::function<bool()> &done, int timeoutMs);
// Waits for done, then checks it, saying what describe() gives once the wait is over.
bool CheckWait(const std::function<bool()> &done, int timeoutMs, const std::function<std::string()> &describe);
void WriteFile(const std::string &path, const std::string &text);
std::string ReadAll(const std::string &path);
bool Exists(const std::string &path);
std::wstring Clipboard();
std::wstring WindowText(HWND window);
RECT ScreenRect(HWND window);

// ---- the viewer ----
struct Viewer {
    testplat::Child child;
    HWND window = nullptr;
    HANDLE process = nullptr;  // for the list view's texts, which live in its memory
    DWORD thread = 0;

    // Starts reader-viewer with args; false (and failed checks) when its window does not appear.
    bool Start(const std::vector<std::string> &args, const std::string &name);
    ~Viewer();

    HWND Control(int id) const {
        return GetDlgItem(window, id);
    }
    std::wstring Text(int id) const {
        return WindowText(Control(id));
    }
    // The id of the control that has the keyboard focus; 0 for none of its controls.
    int FocusId() const;

    // The event list, top first, as one snapshot.
    std::vector<Row> Rows() const;
    Row RowAt(int index) const;
    int ItemCount() const;
    int SelectedRow() const;
    void SelectRow(int index) const;
    int TopRow() const;
    int RowsPerPage() const;

    // A click as BM_CLICK gives it (no input): the button tells its window.
    void Click(int id) const;
    // A start or stop of the same worker within the double-click time is
    // taken for a double-click: a person's deliberate second press comes later.
    void ClickToggle(int id) const;
    // Keyboard input to the viewer as the foreground window.
    bool Activate() const;
    // A key, with modifier keys held down around it.
    void Press(WORD key, const std::vector<WORD> &modifiers = {}) const;
    // Two clicks of the left button at the centre of a control, as fast as a double-click.
    void DoubleClick(int id) const;

    // WM_CLOSE as the close button sends it; true when the process ended in time.
    bool Close(int timeoutMs, int &exitCode);

private:
    std::vector<Row> ReadRows(int first, int count) const;
};

// ---- screenshots ----
using Bgr = std::array<unsigned char, 3>;  // blue, green, red

// The X screen as viewer_test.sh took it (binary PPM, RGB, top row first).
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    Bgr At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return Bgr{static_cast<unsigned char>(rgb[i + 2]), static_cast<unsigned char>(rgb[i + 1]),
                   static_cast<unsigned char>(rgb[i])};
    }
};

// Asks viewer_test.sh for a screenshot and waits for it; the part of it
// inside rect is kept as NAME.png in the working folder.
bool TakeScreenshot(const RECT &rect, const std::string &name, Shot &shot);

}  // namespace viewer_test

#endif
