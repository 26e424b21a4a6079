// The viewer as a person sees it, from outside its process: started on a
// scenario, its window read through its controls (WM_GETTEXT, the list
// view's items), its screen checked on a screenshot that viewer_test.sh takes
// when asked, and closed with WM_CLOSE while cards churn or a callback waits.
// Runs under Wine in a virtual desktop on Xvfb; every wait has a deadline.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "child_process.h"
#include "test_platform.h"
#include "viewer_ids.h"

namespace {

using namespace viewer;
using testing_support::Bgr;
using Row = std::array<std::wstring, kColumnCount>;

std::FILE *g_log = nullptr;
int g_failures = 0;

std::string Utf8(const std::wstring &wide) {
    if (wide.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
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
    return Check(got == want,
                 what + ": '" + Utf8(got) + "'" + (got == want ? "" : ", wanted '" + Utf8(want) + "'"));
}

// Polls until done() or the deadline; true when done.
bool WaitUntil(const std::function<bool()> &done, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool Exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    // WM_GETTEXT crosses into the viewer's process; a hung viewer fails the wait, not the test run.
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                             &n)) {
        return L"(no answer)";
    }
    return std::wstring(text, n);
}

// The viewer started as a person starts it, with its window found.
struct Viewer {
    testplat::Child child;
    HWND window = nullptr;
    HANDLE process = nullptr;  // for the list view's texts, which live in its memory

    bool Start(const std::vector<std::string> &args, const std::string &name) {
        std::vector<std::string> all{testplat::ProgramPath("reader-viewer")};
        all.insert(all.end(), args.begin(), args.end());
        if (!Check(child.Start(all, name + ".out", name + ".err"), "reader-viewer " + name + " starts"))
            return false;
        const DWORD id = child.Id();
        const bool found = WaitUntil(
            [&] {
                window = nullptr;
                for (HWND w = FindWindowW(READER_VIEWER_CLASS, nullptr); w != nullptr;
                     w = FindWindowExW(nullptr, w, READER_VIEWER_CLASS, nullptr)) {
                    DWORD owner = 0;
                    GetWindowThreadProcessId(w, &owner);
                    if (owner == id && IsWindowVisible(w)) window = w;
                }
                return window != nullptr;
            },
            30000);
        if (!Check(found, "its window appears")) return false;
        process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
        return Check(process != nullptr, "its memory can be read");
    }

    ~Viewer() {
        if (process != nullptr) CloseHandle(process);
        int code = 0;
        if (!child.WaitFor(0, code)) {
            child.Kill();
            child.Wait();
        }
    }

    std::wstring Text(int id) const { return WindowText(GetDlgItem(window, id)); }

    // The list view's rows, top first; LVM_GETITEMTEXTW writes into the
    // viewer's memory, so the item and its buffer are placed there.
    // The list as one snapshot. Events go in at the top while the rows are
    // read one by one, which shifts the rest down under the reader and
    // pushes the oldest past the count taken first: read again until the
    // count and the top row stayed as they were during a whole read.
    std::vector<Row> Rows() const {
        std::vector<Row> rows;
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int count = ItemCount();
            rows = ReadRows(count);
            if (ItemCount() == count && (rows.empty() || ReadRows(1) == std::vector<Row>{rows.front()})) break;
        }
        return rows;
    }

    int ItemCount() const { return static_cast<int>(SendMessageW(GetDlgItem(window, kIdEvents), LVM_GETITEMCOUNT, 0, 0)); }

    std::vector<Row> ReadRows(int count) const {
        HWND list = GetDlgItem(window, kIdEvents);
        std::vector<Row> rows;
        const size_t chars = 256;
        auto *remote = static_cast<unsigned char *>(VirtualAllocEx(
            process, nullptr, sizeof(LVITEMW) + chars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
        if (remote == nullptr) return rows;
        for (int i = 0; i < count; ++i) {
            Row row;
            for (int c = 0; c < kColumnCount; ++c) {
                LVITEMW item{};
                item.iSubItem = c;
                item.cchTextMax = static_cast<int>(chars);
                item.pszText = reinterpret_cast<wchar_t *>(remote + sizeof(LVITEMW));
                wchar_t text[chars] = {};
                WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
                const int n =
                    static_cast<int>(SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote)));
                ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof text, nullptr);
                row[c] = std::wstring(text, n > 0 && n < static_cast<int>(chars) ? n : 0);
            }
            rows.push_back(row);
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        return rows;
    }

    // WM_CLOSE as the close button sends it; true when the process ended in time.
    bool Close(int timeoutMs, int &exitCode) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return child.WaitFor(timeoutMs, exitCode);
    }
};

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- the card's photo and the screenshot ----

const int kPhotoW = 102, kPhotoH = 126;

// A portrait in which every feature the viewer could get wrong shows: a
// near-white background (whitened), a collar at exactly 240 (kept), hair of
// one-pixel stripes (smoothing would blur them), colours in every channel.
std::vector<Bgr> CardPhoto() {
    std::vector<Bgr> p(kPhotoW * kPhotoH);
    for (int y = 0; y < kPhotoH; ++y) {
        for (int x = 0; x < kPhotoW; ++x) {
            const int dx = x - 51, faceY = y - 56, headY = y - 48;
            Bgr c{246, 243, 250};                                                    // background
            if (y > 96 && std::abs(dx) < 20 + (y - 96) * 2) c = Bgr{120, 60, 30};    // jacket
            if (y > 96 && std::abs(dx) < 10 - (y - 96) / 3) c = Bgr{240, 250, 250};  // collar
            if (y > 80 && y <= 96 && std::abs(dx) < 11) c = Bgr{120, 160, 215};      // neck
            if (dx * dx * 36 + headY * headY * 16 < 36 * 16 * 30 * 30 / 16 && y < 52) {
                c = (x + y) % 2 ? Bgr{20, 20, 30} : Bgr{60, 40, 110};  // hair
            }
            if (dx * dx * 100 + faceY * faceY * 49 < 100 * 49 * 25 * 25 / 49 && y >= 40) {
                c = Bgr{static_cast<unsigned char>(130 + y / 4), static_cast<unsigned char>(170 + y / 8),
                        225};  // face
                if (faceY > -10 && faceY < -6 && (std::abs(dx + 9) < 4 || std::abs(dx - 9) < 4))
                    c = Bgr{60, 30, 20};
                if (faceY > 9 && faceY < 12 && std::abs(dx) < 7) c = Bgr{70, 60, 190};
            }
            p[static_cast<size_t>(y) * kPhotoW + x] = c;
        }
    }
    return p;
}

Bgr Whitened(Bgr p) {
    return p[0] > 240 && p[1] > 240 && p[2] > 240 ? Bgr{255, 255, 255} : p;
}

// A binary PPM (P6) as convert writes it: RGB, top row first.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    Bgr At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return Bgr{static_cast<unsigned char>(rgb[i + 2]), static_cast<unsigned char>(rgb[i + 1]),
                   static_cast<unsigned char>(rgb[i])};
    }
};

bool ReadPpm(const std::string &path, Shot &shot) {
    const std::string file = ReadAll(path);
    size_t at = 0;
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
    return shot.width > 0 && shot.height > 0 &&
           shot.rgb.size() >= static_cast<size_t>(shot.width) * shot.height * 3;
}

std::string RectText(const RECT &r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// Asks viewer_test.sh for a screenshot of the X screen and waits for it.
bool TakeScreenshot(const RECT &window, Shot &shot) {
    DeleteFileA("shot-done");
    WriteFile("shot-request.tmp", "window " + RectText(window) + "\n");
    MoveFileExA("shot-request.tmp", "shot-request", MOVEFILE_REPLACE_EXISTING);
    if (!Check(WaitUntil([] { return Exists("shot-done"); }, 60000), "the screenshot is taken")) return false;
    return Check(ReadPpm("shot.ppm", shot), "the screenshot reads as a PPM file");
}

// The photo box shows the whitened photo, each pixel as a k x k square, k
// the largest whole factor that fits, centred.
void CheckPhoto(const Shot &shot, const RECT &box, const std::vector<Bgr> &source) {
    const int boxW = box.right - box.left, boxH = box.bottom - box.top;
    const int k = std::min(boxW / kPhotoW, boxH / kPhotoH);
    if (!Check(k >= 2, "the photo box holds the photo at least twice its size (factor " + std::to_string(k) + ")"))
        return;
    const int left = box.left + (boxW - k * kPhotoW) / 2, top = box.top + (boxH - k * kPhotoH) / 2;
    if (!Check(left >= 0 && top >= 0 && left + k * kPhotoW <= shot.width && top + k * kPhotoH <= shot.height,
               "the photo box is on the screen")) {
        return;
    }
    int wrong = 0;
    std::string first;
    for (int y = 0; y < k * kPhotoH; ++y) {
        for (int x = 0; x < k * kPhotoW; ++x) {
            const Bgr want = Whitened(source[static_cast<size_t>(y / k) * kPhotoW + x / k]);
            const Bgr got = shot.At(left + x, top + y);
            if (got != want && wrong++ == 0) {
                first = "first at (" + std::to_string(x) + "," + std::to_string(y) + "): got " +
                        std::to_string(got[2]) + "," + std::to_string(got[1]) + "," + std::to_string(got[0]) +
                        " (RGB), wanted " + std::to_string(want[2]) + "," + std::to_string(want[1]) + "," +
                        std::to_string(want[0]);
            }
        }
    }
    Check(wrong == 0, "every pixel of the photo area is the scaled, whitened photo (" + std::to_string(wrong) +
                          " differ" + (first.empty() ? "" : "; " + first) + ")");
}

// Not blank: the window is not one colour, and the name field has text drawn in it.
void CheckNotBlank(const Shot &shot, const RECT &window, const RECT &name) {
    std::map<unsigned, int> colours;
    int pixels = 0;
    for (int y = std::max(0L, window.top); y < std::min<long>(shot.height, window.bottom); ++y) {
        for (int x = std::max(0L, window.left); x < std::min<long>(shot.width, window.right); ++x, ++pixels) {
            const Bgr p = shot.At(x, y);
            ++colours[p[0] | p[1] << 8 | p[2] << 16];
        }
    }
    int most = 0;
    for (const auto &c : colours) most = std::max(most, c.second);
    Check(pixels > 0 && most < pixels * 9 / 10 && colours.size() > 50,
          "the window is not blank (" + std::to_string(colours.size()) + " colours; the commonest covers " +
              std::to_string(pixels ? most * 100 / pixels : 0) + "%)");
    int dark = 0;
    for (int y = name.top; y < name.bottom; ++y) {
        for (int x = name.left; x < name.right; ++x) {
            const Bgr p = shot.At(x, y);
            if (p[0] + p[1] + p[2] < 200) ++dark;
        }
    }
    Check(dark > 30, "the name is drawn in its field (" + std::to_string(dark) + " dark pixels)");
}

RECT ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// ---- the cases ----

// The card and the cards of every kind, then M1 cards that change every
// 0.2 s for a minute: the churn in which the window is closed.
std::string Scenario() {
    std::string s =
        u8"present id name=张三 sex=男 nation=汉 birthday=19900105 address=北京市东城区景山前街4号 "
        u8"number=11010119900105123X department=北京市公安局东城分局 start=20150320 end=长期 photo=card.bmp\n"
        "wait 1s\n"
        "present cpu slot=0 id=\"3B 8F 80 01\" credit=6222021001122334455\n"
        "wait 1s\n"
        "remove cpu slot=0\n"
        "present cpu slot=5 id=3B6D0000\n"
        "wait 1s\n"
        "remove cpu slot=5\n"
        "present memory id=\"A2 13 10 91 FF FF\"\n"
        "wait 1s\n"
        "remove memory\n"
        "present m1 serial=5F3A9C12\n"
        "wait 1s\n"
        "remove m1\n"
        "swipe track2=;6222021001122334455=25121010000?\n"
        "wait 2s\n";
    char line[64];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(line, sizeof line, "present m1 serial=%08X\nwait 0.2s\n", 0x10000000u + i);
        s += line;
    }
    return s;
}

const std::vector<Row> kFirstEvents = {
    // oldest first, as they sit at the bottom of the list
    {L"", L"ID card", L"11010119900105123X", L""},
    {L"", L"CPU", L"3B 8F 80 01", L"6222021001122334455"},
    {L"", L"CPU", L"3B 6D 00 00", L"-"},
    {L"", L"Memory", L"A2 13 10 91 FF FF", L""},
    {L"", L"M1", L"5F 3A 9C 12", L""},
    {L"", L"Magnetic", L"", L"6222021001122334455"},
};

bool IsTime(const std::wstring &t) {
    if (t.size() != 12) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        const bool digit = t[i] >= L'0' && t[i] <= L'9';
        if (i == 2 || i == 5 ? t[i] != L':' : i == 8 ? t[i] != L'.' : !digit) return false;
    }
    return true;
}

void CheckEvents(const std::vector<Row> &rows) {
    const size_t n = kFirstEvents.size();
    if (!Check(rows.size() >= n, "the list holds at least the " + std::to_string(n) + " first events")) return;
    for (size_t i = 0; i < n; ++i) {
        const Row &got = rows[rows.size() - 1 - i];  // newest first: the first events are at the bottom
        const Row &want = kFirstEvents[i];
        std::wstring all;
        for (const std::wstring &c : got) all += c + L" | ";
        Check(IsTime(got[kColumnTime]) && got[kColumnKind] == want[kColumnKind] &&
                  got[kColumnIdentifier] == want[kColumnIdentifier] && got[kColumnNumber] == want[kColumnNumber],
              "event " + std::to_string(i + 1) + " from the bottom: " + Utf8(all));
        if (i > 0) {
            Check(rows[rows.size() - i][kColumnTime] <= got[kColumnTime],
                  "  comes no earlier than the one below it");
        }
    }
}

void CheckFields(const Viewer &v) {
    const std::wstring want[kFieldCount] = {
        L"张三",
        L"男",
        L"汉",
        L"1990-01-05",
        L"北京市东城区景山前街4号",
        L"11010119900105123X",
        L"北京市公安局东城分局",
        L"2015-03-20",
        L"长期 (long-term)",
    };
    static const char *const kNames[kFieldCount] = {
        "name", "sex", "nation", "born", "address", "ID number", "issued by", "valid from", "valid until"};
    for (int f = 0; f < kFieldCount; ++f)
        CheckText(v.Text(kIdField + f), want[f], std::string("field ") + kNames[f]);
}

// A click as the mouse gives it; the button tells its window.
void Click(const Viewer &v, int id) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(GetDlgItem(v.window, id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

std::wstring Clipboard() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool Has(const std::wstring &text, const std::wstring &part) { return text.find(part) != std::wstring::npos; }

// Copy fields, stop discern, read once, start discern again.
void CheckButtons(const Viewer &v) {
    Click(v, kIdCopyFields);
    Check(WaitUntil([&] { return v.Text(kIdMessage) == L"Fields copied."; }, 10000), "Copy fields copies");
    const std::wstring copied = Clipboard();
    Check(Has(copied, L"Name: 张三\r\n") && Has(copied, L"Valid until: 长期 (long-term)\r\n"),
          "the clipboard holds the fields: " + Utf8(copied));
    Click(v, kIdDiscern);
    Check(WaitUntil([&] { return Has(v.Text(kIdStatus), L"Discern: off") && v.Text(kIdDiscern) == L"Start discern"; },
                    10000),
          "Stop discern stops it");
    Click(v, kIdReadOnce);
    Check(WaitUntil([&] { return v.Text(kIdMessage) == L"Identity card read."; }, 10000), "Read once reads the card");
    int idRows = 0;
    for (const Row &r : v.Rows()) idRows += r[kColumnKind] == L"ID card";
    Check(idRows == 2, "the read is listed as a second ID card event (" + std::to_string(idRows) + ")");
    CheckText(v.Text(kIdField + kName), L"张三", "field name after the read");
    Click(v, kIdDiscern);
    Check(WaitUntil([&] { return Has(v.Text(kIdStatus), L"Discern: on"); }, 10000), "Start discern starts it again");
}

bool CheckClosed(Viewer &v, int timeoutMs, const std::string &name) {
    const DWORD started = GetTickCount();
    int code = -1;
    const bool ended = v.Close(timeoutMs, code);
    const DWORD took = GetTickCount() - started;
    Check(ended, "after WM_CLOSE the process ends (" + std::to_string(took) + " ms)");
    if (!ended) return false;
    const std::string err = ReadAll(name + ".err");
    Check(code == 0, "it exits with 0 (" + std::to_string(code) + ")");
    return Check(err.find("reader-viewer: module closed") != std::string::npos, "it closed the module: " + err);
}

void ShowsCardsAndPhotoAndClosesWhileCardsChurn() {
    Log("== the card, every kind of card, the photo; closed while cards churn");
    const std::vector<Bgr> photo = CardPhoto();
    Check(testing_support::WriteBmp24("card.bmp", kPhotoW, kPhotoH, photo), "the card's photo is written");
    WriteFile("viewer.txt", Scenario());
    Viewer v;
    if (!v.Start({"--scenario", "viewer.txt"}, "viewer")) return;
    const bool all = WaitUntil([&] { return v.Rows().size() >= kFirstEvents.size(); }, 60000);
    Check(all, "the first events arrive");
    Log("status: " + Utf8(v.Text(kIdStatus)));
    Log("message: " + Utf8(v.Text(kIdMessage)));
    Check(v.Text(kIdStatus).find(L"Device: open") != std::wstring::npos, "the status says the device is open");
    CheckFields(v);
    CheckEvents(v.Rows());

    Shot shot;
    Sleep(1500);  // the last rows painted
    if (TakeScreenshot(ScreenRect(v.window), shot)) {
        CheckPhoto(shot, ScreenRect(GetDlgItem(v.window, kIdPhoto)), photo);
        CheckNotBlank(shot, ScreenRect(v.window), ScreenRect(GetDlgItem(v.window, kIdField + kName)));
    }
    CheckButtons(v);
    Check(WaitUntil([&] { return v.Rows().size() >= kFirstEvents.size() + 6; }, 30000), "M1 cards churn");
    CheckClosed(v, 15000, "viewer");
}

void ClosesWhileACallbackIsPending() {
    Log("== closed while a callback is pending");
    WriteFile("slow.txt", "present m1 serial=01020304\nwait 30s\n");
    Viewer v;
    if (!v.Start({"--scenario", "slow.txt", "--slow-callbacks", "3000"}, "slow")) return;
    // The callback posts its event, then holds the worker for 3 s: the row
    // shows while the callback is still running.
    if (!Check(WaitUntil([&] { return !v.Rows().empty(); }, 30000), "the M1 card's event shows")) return;
    CheckClosed(v, 15000, "slow");
}

void SaysSoWhenTheModuleCannotBeLoaded() {
    Log("== a module that cannot be loaded");
    Viewer v;
    if (!v.Start({"--hardware", "--module", "no-such-folder\\reader_dravik.dll"}, "missing")) return;
    const std::wstring message = v.Text(kIdMessage);
    Check(message.find(L"cannot load the module") != std::wstring::npos &&
              message.find(L"no-such-folder\\reader_dravik.dll") != std::wstring::npos,
          "the window says the module cannot be loaded: " + Utf8(message));
    Check(v.Text(kIdStatus).find(L"Module: not loaded") != std::wstring::npos, "the status says so too");
    int code = -1;
    const bool ended = v.Close(15000, code);
    Check(ended && code == 1,
          "WM_CLOSE ends it with 1 (" + (ended ? std::to_string(code) : "still running") + ")");
}

}  // namespace

// argv[1]: the folder to work in (the scenario, the photo, the handshake files).
int main(int argc, char **argv) {
    if (argc > 1 && !SetCurrentDirectoryA(argv[1])) {
        std::fprintf(stderr, "viewer_test: cannot work in %s\n", argv[1]);
        return 1;
    }
    g_log = std::fopen("viewer_test.log", "w");
    if (g_log == nullptr) g_log = stdout;
    ShowsCardsAndPhotoAndClosesWhileCardsChurn();
    ClosesWhileACallbackIsPending();
    SaysSoWhenTheModuleCannotBeLoaded();
    Log(g_failures == 0 ? "PASS" : std::to_string(g_failures) + " checks FAILED");
    WriteFile("result", g_failures == 0 ? "PASS\n" : "FAIL\n");
    if (g_log != stdout) std::fclose(g_log);
    return g_failures == 0 ? 0 : 1;
}
