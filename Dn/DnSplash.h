// DnSplash (source name "DnSplash.cpp"): the windows the content side shows before the
// game's own UI exists: the splash windows of the start-up update (install and update
// variants), the installed-copy choice window, the error window, the archive repair window and
// the disc install window. All are 512 x 360 dialogs of the native toolkit (Dn/DnDlg.h),
// titled with embedded text 52, whose texts are the embedded texts (ConstTxtEmbGet). Each is
// driven by its owner's loop through the dialog pump and reports its outcome through a state.
//
// Threads: the main thread only; no lock.
#pragma once

#include "Dn/DnDlg.h"

#include <cstdint>

struct FcProgress;

constexpr uint32_t kDnSplashWidth = 512;
constexpr uint32_t kDnSplashHeight = 360;

// Status values handed to CDnSplash::Update: the file client's states.
enum : uint32_t {
    kDnSplashResolving = 0,
    kDnSplashConnecting = 1,
    kDnSplashConnected = 2,
    kDnSplashComplete = 3,
    kDnSplashFailed = 4,
};

// While no file server answers (the status stays below kDnSplashConnected) for this long, the
// splash says so (embedded text 8) and offers to end the program (its "OK"); the update goes on
// meanwhile, and the notice goes once a server answers.
constexpr uint32_t kDnSplashNoServerMs = 10000;

// The start-up update's window. Creating it begins progress tracking (DnTrackBegin without
// sending the pending batch); deleting it ends tracking, so the status shown counts from its
// creation. Delete it through this class (the destructor is virtual).
class CDnSplash : public CDnDialog {
public:
    ~CDnSplash() override;
    // One turn: shows the status (and the tracker's progress), pumps one window message.
    // 0 means "end the program" (the user closed the window or dismissed a failure page).
    virtual int Update(uint32_t status, const FcProgress* progress) = 0;
    // True when the window allows the new executable to be installed.
    virtual int IsReady() = 0;
    // The announced executable failed its signature check and is not run: from now on every
    // page carries a note that this version keeps running.
    void ShowExeRefused();
    bool ExeRefused() const { return m_exeRefused; }

protected:
    CDnSplash();
    // Adds the note when the executable was refused (page builders call it last).
    void AddRefusedNote(const DnRect& rect, uint32_t colour);
    virtual void AddRefusedNoteToPage() = 0;
    // Follows the status: true once no file server has answered for kDnSplashNoServerMs
    // (counted from the first status without one), false as soon as one answers.
    bool NoServerFor(uint32_t status);
    // The no-server notice as it stands on the page.
    bool m_noServerShown = false;

private:
    bool m_exeRefused = false;
    bool m_waiting = false;       // no server answers since m_waitingSince
    uint32_t m_waitingSince = 0;
};

// Install mode: connecting, choose folder, checking, downloading, failed, install failed.
class CDnInstallSplash : public CDnSplash {
public:
    // installDir is the update step's installation folder (capacity in characters); the
    // window shows it and the folder chooser changes it in place.
    CDnInstallSplash(wchar_t* installDir, uint32_t capacity);
    int Update(uint32_t status, const FcProgress* progress) override;
    int IsReady() override;
    void OnCommand(uint32_t id) override;
    // The install-error page (embedded text 9); Update returns 0 once it is dismissed.
    void ShowInstallFailed();
    uint32_t State() const { return m_state; }

private:
    void AddRefusedNoteToPage() override;
    void ShowConnecting();
    void BuildConnectingPage();
    void BuildDownloadingPage();
    // Shows or takes away the no-server notice on the connecting and downloading pages.
    void FollowServer(uint32_t status);
    void ShowChooseFolder();
    void ShowDownloading();
    void ShowFailed(uint32_t textId, bool corner);
    int ConnectTick(bool connected);
    void SetBar(uint32_t units);

    wchar_t* m_installDir;
    uint32_t m_capacity;
    uint32_t m_state = 0;
    uint32_t m_lastBar = 0;
    uint32_t m_connectStart = 0;
    uint32_t m_connectedAt = 0;
    bool m_repaintWanted = false;
};

// Update mode: progress page, failure controls.
class CDnUpdateSplash : public CDnSplash {
public:
    CDnUpdateSplash();
    int Update(uint32_t status, const FcProgress* progress) override;
    int IsReady() override;
    void OnCommand(uint32_t id) override;
    // Paints, then shows the painted picture to the paint hook (DnSplashSetPaintHook).
    void OnPaint(uint8_t* pixels, uint32_t width) override;
    uint32_t State() const { return m_state; }

private:
    void AddRefusedNoteToPage() override;
    void ShowProgressPage();
    void UpdateProgress(uint32_t status, const FcProgress* progress);
    void AddFailureControls(uint32_t status);
    void AddUnableToConnect(); // text 8 and the "OK" that ends the program

    uint32_t m_state = 0;
    uint32_t m_lastStamp = 0;
    uint32_t m_lastUpdate = 0;
    bool m_updatedOnce = false;
    uint32_t m_percent = 0; // the progress bar's value
};

// Told of every finished paint of the update splash: the bar's percentage and the window's
// picture (blue, green, red; top row first; rows of width * 3 bytes), valid during the call
// only. A developer aid (the client's stage screenshots). Null clears.
using DnSplashPaintHook = void (*)(uint32_t percent, const uint8_t* pixels, uint32_t width, uint32_t height);
void DnSplashSetPaintHook(DnSplashPaintHook hook);

// The splash of the start-up update: a CDnInstallSplash in install mode, else a
// CDnUpdateSplash. installDir is used only in install mode.
CDnSplash* DnSplashCreate(int installMode, wchar_t* installDir, uint32_t capacity);

// The installed-copy choice: 0 run this copy, 1 reinstall, 2 uninstall, 3 window closed.
// With uninstall set the "run" link is left out.
int DnShowInstallChoice(const wchar_t* installFolder, int uninstall);

// The error window with the text until the user presses OK (or the window goes), then gone.
void DnShowError(const char* text);

// The archive repair window: "Repairing data archive..." and a bar.
class CDnRepairDialog : public CDnDialog {
public:
    CDnRepairDialog();
    // Sets the bar to units (0-4096) and repaints now.
    void SetProgress(uint32_t units);
};

// The disc install window: the "Installing data archive..." page with its percentage bar and
// the "Please insert disc %u." prompt.
class CDnDiscDialog : public CDnDialog {
public:
    CDnDiscDialog();
    ~CDnDiscDialog() override;
    void OnDeviceChange() override;
    void OnCommand(uint32_t id) override;

    // Shows the prompt for disc n and waits (pumping every 10 ms) until OK is pressed or a
    // device arrives (true) or the window is gone (false); then the installing page again.
    int AskForDisc(uint32_t n);
    // The byte range of the disc being copied: bytes of the discs before it, its own bytes
    // and all discs' bytes (values from the disc description, not trusted: a zero or short
    // total only makes the bar show 0 or 100).
    void SetRange(uint64_t doneBefore, uint64_t discBytes, uint64_t totalBytes);
    // Sets the percentage bar (capped at 100) and repaints now.
    void SetPercent(uint32_t percent);
    // The copy's progress callback: at most every 500 ms (the first call at once) sets the bar
    // to the share of all discs done and repaints; returns the pump's result (0 once the
    // window has been closed, which cancels the copy).
    int OnCopyProgress(uint64_t done, uint64_t total);
    // The percent OnCopyProgress shows for the range and a copy position.
    static uint32_t PercentOf(uint64_t done, uint64_t total, uint64_t doneBefore, uint64_t discBytes,
                              uint64_t totalBytes);

private:
    void ShowInstallingPage();

    uint32_t m_lastUpdate = 0;
    bool m_updatedOnce = false;
    uint64_t m_doneBefore = 0;
    uint64_t m_discBytes = 0;
    uint64_t m_totalBytes = 0;
    bool m_ok = false;
    bool m_device = false;
};
