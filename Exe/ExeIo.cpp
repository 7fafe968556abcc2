// ExeIo: the platform I/O layer. Owns the back-end table, the thread-local no-wait flag,
// the platform counters, Windows Sockets start-up, the error map and the at-exit shutdown.
//
// States: unstarted (static initialisation: sockets started, thread-local slot allocated;
// the entry routine, or a test, then installs the back end) -> started (first ExeIoEnsureStarted: shutdown registered, workers
// running) -> stopped (ExeIoShutdown at process exit).
#include "Exe/ExeApi.h"
#include "Exe/ExeLocal.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Exe/ExeThread.h"
#include "Exe/ExeTime.h"
#include "Exe/ExeTimer.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Os/OsWin.h"
#include "Exe/ExeIoLocal.h"
#include "Exe/ExeTest.h"

#include <winsock2.h>
#include <mmsystem.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Crash reports name a failed check by its source name and a number. A fixed number is the
// identity the client's crash reports have always given that check (not this file's line);
// checks without one give their line (__LINE__).
const char kSource[] = "ExeIo";

// The back end's table; all null until installed. Kept apart from the rest of the state as
// plain zero-initialised data, so that installing it never depends on initialisation order.
ExeBackEnd s_table;
// Set after the whole table has been copied and never cleared, so true means every slot can be
// called.
bool s_installed;

// Zero is a valid thread-local slot index, so TLS_OUT_OF_INDEXES marks "no slot". firstStart holds
// 1 until the first ExeIoEnsureStarted swaps it for 0.
struct IoState {
    DWORD tlsSlot = TLS_OUT_OF_INDEXES;
    volatile LONG firstStart = 1;
    volatile LONG counters[EXE_COUNTER_COUNT] = {};
};

IoState s_io;

// The lock is built on the first call, so code that runs during static initialisation does not
// depend on the order in which files are initialised.
OsLock& IoLock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

void ExeIoShutdown();

// Runs through s_initialized below, which must stay after s_io in this file: statics of one file
// are initialised in order of declaration.
void ExeIoInitialize() {
    ED_ASSERT(s_io.tlsSlot == TLS_OUT_OF_INDEXES, kSource, 101);
    s_io.tlsSlot = TlsAlloc();
    ED_ASSERT(s_io.tlsSlot != TLS_OUT_OF_INDEXES, kSource, 103);
    WSADATA data;
    // WSAStartup returns its error directly; WSAGetLastError cannot be used before it succeeds.
    // 0x0101 asks for version 1.1, and the check on wVersion ends the start if Windows settles on
    // another.
    int err = WSAStartup(0x0101, &data);
    if (err != 0) ExeFatalError("WSAStartup %#x", static_cast<unsigned>(err));
    if (data.wVersion != 0x0101) ExeFatalError("WSA version %#x", static_cast<unsigned>(data.wVersion));
}

// The order matters. The back end stops first, then timers, addresses and threads; sockets and the
// thread-local slot go last, when the steps that wait for threads are over. ExeThreadShutdown
// still calls ExeSleep, so the back end's sleep slot has to work after its stop slot has run. Each
// step gets the full time-out, so the waits can add up.
void ExeIoShutdown() {
    const uint32_t timeout = EXE_PLATFORM_TIMEOUT_MS;
    if (s_installed) s_table.stop(timeout);
    ExeTimerShutdown(timeout);
    ExeAddrShutdown(timeout);
    ExeThreadShutdown(timeout);
    WSACleanup();
    // Putting the marker back makes later calls of ExeIoSetNoWait do nothing and ExeIoGetNoWait
    // return 0, instead of using a freed index.
    if (s_io.tlsSlot != TLS_OUT_OF_INDEXES) {
        TlsFree(s_io.tlsSlot);
        s_io.tlsSlot = TLS_OUT_OF_INDEXES;
    }
}

// The layer starts before the entry routine runs.
const bool s_initialized = (ExeIoInitialize(), true);

} // namespace

ExeIoLogHook g_exeIoLogHook = nullptr;

const ExeBackEnd& ExeIoBackEnd() {
    ED_ASSERT(s_installed, kSource, __LINE__);
    return s_table;
}

// The version is compared before any slot is read, because a table of another version may have a
// different layout.
void ExeIoInstallBackEnd(uint32_t version, const ExeBackEnd& table) {
    if (version != EXE_BACKEND_VERSION)
        ExeFatalError("Platform back end version %u, expected %u", unsigned(version), unsigned(EXE_BACKEND_VERSION));
    ED_ASSERT(!s_installed && s_table.start == nullptr, kSource, 130);
    // Every slot is set: unimplemented operations have slots that report themselves.
    const auto* slots = reinterpret_cast<void (*const*)()>(&table);
    // Walks the struct as an array of function pointers, which works because it holds nothing
    // else. The count follows the pointer size: 120 / 4 or 240 / 8, both 30.
    for (size_t i = 0; i < sizeof(ExeBackEnd) / sizeof(void*); ++i) ED_ASSERT(slots[i] != nullptr, kSource, __LINE__);
    s_table = table;
    s_installed = true;
}

int ExeIoBackEndInstalled() {
    return s_installed ? 1 : 0;
}

// ---- Thread-local flag, counters ------------------------------------------------------

void ExeIoSetNoWait(uint32_t value) {
    if (s_io.tlsSlot != TLS_OUT_OF_INDEXES)
        TlsSetValue(s_io.tlsSlot, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

// The flag is kept in the slot itself, not in allocated memory, so nothing has to be freed when a
// thread ends. A thread that never set it reads null, hence 0: it may block. TlsGetValue resets
// the last error on success, so fetch GetLastError before calling this.
uint32_t ExeIoGetNoWait() {
    if (s_io.tlsSlot == TLS_OUT_OF_INDEXES) return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TlsGetValue(s_io.tlsSlot)));
}

void ExeAssertCanWait() {
    if (ExeIoGetNoWait() != 0) EdErrorAssertFailed("AssertCanWait", kSource, 160);
}

void ExeCounterAdd(uint32_t index, int32_t delta) {
    ED_ASSERT(index < EXE_COUNTER_COUNT, kSource, 165);
    InterlockedExchangeAdd(&s_io.counters[index], delta);
}

// The counter is signed inside and unsigned here: one that fell to -1 would read as 4294967295.
uint32_t ExeGetCounter(uint32_t index) {
    ED_ASSERT(index < EXE_COUNTER_COUNT, kSource, 170);
    return static_cast<uint32_t>(s_io.counters[index]);
}

// ---- Clock, log and context hooks ------------------------------------------------------

uint32_t ExeIoNowMs() {
    return ExeTimeGetMs();
}

// Text beyond 1023 characters is cut. The finished line is passed on through "%s", so a percent
// sign inside it is not taken as a format again.
void ExeIoLog(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogPrintfA(level, "%s", text);
    // The hook is copied to a local first, so clearing it on another thread between the test and
    // the call cannot lead to a call through null.
    if (ExeIoLogHook hook = g_exeIoLogHook) hook(level, text);
}

PropContext* ExeIoGetContext() {
    return PropGetCurrent();
}

void ExeIoSetContext(PropContext* context) {
    PropSetCurrent(context);
}

// ---- Errors ----------------------------------------------------------------------------

uint32_t ExeMapError(uint32_t win32Error) {
    switch (win32Error) {
    case 0: return kFileErrorNone;
    case ERROR_FILE_NOT_FOUND: return kFileErrorNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CANT_ACCESS_DOMAIN_INFO: return kFileErrorBadPath;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return kFileErrorAccess;
    case ERROR_SHARING_VIOLATION: return kFileErrorSharing;
    // An unlisted code is logged and still reported as a failure, so a caller never takes it for
    // success.
    default:
        ExeIoLog(1, "Unexpected Win32 error [%#x]", static_cast<unsigned>(win32Error));
        return kFileErrorBadPath;
    }
}

// Call this straight after the failing Windows call; another call in between may replace the
// thread's last error.
uint32_t ExeMapLastError() {
    return ExeMapError(GetLastError());
}

void ExeFatalError(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    EdErrorAssertFailed(text, nullptr, 0);
}

// ---- Start, wake, wait ------------------------------------------------------------------

void ExeIoEnsureStarted() {
    // Every open and connect comes through here, but only the first caller gets 1 back, so the
    // shutdown is registered once. Exit handlers run in reverse order, so statics built before
    // this point still exist when it runs.
    if (InterlockedExchange(&s_io.firstStart, 0) == 1) atexit(&ExeIoShutdown);
    // The start slot is called each time, so it must accept repeated calls. The lock keeps two
    // starts from overlapping and makes a second caller wait until the first start is complete.
    OsLockGuard guard(IoLock());
    // The entry routine installs the back end before the client runs.
    ED_ASSERT(s_installed, kSource, __LINE__);
    s_table.start();
}

// This call and the plain forwards below neither start the layer nor check for a table. They need
// an installed back end, since the slots are null until then.
void ExeWake() {
    s_table.wake();
}

void ExeWaitForWake() {
    s_table.waitForWake();
}

void ExeSleep(uint32_t ms) {
    s_table.sleep(ms);
}

// ---- Files ------------------------------------------------------------------------------

ExeFile* ExeFileOpenPath(const wchar_t* path, ExeFileNotify proc, uint32_t* error,
                         uint32_t flags, uintptr_t userWord, uint64_t* size,
                         uint64_t* lastWrite) {
    ED_ASSERT(path && proc && error, kSource, 300);
    wchar_t full[MAX_PATH];
    // On success the result is the length without the terminator; if the buffer is too small it is
    // the size needed, and on failure 0. The one range check covers all three and admits up to 259
    // characters.
    DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    ED_ASSERT(n > 0 && n < MAX_PATH, kSource, 303);
    // Only full paths are accepted: the full form must equal the path given.
    const wchar_t* a = full;
    const wchar_t* b = path;
    // Compares without regard to case, for A to Z only. "C:\data\..\a.txt" becomes "C:\a.txt" and
    // fails at 'a' against 'd'; a relative path or one with forward slashes fails too. The
    // terminators are compared as well, so a mere prefix does not pass.
    for (;; ++a, ++b) {
        wchar_t ca = *a, cb = *b;
        if (ca >= L'A' && ca <= L'Z') ca = static_cast<wchar_t>(ca + 32);
        if (cb >= L'A' && cb <= L'Z') cb = static_cast<wchar_t>(cb + 32);
        ED_ASSERT(ca == cb, kSource, 311);
        if (ca == 0) break;
    }
    ExeIoEnsureStarted();
    return s_table.fileOpen(path, proc, error, flags, userWord, size, lastWrite);
}

void ExeFileClose(ExeFile* file, uint32_t sizeLow, uint32_t sizeHigh) {
    ED_ASSERT(file, kSource, 320);
    s_table.fileClose(file, sizeLow, sizeHigh);
}

// A length of 0 is a programming error here and in ExeFileWrite, not an empty transfer.
uint32_t ExeFileRead(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                     uint32_t length, uint32_t flags, void* request) {
    ED_ASSERT(file && buffer && length, kSource, 326);
    return s_table.fileRead(file, buffer, offsetLow, offsetHigh, length, flags, request);
}

uint32_t ExeFileWrite(ExeFile* file, const void* buffer, uint32_t offsetLow,
                      uint32_t offsetHigh, uint32_t length, uint32_t flags, void* request) {
    ED_ASSERT(file && buffer && length, kSource, 332);
    // The slot's parameter is not const, so the cast only fits the type; the slot must not change
    // the caller's bytes.
    return s_table.fileWrite(file, const_cast<void*>(buffer), offsetLow, offsetHigh, length,
                                flags, request);
}

uint32_t ExeFileFlush(ExeFile* file, uint32_t notify, uint32_t sizeLow, uint32_t sizeHigh,
                      void* request) {
    return s_table.fileFlush(file, notify, sizeLow, sizeHigh, request);
}

uint32_t ExeFileWait(ExeFile* file, uint32_t key, uint32_t timeoutMs) {
    return s_table.taskWait(file, key, timeoutMs);
}

uint32_t ExeFileQueueMark(ExeFile* file, uint32_t notify, void* request) {
    return s_table.fileQueueMark(file, notify, request);
}

bool ExeFileDelete(const wchar_t* path) {
    return DeleteFileW(path) != 0;
}

// A directory counts as not existing: the result is 0 with kFileErrorNotFound. The result is 1
// only when error is set to kFileErrorNone.
int ExeFileExists(const wchar_t* path, uint32_t* error) {
    ED_ASSERT(path && error, kSource, __LINE__);
    DWORD attr = GetFileAttributesW(path);
    if (attr == INVALID_FILE_ATTRIBUTES) {
        *error = ExeMapLastError();
        return 0;
    }
    *error = (attr & FILE_ATTRIBUTE_DIRECTORY) ? kFileErrorNotFound : kFileErrorNone;
    return *error == kFileErrorNone ? 1 : 0;
}

// ---- Sockets ------------------------------------------------------------------------------

uint32_t ExeSocketConnect(uint32_t* outId, const ExeSockAddr* addr, ExeSocketNotify proc,
                          uint32_t reserved0, uintptr_t userWord, const void* initial,
                          uint32_t initialLength, uint32_t reserved1, uint32_t reserved2,
                          uint32_t sendBufferSize, uint32_t receiveBufferSize) {
    ExeIoEnsureStarted();
    // The slot takes the arguments in another order: proc moves ahead of reserved0, which follows
    // initialLength. Neighbouring arguments are mostly uint32_t, so the compiler would not notice
    // a swap.
    return s_table.socketConnect(outId, addr, proc, userWord, initial, initialLength,
                                    reserved0, reserved1, reserved2, sendBufferSize,
                                    receiveBufferSize);
}

void ExeSocketPostCheck(ExeSocketNotify proc, uint32_t id) {
    s_table.socketPostCheck(proc, id);
}

// Among the socket calls only ExeSocketConnect starts the layer; this one and the others rely on
// that having happened.
uint32_t ExeSocketSend(ExeSocket* socket, const void* bytes, uint32_t length) {
    return s_table.socketSend(socket, bytes, length);
}

uint32_t ExeSocketSendNotify(ExeSocket* socket, const void* bytes, uint32_t length,
                             uintptr_t userWord) {
    return s_table.socketSendNotify(socket, bytes, length, userWord);
}

void ExeSocketShutdown(ExeSocket* socket, uint32_t postClose) {
    s_table.socketShutdown(socket, postClose);
}

void ExeSocketClose(ExeSocket* socket) {
    s_table.socketClose(socket);
}

int ExeSocketSetNagle(ExeSocket* socket, uint32_t on) {
    return s_table.socketSetNagle(socket, on);
}
