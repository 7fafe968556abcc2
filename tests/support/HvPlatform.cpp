// The test programs' platform: the forwarding back end with fault injection (HvPlatform.h).
#include "tests/support/HvPlatform.h"

#include "Exe/ExeLocal.h"
#include "FileSys/ExeFile.h"
#include "Os/OsLock.h"
#include "W9x/W9x.h"
#include "W9x/W9xTest.h"

#include <atomic>
#include <map>
#include <set>
#include <tuple>
#include <winsock2.h>

// Installs a copy of the W9x back end's table in which the file and socket slots that can fail are
// replaced by wrappers; these count the call and then pass it to the real table in s_real.
// Immediate failures are returned by the wrapper itself, while queued requests are still
// forwarded, remembered in Failing() and turned into errors when Notify sees them complete. One
// lock guards both containers; the counters are atomics. A static object registers the install,
// which must run before a wrapper is called because it sets s_real.
void HvTestAddSetUp(void (*proc)());

namespace {

const ExeBackEnd* s_real = nullptr;
std::atomic<uint32_t> s_ops{0};
// Number of the call to fail, counted from 1; 0 fails none.
std::atomic<uint32_t> s_target{0};
std::atomic<uint32_t> s_calls{0};
std::atomic<int> s_fired{0};

// Per back-end file: the caller's notification procedure (the wrapper's own is installed in
// its place), and the queued requests chosen to fail. Never destroyed: the workers may still
// deliver notifications while the process runs its exit-time destructors.
OsLock& Lock() {
    static OsLock& lock = *new OsLock;
    return lock;
}
std::map<ExeFile*, ExeFileNotify>& Procs() {
    static auto& procs = *new std::map<ExeFile*, ExeFileNotify>;
    return procs;
}
using Pending = std::tuple<ExeFile*, uint32_t, void*>; // file, kind, caller's request
std::set<Pending>& Failing() {
    static auto& failing = *new std::set<Pending>;
    return failing;
}

// True when this call, of kind op, is the one to fail.
bool Strike(uint32_t op) {
    if (!(s_ops.load() & op)) return false;
    // fetch_add gives each caller its own number, so two threads cannot both be the chosen call.
    // With a target of 3, the counter goes from 2 to 3 on the third matching call, and that one
    // fails.
    uint32_t n = s_calls.fetch_add(1) + 1;
    if (n != s_target.load()) return false;
    s_fired.store(1);
    return true;
}

void Notify(ExeFile* file, uint32_t kind, ExeFileNotice* notice, uintptr_t* userWord) {
    ExeFileNotify proc;
    {
        OsLockGuard guard(Lock());
        proc = Procs()[file];
        // Erasing the mark makes it fail one completion only; a later request that reuses the same
        // pointer is not affected.
        if (Failing().erase(Pending{file, kind, notice->request})) notice->result = kFileErrorAccess;
    }
    // Called after the guard's scope ends, because the caller's procedure may open files or queue
    // requests, and those paths take the same lock.
    proc(file, kind, notice, userWord);
}

ExeFile* Opened(ExeFile* file, ExeFileNotify proc) {
    if (file) {
        OsLockGuard guard(Lock());
        // Assignment replaces the entry of an earlier file that had the same address.
        Procs()[file] = proc;
    }
    return file;
}

ExeFile* FileOpen(const wchar_t* path, ExeFileNotify proc, uint32_t* error, uint32_t flags, uintptr_t userWord,
                  uint64_t* size, uint64_t* lastWrite) {
    if (Strike(kHvFaultOpen)) {
        *error = kFileErrorAccess;
        return nullptr;
    }
    return Opened(s_real->fileOpen(path, &Notify, error, flags, userWord, size, lastWrite), proc);
}

ExeFile* FileOpenEx(const wchar_t* path, ExeFileNotify proc, uint32_t* error, uint32_t access, uint32_t disposition,
                    uint32_t share, uint32_t attributes, uintptr_t userWord, uint64_t* size, uint64_t* lastWrite) {
    if (Strike(kHvFaultOpen)) {
        *error = kFileErrorAccess;
        return nullptr;
    }
    return Opened(s_real->fileOpenEx(path, &Notify, error, access, disposition, share, attributes, userWord, size,
                                     lastWrite),
                  proc);
}

// A queued request of the given kind: counted when it will notify; marked to fail when struck.
bool StrikeQueued(ExeFile* file, uint32_t kind, uint32_t op, bool notify, void* request) {
    // The notify test comes first, so a request that cannot report its failure does not use up a
    // number in Strike.
    if (!notify || !Strike(op)) return false;
    OsLockGuard guard(Lock());
    Failing().insert(Pending{file, kind, request});
    return true;
}

uint32_t FileRead(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh, uint32_t length,
                  uint32_t flags, void* request) {
    if (flags & EXE_IO_NOW) {
        if (Strike(kHvFaultRead)) return EXE_IO_FAILED;
    } else {
        // The mark is set before the request is forwarded, since its completion may reach Notify
        // before the real call returns.
        StrikeQueued(file, EXE_FILE_READ, kHvFaultRead, flags & EXE_IO_NOTIFY, request);
    }
    return s_real->fileRead(file, buffer, offsetLow, offsetHigh, length, flags, request);
}

uint32_t FileWrite(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh, uint32_t length,
                   uint32_t flags, void* request) {
    if (flags & EXE_IO_NOW) {
        if (Strike(kHvFaultWrite)) return EXE_IO_FAILED;
    } else {
        StrikeQueued(file, EXE_FILE_WRITE, kHvFaultWrite, flags & EXE_IO_NOTIFY, request);
    }
    return s_real->fileWrite(file, buffer, offsetLow, offsetHigh, length, flags, request);
}

uint32_t FileFlush(ExeFile* file, uint32_t notify, uint32_t sizeLow, uint32_t sizeHigh, void* request) {
    StrikeQueued(file, EXE_FILE_FLUSH, kHvFaultFlush, notify != 0, request);
    return s_real->fileFlush(file, notify, sizeLow, sizeHigh, request);
}

uint32_t FileQueueMark(ExeFile* file, uint32_t notify, void* request) {
    StrikeQueued(file, EXE_FILE_MARK, kHvFaultMark, notify != 0, request);
    return s_real->fileQueueMark(file, notify, request);
}

uint32_t SocketConnect(uint32_t* outId, const ExeSockAddr* addr, ExeSocketNotify proc, uintptr_t userWord,
                       const void* initial, uint32_t initialLength, uint32_t reserved0, uint32_t reserved1,
                       uint32_t reserved2, uint32_t sendBufferSize, uint32_t receiveBufferSize) {
    // A refused connect never reaches the real back end, so outId is not written here and proc
    // gets no notification.
    if (Strike(kHvFaultConnect)) return WSAECONNREFUSED;
    return s_real->socketConnect(outId, addr, proc, userWord, initial, initialLength, reserved0, reserved1,
                                 reserved2, sendBufferSize, receiveBufferSize);
}

uint32_t SocketSend(ExeSocket* socket, const void* bytes, uint32_t length) {
    if (Strike(kHvFaultSend)) return 0;
    return s_real->socketSend(socket, bytes, length);
}

uint32_t SocketSendNotify(ExeSocket* socket, const void* bytes, uint32_t length, uintptr_t userWord) {
    if (Strike(kHvFaultSend)) return 0;
    return s_real->socketSendNotify(socket, bytes, length, userWord);
}

struct SetUp {
    SetUp() { HvTestAddSetUp(&HvPlatformInstall); }
} s_setUp;

} // namespace

void HvPlatformInstall() {
    if (ExeIoBackEndInstalled()) return;
    // These three calls build the function-local statics before the wrappers are in the table.
    Lock();
    Procs();
    Failing();
    s_real = &W9xBackEnd();
    // The slots without faults are the back end's own; the ones below are counted and may fail.
    ExeBackEnd t = *s_real;
    t.fileOpen = &FileOpen;
    t.fileOpenEx = &FileOpenEx;
    t.fileRead = &FileRead;
    t.fileWrite = &FileWrite;
    t.fileFlush = &FileFlush;
    t.fileQueueMark = &FileQueueMark;
    t.socketConnect = &SocketConnect;
    t.socketSend = &SocketSend;
    t.socketSendNotify = &SocketSendNotify;
    ExeIoInstallBackEnd(EXE_BACKEND_VERSION, t);
    ExeFileInstallLayer();
}

// Counting is switched off while the counters are reset and switched on last, so new calls see the
// complete setup. Arming read and write (2 | 4 = 6) with n = 2 fails the second call of either
// kind, for example a write that follows a read.
void HvFaultArm(uint32_t ops, uint32_t n) {
    s_ops.store(0);
    s_calls.store(0);
    s_fired.store(0);
    s_target.store(n);
    s_ops.store(ops);
}

// The call count and the fired flag stay readable afterwards. A queued request already marked
// still completes with the error.
void HvFaultDisarm() {
    s_ops.store(0);
    s_target.store(0);
}

uint32_t HvFaultCalls() {
    return s_calls.load();
}

int HvFaultFired() {
    return s_fired.load();
}
