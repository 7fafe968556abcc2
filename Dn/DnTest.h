// DnTest: hooks of the downloader that only tests use: driven clocks, fake windows and system
// calls, observers and a fresh state between tests. Nothing in the client calls them.
#pragma once

#include "Dn/Dn.h"
#include "Dn/DnDlg.h"
#include "Dn/DnLocal.h"

#include <cstdint>

// Back to the state of a fresh start (enabled, mode 0, nothing kept, no callbacks, idle tracker).
void DnTestReset();

// The mode DnSetMode last set.
uint32_t DnGetMode();

// The expansion set for a type (null: none).
DnBloatHook DnBloatGetHook(uint32_t type);

// Drives the clock of the tracker and the splash screens (DnNow); null restores the run's clock.
void DnTestSetClock(uint32_t (*clock)());

// Sets the executable build id the update compares with; 0 restores ConstExeFileId.
void DnTestSetExeFileId(uint32_t id);

// Replaces the windows and system calls of the start-up steps (copied; null restores the
// defaults).
void DnTestSetHooks(const DnHooks* hooks);

// Sees every request handed to the file client (null: none).
void DnTestSetSubmitObserver(void (*observer)(const uint32_t* ids, uint32_t count, uint32_t fcFlags, uint32_t requestId));

// Hands the downloader an archive opened elsewhere: it counts as open with one user until it
// is detached with null. The handle-less archive is never closed by DnArchiveClose.
void DnArchiveAttach(CArchiveFile* archive);
// The archive open now (null: none).
CArchiveFile* DnArchiveGet();

// 1 while the tracker has a group of requests open.
int DnTrackIsGroupOpen();

// Replaces the browser call of the alert's link (null: UrlOpenPage).
void AlertTestSetOpener(uintptr_t (*open)(uint32_t pageId));

// Called with every window that the modal entry points (DnShowError, DnShowInstallChoice,
// CDnDiscDialog::AskForDisc, the alert boxes) show, once it has been built and painted, before
// their loop pumps; and with every finished paint of any dialog (pixels valid during the call
// only). Null clears.
void DnDlgTestSetShowHook(void (*hook)(CDnDialog* dialog));
void DnDlgTestSetPaintHook(void (*hook)(CDnDialog* dialog, const uint8_t* pixels, uint32_t width, uint32_t height));

// Replacements of the installer's registered folder, folder check (which shows its own message
// box when it fails) and folder chooser. Null (or null members): the installer's.
struct DnSplashInstallHooks {
    void (*installPath)(uint32_t capacity, wchar_t* out);
    bool (*checkFolder)(void* owner, uint32_t capacity, const wchar_t* path);
    bool (*chooseFolder)(uint32_t capacity, wchar_t* path);
};
void DnSplashTestSetInstallHooks(const DnSplashInstallHooks* hooks);
