// Dn internals shared by the module's files and its tests.
#pragma once

#include "Dn/Dn.h"

#include <cstdint>

class CArchiveFile;
struct FcProgress;

// The clock of the tracker and the splash screens: the run's clock (TimeGetRunMs: the event
// context's clock once it runs, so a replay tracks on the recorded time) unless a test drives
// it (DnTest.h), or the process clock while a window of the start-up update asked for it
// (DnUseProcessClock).
uint32_t DnNow();

// While a window of the start-up update exists (on: 1 when it is made, 0 when it goes), the
// tracker and the windows read the process clock: they run before the event loop turns, and the
// run's clock stands still until then (the splash's bar would never move).
void DnUseProcessClock(int on);

// Begins tracking from the given baseline without touching the file client.
void DnTrackReset(const FcProgress& baseline, int groupOpen, int exclusive);

// The tracker's commit switches: as DnArchiveSetCommit while an archive is open, else nothing
// (the windows also track progress when no archive was opened, as in their tests).
void DnArchiveSetCommitIfOpen(int on);

// The content archive's path: the executable's folder, the short name, ".dat".
void DnArchiveGetPath(wchar_t* out, uint32_t size);

// ---- Windows and system calls of the start-up steps ----------------------------------------
// The archive and start-up steps drive their windows through these small views, so that the
// steps can run against fakes; the defaults (DnWindows.cpp) wrap the native windows.

// The repair window: created at the first progress report of a repair.
class DnRepairWindow {
public:
    virtual ~DnRepairWindow() = default;
    // Sets the bar (0 to 4096), repaints and runs one turn of the dialog pump.
    virtual void Show(uint32_t units) = 0;
};

// The disc install window.
class DnDiscWindow {
public:
    virtual ~DnDiscWindow() = default;
    // Asks for disc n until the player confirms or a device arrives (1) or closes the window (0).
    virtual int AskForDisc(uint32_t n) = 0;
    // The bytes of the discs before this one, this disc's and all discs' (from the discs).
    virtual void SetRange(uint64_t before, uint64_t discBytes, uint64_t allBytes) = 0;
    // The copy's progress; 0 once the window has been closed (the copy stops).
    virtual int OnCopyProgress(uint64_t done, uint64_t total) = 0;
};

// The splash of the start-up update.
class DnUpdateWindow {
public:
    virtual ~DnUpdateWindow() = default;
    // One turn with the file client's status; 0 means "end the program".
    virtual int Update(uint32_t status, const FcProgress* progress) = 0;
    // True when the new executable may be installed.
    virtual int IsReady() = 0;
    // Install mode: the install-error page.
    virtual void ShowInstallFailed() = 0;
    // The announced executable failed its signature check: tells the player that this
    // version carries on.
    virtual void ShowExeRefused() = 0;
    // Paints now.
    virtual void Redraw() = 0;
};

// How DnInstallNewExe ended.
enum class DnNewExeResult : uint32_t {
    Started = 0, // the new executable runs; this process ends
    Failed = 1,  // not written or not started (install mode: the install failed)
    Refused = 2, // the image failed its signature check, or is no new program
};

struct DnHooks {
    void (*sleep)(uint32_t ms);                         // ExeSleep
    int (*ensureInstallRights)();                       // 1 when the process may write the installation
    void (*getDefaultFolder)(uint32_t size, wchar_t* out); // the installation folder to offer
    // The single-instance check: 0 when this is the only client; *timedOut when the other
    // client's window could not be found.
    uint32_t (*checkSingleInstance)(uint32_t* timedOut);
    int (*patchApply)();                                // 0: this process started the real executable
    void (*showError)(const char* text);                // the error window, until the player confirms
    DnRepairWindow* (*createRepairWindow)();
    DnDiscWindow* (*createDiscWindow)();
    DnUpdateWindow* (*createUpdateWindow)(int installMode, wchar_t* installDir, uint32_t capacity);
    void (*getDiscPath)(wchar_t* out, uint32_t size);  // the registry's disc folder ("" for none)
    void (*setChapterInstalled)(uint32_t chapter);
    // Writes and starts the new executable (install mode: installs it first).
    DnNewExeResult (*runNewExe)(const void* data, uint32_t size, const wchar_t* target, int installMode);
};
// The hooks in use (the defaults unless a test replaced them, DnTest.h).
const DnHooks& DnGetHooks();
// The native windows and system calls.
const DnHooks& DnDefaultHooks();
// The views of the native windows (DnWindows.cpp).
DnUpdateWindow* DnCreateSplashView(int installMode, wchar_t* installDir, uint32_t capacity);
DnRepairWindow* DnCreateRepairView();
DnDiscWindow* DnCreateDiscView();

// The progress callback of the disc copy (user: the DnDiscWindow).
int DnDiscOnCopyProgress(void* user, uint64_t done, uint64_t total);
// The repair callback the archive is opened with.
void DnArchiveOnRepair(uint32_t done, uint32_t total);

// The executable build id the update compares with (ConstExeFileId unless a test set one,
// DnTest.h).
uint32_t DnExeFileId();

// Sees every request handed to the file client (null: none).
void DnNotifySubmit(const uint32_t* ids, uint32_t count, uint32_t fcFlags, uint32_t requestId);
