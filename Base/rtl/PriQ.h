// PriQ: the intrusive binary-heap priority queue of the base library (prefix PriQ).
//
// Each element embeds a PriQLink; the ordering key lies in the element right after the link
// (and a second word, where the ordering has one, right after the key). The ordering is fixed
// per queue (PriQOrder* below). Destroying a queued link removes its element from the queue.
// Checks fail the assertion routine with source "PriQ". No lock: a queue belongs to its owner.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>
#include <cstring>

class PriQBase;

// Strict "a comes out before b" on the keys that follow two links.
using PriQBeforeFn = bool (*)(const void* keyA, const void* keyB);

class PriQLink {
public:
    PriQLink() = default;
    // A copy of an element is not queued.
    PriQLink(const PriQLink&) {}
    PriQLink& operator=(const PriQLink&) { return *this; }
    // Destroying a queued link removes its element from the queue.
    ~PriQLink();

    PriQBase* Queue() const { return m_queue; }
    uint32_t Index() const { return m_index; }
    bool IsQueued() const { return m_queue != nullptr; }
    // The ordering key right after the link.
    const void* Key() const { return reinterpret_cast<const char*>(this) + sizeof(PriQLink); }

private:
    friend class PriQBase;
    PriQBase* m_queue = nullptr;
    uint32_t m_index = 0;
};

class PriQBase {
public:
    explicit PriQBase(PriQBeforeFn before) : m_before(before) {}
    PriQBase(const PriQBase&) = delete;
    PriQBase& operator=(const PriQBase&) = delete;
    ~PriQBase();

    // Sets the offset of the element's link; it must not be set yet.
    void Init(uint32_t linkOffset);
    uint32_t Count() const { return m_items.Count(); }
    bool Empty() const { return m_items.Count() == 0; }

    // The queue's own ordering, or an explicit one for the operations that use another.
    void AddRaw(void* e) { AddRawWith(e, m_before); }
    void AddRawWith(void* e, PriQBeforeFn before);
    void RemoveAt(uint32_t i) { RemoveAtWith(i, m_before); }
    void RemoveAtWith(uint32_t i, PriQBeforeFn before);
    void* TopRaw() const { return m_items.Count() ? m_items[0] : nullptr; }
    void* AtRaw(uint32_t i) const { return m_items[i]; }

    // Address of the element's heap link.
    PriQLink* Link(const void* e) const;
    // Stores the queue and the index into the element at heap position i; returns it.
    void* UpdateLink(uint32_t i);

protected:
    // The heap operations over an ordering the compiler can see (a typed queue's own) or a
    // function pointer (the untyped entry points); both run the same code.
    template <class Cmp>
    void AddT(void* e, Cmp before);
    template <class Cmp>
    void RemoveAtT(uint32_t i, Cmp before);

private:
    PriQLink* LinkOf(const void* e) const {
        return reinterpret_cast<PriQLink*>(reinterpret_cast<uintptr_t>(e) + m_linkOffset);
    }
    const void* KeyOf(uint32_t i) const { return LinkOf(m_items.Data()[i])->Key(); }
    void Place(uint32_t i, void* e) {
        m_items.Data()[i] = e;
        PriQLink* l = LinkOf(e);
        l->m_queue = this;
        l->m_index = i;
    }
    template <class Cmp>
    void SiftUpT(uint32_t i, Cmp before);
    template <class Cmp>
    void SiftDownT(uint32_t i, Cmp before);
    [[noreturn]] static void Fail(uint32_t number, bool arraySource);

    uint32_t m_linkOffset = 0xDDDDDDDDu;
    Array<void*> m_items;
    PriQBeforeFn m_before;
};

template <class Cmp>
void PriQBase::SiftUpT(uint32_t i, Cmp before) {
    void* e = m_items.Data()[i];
    const void* key = LinkOf(e)->Key();
    while (i > 0) {
        uint32_t parent = (i - 1) / 2;
        if (!before(key, KeyOf(parent))) break;
        Place(i, m_items.Data()[parent]);
        i = parent;
    }
    Place(i, e);
}

template <class Cmp>
void PriQBase::SiftDownT(uint32_t i, Cmp before) {
    void* e = m_items.Data()[i];
    const void* key = LinkOf(e)->Key();
    const uint32_t n = m_items.Count();
    for (;;) {
        uint32_t left = 2 * i + 1;
        if (left >= n) break;
        uint32_t child = left;
        if (left + 1 < n && before(KeyOf(left + 1), KeyOf(left))) child = left + 1;
        if (before(key, KeyOf(child))) break;
        Place(i, m_items.Data()[child]);
        i = child;
    }
    Place(i, e);
}

template <class Cmp>
void PriQBase::AddT(void* e, Cmp before) {
    PriQLink* l = Link(e);
    if (l->m_queue != nullptr) Fail(184, false);
    m_items.Add(e);
    SiftUpT(m_items.Count() - 1, before);
}

template <class Cmp>
void PriQBase::RemoveAtT(uint32_t i, Cmp before) {
    if (m_items.Count() == 0) Fail(1001, true);
    PriQLink* removed = Link(m_items[i]);
    removed->m_queue = nullptr;
    removed->m_index = 0;
    void* last = m_items.Last();
    m_items.RemoveLast();
    if (i == m_items.Count()) return;
    m_items.Data()[i] = last;
    if (i > 0 && before(LinkOf(last)->Key(), KeyOf((i - 1) / 2)))
        SiftUpT(i, before);
    else
        SiftDownT(i, before);
}

// The typed queue; Order is one of the orderings below.
template <class T, class Order>
class PriQ : public PriQBase {
public:
    PriQ() : PriQBase(&Order::Before) {}
    explicit PriQ(uint32_t linkOffset) : PriQBase(&Order::Before) { Init(linkOffset); }

    void Add(T* e) { AddT(e, Cmp()); }
    void AddWith(T* e, PriQBeforeFn before) { AddRawWith(e, before); }
    // Removal with the queue's own ordering, seen by the compiler.
    void RemoveAtTyped(uint32_t i) { RemoveAtT(i, Cmp()); }
    // Removes a queued element (nothing when it is not in this queue).
    void Remove(T* e) {
        PriQLink* l = Link(e);
        if (l->Queue() == this) RemoveAtTyped(l->Index());
    }
    T* Top() const { return static_cast<T*>(TopRaw()); }
    T* Pop() {
        T* e = Top();
        if (e) RemoveAtTyped(0);
        return e;
    }
    T* At(uint32_t i) const { return static_cast<T*>(AtRaw(i)); }

private:
    struct Cmp {
        bool operator()(const void* a, const void* b) const { return Order::Before(a, b); }
    };
};

// The orderings in use. Signed differences keep times right across the clock's wrap.
namespace PriQDetail {
inline uint32_t U32(const void* p, uint32_t word = 0) {
    uint32_t v;
    std::memcpy(&v, static_cast<const char*>(p) + 4 * word, 4);
    return v;
}
inline float F32(const void* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline bool Earlier(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
} // namespace PriQDetail

// u32 due time, earliest first (timer thread, event timers, sound scripts).
struct PriQOrderTime {
    static bool Before(const void* a, const void* b) { return PriQDetail::Earlier(PriQDetail::U32(a), PriQDetail::U32(b)); }
};
// u32 size or rank, largest first, unsigned (scratch cache, sound instances).
struct PriQOrderLargestU32 {
    static bool Before(const void* a, const void* b) { return PriQDetail::U32(a) > PriQDetail::U32(b); }
};
// u32 wake time, then u32 sequence number, both by signed difference (event scheduler's
// re-sorting operations); PriQOrderTime is its wake-only form.
struct PriQOrderWakeSequence {
    static bool Before(const void* a, const void* b) {
        uint32_t ta = PriQDetail::U32(a), tb = PriQDetail::U32(b);
        if (ta != tb) return PriQDetail::Earlier(ta, tb);
        return PriQDetail::Earlier(PriQDetail::U32(a, 1), PriQDetail::U32(b, 1));
    }
};
// u32 time by signed difference, then a u32 second word, smaller first, unsigned (agents).
struct PriQOrderTimeThenWord {
    static bool Before(const void* a, const void* b) {
        uint32_t ta = PriQDetail::U32(a), tb = PriQDetail::U32(b);
        if (ta != tb) return PriQDetail::Earlier(ta, tb);
        return PriQDetail::U32(a, 1) < PriQDetail::U32(b, 1);
    }
};
// f32, largest first (path search).
struct PriQOrderLargestF32 {
    static bool Before(const void* a, const void* b) { return PriQDetail::F32(a) > PriQDetail::F32(b); }
};
// f32, smallest first (agent view, mesh reduction).
struct PriQOrderSmallestF32 {
    static bool Before(const void* a, const void* b) { return PriQDetail::F32(a) < PriQDetail::F32(b); }
};
