/*
 * Runs the viewer in a process of its own, reads its window by messages, sends it keys and clicks,
 * and keeps the log and the count of failed checks. Viewer::Start launches the program, finds its
 * visible window and opens its process; the methods that read the list need that window and that
 * process handle. The list's texts go through a Remote block in the viewer's memory. OpenLog has
 * to come before the first Check, because Log writes to g_log as it is. TakeScreenshot talks
 * through files in the current folder: it leaves a request, waits for shot-done and then parses
 * shot.ppm.
 */
#include "viewer_driver.h"

#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace viewer_test {
namespace {

std::FILE *g_log = nullptr;
int g_failures = 0;

// Memory in the viewer's process, for the list view's messages that take a
// pointer: the list reads and writes there, not in ours.
class Remote {
public:
    // With a null address and MEM_COMMIT the system picks the place and reserves it too. On
    // failure m_at is null, so callers ask Ok() before they use the block.
    Remote(HANDLE process, size_t size)
        : m_process(process),
          m_at(static_cast<unsigned char *>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE))) {}
    ~Remote() {
        // MEM_RELEASE demands a size of 0 and gives back the whole block. The process handle is
        // left open, since it belongs to the Viewer.
        if (m_at != nullptr) VirtualFreeEx(m_process, m_at, 0, MEM_RELEASE);
    }
    Remote(const Remote &) = delete;
    Remote &operator=(const Remote &) = delete;
    bool Ok() const {
        return m_at != nullptr;
    }
    // An address that is valid in the viewer's process only: pass it in a message, never read
    // through it here.
    unsigned char *At(size_t offset = 0) const {
        return m_at + offset;
    }
    void Put(const void *bytes, size_t size, size_t offset = 0) const {
        WriteProcessMemory(m_process, m_at + offset, bytes, size, nullptr);
    }
    void Get(void *bytes, size_t size, size_t offset = 0) const {
        ReadProcessMemory(m_process, m_at + offset, bytes, size, nullptr);
    }

private:
    HANDLE m_process;
    unsigned char *m_at;
};

void SendKey(WORD key, bool down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
}

// A timeout or a hung viewer gives 0, the same as a true answer of 0, because result starts at 0.
LRESULT SendTimeout(HWND window, UINT message, WPARAM w, LPARAM l) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, w, l, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

}  // namespace

void OpenLog(const char *path) {
    g_log = std::fopen(path, "w");
    if (g_log == nullptr) g_log = stdout;
}

void CloseLog() {
    if (g_log != stdout && g_log != nullptr) std::fclose(g_log);
    g_log = nullptr;
}

void Log(const std::string &line) {
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

bool Check(bool ok, const std::string &what) {
    Log(std::string(ok ? "ok    " : "FAIL  ") + what);
    if (!ok) ++g_failures;
    return ok;
}

bool CheckText(const std::wstring &got, const std::wstring &want, const std::string &what) {
    return Check(got == want, what + ": '" + Utf8(got) + "'" + (got == want ? "" : ", wanted '" + Utf8(want) + "'"));
}

int Failures() {
    return g_failures;
}

std::string Utf8(const std::wstring &wide) {
    // A length of 0 makes the conversion call fail, so empty text is answered first. Otherwise the
    // first call only counts the bytes and the second fills them in: 张三 is 2 wide characters and 6
    // bytes.
    if (wide.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

bool Has(const std::wstring &text, const std::wstring &part) {
    return text.find(part) != std::wstring::npos;
}

// done() runs at once, then after each 50 ms sleep, and once more at the end: with 10000 ms that
// is up to 202 calls. Only the sleeps are counted, so time spent inside done() comes on top.
bool WaitUntil(const std::function<bool()> &done, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

bool CheckWait(const std::function<bool()> &done, int timeoutMs, const std::function<std::string()> &describe) {
    const bool ok = WaitUntil(done, timeoutMs);
    // describe() runs after the wait, so the log line shows the viewer as it is then, not as it
    // was at the call.
    return Check(ok, describe());
}

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring Clipboard() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
            // Copied before the unlock, as the pointer holds only while the memory is locked. The
            // handle stays the clipboard's and is not freed.
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

std::wstring WindowText(HWND window) {
    wchar_t text[1024] = {};
    // WM_GETTEXT crosses into the viewer's process; a hung viewer fails the wait, not the test run.
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &n)) {
        return L"(no answer)";
    }
    return std::wstring(text, n);
}

RECT ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool Viewer::Start(const std::vector<std::string> &args, const std::string &name) {
    std::vector<std::string> all{testplat::ProgramPath("reader-viewer")};
    all.insert(all.end(), args.begin(), args.end());
    if (!Check(child.Start(all, name + ".out", name + ".err"), "reader-viewer " + name + " starts")) return false;
    const DWORD id = child.Id();
    const bool found = WaitUntil(
        [&] {
            window = nullptr;
            // More than one window of this class can be open, so the search goes on through the
            // siblings and takes only a visible one that the started process owns.
            for (HWND w = FindWindowW(READER_VIEWER_CLASS, nullptr); w != nullptr;
                 w = FindWindowExW(nullptr, w, READER_VIEWER_CLASS, nullptr)) {
                DWORD owner = 0;
                const DWORD t = GetWindowThreadProcessId(w, &owner);
                if (owner == id && IsWindowVisible(w)) {
                    window = w;
                    thread = t;
                }
            }
            return window != nullptr;
        },
        30000);
    if (!Check(found, "its window appears")) return false;
    process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    return Check(process != nullptr, "its memory can be read");
}

Viewer::~Viewer() {
    if (process != nullptr) CloseHandle(process);
    int code = 0;
    // A wait of 0 ms only asks whether the process has ended. When a case returned early it may
    // still run, and it is killed here so that it cannot disturb the next case.
    if (!child.WaitFor(0, code)) {
        child.Kill();
        child.Wait();
    }
}

int Viewer::FocusId() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus sees only the calling thread's windows, so the viewer's thread is asked. Focus on a
    // window that is not a direct child counts as none.
    if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == nullptr || GetParent(info.hwndFocus) != window) return 0;
    return GetDlgCtrlID(info.hwndFocus);
}

// The list as one snapshot. Events go in at the top while the rows are read
// one by one, which shifts the rest down under the reader and pushes the
// oldest past the count taken first: read again until the count and the top
// row stayed as they were during a whole read.
std::vector<Row> Viewer::Rows() const {
    std::vector<Row> rows;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int count = ItemCount();
        rows = ReadRows(0, count);
        // The count alone would not show a row going in when the oldest drops out at the same
        // time; the new top row does. After 50 tries the last read is returned as it is.
        if (ItemCount() == count && (rows.empty() || ReadRows(0, 1) == std::vector<Row>{rows.front()})) break;
    }
    return rows;
}

int Viewer::ItemCount() const {
    return static_cast<int>(SendTimeout(Control(viewer::kIdEvents), LVM_GETITEMCOUNT, 0, 0));
}

int Viewer::SelectedRow() const {
    // The search from -1 starts before the first row and gives -1 when no row is selected.
    return static_cast<int>(SendTimeout(Control(viewer::kIdEvents), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                        MAKELPARAM(LVNI_SELECTED, 0)));
}

void Viewer::SelectRow(int index) const {
    Remote remote(process, sizeof(LVITEMW));
    if (!remote.Ok()) return;
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    remote.Put(&item, sizeof item);
    SendTimeout(Control(viewer::kIdEvents), LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                reinterpret_cast<LPARAM>(remote.At()));
}

int Viewer::TopRow() const {
    return static_cast<int>(SendTimeout(Control(viewer::kIdEvents), LVM_GETTOPINDEX, 0, 0));
}

int Viewer::RowsPerPage() const {
    return static_cast<int>(SendTimeout(Control(viewer::kIdEvents), LVM_GETCOUNTPERPAGE, 0, 0));
}

// LVM_GETITEMTEXTW writes into the viewer's memory, so the item and its
// buffer are placed there.
Row Viewer::RowAt(int index) const {
    const std::vector<Row> rows = ReadRows(index, 1);
    return rows.empty() ? Row() : rows.front();
}

std::vector<Row> Viewer::ReadRows(int first, int count) const {
    HWND list = Control(viewer::kIdEvents);
    std::vector<Row> rows;
    const size_t chars = 256;
    // One block for both: the LVITEMW at offset 0, then room for 256 characters behind it. Each
    // row and column reuses it.
    Remote remote(process, sizeof(LVITEMW) + chars * sizeof(wchar_t));
    if (!remote.Ok()) return rows;
    for (int i = first; i < first + count; ++i) {
        Row row;
        for (int c = 0; c < viewer::kColumnCount; ++c) {
            LVITEMW item{};
            item.iSubItem = c;
            item.cchTextMax = static_cast<int>(chars);
            item.pszText = reinterpret_cast<wchar_t *>(remote.At(sizeof(LVITEMW)));
            wchar_t text[chars] = {};
            remote.Put(&item, sizeof item);
            const int n =
                static_cast<int>(SendTimeout(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote.At())));
            remote.Get(text, sizeof text, sizeof(LVITEMW));
            // n is the length the list reports. With 256 characters of room at most 255 are taken;
            // a 0 from a timeout, or a length outside the buffer, leaves the column empty.
            row[c] = std::wstring(text, n > 0 && n < static_cast<int>(chars) ? n : 0);
        }
        rows.push_back(row);
    }
    return rows;
}

void Viewer::Click(int id) const {
    SendTimeout(Control(id), BM_CLICK, 0, 0);
}

void Viewer::ClickToggle(int id) const {
    Sleep(GetDoubleClickTime() + 200);
    Click(id);
}

bool Viewer::Activate() const {
    return WaitUntil(
        [this] {
            if (GetForegroundWindow() == window) return true;
            SetForegroundWindow(window);
            return false;
        },
        10000);
}

void Viewer::Press(WORD key, const std::vector<WORD> &modifiers) const {
    for (WORD m : modifiers) SendKey(m, true);
    SendKey(key, true);
    SendKey(key, false);
    // Released in reverse order; a modifier left down would change the meaning of later keys.
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) SendKey(*m, false);
}

void Viewer::DoubleClick(int id) const {
    const RECT r = ScreenRect(Control(id));
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[5] = {};
    for (INPUT &i : in) i.type = INPUT_MOUSE;
    // Absolute mouse positions run from 0 to 65535 over the screen: on one 1024 pixels wide, x =
    // 512 becomes 512 * 65535 / 1023, rounded to 32800.
    in[0].mi.dx = MulDiv((r.left + r.right) / 2, 65535, screenW - 1);
    in[0].mi.dy = MulDiv((r.top + r.bottom) / 2, 65535, screenH - 1);
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = in[3].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags = in[4].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(5, in, sizeof in[0]);
}

bool Viewer::Close(int timeoutMs, int &exitCode) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return child.WaitFor(timeoutMs, exitCode);
}

namespace {

bool ReadPpm(const std::string &path, Shot &shot) {
    const std::string file = ReadAll(path);
    size_t at = 0;
    // The next word of the header, past white space and # comments; empty at the end of the file.
    auto word = [&]() {
        while (at < file.size() && (isspace(static_cast<unsigned char>(file[at])) || file[at] == '#')) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n') ++at;
            } else {
                ++at;
            }
        }
        const size_t start = at;
        while (at < file.size() && !isspace(static_cast<unsigned char>(file[at]))) ++at;
        return file.substr(start, at - start);
    };
    if (word() != "P6") return false;
    shot.width = std::atoi(word().c_str());
    shot.height = std::atoi(word().c_str());
    if (word() != "255") return false;
    ++at;  // the one white space after the maximum
    shot.rgb = file.substr(at);
    return shot.width > 0 && shot.height > 0 && shot.rgb.size() >= static_cast<size_t>(shot.width) * shot.height * 3;
}

}  // namespace

bool TakeScreenshot(const RECT &rect, const std::string &name, Shot &shot) {
    // A shot-done left from the screenshot before would end the wait at once, with the old
    // picture.
    DeleteFileA("shot-done");
    WriteFile("shot-request.tmp", "window " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                                      std::to_string(rect.right) + " " + std::to_string(rect.bottom) + " " + name +
                                      "\n");
    // Written under another name first and then renamed, so a request never appears half written.
    MoveFileExA("shot-request.tmp", "shot-request", MOVEFILE_REPLACE_EXISTING);
    if (!Check(WaitUntil([] { return Exists("shot-done"); }, 60000), "the screenshot " + name + " is taken")) {
        return false;
    }
    return Check(ReadPpm("shot.ppm", shot), "the screenshot reads as a PPM file");
}

}  // namespace viewer_test
