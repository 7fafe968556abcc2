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

void PriQBase::AddRawWith(void* e, PriQBeforeFn before) { AddT(e, before); }

void PriQBase::RemoveAtWith(uint32_t i, PriQBeforeFn before) { RemoveAtT(i, before); }

void PriQBase::Fail(uint32_t number, bool arraySource) {
    EdErrorAssertFailed("", arraySource ? kArraySource : kSource, int(number));
}
