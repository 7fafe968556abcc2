// List: the intrusive doubly linked list of the base library (List with ListLink).
//
// Each element embeds a ListLink at a fixed byte offset (the list's link offset). A link's
// prev points to the previous element's link (or the head's), its next to the next element
// itself, with bit 0 set at the end (then pointing at the head's pseudo element). Checks
// fail the assertion routine with source "List". No lock: a list belongs to its owner.
#pragma once

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstdint>
#include <new>

// A link starts alone: prev is the link itself, next its own address tagged.
struct ListLink {
    ListLink* prev = this;
    uintptr_t next = reinterpret_cast<uintptr_t>(this) | 1;
};

// The raw head: link offset (kListOffsetUnset until set), then the head's own link.
struct ListHead {
    uint32_t linkOffset;
    ListLink link;
};

inline constexpr uint32_t kListOffsetUnset = 0xDDDDDDDDu;

namespace ListCore {

inline constexpr char kSource[] = "List";

inline uintptr_t Untag(uintptr_t p) { return p & ~static_cast<uintptr_t>(1); }
inline bool IsTagged(uintptr_t p) { return (p & 1) != 0; }

// p with bit 0 set; p must be even.
inline uintptr_t MakeTerminator(uintptr_t p) {
    ED_ASSERT((p & 1) == 0, kSource, 233);
    return p | 1;
}
inline uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A link standing alone without knowing its element.
inline void InitLink(ListLink* link) {
    ED_ASSERT((reinterpret_cast<uintptr_t>(link) & 3) == 0, kSource, 160);
    link->prev = link;
    link->next = MakeTerminator(Addr(link));
}

// A link standing alone inside its element (next = the element, tagged).
inline void InitElementLink(ListLink* link, uint32_t offset) {
    ED_ASSERT((reinterpret_cast<uintptr_t>(link) & 3) == 0, kSource, 160);
    link->prev = link;
    link->next = MakeTerminator(Addr(link) - offset);
}

inline bool IsLinked(const ListLink* link) { return link->prev != link; }

// The link's next with the tag cleared.
inline uintptr_t LinkNext(const ListLink* link) { return Untag(link->next); }

// Offset of a linked (or alone) link inside its element.
inline uint32_t LinkOffset(const ListLink* link) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(link) - LinkNext(link->prev));
}

inline ListLink* NextLinkAt(const ListLink* link, uint32_t offset) {
    return reinterpret_cast<ListLink*>(LinkNext(link) + offset);
}

// Address of the following element's link (the head's link at the end).
inline ListLink* NextLink(const ListLink* link) { return NextLinkAt(link, LinkOffset(link)); }

// Joins the link's neighbours; the link's own words are left as they were.
inline void Unlink(ListLink* link) {
    ListLink* prev = link->prev;
    ListLink* next = NextLinkAt(link, LinkOffset(link));
    prev->next = link->next;
    next->prev = prev;
}

// Takes the link out of wherever it is, then links it after the reference link (the
// head's link as reference gives the front). offset must be the list's link offset.
// A link asked to follow itself (moving an element before the one it already precedes)
// is already in place.
inline void InsertAfter(ListLink* link, ListLink* ref, uint32_t offset) {
    ED_ASSERT(LinkOffset(ref) == offset, kSource, 216);
    if (link == ref) return;
    Unlink(link);
    ListLink* next = NextLinkAt(ref, offset);
    link->prev = ref;
    link->next = ref->next;
    next->prev = link;
    ref->next = reinterpret_cast<uintptr_t>(link) - offset;
}

// Links before the reference link (the head's link as reference gives the back).
inline void InsertBefore(ListLink* link, ListLink* ref, uint32_t offset) {
    InsertAfter(link, ref->prev, offset);
}

// An empty head with the given offset (or unset).
inline void InitHead(ListHead* head, uint32_t offset) {
    ED_ASSERT((reinterpret_cast<uintptr_t>(head) & 3) == 0, kSource, 160);
    head->linkOffset = offset;
    head->link.prev = &head->link;
    if (offset == kListOffsetUnset)
        head->link.next = MakeTerminator(Addr(&head->link));
    else
        head->link.next = MakeTerminator(Addr(&head->link) - offset);
}

inline bool IsEmpty(const ListHead* head) { return head->link.prev == &head->link; }

// Empties the list without freeing: every element's link is reset, walking from the back.
inline void UnlinkAll(ListHead* head) {
    if (head->linkOffset == kListOffsetUnset) return;
    while (!IsEmpty(head)) {
        ListLink* link = head->link.prev;
        Unlink(link);
        InitElementLink(link, head->linkOffset);
    }
}

} // namespace ListCore

template <class T>
class List {
public:
    List() { ListCore::InitHead(&m_head, kListOffsetUnset); }
    explicit List(uint32_t offset) { ListCore::InitHead(&m_head, kListOffsetUnset); Init(offset); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    // Unlinks every element still linked: elements must be removed before they are freed.
    ~List() { UnlinkAll(); }

    // Sets the link offset of an empty list.
    void Init(uint32_t offset) {
        ED_ASSERT(ListCore::IsEmpty(&m_head), ListCore::kSource, 419);
        ListCore::InitHead(&m_head, offset);
    }
    uint32_t Offset() const { return m_head.linkOffset; }
    ListLink* HeadLink() { return &m_head.link; }
    ListHead* Head() { return &m_head; }

    ListLink* LinkOf(const T* e) const {
        ED_ASSERT(e != nullptr, ListCore::kSource, 384);
        return reinterpret_cast<ListLink*>(reinterpret_cast<uintptr_t>(e) + m_head.linkOffset);
    }
    T* ElementOf(const ListLink* link) const {
        return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(link) - m_head.linkOffset);
    }

    // Walking.
    bool Empty() const { return ListCore::IsEmpty(&m_head); }
    T* First() const {
        uintptr_t n = m_head.link.next;
        return ListCore::IsTagged(n) ? nullptr : reinterpret_cast<T*>(n);
    }
    T* Last() const {
        const ListLink* p = m_head.link.prev;
        return p == &m_head.link ? nullptr : ElementOf(p);
    }
    T* Next(const T* e) const {
        ED_ASSERT(e != nullptr, ListCore::kSource, 401);
        uintptr_t n = LinkOf(e)->next;
        return ListCore::IsTagged(n) ? nullptr : reinterpret_cast<T*>(n);
    }
    T* Prev(const T* e) const {
        ED_ASSERT(e != nullptr, ListCore::kSource, 413);
        const ListLink* link = LinkOf(e);
        const ListLink* p = link->prev;
        return (p == &m_head.link || p == link) ? nullptr : ElementOf(p);
    }
    bool IsLinked(const T* e) const { return ListCore::IsLinked(LinkOf(e)); }
    uint32_t CountSlow() const {
        uint32_t n = 0;
        for (T* e = First(); e; e = Next(e)) ++n;
        return n;
    }

    // Insertion: mode 1 after ref (null: at the front), mode 2 before ref (null: at the
    // back). An element that is linked anywhere is moved.
    enum : int { kAfter = 1, kBefore = 2 };
    void Insert(T* e, int mode, T* ref) {
        ED_ASSERT(e != ref, ListCore::kSource, 390);
        ED_ASSERT(m_head.linkOffset != kListOffsetUnset, ListCore::kSource, 391);
        ED_ASSERT(mode == kAfter || mode == kBefore, ListCore::kSource, 392);
        ListLink* link = LinkOf(e);
        ListLink* refLink = ref ? LinkOf(ref) : &m_head.link;
        if (mode == kAfter)
            ListCore::InsertAfter(link, refLink, m_head.linkOffset);
        else
            ListCore::InsertBefore(link, refLink, m_head.linkOffset);
    }
    void InsertHead(T* e) { Insert(e, kAfter, nullptr); }
    void InsertTail(T* e) { Insert(e, kBefore, nullptr); }

    // Unlinks the element and leaves its link alone.
    void Remove(T* e) {
        ED_ASSERT(e != nullptr, ListCore::kSource, 432);
        ListLink* link = LinkOf(e);
        ListCore::Unlink(link);
        ListCore::InitElementLink(link, m_head.linkOffset);
    }

    // Allocates one default-constructed element and links it at the back; the caller owns it.
    T* NewElement() {
        void* p = MemAlloc(static_cast<uint32_t>(sizeof(T)), 0, ListCore::kSource, 584);
        T* e = new (p) T();
        InsertTail(e);
        return e;
    }

    // Empties the list without freeing the elements.
    void UnlinkAll() { ListCore::UnlinkAll(&m_head); }

    // Moves the elements strictly between after and before in source (null: the source's
    // head on that side) into this list, after (mode 1) or before (mode 2) ref (null: head).
    void MoveRange(List& source, T* after, T* before, int mode, T* ref) {
        ED_ASSERT(m_head.linkOffset != kListOffsetUnset, ListCore::kSource, 24);
        ED_ASSERT(source.m_head.linkOffset == m_head.linkOffset, ListCore::kSource, 25);
        ED_ASSERT(&source != this, ListCore::kSource, 29);
        ListLink* afterLink = after ? source.LinkOf(after) : &source.m_head.link;
        ListLink* beforeLink = before ? source.LinkOf(before) : &source.m_head.link;
        ED_ASSERT(afterLink->prev != nullptr && afterLink->next != 0, ListCore::kSource, 43);
        ED_ASSERT(beforeLink->prev != nullptr && beforeLink->next != 0, ListCore::kSource, 44);
        ED_ASSERT(mode == kAfter || mode == kBefore, ListCore::kSource, 62);
        if (afterLink != beforeLink)
            ED_ASSERT(ListCore::IsLinked(afterLink) && ListCore::IsLinked(beforeLink), ListCore::kSource, 38);
        ListLink* at = ref ? LinkOf(ref) : &m_head.link;
        const uint32_t off = m_head.linkOffset;
        // Walk the range in order, placing each element behind the previous one moved.
        ListLink* cur = ListCore::NextLinkAt(afterLink, off);
        ListLink* place = mode == kAfter ? at : at->prev;
        while (cur != beforeLink && cur != &source.m_head.link) {
            ListLink* next = ListCore::NextLinkAt(cur, off);
            ListCore::InsertAfter(cur, place, off);
            place = cur;
            cur = next;
        }
    }

private:
    ListHead m_head;
};
