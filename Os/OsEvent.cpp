// Wake events and the per-thread calls of worker threads.
#include "Os/OsEvent.h"

#include "Os/OsWin.h"
#include "Os/OsTest.h"

#include <objbase.h>

// Wraps Win32 event handles as integers and gives worker threads their priority, COM and
// memory-size calls. Creation, signal, wait and close share one value; None, the result of a
// failed creation, is ignored by signal and close and makes a wait return false at once.
OsEvent OsEventCreate() {
    HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return static_cast<OsEvent>(reinterpret_cast<uintptr_t>(h));
}

void OsEventSignal(OsEvent event) {
    if (event != OsEvent::None) SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(event)));
}

bool OsEventWait(OsEvent event, uint32_t timeoutMs) {
    if (event == OsEvent::None) return false;
    DWORD wait = timeoutMs == kOsWaitForever ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(event)), wait) ==
           WAIT_OBJECT_0;
}

void OsEventClose(OsEvent event) {
    if (event != OsEvent::None) CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(event)));
}

bool OsThreadSetAboveNormal() {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

int32_t OsThreadGetPriority() {
    return GetThreadPriority(GetCurrentThread());
}

bool OsComInitThread() {
    // S_FALSE, meaning COM was already initialised on this thread in the same mode, also counts as
    // success and needs its own matching uninitialise.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void OsComUninitThread() {
    CoUninitialize();
}

uint32_t OsGetPhysicalMemoryMb() {
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory)) return 1;
    // Adding half a MiB before the shift rounds: 15.5 MiB gives 16, 15.4 gives 15.
    uint64_t mb = (memory.ullTotalPhys + 0x80000) >> 20; // nearest MiB, as the machine record
    if (mb == 0) return 1;
    return mb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(mb);
}
