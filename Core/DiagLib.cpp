// DiagLib: the diagnostic tool's dialog and the start and end of a run.
#include "Core/Diag.h"
#include "Core/DiagLocal.h"

#include "Base/rtl/Path.h"
#include "Ed/EdError.h"
#include "Exe/ExeThread.h"
#include "Os/OsWin.h"
#include "Core/DiagTest.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

namespace {

// Shows a modal dialog with a name and a state text per test while the tests run on a second
// thread. DiagRun keeps the Dialog on its stack and hands it to DialogProc, which starts the
// thread in WM_INITDIALOG. The thread reports by posted messages, and the button cancels the run
// or, once it is finished, closes the dialog with result 1 so that DiagRun opens the log. EndRun
// must join the thread before the Dialog goes away; DiagRunUnattended uses the same start and end
// without a window.
const char kSourceLib[] = "DiagLib";
const char kSourceTests[] = "DiagTests";

// kIdButton equals IDCANCEL, so Escape arrives as the same command as a click. The test number is
// added to kIdName and kIdState.
enum : int {
    kIdButton = 2,
    kIdName = 2000,
    kIdState = 3000,
};

// DiagTestsRun posts a plain 2 with kDiagMsgState, so kFinished must keep that value.
enum : LONG_PTR { kRunning = 0, kCancelling = 1, kFinished = 2 };

struct Dialog {
    DiagRunState run;
    ExeThreadHandle thread = ExeThreadHandle::None;
    LONG_PTR state = kRunning; // the dialog's state
};

// The test id posted by the thread picks the row, so the order must be that of kTests.
const char* const kNames[6] = {"Gathering adapter settings",    "Detecting network connections",
                               "Discovering external address",  "Checking server connectivity",
                               "Tracing network paths",         "Running DirectX diagnostic"};

uint32_t DiagThreadProc(ExeThreadRecord* record) {
    DiagTestsRun(static_cast<DiagRunState*>(record->user));
    return 0;
}

void StartRun(Dialog* d) {
    // cancelEvent stays set once signalled, so waits that start later see it too; doneEvent resets
    // after one wait and can serve the next look-up.
    d->run.cancel = 0;
    d->run.cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d->run.doneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ED_ASSERT(d->run.cancelEvent && d->run.doneEvent, kSourceTests, 236);
    d->run.log.reserve(64 * 1024);
    d->thread = ExeThreadCreate(&DiagThreadProc, &d->run, L"Diag");
}

// Can run twice for one Dialog, from WM_DESTROY and then from DiagRun: the cleared thread and
// events leave the second call nothing to close. The thread is joined before the events are closed
// because it still waits on them.
void EndRun(Dialog* d) {
    InterlockedExchange(&d->run.cancel, 1);
    if (d->run.cancelEvent) SetEvent(static_cast<HANDLE>(d->run.cancelEvent));
    if (d->thread != ExeThreadHandle::None) ExeThreadJoin(d->thread);
    d->thread = ExeThreadHandle::None;
    if (d->run.cancelEvent) CloseHandle(static_cast<HANDLE>(d->run.cancelEvent));
    if (d->run.doneEvent) CloseHandle(static_cast<HANDLE>(d->run.doneEvent));
    d->run.cancelEvent = d->run.doneEvent = nullptr;
}

// ---- The dialog template, built in memory ---------------------------------------------------

void Word(std::vector<uint8_t>& t, uint16_t w) {
    t.push_back(uint8_t(w));
    t.push_back(uint8_t(w >> 8));
}
void Dword(std::vector<uint8_t>& t, uint32_t d) {
    Word(t, uint16_t(d));
    Word(t, uint16_t(d >> 16));
}
void Text(std::vector<uint8_t>& t, const wchar_t* s) {
    for (; *s; ++s) Word(t, uint16_t(*s));
    Word(t, 0);
}

// Dialog items must start on a four-byte boundary, so a template of 62 bytes first gets two zero
// bytes.
void Item(std::vector<uint8_t>& t, uint32_t style, short x, short y, short cx, short cy, uint32_t id, uint16_t atom) {
    while (t.size() % 4) t.push_back(0);
    Dword(t, 0); // help id
    Dword(t, 0); // extended style
    Dword(t, WS_CHILD | WS_VISIBLE | style);
    Word(t, uint16_t(x));
    Word(t, uint16_t(y));
    Word(t, uint16_t(cx));
    Word(t, uint16_t(cy));
    Dword(t, id);
    Word(t, 0xFFFF);
    Word(t, atom);
    Word(t, 0); // no text: set when the dialog is created
    Word(t, 0); // no creation data
}

std::vector<uint8_t> BuildTemplate() {
    std::vector<uint8_t> t;
    Word(t, 1);
    Word(t, 0xFFFF);
    Dword(t, 0);
    Dword(t, 0);
    Dword(t, DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    // The item count: one button, six names and six states. It must match the Item calls below.
    Word(t, 13);
    Word(t, 0);
    Word(t, 0);
    Word(t, 190);
    Word(t, 100);
    Word(t, 0); // no menu
    Word(t, 0); // standard class
    Text(t, AppGetProductName());
    Word(t, 11);  // points
    Word(t, 400); // weight
    t.push_back(0);
    t.push_back(0);
    Text(t, L"MS Sans Serif");
    Item(t, BS_DEFPUSHBUTTON | WS_TABSTOP, 70, 80, 50, 12, kIdButton, 0x80);
    for (int k = 0; k < 6; ++k) {
        Item(t, SS_LEFT, 10, short(10 + 10 * k), 130, 8, kIdName + k, 0x82);
        Item(t, SS_LEFT, 140, short(10 + 10 * k), 170, 8, kIdState + k, 0x82);
    }
    ED_ASSERT(t.size() <= 1024, kSourceLib, 120);
    return t;
}


INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = reinterpret_cast<Dialog*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        d = reinterpret_cast<Dialog*>(lp);
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        d->state = kRunning;
        SetDlgItemTextW(dlg, kIdButton, L"&Cancel");
        for (int k = 0; k < 6; ++k) SetDlgItemTextA(dlg, kIdName + k, kNames[k]);
        if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)))
            SendMessageW(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SetFocus(GetDlgItem(dlg, kIdButton));
        // Set before StartRun, since the thread reads it to post its progress.
        d->run.dialog = dlg;
        StartRun(d);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) != kIdButton && LOWORD(wp) != IDCANCEL) break;
        [[fallthrough]];
    case WM_CLOSE:
        // While the state is kCancelling a further close does nothing; the window stays until the
        // thread posts WM_APP.
        if (d->state == kRunning) {
            InterlockedExchange(&d->run.cancel, 1);
            SetEvent(static_cast<HANDLE>(d->run.cancelEvent));
            d->state = kCancelling;
            SetDlgItemTextW(dlg, kIdButton, L"Canceling");
            EnableWindow(GetDlgItem(dlg, kIdButton), FALSE);
        } else if (d->state == kFinished) {
            EndDialog(dlg, 1);
        }
        return TRUE;
    case kDiagMsgTestState:
        if (wp < 6) SetDlgItemTextW(dlg, kIdState + int(wp), lp ? L"Complete" : L"Testing...");
        return TRUE;
    case kDiagMsgState:
        if (wp == kFinished) {
            // A cancel that comes after the thread has settled its result also ends up here, which
            // is why the button is enabled again.
            d->state = kFinished;
            SetDlgItemTextW(dlg, kIdButton, L"&View results");
            EnableWindow(GetDlgItem(dlg, kIdButton), TRUE);
            SetFocus(GetDlgItem(dlg, kIdButton));
        }
        return TRUE;
    case WM_APP:
        EndDialog(dlg, 0);
        return TRUE;
    case WM_DESTROY:
        if (d) EndRun(d);
        return FALSE;
    }
    return FALSE;
}

} // namespace

void DiagRun(const wchar_t* logPath) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    std::vector<uint8_t> tmpl = BuildTemplate();
    Dialog d;
    d.run.logPath = logPath ? logPath : L"NetworkDiag.log";
    HWND owner = GetActiveWindow();
    if (owner) ShowWindow(owner, SW_HIDE);
    // The result is what EndDialog was given: 1 to view the log, 0 after a cancelled run. A dialog
    // that could not be created gives neither 1 nor a log to open.
    INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                             owner, &DialogProc, reinterpret_cast<LPARAM>(&d));
    EndRun(&d); // in case the dialog could not be created
    if (result == 1) {
        if (owner) ShowWindow(owner, SW_MINIMIZE);
        // Our own log file, by the path we wrote it to.
        ShellExecuteW(nullptr, L"open", d.run.logPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else if (owner) {
        ShowWindow(owner, SW_SHOW);
    }
}

bool DiagRunUnattended(const wchar_t* logPath, int cancelAfterTest) {
    Dialog d;
    d.run.logPath = logPath;
    d.run.cancelAfterTest = cancelAfterTest;
    StartRun(&d);
    // Joined here first, because EndRun sets cancel before it joins and would cut the tests short.
    ExeThreadJoin(d.thread);
    d.thread = ExeThreadHandle::None;
    bool completed = d.run.completed;
    EndRun(&d);
    return completed;
}
