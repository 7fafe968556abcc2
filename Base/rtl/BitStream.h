// BitStream: BitReader and BitWriter pack values of 0 to 32 bits without gaps, least
// significant bit first (bit i of the stream is bit i mod 8 of byte i / 8), over a 64-bit
// accumulator; BlobUpgrade brings a versioned byte blob up to date one step per version.
// Readers and writers are plain values owned by one caller; no lock. Reading past the end
// never fails hard: the error flag is set (the first time with a log line) and the
// missing bits read as 0. Writer misuse is an assertion failure.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

class BitReader {
public:
    void Clear();
    void Init(const void* bytes, uint32_t length);
    void InitArray(const Array<uint8_t>& bytes);
    // The next n (0 to 32) bits; 0 when n is 0.
    uint32_t Read(uint32_t n);
    // 1 when no bits are held and every byte has been loaded.
    uint32_t AtEnd() const { return m_held == 0 && m_cursor == m_end; }
    // Bytes loaded so far (a partly consumed byte counts as read).
    uint32_t BytesRead() const { return static_cast<uint32_t>(m_cursor - m_start); }
    uint32_t Error() const { return m_error; }

private:
    uint32_t m_error;
    uint32_t m_held;
    uint64_t m_acc;
    const uint8_t* m_cursor;
    const uint8_t* m_start;
    const uint8_t* m_end;
};

class BitWriter {
public:
    void Clear();
    // Bytes are appended to what the array already holds; the writer does not own it.
    void Init(Array<uint8_t>* target);
    // Appends the low n (0 to 32) bits of the value, which must have no bits at or above n.
    void Write(uint32_t n, uint32_t value);
    // Appends the pending bits, if any, as one last byte padded with zeros.
    void Flush();

private:
    uint32_t m_pending;
    uint64_t m_acc;
    Array<uint8_t>* m_target;
};

// Converts a blob of version v (input bytes) into version v + 1 in the output array
// (emptied before the call); returns nonzero on success.
using UpgradeStep = uint32_t (*)(uint32_t size, const uint8_t* bytes, void* context,
                                 Array<uint8_t>* output);

// Runs steps[v] for each version v from storedVersion below targetVersion, stopping at a
// null or failing step. The output array receives the last good version's bytes. Returns
// the version reached (targetVersion when every step ran).
uint32_t BlobUpgrade(uint32_t size, const void* bytes, uint32_t storedVersion,
                     uint32_t targetVersion, const UpgradeStep* steps, void* context,
                     Array<uint8_t>* output);
