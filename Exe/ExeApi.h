// ExeApi: the platform I/O layer (prefix Exe), the only path from portable code to the
// operating system for waking and waiting, the worker pool and its poll procedures,
// asynchronous disk files and TCP sockets. Every function forwards to one slot of the
// back-end table, which the entry routine installs (the Windows back end, W9x) before use.
// Any thread may call these functions; each back-end module keeps its own lock.
#pragma once

#include "Exe/ExeAddr.h"

#include "Base/rtl/FileError.h"

#include <cstdint>

// ---- Results and counters -------------------------------------------------------------

// Platform error codes are FileError values (Base/rtl/FileError.h): kFileErrorNone,
// kFileErrorNotFound, kFileErrorBadPath (also the fallback for unexpected system errors),
// kFileErrorAccess and kFileErrorSharing.

// Platform counters (ExeCounter 0 to 16). Maintained: 1 live threads, 2 threads started,
// 14 host-name lookups pending, 15 host-name lookups started. The rest read 0.
enum : uint32_t {
    EXE_COUNTER_THREADS_LIVE = 1,
    EXE_COUNTER_THREADS_STARTED = 2,
    EXE_COUNTER_LOOKUPS_PENDING = 14,
    EXE_COUNTER_LOOKUPS_STARTED = 15,
    EXE_COUNTER_COUNT = 17,
};

uint32_t ExeGetCounter(uint32_t index);
// Maps the calling thread's last Windows error to a platform error code; an error outside
// the table logs "Unexpected Win32 error [%#x]" and gives 3.
uint32_t ExeMapLastError();
// Same mapping for a given Windows error.
uint32_t ExeMapError(uint32_t win32Error);
// Formats into 256 characters and reports it through the assertion routine; never returns.
[[noreturn]] void ExeFatalError(const char* format, ...);

// ---- Start, wake and wait -------------------------------------------------------------

// Starts whatever of the workers is missing; the first call registers the at-exit shutdown.
void ExeIoEnsureStarted();
void ExeWake();
// The entry thread: lets a worker run the poll procedures, then waits for ExeWake.
void ExeWaitForWake();
void ExeSleep(uint32_t ms);

// ---- Poll procedures (the client's loop) ----------------------------------------------

// Called with (time in ms, worker id 1 or 2) on whichever worker holds the runner role;
// returns how long it may sleep in ms, 0xFFFFFFFF for no wish.
using ExePollProc = uint32_t (*)(uint32_t timeMs, uint32_t workerId);
void ExeAddPollProc(ExePollProc proc);
void ExeRemovePollProc(ExePollProc proc);
// Runs every registered poll procedure once; result the smallest delay asked for.
uint32_t ExeRunPollProcs(uint32_t timeMs, uint32_t workerId);
// Number of registered poll procedures.
uint32_t ExePollProcCount();

// ---- Asynchronous disk files ----------------------------------------------------------

struct ExeFile; // opaque, owned by the back end

// Request kinds, also the kind argument of the notification.
enum : uint32_t {
    EXE_FILE_FLUSH = 0,
    EXE_FILE_READ = 1,
    EXE_FILE_MARK = 2,
    EXE_FILE_WRITE = 3,
};
// Open flags: bit 0 write (read-write, create if missing unless bit 2), bit 2 the file must
// exist, bit 3 read-only only. Bits 0 and 3 together are a programming error.
enum : uint32_t {
    EXE_OPEN_WRITE = 1,
    EXE_OPEN_EXISTING = 4,
    EXE_OPEN_READ_ONLY = 8,
};
// Read and write flags: bit 0 notify when done, bit 1 do it at once on the calling thread.
enum : uint32_t {
    EXE_IO_NOTIFY = 1,
    EXE_IO_NOW = 2,
};
// Result of an immediate (EXE_IO_NOW) read or write that failed or moved fewer bytes than
// asked; success gives 0. Queued requests return their task key instead (never 0).
constexpr uint32_t EXE_IO_FAILED = 0xFFFFFFFFu;
// Size words meaning "keep the size" for close and flush.
constexpr uint32_t EXE_SIZE_KEEP = 0xFFFFFFFFu;

// What the notification procedure receives about its request.
struct ExeFileNotice {
    void* request;    // the caller's request pointer, untouched
    uint32_t key;     // the task key
    uint32_t result;  // platform error code of the request (0 = done in full)
};
// Called on a worker after the file's lock is released: (file, kind, notice, user word).
using ExeFileNotify = void (*)(ExeFile* file, uint32_t kind, ExeFileNotice* notice,
                               uintptr_t* userWord);

// Only full paths are accepted. On success error is kFileErrorNone, or kFileErrorSharing when
// the file could only be opened read-only.
ExeFile* ExeFileOpenPath(const wchar_t* path, ExeFileNotify proc, uint32_t* error,
                         uint32_t flags, uintptr_t userWord, uint64_t* size,
                         uint64_t* lastWrite);
// Sets the size unless both words are EXE_SIZE_KEEP, then releases the caller's reference;
// the handle closes after every queued request of the file has completed.
void ExeFileClose(ExeFile* file, uint32_t sizeLow, uint32_t sizeHigh);
uint32_t ExeFileRead(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                     uint32_t length, uint32_t flags, void* request);
uint32_t ExeFileWrite(ExeFile* file, const void* buffer, uint32_t offsetLow,
                      uint32_t offsetHigh, uint32_t length, uint32_t flags, void* request);
uint32_t ExeFileFlush(ExeFile* file, uint32_t notify, uint32_t sizeLow, uint32_t sizeHigh,
                      void* request);
// 1 when the task has finished (or never existed), 0 when not within the time-out.
uint32_t ExeFileWait(ExeFile* file, uint32_t key, uint32_t timeoutMs);
// Queues a marker; its notification tells that every earlier request of the file is done.
uint32_t ExeFileQueueMark(ExeFile* file, uint32_t notify, void* request);
// Deletes a disk file at once; true on success.
bool ExeFileDelete(const wchar_t* path);
// 1 when a file (not a folder) exists at the path; else 0 with the platform error code
// (kFileErrorNotFound for a folder).
int ExeFileExists(const wchar_t* path, uint32_t* error);

// ---- TCP sockets -----------------------------------------------------------------------

struct ExeSocket; // opaque, owned by the back end

enum class ExeSocketEvent : uint32_t {
    ConnectFailed = 0, // socket argument null; notice ExeSocketConnectNotice
    Connected = 1,     // notice ExeSocketConnectNotice with the peer address
    Closed = 2,        // no notice
    Data = 4,          // notice ExeSocketDataNotice
    Sent = 5,          // notice ExeSocketSentNotice
};

struct ExeSocketConnectNotice {
    uintptr_t userWord;   // from connect
    uint32_t zero;
    ExeSockAddr local;    // zero
    ExeSockAddr peer;     // peer address when connected, else zero
    uint32_t firstByte;   // first byte of the initial data, 0 if none
};
struct ExeSocketDataNotice {
    uint32_t zero0;
    uint32_t zero1;
    uint8_t* data;        // the socket's receive buffer
    uint32_t length;      // bytes held
    uint32_t consumed;    // set by the procedure (0 on entry)
};
struct ExeSocketSentNotice {
    uintptr_t userWord;   // from the send
    uint32_t zero;
    const void* data;
    uint32_t length;
    uint32_t zero2;
};

// Called on the "W9xSock" thread; returns nonzero to go on, 0 to stop the socket.
using ExeSocketNotify = uint32_t (*)(ExeSocket* socket, ExeSocketEvent kind, void* notice,
                                     uintptr_t* userWord);

// Starts a connect; 0, or the Windows Sockets error of the connect call (the outcome then
// arrives as ConnectFailed or Connected). Initial bytes go out first once connected.
uint32_t ExeSocketConnect(uint32_t* outId, const ExeSockAddr* addr, ExeSocketNotify proc,
                          uint32_t reserved0, uintptr_t userWord, const void* initial,
                          uint32_t initialLength, uint32_t reserved1, uint32_t reserved2,
                          uint32_t sendBufferSize, uint32_t receiveBufferSize);
// Posts a connection check for the socket id (0: every socket of the procedure); a socket
// that has not connected yet is reported as failed.
void ExeSocketPostCheck(ExeSocketNotify proc, uint32_t id);
// 1 accepted (sent or buffered in order), 0 socket closed.
uint32_t ExeSocketSend(ExeSocket* socket, const void* bytes, uint32_t length);
void ExeSocketShutdown(ExeSocket* socket, uint32_t postClose);
// Frees the socket: allowed before the connect result or after the Closed notice.
void ExeSocketClose(ExeSocket* socket);
int ExeSocketSetNagle(ExeSocket* socket, uint32_t on);
