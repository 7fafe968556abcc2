// TagList: a doubly linked list of pointer-sized tags whose nodes belong to the list.
//
// Nodes come from blocks the list allocates itself (21, 42, 84 ... up to 2,730 nodes),
// recycled last freed first, and go back to the heap only with RemoveAll or Destroy. The
// list never owns what its tags point to. Checks fail with source "TagList". No lock.
#pragma once

#include <cstdint>

struct TagListNode {
    uintptr_t tag;
    TagListNode* next;
    TagListNode* prev;
};

class TagList {
public:
    TagList() = default;
    TagList(const TagList&) = delete;
    TagList& operator=(const TagList&) = delete;
    ~TagList() { Destroy(); }

    // A node from the free list (a new block when it is empty); its words are the caller's.
    TagListNode* NewNode();
    // Links node after ref; a null ref appends at the end.
    void InsertAfter(TagListNode* ref, TagListNode* node);
    TagListNode* AddTail(uintptr_t tag);
    // Unlinks the node and pushes it on the free list (its tag is left alone).
    void Remove(TagListNode* node);
    // Frees every block; the list is as new.
    void RemoveAll();
    // The list must hold no node; frees every block.
    void Destroy();

    TagListNode* First() const { return m_first; }
    TagListNode* Last() const { return m_last; }
    uint32_t BlockNodes() const { return m_blockNodes; }

private:
    void FreeBlocks();

    TagListNode* m_first = nullptr;
    TagListNode* m_last = nullptr;
    TagListNode* m_free = nullptr;
    void* m_blocks = nullptr;
    uint32_t m_blockNodes = 1;
};
