// The viewer as a clerk and a field engineer use it, from outside its
// process (viewer_driver.h): on a scenario of the simulated reader, in either
// language, on small and high-DPI screens, from the keyboard, with a device
// that stops answering and a card that does not answer, behind the SDK spy,
// and closed while cards churn or a callback waits. Runs under Wine in a
// virtual desktop on Xvfb (viewer_test.sh), one group of cases per screen:
//   viewer_test.exe FOLDER main|small|dpi
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "screen_checks.h"
#include "viewer_driver.h"

namespace {

using namespace viewer;
using namespace viewer_test;

// ---- scenarios ----

const char kIdCardLine[] =
    u8"present id name=张三 sex=男 nation=汉 birthday=19900105 address=北京市东城区景山前街4号 "
    u8"number=11010119900105123X department=北京市公安局东城分局 start=20150320 end=长期 photo=card.bmp\n";

// The card and the cards of every kind, then M1 cards that change every
// 0.2 s for a minute: the churn in which the window is closed.
std::string ChurnScenario() {
    // The cards come with pauses between them, so their events arrive in the order of
    // kFirstEvents, with the swipe as the sixth and last. The ID card is never removed, which
    // CheckButtons relies on: Read once has to find it.
    std::string s = std::string(kIdCardLine) +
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
    // 300 cards 0.2 s apart last 60 s. The serials run from 10000000 to 1000012B, and none of them
    // repeats.
    for (int i = 0; i < 300; ++i) {
        std::snprintf(line, sizeof line, "present m1 serial=%08X\nwait 0.2s\n", 0x10000000u + i);
        s += line;
    }
    return s;
}

// A card whose name has characters of many strokes, then nothing: for the
// screens and the keyboard.
const char kStillScenario[] =
    u8"present id name=龘靐 sex=男 nation=汉 birthday=19900105 address=北京市东城区景山前街4号 "
    u8"number=11010119900105123X department=北京市公安局东城分局 start=20150320 end=长期 photo=card.bmp\n"
    "wait 0.5s\n"
    "present m1 serial=5F3A9C12\n"
    "wait 0.5s\n"
    "swipe track2=;6222021001122334455=25121010000?\n"
    "wait 120s\n";

// The SDK's functions, as a scenario names them.
const char *const kSdkCalls[] = {
    "InitDev",         "DelDev",        "IccInit",      "IccClose",        "MSR_ICCardID",      "MagOpen",
    "MagClose",        "MagReset",      "MagSwiped",    "MagRead_DES",     "writeIDReset",      "writeIDOff",
    "writeIDData",     "GetPeopleName", "GetPeopleSex", "GetPeopleNation", "GetPeopleBirthday", "GetPeopleAddress",
    "GetPeopleIDCode", "GetDepartment", "GetStartDate", "GetEndDate",      "M1Request",         "M500PiccHalt",
    "Init4442",        "chk_4442",      "srd_4442",
};

// Gives one line for each call, for example "fail InitDev always"; the cases here use the modes
// always and off. Only the 27 calls in kSdkCalls are covered, so a call missing from that list
// would keep on answering.
std::string FailEveryCall(const char *mode) {
    std::string s;
    for (const char *call : kSdkCalls) s += std::string("fail ") + call + " " + mode + "\n";
    return s;
}

// ---- what the list and the fields hold ----

const std::vector<Row> kFirstEvents = {
    // oldest first, as they sit at the bottom of the list
    {L"", L"ID card", L"11010119900105123X", L""},
    {L"", L"CPU", L"3B 8F 80 01", L"6222021001122334455"},
    {L"", L"CPU", L"3B 6D 00 00", L"-"},
    {L"", L"Memory", L"A2 13 10 91 FF FF", L""},
    {L"", L"M1", L"5F 3A 9C 12", L""},
    {L"", L"Magnetic", L"", L"6222021001122334455"},
};

// True for 12 characters such as 09:05:07.123: colons at 2 and 5, a point at 8 and digits
// elsewhere. It looks at the shape alone, not at the range of hours or minutes.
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
    // Later events go in at the top, so more than six rows are fine; with fewer, the index below
    // would run out of the list.
    if (!Check(rows.size() >= n, "the list holds at least the " + std::to_string(n) + " first events")) return;
    for (size_t i = 0; i < n; ++i) {
        // With 8 rows in the list the first event is rows[7] and the sixth is rows[2].
        const Row &got = rows[rows.size() - 1 - i];  // newest first: the first events are at the bottom
        const Row &want = kFirstEvents[i];
        std::wstring all;
        for (const std::wstring &c : got) all += c + L" | ";
        Check(IsTime(got[kColumnTime]) && got[kColumnKind] == want[kColumnKind] &&
                  got[kColumnIdentifier] == want[kColumnIdentifier] && got[kColumnNumber] == want[kColumnNumber],
              "event " + std::to_string(i + 1) + " from the bottom: " + Utf8(all));
        // rows.size() - i is one index further down, which is the older event. Times of one fixed
        // width compare as text in the order of time.
        if (i > 0) {
            Check(rows[rows.size() - i][kColumnTime] <= got[kColumnTime], "  comes no earlier than the one below it");
        }
    }
}

const char *const kFieldNames[kFieldCount] = {"name",      "sex",       "nation",     "born",       "address",
                                              "ID number", "issued by", "valid from", "valid until"};

// Field f is the control kIdField + f, so want has to be in the order of the field ids. Taking the
// array by reference with its length makes an array of another size a compile error.
void CheckFields(const Viewer &v, const std::wstring (&want)[kFieldCount]) {
    for (int f = 0; f < kFieldCount; ++f)
        CheckText(v.Text(kIdField + f), want[f], std::string("field ") + kFieldNames[f]);
}

const std::wstring kFieldsInEnglish[kFieldCount] = {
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

// Only waits and gives the outcome back; it logs nothing, so the caller has to put the result into
// a Check.
bool WaitForText(const Viewer &v, int id, const std::wstring &part, int timeoutMs = 20000) {
    return WaitUntil([&] { return Has(v.Text(id), part); }, timeoutMs);
}

// Copy fields, stop discern, read once, start discern again.
void CheckButtons(const Viewer &v) {
    // The steps build on each other. Discern has to be on and the card read at the start, and
    // discern is on again at the end for the checks that follow.
    v.Click(kIdCopyFields);
    Check(WaitUntil([&] { return v.Text(kIdMessage) == L"Fields copied."; }, 10000), "Copy fields copies");
    const std::wstring copied = Clipboard();
    Check(Has(copied, L"Name: 张三\r\n") && Has(copied, L"Valid until: 长期 (long-term)\r\n"),
          "the clipboard holds the fields: " + Utf8(copied));
    // The stop comes before Read once, since that button cannot be pressed while discern runs.
    v.ClickToggle(kIdDiscern);
    // Both have to change: the status, and the button's own text, which now offers the opposite
    // action.
    Check(WaitUntil([&] { return Has(v.Text(kIdStatus), L"Discern: off") && v.Text(kIdDiscern) == L"Start &discern"; },
                    10000),
          "Stop discern stops it");
    v.Click(kIdReadOnce);
    Check(WaitUntil([&] { return v.Text(kIdMessage) == L"Identity card read."; }, 10000), "Read once reads the card");
    int idRows = 0;
    // The first ID card row came from discern, the second comes from Read once. Cards of other
    // kinds keep coming in meanwhile, so only this kind is counted.
    for (const Row &r : v.Rows()) idRows += r[kColumnKind] == L"ID card";
    Check(idRows == 2, "the read is listed as a second ID card event (" + std::to_string(idRows) + ")");
    CheckText(v.Text(kIdField + kName), L"张三", "field name after the read");
    Check(Has(v.Text(kIdCardState), L"Read at "), "the card's read time is shown: " + Utf8(v.Text(kIdCardState)));
    v.ClickToggle(kIdDiscern);
    Check(WaitUntil([&] { return Has(v.Text(kIdStatus), L"Discern: on"); }, 10000), "Start discern starts it again");
}

// The number of rows kept is shown beside the count the list has.
void CheckListCount(const Viewer &v) {
    // The count and the label are read by separate messages, and a card can come in between, so
    // one more or one less is accepted: for 57 rows, 56, 57 or 58. The colon and the spaces around
    // the number keep 7 from matching 57.
    const int count = v.ItemCount();
    const std::wstring label = v.Text(kIdListLabel);
    Check(Has(label, L": " + std::to_wstring(count) + L" ") || Has(label, L": " + std::to_wstring(count + 1) + L" ") ||
              Has(label, L": " + std::to_wstring(count - 1) + L" "),
          "the list's label gives its rows (" + std::to_string(count) + "): " + Utf8(label));
    Check(Has(label, L"200"), "and how many it keeps");
}

// The selected row, the top row in view and the selected row's time, read
// while no row went in; false when rows kept coming in.
bool ReadSelection(const Viewer &v, int &selected, int &top, std::wstring &time) {
    // Index, top row and row text each take messages of their own. A row going in above the
    // selection raises its index, so the same index and top row after the read mean that the text
    // belongs to the selected row. A list with no selection gives -1 and is tried again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        selected = v.SelectedRow();
        top = v.TopRow();
        const Row row = v.RowAt(selected);
        if (selected >= 0 && selected == v.SelectedRow() && top == v.TopRow()) {
            time = row[kColumnTime];
            return true;
        }
    }
    return false;
}

// A selected row stays where the user sees it while new rows come in.
void CheckSelectionStaysInView(const Viewer &v) {
    const int pick = 2;
    v.SelectRow(pick);
    int selected = -1, top = 0;
    // From here on the row is known by its time, since its index grows with each row that goes in
    // above it.
    std::wstring time, timeNow;
    if (!Check(ReadSelection(v, selected, top, time), "a row is selected")) return;
    const int page = v.RowsPerPage();
    // The selection moves down with its row as rows go in above it.
    Check(WaitUntil([&] { return v.SelectedRow() >= pick + page + 2; }, 30000),
          "more rows come in above it than the list shows (" + std::to_string(page) + ")");
    const bool read = ReadSelection(v, selected, top, timeNow);
    Check(read && timeNow == time, "the row selected is still selected (row " + std::to_string(selected) + ")");
    // top + page is the first row past the view: with top 5 and 8 rows to a page, rows 5 to 12
    // count as in view.
    Check(selected >= top && selected < top + page, "and in view: rows " + std::to_string(top) + " to " +
                                                        std::to_string(top + page - 1) + " show, it is row " +
                                                        std::to_string(selected));
}

// name has to be the one given to Start, which sends the process's error output to name.err. That
// file is read only after the process has ended, so that its last lines are in it.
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

bool WritePhoto() {
    return Check(testing_support::WriteBmp24("card.bmp", kPhotoW, kPhotoH, CardPhoto()), "the card's photo is written");
}

std::string Folder() {
    char here[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, here);
    return here;
}

std::string BinFolder() {
    const std::string viewer = testplat::ProgramPath("reader-viewer");
    return viewer.substr(0, viewer.find_last_of("\\/"));
}

// A folder of the program's files as a field engineer lays it out.
bool Lay(const std::string &folder, const std::vector<std::pair<std::string, std::string>> &files) {
    // Fails when the folder is there from an earlier run, which does no harm: the copies below
    // overwrite what they find, and they alone decide the result.
    CreateDirectoryA(folder.c_str(), nullptr);
    bool ok = true;
    for (const auto &f : files) {
        // Each pair is a file's name beside the viewer and its name in the new folder, which lets
        // one file take another's place. A failed copy does not stop the ones after it.
        ok &= CopyFileA((BinFolder() + "\\" + f.first).c_str(), (folder + "\\" + f.second).c_str(), FALSE) != FALSE;
    }
    return Check(ok, "the folder " + folder + " is laid out");
}

// ---- the cases: 1024 x 768 at 96 DPI, Chinese user interface ----

void ShowsCardsAndPhotoAndClosesWhileCardsChurn() {
    Log("== the card, every kind of card, the photo, the list; closed while cards churn");
    WritePhoto();
    WriteFile("viewer.txt", ChurnScenario());
    Viewer v;
    if (!v.Start({"--scenario", "viewer.txt", "--lang", "en"}, "viewer")) return;
    // The fields need no wait of their own after this: the ID card is the first event, so it has
    // been read by the time the sixth arrives.
    const bool all = WaitUntil([&] { return v.Rows().size() >= kFirstEvents.size(); }, 60000);
    Check(all, "the first events arrive");
    Log("status: " + Utf8(v.Text(kIdStatus)));
    Log("message: " + Utf8(v.Text(kIdMessage)));
    Check(Has(v.Text(kIdStatus), L"Device: open"), "the status says the device is open");
    CheckFields(v, kFieldsInEnglish);
    CheckEvents(v.Rows());

    Shot shot;
    Sleep(1500);  // the last rows painted
    if (TakeScreenshot(ScreenRect(v.window), "reader-viewer", shot)) {
        CheckPhoto(shot, ScreenRect(v.Control(kIdPhoto)), CardPhoto(), 2);
        CheckNotBlank(shot, ScreenRect(v.window), ScreenRect(v.Control(kIdField + kName)));
        CheckLayout(v, shot, "1024 x 768, English");
    }
    // The buttons come after the comparison and the screenshot, because Read once adds an ID card
    // event and changes the message and the read time.
    CheckButtons(v);
    CheckListCount(v);
    CheckSelectionStaysInView(v);
    // One of the six rows beyond the first events is from Read once, so at least five come from
    // the churn.
    Check(WaitUntil([&] { return v.ItemCount() >= static_cast<int>(kFirstEvents.size()) + 6; }, 30000),
          "M1 cards churn");
    CheckClosed(v, 15000, "viewer");
}

// Copy list and Save as CSV give the rows as a spreadsheet reads them; a
// number that a spreadsheet would take for a formula is kept as text.
void CopiesAndSavesTheList() {
    Log("== the list copied and saved as CSV");
    // Each swipe brings one way a value has to be written. A leading - or @ gets an apostrophe
    // before it; a comma or a quote puts the value in quotes and doubles the quote inside, so
    // 12,34"5 becomes "12,34""5". After the last swipe the scenario waits 60 s, so that the rows
    // read here and the rows copied are the same four.
    WriteFile("list.txt",
              "present m1 serial=01020304\n"
              "wait 0.5s\n"
              "swipe track2=;@SUM(1+1)?\n"
              "wait 0.5s\n"
              "swipe track2=\";12,34\\\"5?\"\n"
              "wait 0.5s\n"
              "swipe track2=;-2+3?\n"
              "wait 60s\n");
    Viewer v;
    if (!v.Start({"--scenario", "list.txt", "--lang", "en"}, "list")) return;
    if (!Check(WaitUntil([&] { return v.ItemCount() >= 4; }, 30000), "the four events arrive")) return;
    const std::vector<Row> rows = v.Rows();
    // Newest first, as the list shows them.
    const std::vector<std::wstring> kRest = {
        L",Magnetic,,'-2+3\r\n",
        L",Magnetic,,\"12,34\"\"5\"\r\n",
        L",Magnetic,,'@SUM(1+1)\r\n",
        L",M1,01 02 03 04,\r\n",
    };
    std::wstring want = L"Time,Kind,Identifier,Card number\r\n";
    // The times differ from run to run, so they are taken from the rows just read; each text in
    // kRest begins at the comma after the time.
    for (size_t i = 0; i < kRest.size() && i < rows.size(); ++i) want += rows[i][kColumnTime] + kRest[i];
    v.Click(kIdCopyList);
    CheckWait([&] { return Has(v.Text(kIdMessage), L"copied as CSV"); }, 20000,
              [&] { return "Copy list copies: " + Utf8(v.Text(kIdMessage)); });
    const std::wstring csv = Clipboard();
    Check(csv == want,
          "the clipboard holds the list as CSV:\n" + Utf8(csv) + (csv == want ? "" : "wanted\n" + Utf8(want)));

    // Save as CSV: the name typed into the system's save dialog.
    const std::string path = Folder() + "\\events.csv";
    // A file from an earlier run could bring up a question about replacing it, or pass for the one
    // saved now.
    DeleteFileA(path.c_str());
    // Posted, because a sent click would wait for the button's handler, which may not return while
    // the dialog is open.
    PostMessageW(v.Control(kIdSaveList), BM_CLICK, 0, 0);
    HWND dialog = nullptr;
    Check(WaitUntil(
              [&] {
                  dialog = nullptr;
                  // #32770 is the window class of Windows dialogs, which other programs can have
                  // open too; the process id picks out the viewer's own.
                  for (HWND w = FindWindowW(L"#32770", nullptr); w != nullptr;
                       w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
                      DWORD owner = 0;
                      GetWindowThreadProcessId(w, &owner);
                      if (owner == v.child.Id() && IsWindowVisible(w)) dialog = w;
                  }
                  return dialog != nullptr;
              },
              20000),
          "Save as CSV asks where");
    if (dialog == nullptr) return;
    HWND name = GetDlgItem(dialog, 0x47c);  // the file name box
    // The box can hold the edit field as a child, and then the child takes the text. If there is
    // no control with the first id, the second id is tried.
    if (name != nullptr && GetDlgItem(name, 1001) != nullptr) name = GetDlgItem(name, 1001);
    if (name == nullptr) name = GetDlgItem(dialog, 0x480);
    // The system carries the text of WM_SETTEXT across processes, so here a pointer into this
    // process will do, unlike the list view's messages.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(path).c_str()));
    // The same as pressing OK; posted, so that this call does not wait for the dialog to finish
    // saving.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    CheckWait([&] { return Has(v.Text(kIdMessage), L"saved to"); }, 20000,
              [&] { return "the list is saved: " + Utf8(v.Text(kIdMessage)); });
    // Read only after the viewer has said that the list is saved, as the file may be missing or
    // incomplete before.
    const std::string file = ReadAll(path);
    Check(file == "\xEF\xBB\xBF" + Utf8(want),
          "the file is the same CSV in UTF-8 with a byte order mark (" + std::to_string(file.size()) + " bytes)");
    CheckClosed(v, 15000, "list");
}

// Tab and the arrow keys move the focus, Enter and Space press the focused
// button, Alt and the underlined letter press that button; every button has
// a letter of its own.
void WorksFromTheKeyboard() {
    Log("== the keyboard");
    WritePhoto();
    WriteFile("still.txt", kStillScenario);
    Viewer v;
    if (!v.Start({"--scenario", "still.txt", "--lang", "en"}, "keyboard")) return;
    if (!Check(WaitForText(v, kIdField + kName, L"龘靐"), "the card is read")) return;
    std::wstring letters;
    for (int id :
         {kIdPolling, kIdDiscern, kIdReadOnce, kIdSavePhoto, kIdCopyFields, kIdCopyList, kIdSaveList, kIdRetry}) {
        const std::wstring text = v.Text(id);
        const size_t amp = text.find(L'&');
        // In a button's text & stands before its access key: "Start &discern" gives d. The letter
        // is made lower case, because Alt with a letter does not tell D from d, and two buttons
        // with the same letter would compete for the key.
        const wchar_t letter = amp + 1 < text.size() ? static_cast<wchar_t>(towlower(text[amp + 1])) : 0;
        Check(letter != 0 && letters.find(letter) == std::wstring::npos,
              "button '" + Utf8(text) + "' has an access key of its own");
        letters += letter;
    }
    // Keys go to whichever window is in the foreground, so without this the presses below could
    // land in another one.
    if (!Check(v.Activate(), "the viewer takes the keyboard")) return;
    CheckWait([&] { return v.FocusId() == kIdPolling; }, 10000,
              [&] { return "the first button has the focus (" + std::to_string(v.FocusId()) + ")"; });
    // focusOn and shows make a condition now that is tested later. They hold the control and the
    // text pointer by value and the viewer by reference, so the steps must not outlive v.
    const auto focusOn = [&v](int id) { return [&v, id] { return v.FocusId() == id; }; };
    const auto shows = [&v](int control, const wchar_t *part) {
        return [&v, control, part] { return Has(v.Text(control), part); };
    };
    // The order counts: each step starts from the focus and the discern state that the one before
    // left. While discern is on, Read once is passed over; Enter then stops discern, and the next
    // Tab reaches it.
    const struct {
        WORD key;
        std::vector<WORD> modifiers;
        std::function<bool()> done;
        const char *what;
    } kSteps[] = {
        {VK_TAB, {}, focusOn(kIdDiscern), "Tab moves the focus to the next button"},
        {VK_RIGHT, {}, focusOn(kIdSavePhoto), "the right arrow to the next that can be pressed (not Read once now)"},
        {VK_LEFT, {}, focusOn(kIdDiscern), "the left arrow back"},
        {VK_RETURN, {}, shows(kIdStatus, L"Discern: off"), "Enter presses Stop discern"},
        {VK_TAB, {}, focusOn(kIdReadOnce), "Tab reaches Read once, which can be pressed now"},
        {VK_SPACE, {}, shows(kIdMessage, L"Identity card read."), "Space presses it"},
        {VK_TAB, {VK_SHIFT}, focusOn(kIdDiscern), "Shift+Tab moves back"},
        {'C', {VK_MENU}, shows(kIdMessage, L"Fields copied."), "Alt+C presses Copy fields"},
    };
    for (const auto &step : kSteps) {
        // A step has to show its effect before the next key is sent, since that key acts on
        // whatever has the focus.
        v.Press(step.key, step.modifiers);
        CheckWait(step.done, 10000,
                  [&] { return step.what + std::string(" (focus on ") + std::to_string(v.FocusId()) + ")"; });
    }
    Check(Has(Clipboard(), L"Name: 龘靐\r\n"), "the fields are on the clipboard");
    Shot shot;
    if (TakeScreenshot(ScreenRect(v.window), "viewer-keyboard", shot)) CheckLayout(v, shot, "after the keys");

    // A double-click on Start polling starts it and no more; on Stop, stops it.
    v.ClickToggle(kIdPolling);
    Check(WaitUntil([&] { return Has(v.Text(kIdStatus), L"Polling: off"); }, 10000), "polling stopped");
    const struct {
        const char *button;
        const wchar_t *after;
    } kDoubleClicks[] = {{"Start polling", L"Polling: on"}, {"Stop polling", L"Polling: off"}};
    for (const auto &c : kDoubleClicks) {
        // Keeps the coming clicks apart from the press before them; otherwise that press and the
        // first click could count as a double-click.
        Sleep(GetDoubleClickTime() + 200);
        v.DoubleClick(kIdPolling);
        Check(WaitUntil([&] { return Has(v.Text(kIdStatus), c.after); }, 10000),
              std::string("a double-click on ") + c.button + " presses it");
        // If the second click were taken as a press too, it would turn polling back. By 1.5 s
        // later that would show, so the status is looked at once more.
        Sleep(1500);
        Check(Has(v.Text(kIdStatus), c.after), "once: " + Utf8(v.Text(kIdStatus)));
    }

    // The window made smaller, then larger: the group box leaves nothing of its old frame.
    SetWindowPos(v.window, nullptr, 0, 0, 720, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    Sleep(1000);
    // Taken once the small layout has settled: these are the edges whose lines have to be gone
    // after the window has grown.
    const RECT oldGroup = ScreenRect(v.Control(kIdCardGroup));
    SetWindowPos(v.window, nullptr, 0, 0, 1000, 740, SWP_NOZORDER | SWP_NOACTIVATE);
    // The outcome is not checked; the wait only holds the picture back until the group box has
    // grown, and the second after it leaves time for painting.
    WaitUntil([&] { return ScreenRect(v.Control(kIdCardGroup)).right > oldGroup.right; }, 5000);
    Sleep(1000);
    if (TakeScreenshot(ScreenRect(v.window), "viewer-grown", shot)) CheckNoStrayLine(v, shot, oldGroup);
    CheckClosed(v, 15000, "keyboard");
}

// While every SDK call fails, the status says the device does not answer,
// and once they answer again, that it is open.
void SaysSoWhenTheDeviceDoesNotAnswer() {
    Log("== a device that stops answering");
    // One card and 2 s let the device be seen open, then the listed calls fail for 8 s, then they
    // answer again. The last wait keeps the scenario going while the case finishes.
    WriteFile("silent.txt", "present m1 serial=01020304\nwait 2s\n" + FailEveryCall("always") + "wait 8s\n" +
                                FailEveryCall("off") + "wait 60s\n");
    Viewer v;
    if (!v.Start({"--scenario", "silent.txt", "--lang", "en"}, "silent")) return;
    CheckWait([&] { return Has(v.Text(kIdStatus), L"Device: open"); }, 20000,
              [&] { return "the device opens: " + Utf8(v.Text(kIdStatus)); });
    const bool silent = WaitForText(v, kIdStatus, L"Device: does not answer", 30000);
    Check(silent, "then the status says the device does not answer: " + Utf8(v.Text(kIdStatus)));
    Check(Has(v.Text(kIdMessage), L"The reader does not answer"), "and the message why: " + Utf8(v.Text(kIdMessage)));
    Shot shot;
    // No picture without the silent state, as it would show an ordinary window under this name.
    if (silent && TakeScreenshot(ScreenRect(v.window), "viewer-device-silent", shot))
        CheckLayout(v, shot, "device silent");
    // The same text was on show before the failures, so it proves a recovery only because the
    // silent state was waited for in between.
    CheckWait([&] { return Has(v.Text(kIdStatus), L"Device: open"); }, 30000,
              [&] { return "once it answers again, that it is open: " + Utf8(v.Text(kIdStatus)); });
    Check(Has(v.Text(kIdMessage), L"answers again"), "and the message says so: " + Utf8(v.Text(kIdMessage)));
    CheckClosed(v, 15000, "silent");
}

// Read once with a card that does not answer: the read failed, the card
// read before stays, marked as such; fields the card did not give show "-".
void SaysSoWhenTheReadFails() {
    Log("== a card that does not answer Read once");
    WritePhoto();
    // The card gives only name, sex and number, which leaves the other six fields for the "-"
    // checks. It answers for 4 s, long enough for discern to read it once before writeIDData
    // begins to fail.
    WriteFile("unread.txt",
              u8"present id name=张三 sex=男 number=11010119900105123X photo=card.bmp\n"
              "wait 4s\nfail writeIDData always\nwait 120s\n");
    Viewer v;
    if (!v.Start({"--scenario", "unread.txt", "--lang", "en"}, "unread")) return;
    if (!Check(WaitForText(v, kIdField + kName, L"张三"), "the card is read by discern")) return;
    // This clock starts when the name is seen, which is after the card was presented, so 6 s on it
    // lie beyond the scenario's 4 s.
    const DWORD read = GetTickCount();
    for (int f : {kNation, kBirthday, kAddress, kDepartment, kValidFrom, kValidUntil}) {
        CheckText(v.Text(kIdField + f), L"-", std::string("field ") + kFieldNames[f] + ", which the card did not give");
    }
    v.ClickToggle(kIdDiscern);
    Check(WaitForText(v, kIdStatus, L"Discern: off"), "discern stops");
    // With 1500 ms gone it sleeps 4500 ms, with 7000 ms gone not at all. The tick difference is
    // turned into an int first, so that the result can fall below 0 and max can cut it off;
    // unsigned, it would become a very long sleep.
    Sleep(std::max<int>(0, 6000 - static_cast<int>(GetTickCount() - read)));  // the card stops answering at 4 s
    v.Click(kIdReadOnce);
    // Read without a wait: the click was sent, not posted, so it returns when the viewer has dealt
    // with it or when its 5 s are over.
    const std::wstring message = v.Text(kIdMessage);
    // A card that fails to answer has to be told apart from no card at all, so the text for no
    // card must be absent.
    Check(Has(message, L"The read at ") && Has(message, L" failed") && !Has(message, L"No identity card"),
          "the message says the read failed: " + Utf8(message));
    CheckText(v.Text(kIdField + kName), L"张三", "the card read before stays on screen");
    const std::wstring state = v.Text(kIdCardState);
    Check(Has(state, L"failed; shown: the card read at "), "marked as such, with both times: " + Utf8(state));
    const std::vector<Row> rows = v.Rows();
    // The newest row is on top, and the scenario presents nothing after its one card, so row 0 is
    // the failed read.
    Check(!rows.empty() && rows[0][kColumnKind] == L"ID card" && rows[0][kColumnIdentifier] == L"(read failed)" &&
              IsTime(rows[0][kColumnTime]),
          "the failed read is listed with its time");
    Shot shot;
    if (TakeScreenshot(ScreenRect(v.window), "viewer-read-failed", shot)) CheckLayout(v, shot, "read failed");
    CheckClosed(v, 15000, "unread");
}

void SaysSoWhenTheModuleCannotBeLoaded() {
    Log("== a module that cannot be loaded");
    Viewer v;
    if (!v.Start({"--hardware", "--module", "no-such-folder\\reader_dravik.dll", "--lang", "en"}, "missing")) return;
    // Start comes back once the window is visible, and the message is expected to be in place by
    // then.
    const std::wstring message = v.Text(kIdMessage);
    Check(Has(message, L"cannot load the module") && Has(message, L"no-such-folder\\reader_dravik.dll"),
          "the window says the module cannot be loaded: " + Utf8(message));
    Check(Has(v.Text(kIdStatus), L"Module: not loaded"), "the status says so too");
    Check(IsWindowVisible(v.Control(kIdRetry)) != FALSE, "Retry is offered");
    // CheckClosed does not fit here: it wants exit code 0 and the line about the closed module,
    // while a viewer that never loaded its module is expected to end with 1.
    int code = -1;
    const bool ended = v.Close(15000, code);
    Check(ended && code == 1, "WM_CLOSE ends it with 1 (" + (ended ? std::to_string(code) : "still running") + ")");
}

// A missing SDK is not a missing module; once it is in place, Retry opens
// the reader.
void RetriesOnceTheSdkIsThere() {
    Log("== a missing SDK, then Retry");
    const std::string folder = Folder() + "\\no-sdk";
    if (!Lay(folder, {{"reader_dravik.dll", "reader_dravik.dll"}, {"kx.dll", "kx.dll"}})) return;
    // A Lib160.dll left by an earlier run would mean that the SDK is there, and the case would not
    // begin in the state it is about.
    DeleteFileA((folder + "\\Lib160.dll").c_str());
    WriteFile("m1.txt", "present m1 serial=01020304\nwait 60s\n");
    Viewer v;
    if (!v.Start({"--module", folder + "\\reader_dravik.dll", "--scenario", "m1.txt", "--lang", "en"}, "no-sdk"))
        return;
    const std::wstring status = v.Text(kIdStatus);
    Check(Has(status, L"Module: loaded") && Has(status, L"SDK: missing") && Has(status, L"Device: closed"),
          "the status says the SDK is missing, not the module: " + Utf8(status));
    Check(Has(v.Text(kIdMessage), L"cannot load the simulated reader"),
          "the message says why: " + Utf8(v.Text(kIdMessage)));
    if (!Check(IsWindowVisible(v.Control(kIdRetry)) != FALSE, "Retry is offered")) return;
    // The file arrives while the viewer is running, so what opens the reader afterwards is Retry
    // and not a new start.
    Lay(folder, {{"Lib160.dll", "Lib160.dll"}});
    // Retry is the one button that can be pressed: it has the focus, and Enter presses it.
    if (v.Activate()) {
        Check(WaitUntil([&] { return v.FocusId() == kIdRetry; }, 5000), "Retry has the focus");
        v.Press(VK_RETURN);
    }
    CheckWait([&] { return Has(v.Text(kIdStatus), L"Device: open"); }, 20000,
              [&] { return "Retry opens the reader: " + Utf8(v.Text(kIdStatus)); });
    Check(WaitUntil([&] { return v.ItemCount() >= 1; }, 20000), "and the card shows");
    Check(!IsWindowVisible(v.Control(kIdRetry)), "Retry is gone");
    CheckClosed(v, 15000, "no-sdk");
}

// Recorded behind the SDK spy: --simulator names the simulated reader the
// spy forwards to, and the spy's trace has the viewer's calls.
void RunsBehindTheSpy() {
    Log("== behind the SDK spy");
    const std::string folder = Folder() + "\\spied";
    // The spy takes the name Lib160.dll, under which the SDK is looked for, and the simulated
    // reader goes beside it as Lib160.vendor.dll, the name that --simulator passes on.
    if (!Lay(folder, {{"reader_dravik.dll", "reader_dravik.dll"},
                      {"kx.dll", "kx.dll"},
                      {"lib160-spy\\Lib160.dll", "Lib160.dll"},
                      {"Lib160.dll", "Lib160.vendor.dll"}})) {
        return;
    }
    WriteFile("m1.txt", "present m1 serial=01020304\nwait 60s\n");
    WIN32_FIND_DATAA found;
    // Empties the trace folder, so that the search after the run cannot come upon an old trace.
    // The loop has no step of its own: it is skipped when nothing is found and left by break after
    // the last entry. The entries . and .. are folders, which DeleteFileA refuses, so they do no
    // harm.
    for (HANDLE old = FindFirstFileA((folder + "\\lib160-trace\\*.*").c_str(), &found); old != INVALID_HANDLE_VALUE;) {
        DeleteFileA((folder + "\\lib160-trace\\" + found.cFileName).c_str());  // an earlier run's
        if (!FindNextFileA(old, &found)) {
            FindClose(old);
            break;
        }
    }
    Viewer v;
    if (!v.Start({"--module", folder + "\\reader_dravik.dll", "--simulator", folder + "\\Lib160.vendor.dll",
                  "--scenario", "m1.txt", "--lang", "en"},
                 "spied")) {
        return;
    }
    Check(WaitUntil([&] { return v.ItemCount() >= 1; }, 30000), "the card played behind the spy shows");
    // The viewer is closed before the trace is read, as a process that has ended adds nothing more
    // to it.
    CheckClosed(v, 15000, "spied");
    std::string trace;
    HANDLE search = FindFirstFileA((folder + "\\lib160-trace\\lib160-*.txt").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        trace = ReadAll(folder + "\\lib160-trace\\" + found.cFileName);
        FindClose(search);
    }
    Check(trace.find("M1Request(") != std::string::npos && trace.find("InitDev(") != std::string::npos,
          "the spy's trace holds the viewer's calls (" + std::to_string(trace.size()) + " bytes)");
}

bool HasChinese(const std::wstring &text) {
    // One character from U+4E00 to U+9FFF, the main block of Chinese characters, is enough.
    // Full-width punctuation such as ： lies outside it, so a text with nothing else Chinese in it
    // does not count.
    for (wchar_t c : text) {
        if (c >= 0x4E00 && c <= 0x9FFF) return true;
    }
    return false;
}

// Under a Chinese user interface everything the viewer says is Chinese.
void SpeaksChineseUnderAChineseInterface() {
    Log("== the clerk's language: Chinese");
    WritePhoto();
    WriteFile("still.txt", kStillScenario);
    Viewer v;
    // No --lang here: the viewer has to take its language from the user interface, so this case
    // needs a Chinese one.
    if (!v.Start({"--scenario", "still.txt"}, "chinese")) return;
    if (!Check(WaitUntil([&] { return v.ItemCount() >= 3; }, 30000), "the cards are read")) return;
    CheckText(WindowText(v.window), L"reader_dravik 读卡查看器", "the title");
    Check(Has(v.Text(kIdStatus), L"模块：已加载") && Has(v.Text(kIdStatus), L"设备：已打开"),
          "the status: " + Utf8(v.Text(kIdStatus)));
    // Collects the texts without a Chinese character, so that a single check names them all; it
    // stays empty when there are none.
    std::string english;
    std::vector<int> ids = {kIdPolling,  kIdDiscern, kIdReadOnce,  kIdSavePhoto, kIdCopyFields, kIdCopyList,
                            kIdSaveList, kIdRetry,   kIdCardGroup, kIdListLabel, kIdCardState,  kIdMessage};
    // The field labels have consecutive ids from kIdFieldLabel, in the same order as the fields
    // themselves.
    for (int f = 0; f < kFieldCount; ++f) ids.push_back(kIdFieldLabel + f);
    for (int id : ids) {
        if (!HasChinese(v.Text(id))) english += " '" + Utf8(v.Text(id)) + "'";
    }
    Check(english.empty(), "every label, button and message is in Chinese" + english);
    CheckText(v.Text(kIdField + kValidUntil), L"长期", "the long-term end date");
    const std::vector<Row> rows = v.Rows();
    // The scenario plays the ID card, an M1 card and a swipe, so the swipe is the top row and the
    // ID card the last.
    Check(rows.size() >= 3 && rows.back()[kColumnKind] == L"身份证" && rows[0][kColumnKind] == L"磁条卡",
          "the kinds of card in the list");
    v.Click(kIdCopyList);
    // rfind with position 0 can match only at the very start, so this asks whether the copied text
    // begins with the header row.
    CheckWait([&] { return Clipboard().rfind(L"时间,类型,标识,卡号\r\n", 0) == 0; }, 10000,
              [&] { return "the list's columns, copied: " + Utf8(Clipboard().substr(0, 40)); });
    Shot shot;
    if (TakeScreenshot(ScreenRect(v.window), "viewer-zh", shot)) {
        CheckLayout(v, shot, "1024 x 768, Chinese");
        CheckNameReadable(shot, ScreenRect(v.Control(kIdField + kName)), "1024 x 768");
    }
    CheckClosed(v, 15000, "chinese");
}

void ClosesWhileACallbackIsPending() {
    Log("== closed while a callback is pending");
    WriteFile("slow.txt", "present m1 serial=01020304\nwait 30s\n");
    Viewer v;
    if (!v.Start({"--scenario", "slow.txt", "--slow-callbacks", "3000"}, "slow")) return;
    // The callback posts its event, then holds the worker for 3 s: the row
    // shows while the callback is still running.
    if (!Check(WaitUntil([&] { return !v.Rows().empty(); }, 30000), "the M1 card's event shows")) return;
    // The row has only just appeared, so the callback is still being held for most of its 3 s; the
    // 15 s allowed leave room for it to finish first.
    CheckClosed(v, 15000, "slow");
}

// ---- the cases of other screens ----

// Every control on the screen and whole, in either language; the photo at
// a whole multiple; the name readable.
void FitsTheScreen(const std::string &screen, int minFactor) {
    WritePhoto();
    WriteFile("still.txt", kStillScenario);
    struct Case {
        const char *language;  // nullptr: the user interface's
        const char *name;
        const wchar_t *title;
    };
    // The interface's language is the one shown without --lang, and the second case asks for the
    // other, so each language is seen once. On a Chinese interface that is zh without the option,
    // then en with it.
    const bool chineseInterface = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
    const Case cases[] = {
        {nullptr, chineseInterface ? "zh" : "en",
         chineseInterface ? L"reader_dravik 读卡查看器" : L"reader_dravik viewer"},
        {chineseInterface ? "en" : "zh", chineseInterface ? "en" : "zh",
         chineseInterface ? L"reader_dravik viewer" : L"reader_dravik 读卡查看器"},
    };
    for (const Case &c : cases) {
        const std::string what = screen + ", " + c.name + (c.language ? " (--lang)" : " (the user interface's)");
        Log("== fits the screen: " + what);
        Viewer v;
        std::vector<std::string> args = {"--scenario", "still.txt"};
        if (c.language != nullptr) args.insert(args.end(), {"--lang", c.language});
        // The language is part of the name, so the second run does not overwrite the output files
        // of the first. A viewer that fails to start ends only its own case.
        if (!v.Start(args, std::string("fit-") + c.name)) continue;
        Check(WaitUntil([&] { return v.ItemCount() >= 3; }, 30000), "the cards are read");
        CheckText(WindowText(v.window), c.title, "the window's language");
        Sleep(1000);
        Shot shot;
        if (TakeScreenshot(ScreenRect(v.window), "viewer-" + std::string(c.name) + "-" + screen, shot)) {
            // The factor from CheckLayout is only logged. The least factor is enforced by
            // CheckPhoto: 1 on the 800x600 screen, 2 on the 144 DPI one.
            const int k = CheckLayout(v, shot, what);
            CheckPhoto(shot, ScreenRect(v.Control(kIdPhoto)), CardPhoto(), minFactor);
            Log("photo factor " + std::to_string(k));
            CheckNameReadable(shot, ScreenRect(v.Control(kIdField + kName)), what);
        }
        CheckClosed(v, 15000, std::string("fit-") + c.name);
    }
}

// The usage message in a window laid out for it, on the screen, closed by Enter.
void ShowsTheUsage() {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char *name;
    };
    // --help is a request and ends with 0; the unknown option brings up the usage with an error in
    // it and ends with 2.
    const Case cases[] = {{{"--help"}, 0, "viewer-usage"},
                          {{"--lang", "zh", "--no-such-option"}, 2, "viewer-usage-zh"}};
    for (const Case &c : cases) {
        Log("== the usage: " + std::string(c.name));
        // Viewer is no help here, as its Start waits for a window of the main class, so the
        // process is started directly.
        testplat::Child child;
        std::vector<std::string> args{testplat::ProgramPath("reader-viewer")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (!Check(child.Start(args, std::string(c.name) + ".out", std::string(c.name) + ".err"), "it starts"))
            continue;
        HWND usage = nullptr;
        Check(WaitUntil(
                  [&] {
                      usage = FindWindowW(READER_VIEWER_USAGE_CLASS, nullptr);
                      return usage != nullptr && IsWindowVisible(usage);
                  },
                  30000),
              "the usage window appears");
        if (usage == nullptr) continue;
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        const RECT r = ScreenRect(usage);
        // right and bottom lie one past the last pixel, so they may equal the screen's width and
        // height.
        Check(r.left >= 0 && r.top >= 0 && r.right <= screen.right && r.bottom <= screen.bottom, "it is on the screen");
        // Each option's description starts level with its name, below the one before.
        int lastBottom = 0, whatLeft = -1;
        bool table = true;
        // Goes through the ids from kIdUsageOption up to the first one without a control, so the
        // number of options is not fixed here.
        for (int i = 0; GetDlgItem(usage, kIdUsageOption + i) != nullptr; ++i) {
            const RECT name = ScreenRect(GetDlgItem(usage, kIdUsageOption + i));
            const RECT what = ScreenRect(GetDlgItem(usage, kIdUsageWhat + i));
            // lastBottom and whatLeft carry the row before. If its description ends at y = 60, the
            // next name may not begin above 60, so a long text has to push the rows below it down.
            // The first row sets the left edge of the descriptions, and the others must share it.
            table &= name.top == what.top && name.top >= lastBottom && name.right <= what.left &&
                     (whatLeft < 0 || whatLeft == what.left) && what.right <= r.right;
            lastBottom = what.bottom;
            whatLeft = what.left;
        }
        // whatLeft is still -1 when no option was found, so a window without options does not pass
        // as a table.
        Check(table && whatLeft > 0, "the options form a table of two columns");
        // Among these cases exit code 2 belongs to the one with --lang zh and the unknown option.
        const bool chinese = c.exitCode == 2;
        if (chinese) {
            Check(HasChinese(WindowText(GetDlgItem(usage, kIdUsageError))) &&
                      Has(WindowText(GetDlgItem(usage, kIdUsageError)), L"--no-such-option"),
                  "the error, in Chinese: " + Utf8(WindowText(GetDlgItem(usage, kIdUsageError))));
        }
        Shot shot;
        TakeScreenshot(r, c.name, shot);
        SetForegroundWindow(usage);
        WaitUntil([&] { return GetForegroundWindow() == usage; }, 5000);
        INPUT keys[2] = {};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = VK_RETURN;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        // Enter goes to the window in the foreground, which is why the usage window is brought
        // there and waited for first.
        SendInput(2, keys, sizeof keys[0]);
        int code = -1;
        const bool ended = child.WaitFor(15000, code);
        Check(ended && code == c.exitCode, "Enter closes it; the exit code is " + std::to_string(code));
    }
}

}  // namespace

// argv[1]: the folder to work in (the scenario, the photo, the handshake
// files); argv[2]: the group of cases for the screen viewer_test.sh made.
int main(int argc, char **argv) {
    // Every coordinate in the screen's own pixels, as the viewer has them.
    using Aware = BOOL(WINAPI *)(HANDLE);
    // Looked up by name, because a program linked to this function would not start on a Windows
    // that lacks it; SetProcessDPIAware is the older way. Without either call, positions could be
    // scaled by the system and no longer match the pixels of a screenshot. It has to come before
    // the first use of a window or a screen size.
    if (auto aware = reinterpret_cast<Aware>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        aware(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
    } else {
        SetProcessDPIAware();
    }
    // Done before OpenLog, since the log, the scenarios and the screenshot files are all named
    // relative to this folder. The log is not open yet, so a failure goes to stderr.
    if (argc > 1 && !SetCurrentDirectoryA(argv[1])) {
        std::fprintf(stderr, "viewer_test: cannot work in %s\n", argv[1]);
        return 1;
    }
    const std::string group = argc > 2 ? argv[2] : "main";
    // The group is part of the log's name and the result's, so runs for different screens do not
    // overwrite each other.
    OpenLog(("viewer_test-" + group + ".log").c_str());
    Log("screen " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " x " +
        std::to_string(GetSystemMetrics(SM_CYSCREEN)) + ", user interface language " +
        std::to_string(GetUserDefaultUILanguage()));
    // Each case starts a viewer of its own, so the cases share the folder, the clipboard and the
    // count of failures but no window. A failed check ends at most its own case; the next one
    // still runs.
    if (group == "main") {
        ShowsCardsAndPhotoAndClosesWhileCardsChurn();
        CopiesAndSavesTheList();
        WorksFromTheKeyboard();
        SaysSoWhenTheDeviceDoesNotAnswer();
        SaysSoWhenTheReadFails();
        SaysSoWhenTheModuleCannotBeLoaded();
        RetriesOnceTheSdkIsThere();
        RunsBehindTheSpy();
        SpeaksChineseUnderAChineseInterface();
        ClosesWhileACallbackIsPending();
    } else if (group == "small") {
        FitsTheScreen("800x600", 1);
        ShowsTheUsage();
    } else if (group == "dpi") {
        FitsTheScreen("144dpi", 2);
    } else {
        // An unknown group runs no case, so it is counted as a failure here; with no failed check
        // the run would end as PASS.
        Check(false, "a group of cases: main, small or dpi, not " + group);
    }
    Log(Failures() == 0 ? "PASS" : std::to_string(Failures()) + " checks FAILED");
    // The result file and the exit code come from the same count, so they agree. The line before
    // this one needs the log open, so CloseLog comes after it.
    WriteFile("result-" + group, Failures() == 0 ? "PASS\n" : "FAIL\n");
    CloseLog();
    return Failures() == 0 ? 0 : 1;
}
