// Mem: the client heap and the raw memory functions (prefix Mem).
//
// Every allocation of the program goes through MemAlloc / MemAllocCopy / MemRealloc with
// the caller's source name and line (used only in the out-of-memory report). Allocation
// never returns null except an in-place resize (MemAllocInPlace) that cannot be met.
// Any thread may call every function; the standard allocator serialises them, no lock here.
#pragma once

#include <cstdint>

// Allocation flags.
enum : uint32_t {
    MemAllocInPlace = 1, // MemRealloc only: resize where the block lies, or return null
    MemAllocZero = 2,    // zero-fill the requested size of a new block
    MemAllocMayFail = 4, // MemAlloc only: return null when the heap cannot give the block
};

// Machine memory figures in MiB (the OS byte figures shifted right by 20), then the load in %.
struct MemStatus {
    uint32_t totalPhys;
    uint32_t availPhys;
    uint32_t totalPageFile;
    uint32_t availPageFile;
    uint32_t totalVirtual;
    uint32_t availVirtual;
    uint32_t memoryLoad;
};
static_assert(sizeof(MemStatus) == 28, "MemStatus is seven u32 figures");

// Heap.
void* MemAlloc(uint32_t size, uint32_t flags, const char* source, int line);
void* MemAllocCopy(const void* data, uint32_t size, uint32_t flags, const char* source, int line);
void* MemRealloc(void* block, uint32_t size, uint32_t flags, const char* source, int line);
void MemFree(void* block);
uint32_t MemSize(const void* block);

// Reports exhaustion for the failing caller and ends the process; never returns. The first
// thread writes the crash report ("Out of memory"), any later one ends itself with code 1.
[[noreturn]] void MemOutOfMemory(const char* source, int line);

// Raw memory.
int MemCompare(const void* a, const void* b, uint32_t n); // unsigned bytes: -1, 0 or 1
void MemCopy(void* dst, const void* src, uint32_t n);     // ranges must not overlap
void MemMove(void* dst, const void* src, uint32_t n);     // ranges may overlap
void MemFill(void* dst, uint8_t value, uint32_t n);
void MemZero(void* dst, uint32_t n);
// Zeroes a secret (password, token, key, card number) in a way the compiler may not drop,
// even when the memory is never read again.
void MemWipe(void* dst, uint32_t n);

// Snapshot of the machine's memory figures.
void MemGetStatus(MemStatus* status);
