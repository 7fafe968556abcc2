// Ed: the crash dialog. Built in memory (no resources), it explains the crash, takes the
// player's notes, shows the report on request and mails it when asked. Closing it while a
// mail is being sent stops the mail thread and joins it.
#include "Ed/EdLocal.h"

#include "Os/OsWin.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The timer may share the value 1 with IDOK: timer ids arrive with WM_TIMER and control ids with
// WM_COMMAND, so the two are never compared.
enum : int {
    kIdExplain = 1000,
    kIdThanks = 1001,
    kIdNotesLabel = 1002,
    kIdReport = 1003,
    kIdNotes = 1004,
    kIdReply = 1005,
    kIdDetails = 1006,
    kTimerId = 1,
};

// Lives in EdDialogRun's frame for the whole modal loop and reaches DialogProc through the
// window's user slot. The report is passed with its length and need not end in a null. After a
// failed send, sending goes back to null but started stays true, so a later OK closes the dialog
// instead of mailing again.
struct DialogState {
    const char* report;
    size_t length;
    EdMailRequest mail;
    EdMail* sending = nullptr;
    bool started = false;
    DWORD deadline = 0;
    // No countdown reaches this value, so the first SetButtonSeconds call always writes the button
    // text.
    uint32_t shownSeconds = ~0u;
    std::string notes;
    HFONT courier = nullptr;
};

void AlignDword(std::vector<uint8_t>& t) {
    while (t.size() % 4) t.push_back(0);
}

void PutWord(std::vector<uint8_t>& t, uint16_t w) {
    t.push_back(uint8_t(w));
    t.push_back(uint8_t(w >> 8));
}

void PutDword(std::vector<uint8_t>& t, uint32_t d) {
    PutWord(t, uint16_t(d));
    PutWord(t, uint16_t(d >> 16));
}

// Writes the text as UTF-16 together with its terminator, which n includes. Text that needs more
// than 1024 units makes the conversion return 0 and goes in as an empty string, so the fields
// after it keep their places.
void PutText(std::vector<uint8_t>& t, const char* text) {
    wchar_t wide[1024];
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024);
    if (n <= 0) n = 1, wide[0] = 0;
    wide[1023] = 0;
    for (int i = 0; i < n; ++i) PutWord(t, uint16_t(wide[i]));
}

struct Control {
    int id;
    uint16_t atom; // 0x80 button, 0x81 edit, 0x82 static
    uint32_t style;
    const char* text;
    short x, y, cx, cy;
};

// Lays out a DLGTEMPLATE by hand: header, menu, class, caption, font, then the items. The buffer
// carries no field names, so the order and width of the Put calls are the format itself. The order
// of the array is also the tab order.
std::vector<uint8_t> BuildTemplate(const char* caption) {
    const Control controls[] = {
        {kIdExplain, 0x82, SS_LEFT, EdText(2), 10, 3, 399, 24},
        {kIdThanks, 0x82, SS_LEFT, EdText(3), 10, 30, 399, 16},
        {kIdDetails, 0x80, BS_PUSHBUTTON | WS_TABSTOP, EdText(9), 10, 49, 66, 14},
        {IDOK, 0x80, BS_DEFPUSHBUTTON | WS_TABSTOP, EdText(0), 212, 49, 120, 14},
        {IDCANCEL, 0x80, BS_PUSHBUTTON | WS_TABSTOP, EdText(1), 339, 49, 70, 14},
        {kIdReply, 0x80, BS_AUTOCHECKBOX | WS_TABSTOP, EdText(5), 212, 64, 185, 10},
        {kIdNotesLabel, 0x82, SS_LEFT, EdText(4), 10, 73, 399, 8},
        {kIdNotes, 0x81, ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, "",
         10, 84, 399, 33},
        {kIdReport, 0x81, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER, "", 10, 121, 399, 126},
    };
    std::vector<uint8_t> t;
    PutDword(t, DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    PutDword(t, 0);
    PutWord(t, uint16_t(sizeof controls / sizeof controls[0]));
    PutWord(t, 0);
    PutWord(t, 0);
    PutWord(t, 420);
    // The notes field ends at 84 + 33 = 117, so 122 units leave a margin of 5 below it. The report
    // box spans 121 to 247 and stays hidden until ShowDetails makes room for it.
    PutWord(t, 122);
    PutWord(t, 0); // no menu
    PutWord(t, 0); // standard class
    PutText(t, caption);
    PutWord(t, 8);
    PutText(t, "MS Shell Dlg");
    for (const Control& c : controls) {
        // Windows expects each item on a DWORD boundary, and the text before it can end off one: a
        // buffer of 50 bytes is padded to 52.
        AlignDword(t);
        uint32_t style = WS_CHILD | c.style | (c.id == kIdReport ? 0 : WS_VISIBLE);
        PutDword(t, style);
        PutDword(t, 0);
        PutWord(t, uint16_t(c.x));
        PutWord(t, uint16_t(c.y));
        PutWord(t, uint16_t(c.cx));
        PutWord(t, uint16_t(c.cy));
        PutWord(t, uint16_t(c.id));
        // 0xFFFF says that a predefined class atom follows instead of a class name.
        PutWord(t, 0xFFFF);
        PutWord(t, c.atom);
        PutText(t, c.text);
        PutWord(t, 0); // no creation data
    }
    return t;
}

void SetButtonSeconds(HWND dlg, DialogState* s) {
    DWORD now = GetTickCount();
    // Rounds up, so 60000 ms shows 60 and the last millisecond still shows 1. The timer ticks
    // every 50 ms; comparing with shownSeconds avoids rewriting the same text on each tick.
    uint32_t left = now < s->deadline ? (s->deadline - now + 999) / 1000 : 0;
    if (left == s->shownSeconds) return;
    s->shownSeconds = left;
    char text[600];
    // Text 8 serves as a printf format with the seconds as its one argument, so it may hold one
    // unsigned conversion and no other.
    snprintf(text, sizeof text, EdText(8), left);
    SetDlgItemTextA(dlg, IDOK, text);
}

// Runs once per dialog, guarded by started. Reply choice and notes must be in s->mail before
// EdMailStart, which builds the whole message from them before it returns.
void StartSend(HWND dlg, DialogState* s) {
    s->started = true;
    SetTimer(dlg, kTimerId, 50, nullptr);
    ShowWindow(GetDlgItem(dlg, kIdReply), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, IDCANCEL), SW_HIDE);
    s->mail.includeReply = IsDlgButtonChecked(dlg, kIdReply) == BST_CHECKED;
    EnableWindow(GetDlgItem(dlg, kIdReply), FALSE);
    wchar_t notes[1537];
    int n = GetDlgItemTextW(dlg, kIdNotes, notes, 1537);
    notes[n > 0 ? n : 0] = 0;
    // One UTF-16 unit takes at most 3 bytes in UTF-8, so 1536 units and the terminator fit.
    char utf8[1536 * 3 + 1];
    int u = WideCharToMultiByte(CP_UTF8, 0, notes, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (u <= 0) utf8[0] = 0;
    s->notes = utf8;
    s->mail.notes = s->notes.c_str();
    EnableWindow(GetDlgItem(dlg, kIdNotes), FALSE);
    s->sending = EdMailStart(s->mail);
    s->deadline = GetTickCount() + 60000;
    SetButtonSeconds(dlg, s);
}

void ShowDetails(HWND dlg) {
    RECT notes, report, box;
    GetWindowRect(GetDlgItem(dlg, kIdNotes), &notes);
    GetWindowRect(GetDlgItem(dlg, kIdReport), &report);
    GetWindowRect(dlg, &box);
    // The window must grow by the distance between the two lower edges, 247 - 117 = 130 dialog
    // units. Half goes above and half below, which keeps the dialog centred and the bottom margin
    // unchanged.
    int grow = (report.bottom - notes.bottom) / 2;
    SetWindowPos(dlg, nullptr, box.left, box.top - grow, box.right - box.left, box.bottom - box.top + 2 * grow,
                 SWP_NOZORDER);
    ShowWindow(GetDlgItem(dlg, kIdDetails), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, kIdReport), SW_SHOW);
}

INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* s = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        // The user slot is still empty at this message, so the state comes from lp and is stored
        // for the messages that follow.
        s = reinterpret_cast<DialogState*>(lp);
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        CheckDlgButton(dlg, kIdReply, BST_CHECKED);
        SendDlgItemMessageW(dlg, kIdNotes, EM_LIMITTEXT, 512, 0);
        s->courier = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FIXED_PITCH, L"Courier New");
        if (s->courier) SendDlgItemMessageW(dlg, kIdReport, WM_SETFONT, WPARAM(s->courier), 0);
        // The control needs null-terminated text, hence the copy.
        SetDlgItemTextA(dlg, kIdReport, std::string(s->report, s->length).c_str());
        SetFocus(GetDlgItem(dlg, kIdNotes));
        ShowCursor(TRUE);
        // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first
        // tab stop.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case kIdDetails:
            ShowDetails(dlg);
            return TRUE;
        case IDOK:
            if (!s->started) StartSend(dlg, s);
            else EndDialog(dlg, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    case WM_TIMER: {
        if (!s->sending) break;
        SetButtonSeconds(dlg, s);
        uint32_t result = 1;
        bool done = EdMailDone(s->sending, &result);
        char caption[MAX_PATH];
        GetWindowTextA(dlg, caption, sizeof caption);
        if (done && result == 0) {
            // The message box runs its own message loop. A timer left running would re-enter this
            // case and open further boxes.
            KillTimer(dlg, kTimerId);
            MessageBoxA(dlg, EdText(6), caption, MB_OK);
            EndDialog(dlg, IDOK);
        } else if (done || GetTickCount() >= s->deadline) {
            KillTimer(dlg, kTimerId);
            ShowWindow(GetDlgItem(dlg, IDOK), SW_HIDE);
            MessageBoxA(dlg, EdText(7), caption, MB_OK);
            EdMailEnd(s->sending);
            // EdMailEnd has freed the mail; without the null, EdDialogRun would free it again.
            s->sending = nullptr;
        }
        return TRUE;
    }
    }
    return FALSE;
}

} // namespace

void EdDialogRun(const char* report, size_t length, const EdMailRequest& mail) {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    exe[n < MAX_PATH ? n : 0] = 0;
    const char* caption = strrchr(exe, '\\') ? strrchr(exe, '\\') + 1 : exe;
    std::vector<uint8_t> tmpl = BuildTemplate(caption);
    DialogState state{report, length, mail};
    HWND owner = FindWindowW(L"Torvelin_Dx_Window_Class", nullptr);
    DWORD ownerPid = 0;
    if (owner) GetWindowThreadProcessId(owner, &ownerPid);
    // Another running copy of the program has a window of the same class, so a window of a
    // different process is not taken as owner.
    if (ownerPid != GetCurrentProcessId()) owner = nullptr;
    if (owner && (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
        ShowWindow(owner, SW_HIDE);
        if (HWND next = GetWindow(owner, GW_HWNDNEXT)) SetForegroundWindow(next);
    }
    // Memory for the template must be DWORD-aligned: a vector's buffer is.
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), owner,
                            &DialogProc, reinterpret_cast<LPARAM>(&state));
    // The mail is still held here after a success, or when the dialog was closed while sending.
    if (state.sending) EdMailEnd(state.sending); // stopped and joined, never terminated
    // The report control uses this font, so it is deleted only after the dialog is gone.
    if (state.courier) DeleteObject(state.courier);
}
