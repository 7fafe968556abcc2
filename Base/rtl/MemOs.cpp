// Mem: the parts of the client heap that ask the operating system: the machine's memory
// figures and the end of a thread that runs out of memory while another one reports.
#include "Base/rtl/Mem.h"

#include "Ed/EdError.h"
#include "Os/OsWin.h"

#include <atomic>

namespace {

std::atomic<long> s_outOfMemory{0};

uint32_t Mib(DWORDLONG bytes) {
    return static_cast<uint32_t>(bytes >> 20);
}

} // namespace

void MemOutOfMemory(const char* source, int line) {
    if (s_outOfMemory.exchange(1) != 0) {
        // Another thread is already writing the crash report.
        ExitThread(1);
    }
    EdErrorAssertFailed("Out of memory", source, line);
}

void MemGetStatus(MemStatus* status) {
    MEMORYSTATUSEX ms = {};
    ms.dwLength = sizeof ms;
    GlobalMemoryStatusEx(&ms);
    status->totalPhys = Mib(ms.ullTotalPhys);
    status->availPhys = Mib(ms.ullAvailPhys);
    status->totalPageFile = Mib(ms.ullTotalPageFile);
    status->availPageFile = Mib(ms.ullAvailPageFile);
    status->totalVirtual = Mib(ms.ullTotalVirtual);
    status->availVirtual = Mib(ms.ullAvailVirtual);
    status->memoryLoad = ms.dwMemoryLoad;
}
