// TagList: node blocks, linking and the free list.
#include "Base/rtl/TagList.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "TagList";
// A block is one link word (padded to a node's alignment) followed by the nodes.
constexpr uint32_t kBlockHeader = sizeof(void*);

} // namespace

TagListNode* TagList::NewNode() {
    if (!m_free) {
        uint32_t n = m_blockNodes * 2;
        if (n <= 21) n = 21;
        if (n >= 2730) n = 2730;
        m_blockNodes = n;
        char* block = static_cast<char*>(
            MemAlloc(kBlockHeader + n * static_cast<uint32_t>(sizeof(TagListNode)), 0, kSource, 135));
        *reinterpret_cast<void**>(block) = m_blocks;
        m_blocks = block;
        auto* nodes = reinterpret_cast<TagListNode*>(block + kBlockHeader);
        for (uint32_t i = 0; i + 1 < n; ++i) nodes[i].next = &nodes[i + 1];
        nodes[n - 1].next = m_free;
        m_free = nodes;
    }
    TagListNode* node = m_free;
    m_free = node->next;
    return node;
}

void TagList::InsertAfter(TagListNode* ref, TagListNode* node) {
    if (ref) {
        node->prev = ref;
        node->next = ref->next;
        if (ref->next)
            ref->next->prev = node;
        else
            m_last = node;
        ref->next = node;
    } else {
        node->next = nullptr;
        node->prev = m_last;
        if (m_last)
            m_last->next = node;
        else
            m_first = node;
        m_last = node;
    }
}

TagListNode* TagList::AddTail(uintptr_t tag) {
    TagListNode* node = NewNode();
    node->tag = tag;
    InsertAfter(m_last, node);
    return node;
}

void TagList::Remove(TagListNode* node) {
    ED_ASSERT(node != nullptr, kSource, 267);
    if (node->prev)
        node->prev->next = node->next;
    else
        m_first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        m_last = node->prev;
    node->next = m_free;
    m_free = node;
}

void TagList::FreeBlocks() {
    while (m_blocks) {
        void* prev = *static_cast<void**>(m_blocks);
        MemFree(m_blocks);
        m_blocks = prev;
    }
}

void TagList::RemoveAll() {
    FreeBlocks();
    m_first = m_last = m_free = nullptr;
    m_blockNodes = 1;
}

void TagList::Destroy() {
    ED_ASSERT(m_first == nullptr, kSource, 122);
    FreeBlocks();
    m_free = nullptr;
    m_blockNodes = 1;
}
