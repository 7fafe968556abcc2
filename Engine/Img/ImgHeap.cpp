// ImgHeap: image blocks on the client heap, tagged with the caller's source name and line.
#include "Engine/Img/ImgHeap.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstdint>

void* ImgHeapAlloc(size_t bytes, const char* source, int line) {
    if (bytes > 0xFFFFFFF0u) MemOutOfMemory(source, line);
    return MemAlloc(static_cast<uint32_t>(bytes), 0, source, line);
}

void ImgHeapFree(void* block) {
    if (block) MemFree(block);
}

size_t ImgHeapSize(const void* block) { return block ? MemSize(block) : 0; }

bool ImgHeapResizeInPlace(void* block, size_t bytes) {
    if (!block || bytes > 0xFFFFFFF0u) return false;
    return MemRealloc(block, static_cast<uint32_t>(bytes), MemAllocInPlace, "ImgMem", 25) != nullptr;
}
