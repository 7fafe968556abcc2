// OsPatch (prefix OsPatch, source name "OsPatch"): the client replaces its own executable
// while it runs. OsPatchRun writes the new image beside the running file as "<name>.tmp"
// (or ".000" .. ".999" when that is locked), checks its signature and starts it with this
// process's arguments; the caller then ends. The temporary copy calls OsPatchApply at start:
// it copies itself over "<name>.exe", starts that and ends. The ".exe" calls OsPatchApply
// again, which cleans up the side names. The named mutex "TQ-Mutex-OsPatch" orders the steps
// between the processes.
// Threads: the main thread of each process; the mutex handle is process-wide and only these
// routines touch it. Files and the mutex keep the default (inherited) security.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

// The mutex: taken on first use, held until OsPatchRelease or the end of the process.
// Returns the last error seen (callers ignore it).
uint32_t OsPatchAcquire();
void OsPatchRelease();

// Writes data as the complete new content of path (a locked file is moved aside to a side
// name first; sharing violations are retried for up to waitMs). 1 on success.
int OsPatch(const wchar_t* path, const void* data, uint32_t size, uint32_t waitMs);
// Opens a file that may be in use (see OsPatch); the Win32 handle, or INVALID_HANDLE_VALUE.
void* OsPatchOpen(const wchar_t* path, bool forWrite, uint32_t waitMs);
// Reads the whole file; 1 when every byte was read.
int OsPatchReadFile(const wchar_t* path, Array<uint8_t>& out);
// Starts exePath with this process's arguments (and " -image" when asked). Non-zero on success.
int OsPatchLaunch(const wchar_t* exePath, bool addImageOption);

// Results of OsPatchRun.
enum class OsPatchRunResult : uint32_t {
    Started = 0,   // the new image runs; this process should end
    Refused = 1,   // the image failed its signature check: deleted and logged, nothing started
};
// Writes the new image (when size is not 0) next to targetHint (when it names an existing
// file) or the running executable, and starts it. An image other than this program's own
// must carry the publisher's signature (Os/OsTrust.h); one that does not is deleted and the
// call returns Refused, so the running version carries on. Failing to write or start the
// image is fatal.
OsPatchRunResult OsPatchRun(const void* data, uint32_t size, const wchar_t* targetHint, bool addImageOption);
// True when data is byte for byte this program's own executable file (an image that needs
// no signature check: it is already running).
bool OsPatchIsOwnImage(const void* data, uint32_t size);
// The start-up step: 0 when this process has started the real executable and must end now,
// 1 when start-up may continue.
int OsPatchApply();

// The argument part of a command line: everything from the first blank after the program
// name (a quoted name ends at its closing quote), or an empty text.
const wchar_t* OsPatchSkipProgramName(const wchar_t* commandLine);
// The command line OsPatchLaunch uses: "\"exe\"<arguments>[ -image]", cut to size characters.
void OsPatchBuildCommandLine(wchar_t* out, uint32_t size, const wchar_t* exePath, const wchar_t* arguments,
                             bool addImageOption);
