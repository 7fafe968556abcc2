// Array: the growable array of the base library (template over the element type).
//
// {data, capacity, count, step}: below the step the capacity doubles, a request of twice the
// capacity or more is met exactly, larger arrays grow by the step, and the step doubles once
// a request reaches 16 steps. Every element access checks its index against the count
// (source "Array"). No lock: an array belongs to one thread or to its owner's lock.
#pragma once

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace ArrayDetail {

inline constexpr char kSource[] = "Array";

// The growth policy for a wanted count W above the capacity C with step S (may double S).
inline uint32_t CalcCapacity(uint32_t wanted, uint32_t capacity, uint32_t& step) {
    if (capacity == 0) return wanted;
    uint32_t twice = capacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : capacity * 2;
    if (wanted >= (twice > step ? twice : step)) return wanted;
    if (wanted < step) return twice > wanted ? twice : wanted;
    if (static_cast<uint64_t>(wanted) >= static_cast<uint64_t>(capacity) + step) {
        uint64_t rounded = (static_cast<uint64_t>(wanted) + step - 1) / step * step;
        return rounded > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rounded);
    }
    if (static_cast<uint64_t>(wanted) >= static_cast<uint64_t>(step) * 16) step *= 2;
    return capacity + step;
}

// Bytes of n elements; saturates so that an impossible size reaches the heap's size check
// instead of wrapping around.
inline uint32_t Bytes(uint32_t n, uint32_t elemSize) {
    uint64_t b = static_cast<uint64_t>(n) * elemSize;
    return b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(b);
}

inline bool Overlap(const void* a, const void* b, uint32_t bytes) {
    auto pa = reinterpret_cast<uintptr_t>(a);
    auto pb = reinterpret_cast<uintptr_t>(b);
    return bytes && pa < pb + bytes && pb < pa + bytes;
}

} // namespace ArrayDetail

template <class T>
class Array {
public:
    // Plain records move as bytes and new elements stay uninitialised; elements with their
    // own copy semantics are copy-constructed, default-constructed and destroyed.
    static constexpr bool kPlain = std::is_trivially_copyable_v<T>;
    static constexpr uint32_t kElemSize = static_cast<uint32_t>(sizeof(T));
    // 256 bytes' worth of elements (at least one).
    static constexpr uint32_t kDefaultStep = sizeof(T) >= 256 ? 1u : 256u / kElemSize;

    // Construction.
    Array() = default;
    // capacity = count = n, elements not initialised (plain) or default-constructed.
    explicit Array(uint32_t n) { ConstructSized(n); }
    // capacity = count = n, a copy of n elements from the buffer.
    Array(const T* buffer, uint32_t n) { ConstructFrom(buffer, n); }
    Array(const Array& other) : m_step(other.m_step) { CopyConstruct(other); }
    Array(Array&& other) noexcept
        : m_data(other.m_data), m_capacity(other.m_capacity), m_count(other.m_count), m_step(other.m_step) {
        other.InitStorage();
    }
    Array& operator=(const Array& other) {
        if (this != &other) {
            Release();
            m_step = other.m_step;
            CopyConstruct(other);
        }
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            Release();
            m_data = other.m_data;
            m_capacity = other.m_capacity;
            m_count = other.m_count;
            m_step = other.m_step;
            other.InitStorage();
        }
        return *this;
    }
    ~Array() { Release(); }

    // Queries.
    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Step() const { return m_step; }
    bool Empty() const { return m_count == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Sets the growth step (owners that want a fixed step, such as 64, set it once).
    void SetStep(uint32_t step) { m_step = step ? step : 1; }

    // Element access; every index is checked against the count.
    const T& At(uint32_t i) const {
        ED_ASSERT(i < m_count, ArrayDetail::kSource, 576);
        return m_data[i];
    }
    T& AtMut(uint32_t i) {
        ED_ASSERT(i < m_count, ArrayDetail::kSource, 569);
        return m_data[i];
    }
    const T& operator[](uint32_t i) const { return At(i); }
    T& operator[](uint32_t i) { return AtMut(i); }
    T& Last() {
        ED_ASSERT(m_count > 0, ArrayDetail::kSource, 733);
        return m_data[m_count - 1];
    }
    const T& Last() const {
        ED_ASSERT(m_count > 0, ArrayDetail::kSource, 733);
        return m_data[m_count - 1];
    }

    // Makes the capacity at least n (by the growth policy), then sets the count to m.
    void Grow(uint32_t n, uint32_t m) {
        uint32_t need = n > m ? n : m;
        if (need > m_capacity) {
            uint32_t cap = ArrayDetail::CalcCapacity(need, m_capacity, m_step);
            SetCapacity(cap);
        }
        SetCount(m);
    }

    // Appends one element; returns the new count.
    uint32_t Add(const T& value) {
        if (m_count < m_capacity) {
            new (static_cast<void*>(m_data + m_count)) T(value);
            return ++m_count;
        }
        T copy(value); // the value may live inside this array
        Grow(m_count + 1, m_count);
        new (static_cast<void*>(m_data + m_count)) T(std::move(copy));
        return ++m_count;
    }

    // Raises the count to n (never lowers it), zero-filling the new elements when asked.
    // Returns 0 when the count was already n or more, else 1.
    uint32_t Extend(uint32_t n, bool zero) {
        if (m_count >= n) return 0;
        (void)zero;
        uint32_t old = m_count;
        if (n > m_capacity) SetCapacity(ArrayDetail::CalcCapacity(n, m_capacity, m_step));
        SetCount(n);
        if constexpr (kPlain) {
            if (zero) MemZero(m_data + old, ArrayDetail::Bytes(n - old, kElemSize));
        }
        return 1;
    }

    // Sets the capacity to exactly cap and the count to m (only m elements are moved).
    void Reallocate(uint32_t cap, uint32_t m) {
        if (m > cap) m = cap;
        if (m < m_count) SetCount(m);
        SetCapacity(cap);
        SetCount(m);
    }

    void Truncate(uint32_t n) {
        ED_ASSERT(n <= m_count, ArrayDetail::kSource, 1036);
        SetCount(n);
    }
    void RemoveLast() {
        ED_ASSERT(m_count > 0, ArrayDetail::kSource, 1001);
        SetCount(m_count - 1);
    }
    // Removes element i keeping the order.
    void RemoveAt(uint32_t i) {
        ED_ASSERT(i < m_count, ArrayDetail::kSource, 914);
        if constexpr (kPlain) {
            MemMove(m_data + i, m_data + i + 1, ArrayDetail::Bytes(m_count - i - 1, kElemSize));
            --m_count;
        } else {
            for (uint32_t k = i; k + 1 < m_count; ++k) m_data[k] = std::move(m_data[k + 1]);
            SetCount(m_count - 1);
        }
    }
    // Removes element i; the last element takes its place.
    void RemoveAtSwap(uint32_t i) {
        ED_ASSERT(i < m_count, ArrayDetail::kSource, 923);
        if (i != m_count - 1) {
            if constexpr (kPlain) {
                MemCopy(m_data + i, m_data + m_count - 1, kElemSize);
            } else {
                m_data[i] = std::move(m_data[m_count - 1]);
            }
        }
        SetCount(m_count - 1);
    }

    // Zero-fills n elements from index i.
    void ZeroRange(uint32_t i, uint32_t n) {
        ED_ASSERT(static_cast<uint64_t>(i) + n <= m_count, ArrayDetail::kSource, 762);
        MemZero(m_data + i, ArrayDetail::Bytes(n, kElemSize));
    }

    // Byte copy of n elements between ranges that must not overlap.
    static void CopyElements(T* dst, const T* src, uint32_t n) {
        uint32_t bytes = ArrayDetail::Bytes(n, kElemSize);
        ED_ASSERT(!ArrayDetail::Overlap(dst, src, bytes), ArrayDetail::kSource, 369);
        MemCopy(dst, src, bytes);
    }

    // Moves the n elements at src to dst within the array (ranges may overlap).
    void Move(uint32_t dst, uint32_t src, uint32_t n) {
        ED_ASSERT(static_cast<uint64_t>(dst) + n <= m_count, ArrayDetail::kSource, 958);
        ED_ASSERT(static_cast<uint64_t>(src) + n <= m_count, ArrayDetail::kSource, 959);
        if constexpr (kPlain) {
            MemMove(m_data + dst, m_data + src, ArrayDetail::Bytes(n, kElemSize));
        } else {
            if (dst < src) {
                for (uint32_t k = 0; k < n; ++k) m_data[dst + k] = m_data[src + k];
            } else if (dst > src) {
                for (uint32_t k = n; k-- > 0;) m_data[dst + k] = m_data[src + k];
            }
        }
    }

    // Inserts a value at index i, keeping the order (the sorted-array insertion).
    void InsertAt(uint32_t i, const T& value) {
        ED_ASSERT(i <= m_count, ArrayDetail::kSource, 569);
        T copy(value);
        uint32_t old = m_count;
        Grow(old + 1, old + 1);
        Move(i + 1, i, old - i);
        m_data[i] = std::move(copy);
    }

    // Storage.
    static uint32_t CalcCapacity(uint32_t wanted, uint32_t capacity, uint32_t& step) {
        return ArrayDetail::CalcCapacity(wanted, capacity, step);
    }
    // Resizes the storage block to exactly that many bytes keeping its contents; 0 frees it.
    // Only for plain elements.
    void ResizeStorage(uint32_t bytes) {
        static_assert(kPlain, "ResizeStorage moves elements as bytes");
        if (bytes == 0) {
            MemFree(m_data);
            InitStorage();
            return;
        }
        m_data = static_cast<T*>(MemRealloc(m_data, bytes, 0, ArrayDetail::kSource, 292));
        m_capacity = bytes / kElemSize;
        if (m_count > m_capacity) m_count = m_capacity;
    }
    // Frees the current storage and takes a heap block (from MemAlloc) as storage.
    void Attach(T* block, uint32_t n) {
        static_assert(kPlain, "Attach takes plain elements");
        uint32_t cap = block ? MemSize(block) / kElemSize : 0;
        ED_ASSERT(n <= cap, ArrayDetail::kSource, 624);
        Release();
        m_data = block;
        m_capacity = cap;
        m_count = n;
    }
    // Gives the storage block (from the client heap) to the caller; the array becomes empty.
    T* Detach() {
        static_assert(kPlain, "Detach gives plain elements");
        T* p = m_data;
        InitStorage();
        return p;
    }
    // Forgets the storage without freeing it.
    void InitStorage() {
        m_data = nullptr;
        m_capacity = 0;
        m_count = 0;
    }
    // Frees the storage; the step is kept.
    void Release() {
        SetCount(0);
        MemFree(m_data);
        InitStorage();
    }

private:
    void ConstructSized(uint32_t n) {
        if (n == 0) return;
        m_data = static_cast<T*>(MemAlloc(ArrayDetail::Bytes(n, kElemSize), 0, ArrayDetail::kSource, 507));
        m_capacity = n;
        SetCount(n);
    }
    void ConstructFrom(const T* buffer, uint32_t n) {
        if (n == 0) return;
        m_data = static_cast<T*>(MemAlloc(ArrayDetail::Bytes(n, kElemSize), 0, ArrayDetail::kSource, 519));
        m_capacity = n;
        CopyIn(buffer, n);
    }
    void CopyConstruct(const Array& other) {
        if (other.m_count == 0) return;
        m_data = static_cast<T*>(
            MemAlloc(ArrayDetail::Bytes(other.m_count, kElemSize), 0, ArrayDetail::kSource, 531));
        m_capacity = other.m_count;
        CopyIn(other.m_data, other.m_count);
    }
    void CopyIn(const T* src, uint32_t n) {
        if constexpr (kPlain) {
            CopyElements(m_data, src, n);
        } else {
            ED_ASSERT(!ArrayDetail::Overlap(m_data, src, ArrayDetail::Bytes(n, kElemSize)),
                      ArrayDetail::kSource, 425);
            for (uint32_t k = 0; k < n; ++k) new (static_cast<void*>(m_data + k)) T(src[k]);
        }
        m_count = n;
    }

    // Sets the count, constructing or destroying elements that own memory.
    void SetCount(uint32_t m) {
        if constexpr (!kPlain) {
            for (uint32_t k = m_count; k > m; --k) m_data[k - 1].~T();
            for (uint32_t k = m_count; k < m; ++k) new (static_cast<void*>(m_data + k)) T();
        }
        m_count = m;
    }

    // Gives the array storage for exactly cap elements: resized in place when the heap can,
    // else a new block into which the live elements are copied.
    void SetCapacity(uint32_t cap) {
        if (cap == m_capacity) return;
        uint32_t bytes = ArrayDetail::Bytes(cap, kElemSize);
        if (bytes == 0) {
            SetCount(0);
            MemFree(m_data);
            InitStorage();
            return;
        }
        if (m_data) {
            void* p = MemRealloc(m_data, bytes, MemAllocInPlace, ArrayDetail::kSource, 0);
            if (p && MemSize(p) >= bytes) {
                m_capacity = cap;
                return;
            }
        }
        T* fresh = static_cast<T*>(MemAlloc(bytes, 0, ArrayDetail::kSource, 0));
        uint32_t keep = m_count < cap ? m_count : cap;
        if (m_data) {
            if constexpr (kPlain) {
                CopyElements(fresh, m_data, keep);
            } else {
                ED_ASSERT(!ArrayDetail::Overlap(fresh, m_data, ArrayDetail::Bytes(keep, kElemSize)),
                          ArrayDetail::kSource, 425);
                for (uint32_t k = 0; k < keep; ++k) new (static_cast<void*>(fresh + k)) T(std::move(m_data[k]));
                for (uint32_t k = 0; k < m_count; ++k) m_data[k].~T();
            }
            MemFree(m_data);
        }
        m_data = fresh;
        m_capacity = cap;
        m_count = keep;
    }

    T* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_step = kDefaultStep;
};
