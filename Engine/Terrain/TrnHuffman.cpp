/*
 * Reads canonical code tables from a bit stream and decodes symbols with them. Init sets the
 * limits that Read checks against, Read fills the counts and symbols, and Build derives the code
 * ranges that Decode searches. The decoder only borrows the table's symbol array, so the table
 * must stay alive and unchanged while codes longer than 8 bits are decoded.
 */
#include "Engine/Terrain/TrnHuffman.h"

#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"

namespace ITerrain {

namespace {
const char kSource[] = "TrnHuffman";
}

void CHuffmanTable::Init(uint32_t alphabetSize, uint32_t maxLen) {
    ED_ASSERT(alphabetSize >= 2 && maxLen >= 1 && maxLen <= TrnHuffmanMaxLength, kSource, 12);
    alphabet = alphabetSize;
    maxLength = maxLen;
    present = 0;
    for (uint32_t& c : counts) c = 0;
    symbols.Truncate(0);
}

uint32_t CHuffmanTable::Read(TrnBitReader* reader, uint32_t countBits) {
    const uint32_t w = reader->Read(countBits);
    // Counts are read with at most 31 bits.
    if (w > 30) return 0;
    // 64 bits, because up to 18 counts of 31 bits could wrap a 32-bit sum and slip past the
    // alphabet check.
    uint64_t total = 0;
    for (uint32_t l = 1; l <= maxLength; ++l) {
        counts[l] = reader->Read(w + 1);
        total += counts[l];
    }
    if (reader->Valid() == 0) return 0;
    if (total > alphabet) return 0;
    present = uint32_t(total);
    const uint32_t symbolBits = MathBitHigh(alphabet - 1) + 1;
    symbols.Grow(present, present);
    // The modulo keeps each symbol inside the alphabet whatever the field holds: 6 with an
    // alphabet of 5 becomes 1.
    for (uint32_t k = 0; k < present; ++k) symbols[k] = uint16_t(reader->Read(symbolBits) % alphabet);
    return 1;
}

void CHuffmanTable::Release() {
    symbols = Array<uint16_t>();
    present = 0;
}

uint32_t CHuffmanDecoder::Build(const CHuffmanTable& table) {
    for (Entry& e : m_first) e = {0, 0};
    m_maxLength = table.maxLength;
    m_symbols = table.symbols.Data();
    uint32_t code = 0;
    uint32_t index = 0;
    // Counts 1, 1, 2 for lengths 1 to 3 give the codes 0, 10, 110 and 111: after each length, code
    // moves past the used ones and doubles.
    for (uint32_t l = 1; l <= table.maxLength; ++l) {
        const uint32_t n = table.counts[l];
        m_firstIndex[l] = index;
        m_firstCode[l] = int32_t(code);
        // Marks a length without codes, which Decode tests before comparing ranges.
        m_lastCode[l] = -1;
        if (n) {
            // Codes of length l run from code to code + n - 1 and must fit in l bits.
            if (uint64_t(code) + n > (uint64_t(1) << l)) return 0;
            m_lastCode[l] = int32_t(code + n - 1);
            if (l <= 8) {
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t c = code + k;
                    // A short code owns every 8-bit window that starts with it: code 110 fills
                    // entries 192 to 223.
                    const uint32_t span = 1u << (8 - l);
                    for (uint32_t e = 0; e < span; ++e)
                        m_first[c * span + e] = {table.symbols.Data()[index + k], uint8_t(l)};
                }
            }
        }
        code += n;
        index += n;
        code <<= 1;
    }
    return 1;
}

int32_t CHuffmanDecoder::Decode(TrnBitReader* reader) const {
    const Entry& e = m_first[reader->Peek(8)];
    if (e.length) {
        reader->Skip(e.length);
        return e.symbol;
    }
    int32_t code = int32_t(reader->Read(8));
    for (uint32_t l = 9; l <= m_maxLength; ++l) {
        code = (code << 1) | int32_t(reader->Read(1));
        if (m_lastCode[l] >= 0 && code <= m_lastCode[l] && code >= m_firstCode[l])
            return m_symbols[m_firstIndex[l] + uint32_t(code - m_firstCode[l])];
    }
    // The bits tried have been consumed by now, so the reader does not stand at the start of the
    // failed code.
    return -1;
}

void CHuffmanDecoder::Release() { m_symbols = nullptr; }

} // namespace ITerrain
