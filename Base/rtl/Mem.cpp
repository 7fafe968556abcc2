// Mem: the client heap over the C runtime allocator (malloc, _expand, _msize, realloc).
#include "Base/rtl/Mem.h"

#include "Ed/EdError.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace {

constexpr uint32_t kMaxBlock = 0x7FFFFFFF;
// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kHeapSource[] = "ExeHeapCliRelease";

} // namespace

void* MemAlloc(uint32_t size, uint32_t flags, const char* source, int line) {
    if (size >= kMaxBlock) EdErrorAssertFailed("", kHeapSource, 93);
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        if (flags & MemAllocMayFail) return nullptr;
        MemOutOfMemory(source, line);
    }
    if (flags & MemAllocZero) std::memset(p, 0, size);
    return p;
}

void* MemAllocCopy(const void* data, uint32_t size, uint32_t flags, const char* source, int line) {
    void* p = MemAlloc(size, flags & ~MemAllocZero, source, line);
    if (size) std::memcpy(p, data, size);
    return p;
}

void* MemRealloc(void* block, uint32_t size, uint32_t flags, const char* source, int line) {
    if (!block) return MemAlloc(size, flags, source, line);
    if (size >= kMaxBlock) EdErrorAssertFailed("", kHeapSource, 121);
    size_t want = size ? size : 1;
    if (flags & MemAllocInPlace) {
        void* p = _expand(block, want);
        if (!p || p != block || _msize(block) < want) return nullptr;
        return block;
    }
    void* p = std::realloc(block, want);
    if (!p) MemOutOfMemory(source, line);
    return p;
}

void MemFree(void* block) {
    if (block) std::free(block);
}

uint32_t MemSize(const void* block) {
    return block ? static_cast<uint32_t>(_msize(const_cast<void*>(block))) : 0;
}

int MemCompare(const void* a, const void* b, uint32_t n) {
    int r = n ? std::memcmp(a, b, n) : 0;
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void MemCopy(void* dst, const void* src, uint32_t n) {
    if (n) std::memcpy(dst, src, n);
}

void MemMove(void* dst, const void* src, uint32_t n) {
    if (n) std::memmove(dst, src, n);
}

void MemFill(void* dst, uint8_t value, uint32_t n) {
    if (n) std::memset(dst, value, n);
}

void MemZero(void* dst, uint32_t n) {
    if (n) std::memset(dst, 0, n);
}

void MemWipe(void* dst, uint32_t n) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(dst);
    while (n--) *p++ = 0;
}

// The program's object allocation and deletion go through the client heap. Sizes the heap
// refuses (0x7FFFFFFF and up) are assertion failures like any other oversized request.
namespace {

uint32_t ObjectSize(std::size_t size) {
    return size >= kMaxBlock ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

} // namespace

void* operator new(std::size_t size) { return MemAlloc(ObjectSize(size), 0, "new", 0); }
void* operator new[](std::size_t size) { return MemAlloc(ObjectSize(size), 0, "new", 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return MemAlloc(ObjectSize(size), 0, "new", 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return MemAlloc(ObjectSize(size), 0, "new", 0);
}
void operator delete(void* p) noexcept { MemFree(p); }
void operator delete[](void* p) noexcept { MemFree(p); }
void operator delete(void* p, std::size_t) noexcept { MemFree(p); }
void operator delete[](void* p, std::size_t) noexcept { MemFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemFree(p); }
