// InlineStack: a last-in first-out stack of plain records whose first N entries live inside
// the object (on the caller's stack when it is a local); deeper pushes spill into a heap array.
// For walks that are shallow almost always but whose depth comes from data and so cannot be
// capped: the common walk touches no heap. Not thread-safe (a local of one thread).
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>
#include <type_traits>

template <class T, uint32_t N>
class InlineStack {
    static_assert(std::is_trivially_copyable_v<T>, "InlineStack holds plain records");
    static_assert(N > 0, "InlineStack needs room inside");

public:
    void Push(const T& value) {
        // Once entries have spilled, newer ones follow them there, so the spill always holds
        // the newest entries and is emptied first.
        if (m_count < N && m_spill.Count() == 0) m_inline[m_count++] = value;
        else m_spill.Add(value);
    }
    // Takes the newest entry; false when the stack is empty.
    bool Pop(T* out) {
        if (const uint32_t n = m_spill.Count()) {
            *out = m_spill[n - 1];
            m_spill.Truncate(n - 1);
            return true;
        }
        if (m_count == 0) return false;
        *out = m_inline[--m_count];
        return true;
    }
    uint32_t Count() const { return m_count + m_spill.Count(); }
    // Whether any entry went to the heap (tests).
    bool Spilled() const { return m_spill.Count() != 0; }

private:
    T m_inline[N];
    uint32_t m_count = 0;
    Array<T> m_spill;
};
