// Fifo: the ring-buffer queue of the base library (template over a plain element type).
//
// {count, capacity, step, storage start, write position, read position, storage end}; the
// capacity grows like an Array's (without step doubling), resizing in place when the heap
// can. Checks fail the assertion routine with source "Fifo". No lock: a queue belongs to
// its owner.
#pragma once

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstdint>
#include <type_traits>

template <class T>
class Fifo {
    static_assert(std::is_trivially_copyable_v<T>, "Fifo holds plain records");

public:
    static constexpr uint32_t kElemSize = static_cast<uint32_t>(sizeof(T));
    static constexpr uint32_t kDefaultStep = sizeof(T) >= 256 ? 1u : 256u / kElemSize;

    Fifo() = default;
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    ~Fifo() { Release(); }

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_count == 0; }

    // Capacity at least n, then the count lowered to m (the oldest elements dropped).
    void Grow(uint32_t n, uint32_t m) {
        if (n > m_capacity) SetCapacity(NewCapacity(n));
        if (m < m_count) {
            uint32_t drop = m_count - m;
            for (uint32_t i = 0; i < drop; ++i) Advance(m_read);
            m_count = m;
        }
    }

    void Push(const T& value) {
        T copy = value;
        Grow(m_count + 1, m_count);
        *m_write = copy;
        Advance(m_write);
        ++m_count;
    }
    // The oldest element, or null when the queue is empty.
    T* Peek() const { return m_count ? m_read : nullptr; }
    // Drops the oldest element (read it with Peek first).
    void Pop() {
        ED_ASSERT(m_count > 0, "Fifo", 249);
        Grow(m_capacity, m_count - 1);
    }
    // Empties the queue, keeping the storage.
    void Clear() { Grow(m_capacity, 0); }
    // Frees the storage.
    void Release() {
        MemFree(m_start);
        m_start = m_write = m_read = m_end = nullptr;
        m_count = m_capacity = 0;
    }

private:
    void Advance(T*& p) const {
        if (++p == m_end) p = m_start;
    }

    uint32_t NewCapacity(uint32_t n) {
        const uint32_t c = m_capacity;
        if (c == 0) return n;
        uint64_t twice = static_cast<uint64_t>(c) * 2;
        if (n >= (twice > m_step ? twice : m_step)) return n;
        if (m_step == 0 && n < kDefaultStep) return static_cast<uint32_t>(twice > n ? twice : n);
        if (m_step == 0) m_step = kDefaultStep;
        uint64_t cap = static_cast<uint64_t>(c) + m_step;
        if (cap < n) cap = (static_cast<uint64_t>(n) + m_step - 1) / m_step * m_step;
        return cap > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(cap);
    }

    static uint32_t Bytes(uint32_t n) {
        uint64_t b = static_cast<uint64_t>(n) * kElemSize;
        return b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(b);
    }

    void SetCapacity(uint32_t cap) {
        const uint32_t bytes = Bytes(cap);
        if (m_start && MemRealloc(m_start, bytes, MemAllocInPlace, "Fifo", 314) && MemSize(m_start) >= bytes) {
            // Grown where it lies: move the wrapped part of the ring to the end.
            T* newEnd = m_start + cap;
            if (m_count && m_read >= m_write) {
                uint32_t tail = static_cast<uint32_t>(m_end - m_read);
                T* dst = newEnd - tail;
                MemMove(dst, m_read, Bytes(tail));
                m_read = dst;
            }
            if (m_count == 0) m_read = m_write = m_start;
            m_end = newEnd;
            m_capacity = cap;
            return;
        }
        T* fresh = static_cast<T*>(MemAlloc(bytes, 0, "Fifo", 335));
        T* out = fresh;
        T* p = m_read;
        for (uint32_t i = 0; i < m_count; ++i) {
            *out++ = *p;
            Advance(p);
        }
        MemFree(m_start);
        m_start = fresh;
        m_end = fresh + cap;
        m_read = fresh;
        m_write = fresh + m_count;
        if (m_write == m_end) m_write = m_start;
        m_capacity = cap;
    }

    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_step = 0;
    T* m_start = nullptr;
    T* m_write = nullptr;
    T* m_read = nullptr;
    T* m_end = nullptr;
};
