// PriQ: heap maintenance of the priority queue.
#include "Base/rtl/PriQ.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kArraySource[] = "Array"; // the heap array's checks
const char kSource[] = "PriQ";
}

PriQLink::~PriQLink() {
    if (m_queue) m_queue->RemoveAt(m_index);
}

PriQBase::~PriQBase() {
    for (uint32_t i = 0; i < m_items.Count(); ++i) {
        PriQLink* l = Link(m_items[i]);
        l->m_queue = nullptr;
        l->m_index = 0;
    }
}

void PriQBase::Init(uint32_t linkOffset) {
    ED_ASSERT(m_linkOffset == 0xDDDDDDDDu, kSource, 304);
    m_linkOffset = linkOffset;
}

PriQLink* PriQBase::Link(const void* e) const {
    ED_ASSERT(m_linkOffset != 0xDDDDDDDDu, kSource, 223);
    return reinterpret_cast<PriQLink*>(reinterpret_cast<uintptr_t>(e) + m_linkOffset);
}

void* PriQBase::UpdateLink(uint32_t i) {
    void* e = m_items[i];
    PriQLink* l = Link(e);
    l->m_queue = this;
    l->m_index = i;
    return e;
}

void PriQBase::SiftUp(uint32_t i, PriQBeforeFn before) {
    void* e = m_items[i];
    const void* key = Link(e)->Key();
    while (i > 0) {
        uint32_t parent = (i - 1) / 2;
        if (!before(key, Link(m_items[parent])->Key())) break;
        m_items[i] = m_items[parent];
        UpdateLink(i);
        i = parent;
    }
    m_items[i] = e;
    UpdateLink(i);
}

void PriQBase::SiftDown(uint32_t i, PriQBeforeFn before) {
    void* e = m_items[i];
    const void* key = Link(e)->Key();
    const uint32_t n = m_items.Count();
    for (;;) {
        uint32_t left = 2 * i + 1;
        if (left >= n) break;
        uint32_t child = left;
        if (left + 1 < n && Before(left + 1, left, before)) child = left + 1;
        if (before(key, Link(m_items[child])->Key())) break;
        m_items[i] = m_items[child];
        UpdateLink(i);
        i = child;
    }
    m_items[i] = e;
    UpdateLink(i);
}

void PriQBase::AddRawWith(void* e, PriQBeforeFn before) {
    PriQLink* l = Link(e);
    ED_ASSERT(l->m_queue == nullptr, kSource, 184);
    m_items.Add(e);
    SiftUp(m_items.Count() - 1, before);
}

void PriQBase::RemoveAtWith(uint32_t i, PriQBeforeFn before) {
    ED_ASSERT(m_items.Count() > 0, kArraySource, 1001);
    PriQLink* removed = Link(m_items[i]);
    removed->m_queue = nullptr;
    removed->m_index = 0;
    void* last = m_items.Last();
    m_items.RemoveLast();
    if (i == m_items.Count()) return;
    m_items[i] = last;
    if (i > 0 && before(Link(last)->Key(), Link(m_items[(i - 1) / 2])->Key()))
        SiftUp(i, before);
    else
        SiftDown(i, before);
}
