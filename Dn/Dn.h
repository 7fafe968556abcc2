// Dn: the downloader (prefix Dn). It stands between the game and the file client (Net/Fc):
// callers ask for content files by file id; the downloader collects the requests of a frame
// into one batch, keeps the requests that may be cancelled or must outlive a cinematic,
// suspends and resumes them, calls back when the files are in, and turns the file client's
// counters into the progress the player sees (the tracker).
//
// Typical use:
//   DnSetEnabled(1);
//   DnSetMode(4);                              // a map loads: collect requests
//   DnRequestFiles(n, ids, kDnRequestKeep);
//   DnAddDoneCallback(&OnFilesIn, 0);
//   ... each frame: DnPump(); DnGetStatus(...) ...
//
// Threads: the main thread only; the module holds no lock. The file client it drives is
// thread-safe.
#pragma once

#include <cstdint>

struct FcProgress;
class CArchiveFile;

// DnRequestFiles flags.
enum DnRequestFlags : uint32_t {
    kDnRequestKeep = 0x1,          // kept in the wait list (cancellable, resubmitted after a cinematic)
    kDnRequestCloseGroup = 0x2,    // ends the group the tracker waits for
    kDnRequestNoDeps = 0x4,        // the files only, not what they depend on
    kDnRequestBackground = 0x8,    // lowest queue; only with Keep or KeepBackground, never while exclusive
    kDnRequestUrgent = 0x10,       // highest queue (wins over Background)
    kDnRequestAllFiles = 0x20,     // every file of the dependency table
    kDnRequestKeepBackground = 0x10000, // kept in the background list
};

// Request modes of DnSetMode.
enum : uint32_t {
    kDnModeStartup = 0, // requests go out at once
    kDnModeLoadMap = 4, // 1 to 4 collect requests into the frame's batch
};

// Phases of DnGetStatus / DnTrackGetStatus.
enum DnPhase : uint32_t {
    kDnPhaseConnecting = 0,
    kDnPhaseDownloading = 2,
    kDnPhaseDecompressing = 3,
    kDnPhaseComplete = 4,
    kDnPhaseFailed = 5,
};

// ---- Requests ------------------------------------------------------------------------------
void DnSetEnabled(int enable);
int DnIsEnabled();
void DnRequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags);
// Hands one request straight to the file client; its request id, or -1 when it is held back
// (a kept request during a cinematic).
int32_t DnSubmit(uint32_t count, const uint32_t* ids, uint32_t flags);
void DnSendBatch();
void DnSetMode(uint32_t mode);
void DnCancelRequests();
// The compiled-in manifests: 1 (kept, queue 1) and 2 (kept, lowest queue).
void DnRequestManifests();
// Manifest 1, not kept.
void DnRequestManifestUnkept();
void DnSuspend();
void DnResume();
int DnIsSuspended();
int DnHasOutstanding();
// Calls fn once the outstanding files are in (idle != 0: once the file client has nothing left
// at all); at once when nothing is outstanding. A function is held at most once per set.
void DnAddDoneCallback(void (*fn)(), int idle);
void DnRemoveDoneCallback(void (*fn)());
// Per frame, in an interactive context: asks again (urgent, without dependencies) for the
// content files found corrupt as they were read (FcTakeDamaged), sends the batch and pumps the
// file client.
int DnPump();
int DnPumpArchive();
void DnGetReceivedBytes(uint32_t* bytes);
void DnGetStatus(uint32_t* stamp, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                 uint32_t* filesLeft);
// Frees every kept request (the file client is shut down by its owner).
void DnReleaseRequests();

// ---- Progress tracker ----------------------------------------------------------------------
// Units run 0 to 4096 and never go back while a group is tracked; the percent is units * 100
// >> 12. Files left is 0xFFFFFFFF while unknown.
void DnTrackBegin(int groupOpen, int exclusive);
void DnTrackEnd();
void DnTrackCloseGroup();
int DnTrackIsExclusive();
uint32_t DnTrackGetBytes(uint32_t state, const FcProgress* progress);
void DnTrackGetStatus(uint32_t state, const FcProgress* progress, uint32_t* stamp, uint32_t* percent,
                      uint32_t* units, uint32_t* phase, uint32_t* bytes, uint32_t* rate, uint32_t* filesLeft);

// The status line for a phase ("Downloading 2.5MB (12KB/sec)"; rate in bytes per second) and
// the files-left line (empty for 0xFFFFFFFF), both cut to the buffer (at most 64 bytes used).
void DnFormatPhase(uint32_t phase, uint32_t bytes, uint32_t rate, char* out, uint32_t size);
void DnFormatFilesLeft(uint32_t filesLeft, char* out, uint32_t size);

// ---- Start-up and shutdown ------------------------------------------------------------------
// Before the event loop, without a current context: finishes a pending self-update, checks
// that no other client runs, opens the content archive. 0 means the program must stop (the
// player has been told why, or this process has handed over to the new executable).
int DnOpenArchive();
// On the first turn of the event loop (interactive context): makes sure the running build is
// the one the file servers announce, replacing and restarting it when not (installing it in
// install mode), installs from the discs on a first run or with "update"/"repair", and
// fetches the start-up manifest with the splash window showing the progress. 0 means the
// program must end (a new executable runs, the player closed the window or dismissed a
// failure, or image mode has fetched everything). patchArgs must be null (the new executable
// gets this process's own arguments).
int DnRunStartupUpdate(int installMode, int imageMode, int updateOrRepair, const wchar_t* patchArgs, int fqdn);
// The update loop of DnRunStartupUpdate, once the file client runs.
int DnSplashRunUpdate(int installMode, int imageMode, int updateOrRepair, const wchar_t* patchArgs);
// Installs the executable stored in the archive under the id; 1 when it was started.
int DnInstallNewExe(uint32_t exeFileId, const wchar_t* patchArgs);
// The installation folder of the update step (260 characters; the install splash changes it).
wchar_t* DnGetInstallDir();
// Destroys the splash window of the start-up update if it still exists.
void DnCloseSplash();
// After the event loop, without a current context: the splash, the file client, the archive
// and the kept requests.
void DnShutdown();

// ---- Archive --------------------------------------------------------------------------------
// Counts a user of the archive; with open set and no archive open yet, opens the archive
// beside the executable (retrying while it is held elsewhere). 1 when it is open or was not
// asked for, 0 when the program must stop.
int DnArchiveOpen(int open);
// Drops a user; the last one commits and closes the archive.
void DnArchiveClose();
// Whether each archive change is committed at once; either value commits pending changes.
void DnArchiveSetCommit(int on);
// The archive layer's object of the open archive.
CArchiveFile* DnArchiveGetImpl();
// Copies the archive files from the installation discs (registry value "CD") into the local
// archive: 1 when there were no discs or the copy finished, 0 when the player cancelled.
int DnInstallFromDisc();

// ---- Expansion of downloaded files ----------------------------------------------------------
// When the file client stores a downloaded file, the downloader classifies it and lets the
// owning subsystem expand or check it once, at download time.
enum DnBloatType : uint32_t {
    kDnBloatNone = 0,
    kDnBloatTexture = 1,        // "TTEX": texture expansion, resumable
    kDnBloatServerMap = 2,      // chunk file type 1: never meant for the client, refused
    kDnBloatMap = 3,            // chunk file type 3: checked on the main thread, nothing kept
    kDnBloatModel = 4,          // chunk file type 2: model expansion, resumable
    kDnBloatModelB = 5,         // chunk file type 5: model expansion, resumable
    kDnBloatTerrainTexture = 6, // "TTTX": terrain texture expansion, counted as success
    kDnBloatPlain = 7,          // chunk file type 8: none
    kDnBloatInvalid = 8,        // chunk file types 4, 6, 7: refused
};

template <class T>
class Array;

// An expansion of one type: 1 on success, 0 on failure. With resume non-null it may work in
// steps: it leaves a continuation in *resume and is called again until it clears it (the
// result of the call that clears it counts). The output, if any, is what is stored.
using DnBloatHook = int (*)(uint32_t fileId, uint32_t size, const uint8_t* data, Array<uint8_t>* output,
                            void** resume);

// Sets (null: none) the expansion of a type (1, 3, 4, 5 or 6); a type without one is stored
// as it is. Each expansion belongs to a module above: the client's start sets them all (the
// image library's texture expansion, the models', the map's).
void DnBloatSetHook(uint32_t type, DnBloatHook hook);
uint32_t DnBloatGetType(uint32_t size, const void* data);
// 3 for a map (stored on the main thread, may wait while deferral is on), else 0.
uint32_t DnBloatGetMapType(uint32_t size, const void* data);
// failed is set when the file must be fetched again; output receives what is stored.
void DnBloatByType(uint32_t fileId, uint32_t type, uint32_t size, const void* data, int* failed,
                   Array<uint8_t>* output, void** resume);
void DnBloatFile(uint32_t fileId, uint32_t size, const void* data, int* failed, Array<uint8_t>* output,
                 void** resume);
// Registers the expansion with the file client (before FcInitialize).
void DnBloatRegister();
