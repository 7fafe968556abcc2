// ExeThread: named threads, the thread list, the watchdog, the data folder and the
// application flags. A record lives from ExeThreadCreate until its procedure returns, so
// the list holds exactly the threads still running their procedures.
#include "Exe/ExeThread.h"

#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeLocal.h"
#include "Os/OsLock.h"
#include "Os/OsWin.h"
#include "Exe/ExeTest.h"

#include <process.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeThread";

// The list lock guards the list, the data folder and the application name. The watch flags are
// changed by interlocked calls instead, so setting them does not need the lock.
struct ThreadState {
    ExeThreadRecord head;               // list sentinel
    bool listReady = false;
    volatile LONG watchFlags = 0;
    volatile LONG watchStarted = 0;
    HANDLE watchEvent = nullptr;
    HANDLE watchThread = nullptr;
    volatile LONG watchStop = 0;
    wchar_t dataDir[MAX_PATH] = {};
    uint32_t appFlags = 0;
    char appName[64] = {};
    volatile LONG notedTime = 0;
};

ThreadState s_th;

OsLock& ListLock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

// An empty list is the sentinel linked to itself, so adding and removing need no null tests.
// Before this has run the links are null and a walk would follow them, so code that walks or
// extends the list calls it first, holding the list lock.
void ListInitLocked() {
    if (!s_th.listReady) {
        s_th.head.next = s_th.head.prev = &s_th.head;
        s_th.listReady = true;
    }
}

bool ListEmptyLocked() {
    ListInitLocked();
    return s_th.head.next == &s_th.head;
}

// The record is unlinked under the lock before it is deleted, so a walk of the list never meets a
// freed one. The procedure must neither delete its record nor use it after returning. The live
// count drops last, so shutdown also waits for the delete. The thread handle is not closed here;
// that is left to the join functions.
unsigned __stdcall ExeThreadStart(void* arg) {
    auto* record = static_cast<ExeThreadRecord*>(arg);
    ExeCounterAdd(EXE_COUNTER_THREADS_STARTED, 1);
    ExeCounterAdd(EXE_COUNTER_THREADS_LIVE, 1);
    uint32_t result = record->proc(record);
    {
        OsLockGuard guard(ListLock());
        record->prev->next = record->next;
        record->next->prev = record->prev;
    }
    delete record;
    ExeCounterAdd(EXE_COUNTER_THREADS_LIVE, -1);
    return result;
}

// The crash reporter's thread dump of every listed thread (it suspends and resumes them).
void DumpAllLocked() {
    ListInitLocked();
    uint32_t count = 0;
    for (ExeThreadRecord* r = s_th.head.next; r != &s_th.head; r = r->next) ++count;
    std::vector<EdErrorThread> threads;
    threads.reserve(count);
    // The caller's list lock stays held until the dump returns, which keeps the records behind
    // these entries alive.
    for (ExeThreadRecord* r = s_th.head.next; r != &s_th.head; r = r->next)
        threads.push_back(EdErrorThread{r->handle, r->name});
    ExeIoLog(2, "Thread dump: %u threads", static_cast<unsigned>(count));
    EdErrorDumpThreads(threads.data(), count);
}

// The high bit of GetAsyncKeyState means the key is down now. All five must be: D, L, Alt
// (VK_MENU), Shift and Ctrl.
bool ChordHeld() {
    const int keys[] = {'D', 'L', VK_MENU, VK_SHIFT, VK_CONTROL};
    for (int k : keys)
        if ((GetAsyncKeyState(k) & 0x8000) == 0) return false;
    return true;
}

// Looks at the keys about every 5 seconds, so the chord has to be held until the next look. This
// thread is created without a record, so it is neither counted nor listed, and a dump does not
// suspend the thread that makes it.
unsigned __stdcall ExeWatchdogProc(void*) {
    for (;;) {
        WaitForSingleObject(s_th.watchEvent, 5000);
        if (s_th.watchStop) return 0;
        OsLockGuard guard(ListLock());
        if ((s_th.watchFlags & 1) && ChordHeld()) DumpAllLocked();
    }
}

// For "C:\a\b" the separator at index 2 is skipped because it follows the colon, index 4 creates
// "C:\a", and the last call creates the whole path. Results are ignored because the call also
// fails for a folder that already exists.
void CreateDirectoryWithParents(const wchar_t* path) {
    std::wstring p(path);
    for (size_t i = 0; i < p.size(); ++i) {
        if ((p[i] == L'\\' || p[i] == L'/') && i > 0 && p[i - 1] != L':') {
            std::wstring part = p.substr(0, i);
            CreateDirectoryW(part.c_str(), nullptr);
        }
    }
    CreateDirectoryW(p.c_str(), nullptr);
}

void ExeFolder(wchar_t* out, uint32_t capacity) {
    DWORD n = GetModuleFileNameW(nullptr, out, capacity);
    // A result equal to the capacity means the path was cut, so it is treated like a failure and
    // gives an empty string. Otherwise the last backslash is kept, and a folder name can be
    // appended directly.
    if (n == 0 || n >= capacity) {
        out[0] = 0;
        return;
    }
    wchar_t* slash = wcsrchr(out, L'\\');
    if (slash) slash[1] = 0;
}

} // namespace

ExeThreadHandle ExeThreadCreate(ExeThreadProc proc, void* user, const wchar_t* name) {
    ED_ASSERT(proc && name, kSource, 60);
    auto* record = new ExeThreadRecord{};
    record->proc = proc;
    record->user = user;
    wcsncpy(record->name, name, 15);
    record->name[15] = 0;
    // The thread is created suspended so that its handle is stored and its record listed before it
    // runs. A quick procedure could otherwise return and delete the record before it was linked.
    uintptr_t h = _beginthreadex(nullptr, 0, &ExeThreadStart, record, CREATE_SUSPENDED, nullptr);
    if (h == 0) {
        ExeIoLog(2, "%s (%u)", "ExeThread", static_cast<unsigned>(GetLastError()));
        EdErrorAssertFailed("_beginthreadex", kSource, 70);
    }
    record->handle = reinterpret_cast<HANDLE>(h);
    {
        OsLockGuard guard(ListLock());
        ListInitLocked();
        record->prev = s_th.head.prev;
        record->next = &s_th.head;
        s_th.head.prev->next = record;
        s_th.head.prev = record;
    }
    // Once resumed, the thread may end and delete the record at any moment, so the result comes
    // from the local value and the record is not touched again.
    HANDLE handle = reinterpret_cast<HANDLE>(h);
    ResumeThread(handle);
    return static_cast<ExeThreadHandle>(h);
}

void ExeThreadJoin(ExeThreadHandle thread) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(thread));
    if (!h) return;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

// The handle is closed whether or not the thread ended, so after false it cannot be waited on
// again. A zero handle counts as ended.
bool ExeThreadJoinTimeout(ExeThreadHandle thread, uint32_t timeoutMs) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(thread));
    if (!h) return true;
    bool ended = WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

void ExeWatchdogSetFlags(uint32_t set, uint32_t clear) {
    LONG old, next;
    // The loop repeats if another thread changed the flags in between. For a bit in both arguments
    // clear wins: old 1, set 2 and clear 1 give (1 | 2) & ~1 = 2.
    do {
        old = s_th.watchFlags;
        next = static_cast<LONG>((static_cast<uint32_t>(old) | set) & ~clear);
    } while (InterlockedCompareExchange(&s_th.watchFlags, next, old) != old);
    // A call that only clears bits never starts the watchdog. Of those that set some, the exchange
    // lets one through, and the event must exist before the thread that waits on it.
    if (set == 0) return;
    if (InterlockedExchange(&s_th.watchStarted, 1) != 0) return;
    s_th.watchEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!s_th.watchEvent) ExeFatalError("CreateEvent %#x", static_cast<unsigned>(GetLastError()));
    uintptr_t h = _beginthreadex(nullptr, 0, &ExeWatchdogProc, nullptr, 0, nullptr);
    if (h == 0) ExeFatalError("_beginthreadex %#x", static_cast<unsigned>(GetLastError()));
    s_th.watchThread = reinterpret_cast<HANDLE>(h);
    SetThreadPriority(s_th.watchThread, THREAD_PRIORITY_HIGHEST);
}

void ExeThreadShutdown(uint32_t timeoutMs) {
    if (s_th.watchThread) {
        // The stop mark is set before the event, so the woken watchdog sees it at once and returns
        // without taking the list lock.
        s_th.watchStop = 1;
        SetEvent(s_th.watchEvent);
        WaitForSingleObject(s_th.watchThread, timeoutMs);
        CloseHandle(s_th.watchThread);
        s_th.watchThread = nullptr;
        s_th.watchStop = 0;
        s_th.watchStarted = 0;
    }
    if (s_th.watchEvent) {
        CloseHandle(s_th.watchEvent);
        s_th.watchEvent = nullptr;
    }
    // A thread just created may not have counted itself yet: its record is listed already.
    auto anyLeft = [] {
        if (ExeGetCounter(EXE_COUNTER_THREADS_LIVE) != 0) return true;
        OsLockGuard guard(ListLock());
        return !ListEmptyLocked();
    };
    // Polls every 10 ms for up to about 10 seconds, whatever timeoutMs is. The lock is released
    // before each sleep, because an ending thread needs it to unlink its record.
    for (uint32_t waited = 0; anyLeft() && waited < 10000; waited += 10) ExeSleep(10);
    OsLockGuard guard(ListLock());
    if (!ListEmptyLocked()) {
        ExeIoLog(2, "Deadlock on shutdown");
        DumpAllLocked();
    }
}

void ExeThreadDumpAll() {
    OsLockGuard guard(ListLock());
    DumpAllLocked();
}

// The result counts all listed threads even when the text is cut. With capacity 8, "main" and
// "net" make 9 characters, of which 7 are copied, and 2 is returned. Capacity 0 only counts and
// leaves out untouched.
uint32_t ExeThreadListNames(wchar_t* out, uint32_t capacity) {
    OsLockGuard guard(ListLock());
    ListInitLocked();
    uint32_t count = 0;
    std::wstring text;
    for (ExeThreadRecord* r = s_th.head.next; r != &s_th.head; r = r->next) {
        text += r->name;
        text += L'\n';
        ++count;
    }
    if (capacity) {
        size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
        wmemcpy(out, text.c_str(), n);
        out[n] = 0;
    }
    return count;
}

uint32_t ExeNoteTime() {
    uint32_t now = ExeIoNowMs();
    InterlockedExchange(&s_th.notedTime, static_cast<LONG>(now));
    return now;
}

void ExeSetDataDir(const wchar_t* path) {
    ED_ASSERT(path, kSource, 200);
    OsLockGuard guard(ListLock());
    // The first path that is not empty stays for the life of the process; later calls do nothing.
    if (s_th.dataDir[0] != 0) return;
    wcsncpy(s_th.dataDir, path, MAX_PATH - 1);
    s_th.dataDir[MAX_PATH - 1] = 0;
    CreateDirectoryWithParents(s_th.dataDir);
    EdErrorSetDataDir(s_th.dataDir);
}

void ExeSetDataDirDefault(const wchar_t* subFolder) {
    wchar_t path[MAX_PATH];
    ExeFolder(path, MAX_PATH);
    size_t n = wcslen(path);
    // A sub-folder that would not fit together with the terminator is left out, so the program's
    // own folder is used.
    if (subFolder && n + wcslen(subFolder) < MAX_PATH) wcscat(path, subFolder);
    (void)n;
    ExeSetDataDir(path);
}

void ExeGetDataDir(wchar_t* out, uint32_t capacity) {
    ED_ASSERT(out && capacity, kSource, 220);
    bool empty;
    {
        OsLockGuard guard(ListLock());
        empty = s_th.dataDir[0] == 0;
    }
    // The lock is released first because ExeSetDataDir takes it itself. If another thread sets a
    // folder in between, that one stays and the default is ignored.
    if (empty) ExeSetDataDirDefault(L"");
    OsLockGuard guard(ListLock());
    wcsncpy(out, s_th.dataDir, capacity - 1);
    out[capacity - 1] = 0;
}

void ExeSetAppInfo(const char* name, uint32_t flags) {
    OsLockGuard guard(ListLock());
    // A null name keeps the earlier one, while the flags are replaced on every call.
    if (name) {
        strncpy(s_th.appName, name, sizeof(s_th.appName) - 1);
        s_th.appName[sizeof(s_th.appName) - 1] = 0;
    }
    s_th.appFlags = flags;
    EdErrorSetAppFlags(flags);
}

uint32_t ExeGetAppFlags() {
    return s_th.appFlags;
}

void ExeGetAppName(char* out, uint32_t capacity) {
    ED_ASSERT(out && capacity, kSource, 230);
    if (!out || !capacity) return;
    OsLockGuard guard(ListLock());
    strncpy(out, s_th.appName, capacity - 1);
    out[capacity - 1] = 0;
}
