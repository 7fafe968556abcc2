// BitArray: updates, trimming and scans of the word array.
#include "Base/rtl/BitArray.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Array"; // its checks report as the array's

} // namespace

// Callers follow this with a Trim unless the word asked for ends up non-zero; otherwise zero words
// could stay at the end.
void BitArray::Cover(uint32_t words) {
    m_words.Extend(words, true);
}

// The n > 0 test comes first, so an empty or all-zero set ends at zero words instead of indexing
// word -1.
void BitArray::Trim() {
    uint32_t n = m_words.Count();
    while (n > 0 && m_words[n - 1] == 0) --n;
    m_words.Truncate(n);
}

void BitArray::SetBytes(const void* bytes, uint32_t size) {
    // The sum is taken in 64 bits because size + 3 could wrap; 5 bytes give (5 + 3) / 4 = 2 words.
    uint32_t words = static_cast<uint32_t>((static_cast<uint64_t>(size) + 3) / 4);
    Cover(words);
    ED_ASSERT(static_cast<uint64_t>(m_words.Count()) * 4 >= size, kSource, 132);
    MemCopy(m_words.Data(), bytes, size);
    // Drops older words beyond the copied ones, so the bytes replace the set instead of merging
    // with it.
    m_words.Truncate(words);
    Trim();
}

void BitArray::Or(const BitArray& other) {
    Cover(other.m_words.Count());
    for (uint32_t i = 0; i < other.m_words.Count(); ++i) m_words[i] |= other.m_words[i];
    Trim();
}

void BitArray::SetBits(uint32_t offset, uint32_t n, uint32_t value) {
    ED_ASSERT(n == 32 || (n < 32 && (value >> n) == 0), kSource, 198);
    if (n == 0) return;
    // With n and offset both 0 this would wrap, hence the early return above.
    uint64_t lastBit = static_cast<uint64_t>(offset) + n - 1;
    ED_ASSERT(lastBit <= 0xFFFFFFFFu, kSource, 198);
    Cover(static_cast<uint32_t>(lastBit / 32) + 1);
    uint32_t bit = offset;
    uint32_t left = n;
    uint32_t v = value;
    while (left > 0) {
        // Each round fills up to one word boundary: offset 30, n 4, value 1011 binary puts 11 in
        // bits 30 and 31, then 10 in bits 0 and 1 of the next word.
        uint32_t shift = bit % 32;
        uint32_t take = 32 - shift < left ? 32 - shift : left;
        // A shift by 32 is undefined, so a whole word gets its mask directly.
        uint32_t mask = take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1);
        uint32_t& word = m_words[bit / 32];
        word = (word & ~(mask << shift)) | ((v & mask) << shift);
        v = take == 32 ? 0 : v >> take;
        bit += take;
        left -= take;
    }
    Trim();
}

namespace {

// The builtin is undefined for 0; both scans test the word first.
int32_t LowestBit(uint32_t x) {
    return __builtin_ctz(x);
}

} // namespace

int32_t BitArray::FindSet(uint32_t wordIndex, uint32_t firstWordMask) const {
    for (uint32_t w = wordIndex; w < m_words.Count(); ++w) {
        uint32_t word = m_words[w];
        if (w == wordIndex) word &= firstWordMask;
        if (word) return static_cast<int32_t>(32 * w) + LowestBit(word);
    }
    return -1;
}

// Only stored words are scanned, so -1 can come back although bits beyond them test clear: one
// full word gives -1, yet bit 32 is clear.
int32_t BitArray::FindClear(uint32_t wordIndex, uint32_t firstWordMask) const {
    for (uint32_t w = wordIndex; w < m_words.Count(); ++w) {
        uint32_t word = ~m_words[w];
        if (w == wordIndex) word &= firstWordMask;
        if (word) return static_cast<int32_t>(32 * w) + LowestBit(word);
    }
    return -1;
}
