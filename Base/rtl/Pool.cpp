// Pool: block growth and the free list.
#include "Base/rtl/Pool.h"

#include "Base/rtl/Mem.h"

namespace {

// A block starts with two words: the link to the previous block, then one spare word.
constexpr uint32_t kHeader = 2 * sizeof(void*);

void*& NextOf(void* node) { return *static_cast<void**>(node); }

} // namespace

uint32_t Pool::Stride(uint32_t nodeSize) {
    const uint32_t word = sizeof(void*);
    if (nodeSize < word) nodeSize = word;
    return (nodeSize + word - 1) / word * word;
}

void Pool::Grow(uint32_t nodeSize, const char* source) {
    const uint32_t stride = Stride(nodeSize);
    uint32_t lo = 256 / stride;
    if (lo < 1) lo = 1;
    uint32_t hi = 32768 / stride;
    if (hi < 512) hi = 512;
    uint32_t n = m_nodesPerBlock * 2;
    if (n < lo) n = lo;
    if (n > hi) n = hi;
    m_nodesPerBlock = n;
    char* block = static_cast<char*>(MemAlloc(stride * n + kHeader, 0, source, 0));
    NextOf(block) = m_blocks;
    m_blocks = block;
    // Pushed in address order, so the block's last node is handed out first.
    char* node = block + kHeader;
    for (uint32_t i = 0; i < n; ++i, node += stride) {
        NextOf(node) = m_free;
        m_free = node;
    }
}

void* Pool::Alloc(uint32_t nodeSize, const char* source) {
    if (!m_free) Grow(nodeSize, source);
    void* node = m_free;
    m_free = NextOf(node);
    return node;
}

void Pool::Free(void* node) {
    if (!node) return;
    NextOf(node) = m_free;
    m_free = node;
}

void Pool::FreeAll() {
    while (m_blocks) {
        void* prev = NextOf(m_blocks);
        MemFree(m_blocks);
        m_blocks = prev;
    }
    m_free = nullptr;
    m_nodesPerBlock = 0;
}
