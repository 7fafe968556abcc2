// TrnBitStore: the terrain codecs' bit reader and bit writer (TrnBitReader, TrnBitWriter).
//
// Both work most significant bit first. The reader keeps a 32-bit window (the next bit in bit
// 31) and a lookahead word and loads its input four bytes at a time; bits past the end read
// as 0 and the count of valid window bits tells callers when the data has run out. The writer
// fills a 32-bit accumulator from the top and stores whole words, never past its end.
// Misuse (0 bits, 32 or more bits, a value wider than its bit count) is an assertion failure
// (source "TrnBitStore"). One object per caller; no state is shared, no lock.
#pragma once

#include <cstdint>

namespace ITerrain {

class TrnBitReader {
public:
    void Init(const uint8_t* start, const uint8_t* end);
    // The next n bits, 1 <= n <= 31, as an unsigned number.
    uint32_t Read(uint32_t n);
    // Drops n bits, n below 32 (0 does nothing).
    void Skip(uint32_t n);
    // The top n bits of the window, 1 <= n <= 31, without consuming them.
    uint32_t Peek(uint32_t n) const;
    // Skips to the next byte boundary of the stream.
    void Align();
    // Bytes consumed so far, rounded up.
    uint32_t Consumed() const;
    // Bits of the window that still hold stream data.
    uint32_t Valid() const { return m_valid; }

private:
    uint32_t Load(uint32_t* bits); // next up to 4 bytes, left-aligned; *bits = 8 per byte

    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
    const uint8_t* m_cursor = nullptr;
    uint32_t m_window = 0;
    uint32_t m_look = 0;
    uint32_t m_lookBits = 0;
    uint32_t m_valid = 0;
};

class TrnBitWriter {
public:
    // Writes into [begin, end).
    void Init(uint8_t* begin, uint8_t* end);
    // Appends the low n bits of value, 1 <= n <= 31 (value must fit in n bits).
    void Write(uint32_t n, uint32_t value);
    // Stores the bits still in the accumulator (whole bytes, the last one padded with 0).
    void Flush();
    // Bytes written so far (those dropped at the end not counted).
    uint32_t Written() const { return uint32_t(m_next - m_begin); }

private:
    void Store(uint32_t bytes);

    uint8_t* m_begin = nullptr;
    uint8_t* m_end = nullptr;
    uint8_t* m_next = nullptr;
    uint32_t m_acc = 0;
    uint32_t m_free = 32;
};

} // namespace ITerrain
