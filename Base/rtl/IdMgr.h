// IdMgr: the id manager (template over the object type): small integer ids for objects.
//
// An id indexes a table of object pointers; id 0 is never handed out and stands for "no
// object"; freed ids are reused, last freed first. The manager never owns the objects.
// Checks fail the assertion routine with source "IdMgr". No lock: the owner's thread.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

template <class T>
class IdMgr {
public:
    IdMgr() { Construct(); }
    IdMgr(const IdMgr&) = delete;
    IdMgr& operator=(const IdMgr&) = delete;
    ~IdMgr() { Destroy(); }

    // Both tables empty, then the reserved null entry 0.
    void Construct() {
        m_items.SetStep(64);
        m_freeIds.SetStep(64);
        m_items.Truncate(0);
        m_freeIds.Truncate(0);
        m_items.Add(nullptr);
    }
    // Frees both tables; the objects are not touched.
    void Destroy() {
        m_items.Release();
        m_freeIds.Release();
    }

    uint32_t Add(T* object) {
        ED_ASSERT(object != nullptr, "IdMgr", 109);
        if (m_freeIds.Count()) {
            uint32_t id = m_freeIds.Last();
            m_freeIds.RemoveLast();
            m_items[id] = object;
            return id;
        }
        return m_items.Add(object) - 1;
    }

    void Remove(uint32_t id) {
        ED_ASSERT(id < m_items.Count(), "IdMgr", 88);
        ED_ASSERT(m_items[id] != nullptr, "IdMgr", 89);
        m_items[id] = nullptr;
        m_freeIds.Add(id);
    }

    // The object of a live id; id 0 gives null.
    T* Get(uint32_t id) const {
        ED_ASSERT(id < m_items.Count(), "IdMgr", 72);
        ED_ASSERT(id == 0 || m_items[id] != nullptr, "IdMgr", 73);
        return m_items[id];
    }

    // 1 for a live id, never asserts.
    uint32_t IsValid(uint32_t id) const { return id < m_items.Count() && m_items.Data()[id] != nullptr ? 1 : 0; }

    // The smallest live id above the given one, or 0.
    uint32_t Next(uint32_t id) const {
        for (uint32_t i = id + 1; i < m_items.Count(); ++i)
            if (m_items.Data()[i]) return i;
        return 0;
    }

    // Direct entry access for owners (checked by the array: lines 576 and 569).
    Array<T*>& Items() { return m_items; }
    const Array<T*>& Items() const { return m_items; }
    const Array<uint32_t>& FreeIds() const { return m_freeIds; }

private:
    Array<T*> m_items;
    Array<uint32_t> m_freeIds;
};
