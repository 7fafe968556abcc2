// Buffers that end right before a page the process may not touch: a byte read or written past
// the end of what is placed there faults at once. For the decoders' robustness tests.
// Test threads only; each object is its own.
#pragma once

#include "Os/OsWin.h"

#include <cstdint>
#include <cstring>
#include <vector>

class HvFenced {
public:
    explicit HvFenced(size_t capacity) : m_size((capacity + kPage - 1) / kPage * kPage) {
        m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_size + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        m_ok = m_base && VirtualProtect(m_base + m_size, kPage, PAGE_NOACCESS, &old);
    }
    ~HvFenced() {
        if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
    }
    HvFenced(const HvFenced&) = delete;
    HvFenced& operator=(const HvFenced&) = delete;

    bool Ok() const { return m_ok; }
    // Room for n bytes ending at the fence (n up to the capacity).
    uint8_t* End(size_t n) { return m_base + m_size - n; }
    uint8_t* Place(const std::vector<uint8_t>& bytes) {
        uint8_t* at = End(bytes.size());
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    static constexpr size_t kPage = 4096;
    size_t m_size;
    uint8_t* m_base = nullptr;
    bool m_ok = false;
};
