// ExeIo: the platform I/O layer. Owns the back-end table, the thread-local no-wait flag,
// the platform counters, Windows Sockets start-up, the error map and the at-exit shutdown.
//
// States: unstarted (static initialisation: table filled, sockets started, thread-local
// slot allocated) -> started (first ExeIoEnsureStarted: shutdown registered, workers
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
#include "W9x/W9x.h"

#include <winsock2.h>
#include <mmsystem.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

const char kSource[] = "ExeIo";

struct IoState {
    ExeBackEnd table{};
    bool installed = false;
    DWORD tlsSlot = TLS_OUT_OF_INDEXES;
    volatile LONG firstStart = 1;
    volatile LONG counters[EXE_COUNTER_COUNT] = {};
    ExeIoLogHook logHook = nullptr;
};

IoState s_io;

OsLock& IoLock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

void ExeIoShutdown();

void ExeIoInitialize() {
    ED_ASSERT(s_io.tlsSlot == TLS_OUT_OF_INDEXES, kSource, 101);
    s_io.tlsSlot = TlsAlloc();
    ED_ASSERT(s_io.tlsSlot != TLS_OUT_OF_INDEXES, kSource, 103);
    WSADATA data;
    int err = WSAStartup(0x0101, &data);
    if (err != 0) ExeFatalError("WSAStartup %#x", static_cast<unsigned>(err));
    if (data.wVersion != 0x0101) ExeFatalError("WSA version %#x", static_cast<unsigned>(data.wVersion));
    ExeIoInstallBackEnd(W9xBackEnd());
}

void ExeIoShutdown() {
    const uint32_t timeout = EXE_PLATFORM_TIMEOUT_MS;
    s_io.table.stop(timeout);
    ExeTimerShutdown(timeout);
    ExeAddrShutdown(timeout);
    ExeThreadShutdown(timeout);
    WSACleanup();
    if (s_io.tlsSlot != TLS_OUT_OF_INDEXES) {
        TlsFree(s_io.tlsSlot);
        s_io.tlsSlot = TLS_OUT_OF_INDEXES;
    }
}

// The layer starts before the entry routine runs.
const bool s_initialized = (ExeIoInitialize(), true);

} // namespace

const ExeBackEnd& ExeIoBackEnd() {
    return s_io.table;
}

void ExeIoInstallBackEnd(const ExeBackEnd& table) {
    ED_ASSERT(!s_io.installed && s_io.table.start == nullptr, kSource, 130);
    s_io.table = table;
    s_io.installed = true;
}

// ---- Thread-local flag, counters ------------------------------------------------------

void ExeIoSetNoWait(uint32_t value) {
    if (s_io.tlsSlot != TLS_OUT_OF_INDEXES)
        TlsSetValue(s_io.tlsSlot, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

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

uint32_t ExeGetCounter(uint32_t index) {
    ED_ASSERT(index < EXE_COUNTER_COUNT, kSource, 170);
    return static_cast<uint32_t>(s_io.counters[index]);
}

// ---- Clock, log and context hooks ------------------------------------------------------

uint32_t ExeIoNowMs() {
    return ExeTimeGetMs();
}

void ExeIoSetLogHook(ExeIoLogHook hook) {
    s_io.logHook = hook;
}

void ExeIoLog(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogPrintfA(level, "%s", text);
    if (ExeIoLogHook hook = s_io.logHook) hook(level, text);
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
    case 0: return EXE_ERROR_NONE;
    case ERROR_FILE_NOT_FOUND: return EXE_ERROR_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CANT_ACCESS_DOMAIN_INFO: return EXE_ERROR_BAD_PATH;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EXE_ERROR_ACCESS;
    case ERROR_SHARING_VIOLATION: return EXE_ERROR_SHARING;
    default:
        ExeIoLog(1, "Unexpected Win32 error [%#x]", static_cast<unsigned>(win32Error));
        return EXE_ERROR_BAD_PATH;
    }
}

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
    if (InterlockedExchange(&s_io.firstStart, 0) == 1) atexit(&ExeIoShutdown);
    OsLockGuard guard(IoLock());
    s_io.table.start();
}

void ExeWake() {
    s_io.table.wake();
}

void ExeWaitForWake() {
    s_io.table.waitForWake();
}

void ExeSleep(uint32_t ms) {
    s_io.table.sleep(ms);
}

// ---- Files ------------------------------------------------------------------------------

ExeFile* ExeFileOpenPath(const wchar_t* path, ExeFileNotify proc, uint32_t* error,
                         uint32_t flags, uintptr_t userWord, uint64_t* size,
                         uint64_t* lastWrite) {
    ED_ASSERT(path && proc && error, kSource, 300);
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    ED_ASSERT(n > 0 && n < MAX_PATH, kSource, 303);
    // Only full paths are accepted: the full form must equal the path given.
    const wchar_t* a = full;
    const wchar_t* b = path;
    for (;; ++a, ++b) {
        wchar_t ca = *a, cb = *b;
        if (ca >= L'A' && ca <= L'Z') ca = static_cast<wchar_t>(ca + 32);
        if (cb >= L'A' && cb <= L'Z') cb = static_cast<wchar_t>(cb + 32);
        ED_ASSERT(ca == cb, kSource, 311);
        if (ca == 0) break;
    }
    ExeIoEnsureStarted();
    return s_io.table.fileOpen(path, proc, error, flags, userWord, size, lastWrite);
}

void ExeFileClose(ExeFile* file, uint32_t sizeLow, uint32_t sizeHigh) {
    ED_ASSERT(file, kSource, 320);
    s_io.table.fileClose(file, sizeLow, sizeHigh);
}

uint32_t ExeFileRead(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                     uint32_t length, uint32_t flags, void* request) {
    ED_ASSERT(file && buffer && length, kSource, 326);
    return s_io.table.fileRead(file, buffer, offsetLow, offsetHigh, length, flags, request);
}

uint32_t ExeFileWrite(ExeFile* file, const void* buffer, uint32_t offsetLow,
                      uint32_t offsetHigh, uint32_t length, uint32_t flags, void* request) {
    ED_ASSERT(file && buffer && length, kSource, 332);
    return s_io.table.fileWrite(file, const_cast<void*>(buffer), offsetLow, offsetHigh, length,
                                flags, request);
}

uint32_t ExeFileFlush(ExeFile* file, uint32_t notify, uint32_t sizeLow, uint32_t sizeHigh,
                      void* request) {
    return s_io.table.fileFlush(file, notify, sizeLow, sizeHigh, request);
}

uint32_t ExeFileWait(ExeFile* file, uint32_t key, uint32_t timeoutMs) {
    return s_io.table.taskWait(file, key, timeoutMs);
}

uint32_t ExeFileQueueMark(ExeFile* file, uint32_t notify, void* request) {
    return s_io.table.fileQueueMark(file, notify, request);
}

bool ExeFileDelete(const wchar_t* path) {
    return DeleteFileW(path) != 0;
}

// ---- Sockets ------------------------------------------------------------------------------

uint32_t ExeSocketConnect(uint32_t* outId, const ExeSockAddr* addr, ExeSocketNotify proc,
                          uint32_t reserved0, uintptr_t userWord, const void* initial,
                          uint32_t initialLength, uint32_t reserved1, uint32_t reserved2,
                          uint32_t sendBufferSize, uint32_t receiveBufferSize) {
    ExeIoEnsureStarted();
    return s_io.table.socketConnect(outId, addr, proc, userWord, initial, initialLength,
                                    reserved0, reserved1, reserved2, sendBufferSize,
                                    receiveBufferSize);
}

void ExeSocketPostCheck(ExeSocketNotify proc, uint32_t id) {
    s_io.table.socketPostCheck(proc, id);
}

uint32_t ExeSocketSend(ExeSocket* socket, const void* bytes, uint32_t length) {
    return s_io.table.socketSend(socket, bytes, length);
}

uint32_t ExeSocketSendNotify(ExeSocket* socket, const void* bytes, uint32_t length,
                             uintptr_t userWord) {
    return s_io.table.socketSendNotify(socket, bytes, length, userWord);
}

void ExeSocketShutdown(ExeSocket* socket, uint32_t postClose) {
    s_io.table.socketShutdown(socket, postClose);
}

void ExeSocketClose(ExeSocket* socket) {
    s_io.table.socketClose(socket);
}

int ExeSocketSetNagle(ExeSocket* socket, uint32_t on) {
    return s_io.table.socketSetNagle(socket, on);
}
