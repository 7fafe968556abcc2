// BitStream: bit readers and writers over a 64-bit accumulator, and the blob upgrade chain.
#include "Base/rtl/BitStream.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {
// Packs and unpacks bit fields through a 64-bit accumulator and lifts stored blobs through a chain
// of version steps. The reader loads bytes above the bits it still holds and hands out the low
// ones; the writer adds values above its pending bits and passes full bytes to the target array.
// Both need Init before use, and a writer needs Flush at the end, or up to 7 bits never reach the
// array.
const char kSource[] = "BitStream";

// The first read past the end of a reader's bytes is logged; the caller sees the flag.
void LogOverrun(uint32_t length) {
    LogPrintfA(LogProblem, "BitReader: read past the end of %u bytes", length);
}
} // namespace

void BitReader::Clear() {
    m_error = 0;
    m_held = 0;
    m_acc = 0;
    m_cursor = nullptr;
    m_start = nullptr;
    m_end = nullptr;
}

void BitReader::Init(const void* bytes, uint32_t length) {
    ED_ASSERT(bytes != nullptr || length == 0, kSource, __LINE__);
    m_error = 0;
    m_held = 0;
    m_acc = 0;
    m_cursor = static_cast<const uint8_t*>(bytes);
    m_start = m_cursor;
    m_end = m_cursor + length;
}

void BitReader::InitArray(const Array<uint8_t>& bytes) { Init(bytes.Data(), bytes.Count()); }

uint32_t BitReader::Read(uint32_t n) {
    ED_ASSERT(n <= 32, kSource, __LINE__);
    if (AtEnd()) {
        if (n && !m_error) {
            m_error = 1;
            LogOverrun(BytesRead());
        }
        return 0;
    }
    // At most 7 bits stay held between reads, so loading for n = 32 ends with at most 39 bits,
    // well inside the accumulator.
    while (m_held < n) {
        if (m_cursor == m_end) {
            if (!m_error) LogOverrun(BytesRead());
            m_error = 1;
            // Bits already loaded are still delivered: Read(12) on the single byte 0xFF returns
            // 0xFF and sets the error.
            m_held = n; // the missing bits read as zeros
            break;
        }
        m_acc |= uint64_t(*m_cursor++) << m_held;
        m_held += 8;
    }
    // n = 0 is handled apart because a shift by 64 is undefined.
    uint32_t v = n ? uint32_t(m_acc & (~0ull >> (64 - n))) : 0;
    m_acc >>= n;
    m_held -= n;
    return v;
}

void BitWriter::Clear() {
    m_pending = 0;
    m_acc = 0;
    m_target = nullptr;
}

void BitWriter::Init(Array<uint8_t>* target) {
    ED_ASSERT(target != nullptr, kSource, __LINE__);
    m_pending = 0;
    m_acc = 0;
    m_target = target;
}

void BitWriter::Write(uint32_t n, uint32_t value) {
    ED_ASSERT(n <= 32, kSource, __LINE__);
    ED_ASSERT(n == 32 || (uint64_t(value) >> n) == 0, kSource, __LINE__);
    ED_ASSERT(m_target != nullptr, kSource, __LINE__);
    ED_ASSERT(m_pending + n <= 64, kSource, __LINE__);
    m_acc |= uint64_t(value) << m_pending;
    m_pending += n;
    // Write(3, 5) then Write(7, 65) gathers 5 + (65 << 3) = 0x20D in 10 bits: byte 0x0D goes out
    // and 2 stays pending in 2 bits.
    while (m_pending >= 8) {
        m_target->Add(uint8_t(m_acc));
        m_acc >>= 8;
        m_pending -= 8;
    }
}

// Later writes start on a new byte, so a flush between values leaves padding that the reader must
// skip.
void BitWriter::Flush() {
    ED_ASSERT(m_target != nullptr, kSource, __LINE__);
    ED_ASSERT(m_pending <= 7, kSource, __LINE__);
    if (m_pending) {
        m_target->Add(uint8_t(m_acc));
        m_acc = 0;
        m_pending = 0;
    }
}

uint32_t BlobUpgrade(uint32_t size, const void* bytes, uint32_t storedVersion,
                     uint32_t targetVersion, const UpgradeStep* steps, void* context,
                     Array<uint8_t>* output) {
    ED_ASSERT(output != nullptr, kSource, __LINE__);
    ED_ASSERT(size == 0 || bytes != nullptr, kSource, __LINE__);
    Array<uint8_t> scratch;
    scratch.SetStep(256);
    const uint8_t* curData = static_cast<const uint8_t*>(bytes);
    uint32_t curSize = size;
    Array<uint8_t>* curHolder = nullptr; // the array holding the current data, if any
    uint32_t version = storedVersion;
    while (version < targetVersion) {
        // The table is indexed by the absolute version, so it needs entries up to targetVersion -
        // 1 even when the blob starts later.
        if (steps == nullptr || steps[version] == nullptr) break;
        // The two arrays alternate so that a step never writes over its own input. For the same
        // reason the caller's bytes must not lie in output.
        Array<uint8_t>* dst = curHolder == output ? &scratch : output;
        dst->Truncate(0);
        // A failed step may have left partial data in dst; the current pointers still name the
        // previous version.
        if (!steps[version](curSize, curData, context, dst)) break;
        curHolder = dst;
        curData = dst->Data();
        curSize = dst->Count();
        ++version;
    }
    // If the third step fails, output holds its leftovers and scratch the result of the second,
    // which is copied back.
    if (curHolder != output) {
        // The last good data lies in the input or in the scratch array.
        output->Grow(curSize, curSize);
        if (curSize) MemCopy(output->Data(), curData, curSize);
    }
    return version;
}
