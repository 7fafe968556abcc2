// Pool: the fixed-size node pool of the base library (prefix Pool).
//
// Nodes come from blocks whose size doubles from 256 bytes' worth of nodes up to
// max(512, 32768 / node size) nodes; freed nodes are recycled through a free list and the
// blocks go back to the heap only with FreeAll. No lock: a pool belongs to its owner.
#pragma once

#include <cstdint>

class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { FreeAll(); }

    // A node of nodeSize bytes (at least a pointer); the allocation is tagged with source.
    void* Alloc(uint32_t nodeSize, const char* source);
    void Free(void* node);
    // Adds one block of nodes to the free list.
    void Grow(uint32_t nodeSize, const char* source);
    // Frees every block; the pool is as new.
    void FreeAll();

    uint32_t NodesPerBlock() const { return m_nodesPerBlock; }

    // Node stride for a requested size: at least a pointer, a multiple of the pointer size.
    static uint32_t Stride(uint32_t nodeSize);

private:
    void* m_free = nullptr;
    void* m_blocks = nullptr;
    uint32_t m_nodesPerBlock = 0;
};
