// OsInstance: one client per window title, the stray-breakpoint filter and the re-arming of
// a thread's stack guard after a stack overflow.
#include "Os/OsInstance.h"

#include "Os/OsLog.h"
#include "Os/OsWin.h"

#include <cstring>

namespace {

constexpr DWORD kStepMs = 250;
constexpr DWORD kLimitMs = 60000;

} // namespace

int __stdcall OsActivateWindowProc(void* window, intptr_t title) {
    HWND hwnd = static_cast<HWND>(window);
    char cls[16] = {};
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (strncmp(cls, "Torvelin", 8) != 0) return TRUE;
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof(text));
    if (strncmp(text, reinterpret_cast<const char*>(title), 255) != 0) return TRUE;
    HWND popup = GetLastActivePopup(hwnd);
    if (popup) hwnd = popup;
    if (IsWindowVisible(hwnd)) {
        SetForegroundWindow(hwnd);
        ShowWindow(hwnd, SW_SHOW);
    }
    return FALSE;
}

namespace {

BOOL CALLBACK ActivateThunk(HWND hwnd, LPARAM title) {
    return OsActivateWindowProc(hwnd, static_cast<intptr_t>(title));
}

} // namespace

uint32_t OsCheckSingleInstance(const char* title, uint32_t* timedOut) {
    *timedOut = 0;
    char name[16 + 256] = "TQ-Mutex-Window-";
    strncat(name, title, 255);
    // Default security: the mutex is the current user's, like every other object we make.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    DWORD createError = GetLastError();
    bool only = mutex != nullptr && createError != ERROR_ALREADY_EXISTS;
    if (!mutex) {
        OsLogW(2, L"CreateMutexA() failed with GetLastError() %x", static_cast<unsigned>(createError));
        mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
        if (!mutex)
            OsLogW(2, L"OpenMutexA() failed with GetLastError() %x", static_cast<unsigned>(GetLastError()));
    }
    if (only) return 0; // the handle stays open for the life of the process
    if (!mutex) {
        *timedOut = 1;
        return 1;
    }
    for (DWORD waited = 0; waited < kLimitMs; waited += kStepMs) {
        if (!EnumWindows(&ActivateThunk, reinterpret_cast<LPARAM>(title))) return 1;
        DWORD r = WaitForSingleObject(mutex, kStepMs);
        // Abandoned: the other client ended without releasing it. Signalled: it released it
        // and is going. Either way this process now owns the mutex and goes on starting.
        if (r == WAIT_ABANDONED || r == WAIT_OBJECT_0) return 0;
    }
    *timedOut = 1;
    return 1;
}

int OsBreakpointFilter(_EXCEPTION_POINTERS* pointers) {
    EXCEPTION_RECORD* rec = pointers->ExceptionRecord;
    if (rec->ExceptionCode != 0x80000003u) return 1;
    const auto* at = static_cast<const uint8_t*>(rec->ExceptionAddress);
    uint8_t bytes[2] = {0, 0};
    SIZE_T got = 0;
    // A protected read: an unreadable address is treated as a stray breakpoint.
    if (ReadProcessMemory(GetCurrentProcess(), at, bytes, 2, &got) && got == 2) {
        if (bytes[0] == 0xCC && (bytes[1] == 0xC3 || bytes[1] == 0xCC)) return 1;
    }
#if defined(_M_X64) || defined(__x86_64__)
    pointers->ContextRecord->Rip += 1;
#else
    pointers->ContextRecord->Eip += 1;
#endif
    return -1;
}

bool OsStackOverflowReset(uint32_t exceptionCode) {
    if (exceptionCode != 0xC00000FDu) return false;
    MEMORY_BASIC_INFORMATION info;
    uint8_t probe = 0;
    if (!VirtualQuery(&probe, &info, sizeof(info))) return false;
    auto* allocationBase = static_cast<uint8_t*>(info.AllocationBase);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const uintptr_t page = si.dwPageSize;
    uintptr_t guarantee = 0;
    if ((GetVersion() & 0x80000000u) == 0) {
        using GuaranteeFn = BOOL(WINAPI*)(PULONG);
        HMODULE k32 = GetModuleHandleA("kernel32.dll");
        auto fn = k32 ? reinterpret_cast<GuaranteeFn>(reinterpret_cast<void*>(GetProcAddress(k32, "SetThreadStackGuarantee")))
                      : nullptr;
        ULONG value = 0;
        if (fn && fn(&value) && value > 0) guarantee = value;
    }
    uintptr_t size = (guarantee + page - 1) / page * page;
    if (guarantee != 0) size += page;
    if (size < 2 * page) size = 2 * page;
    uintptr_t position = reinterpret_cast<uintptr_t>(&probe) & ~(page - 1);
    uintptr_t start = position - size;
    if (start < reinterpret_cast<uintptr_t>(allocationBase) + page) return false;
    void* at = reinterpret_cast<void*>(start);
    if (!VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE)) return false;
    DWORD old;
    if (!VirtualProtect(at, size, PAGE_READWRITE | PAGE_GUARD, &old)) return false;
    return true;
}
