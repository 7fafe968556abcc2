// ImgHeap: image blocks with a size header, so that layouts can be validated against the
// usable size and shrunk chains can grow again in place.
#include "Engine/Img/ImgHeap.h"

#include "Ed/EdError.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct alignas(16) BlockHeader {
    size_t capacity; // bytes reserved after the header
    size_t size;     // usable bytes
};

BlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block))) - 1;
}

} // namespace

void* ImgHeapAlloc(size_t bytes, const char* source, int line) {
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) EdErrorAssertFailed("Out of memory", source, line);
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (bytes ? bytes : 1)));
    if (!h) EdErrorAssertFailed("Out of memory", source, line);
    h->capacity = bytes;
    h->size = bytes;
    return h + 1;
}

void ImgHeapFree(void* block) {
    if (block) std::free(HeaderOf(block));
}

size_t ImgHeapSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

bool ImgHeapResizeInPlace(void* block, size_t bytes) {
    if (!block) return false;
    BlockHeader* h = HeaderOf(block);
    if (bytes > h->capacity) return false;
    h->size = bytes;
    return true;
}
