/*
 * Packs and unpacks bit streams through 32-bit buffers. On the reading side, Read takes its bits
 * from the window and leaves the advance to Skip, which refills the window from the lookahead and
 * calls Load when that runs short. On the writing side, Write passes each filled word to Store,
 * and Flush has to end the stream or the last partial word is lost. Both objects need Init first.
 */
#include "Engine/Terrain/TrnBitStore.h"

#include "Ed/EdError.h"

namespace ITerrain {

namespace {
const char kSource[] = "TrnBitStore";
}

uint32_t TrnBitReader::Load(uint32_t* bits) {
    const uint64_t left = uint64_t(m_end - m_cursor);
    const uint32_t n = left >= 4 ? 4u : uint32_t(left);
    uint32_t w = 0;
    for (uint32_t k = 0; k < n; ++k) w |= uint32_t(m_cursor[k]) << (24 - 8 * k);
    m_cursor += n;
    *bits = 8 * n;
    return w;
}

void TrnBitReader::Init(const uint8_t* start, const uint8_t* end) {
    m_start = start;
    m_end = end < start ? start : end;
    m_cursor = start;
    m_look = 0;
    m_lookBits = 0;
    m_window = Load(&m_valid);
}

void TrnBitReader::Skip(uint32_t n) {
    ED_ASSERT(n < 32, kSource, 60);
    // The shift by 32 - n below would be undefined for 0.
    if (n == 0) return;
    m_window = (m_window << n) | (m_look >> (32 - n));
    m_valid = m_valid > n ? m_valid - n : 0;
    if (m_lookBits >= n) {
        m_look <<= n;
        m_lookBits -= n;
        m_valid += n;
        return;
    }
    const uint32_t need = n - m_lookBits;
    uint32_t got = 0;
    const uint32_t w = Load(&got);
    if (got == 0) {
        m_valid += m_lookBits;
        m_look = 0;
        m_lookBits = 0;
        return;
    }
    m_window |= w >> (32 - need);
    m_look = need < 32 ? w << need : 0;
    m_lookBits = got > need ? got - need : 0;
    m_valid += n;
    if (m_valid > 32) m_valid = 32;
}

uint32_t TrnBitReader::Peek(uint32_t n) const {
    ED_ASSERT(n >= 1 && n < 32, kSource, 84);
    return m_window >> (32 - n);
}

uint32_t TrnBitReader::Read(uint32_t n) {
    ED_ASSERT(n >= 1 && n < 32, kSource, 89);
    const uint32_t v = m_window >> (32 - n);
    Skip(n);
    return v;
}

// The input is whole bytes, so the bits still buffered, modulo 8, give the distance to the
// boundary: after Read(3) on 8 bytes, 32 + 29 = 61 bits remain and 5 are skipped.
void TrnBitReader::Align() { Skip((m_valid + m_lookBits) % 8); }

uint32_t TrnBitReader::Consumed() const {
    const int64_t bits = int64_t(m_cursor - m_start) * 8 - m_lookBits - m_valid;
    if (bits <= 0) return 0;
    const uint64_t bytes = uint64_t(bits + 7) / 8;
    const uint64_t size = uint64_t(m_end - m_start);
    return uint32_t(bytes < size ? bytes : size);
}

void TrnBitWriter::Init(uint8_t* begin, uint8_t* end) {
    m_begin = begin;
    m_end = end;
    m_next = begin;
    m_acc = 0;
    m_free = 32;
}

void TrnBitWriter::Store(uint32_t bytes) {
    for (uint32_t k = 0; k < bytes && m_next < m_end; ++k) *m_next++ = uint8_t(m_acc >> (24 - 8 * k));
}

void TrnBitWriter::Write(uint32_t n, uint32_t value) {
    ED_ASSERT(n >= 1 && n < 32 && (value >> n) == 0, kSource, 118);
    // Strictly less, so a filled word is stored at once and m_free stays within 1 to 32.
    if (n < m_free) {
        m_acc |= value << (m_free - n);
        m_free -= n;
        return;
    }
    // With 5 bits free, an 8-bit value puts its top 5 here and its low 3 at the top of the next
    // word, leaving 29 free.
    const uint32_t rest = n - m_free;
    m_acc |= value >> rest;
    Store(4);
    m_acc = rest ? value << (32 - rest) : 0;
    m_free = 32 - rest;
}

void TrnBitWriter::Flush() {
    Store((32 - m_free + 7) / 8);
    m_acc = 0;
    m_free = 32;
}

} // namespace ITerrain
