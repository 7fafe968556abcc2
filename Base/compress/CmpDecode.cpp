// Cmp: the decoder.
//
// Bits come from little-endian 32-bit words, each read from bit 31 down. The reader keeps
// a 64-bit window, most significant bit first, refilled one word at a time; past the last
// whole word it reads zero bits. Each code table decodes through a 2,048-entry table on
// the next 11 bits ({symbol, length}); longer codes are found in a short list of
// {smallest code of that length (left-aligned), index of its symbol, length} records,
// searched in order of length. Every length, distance and reference position is checked
// against the buffers before a byte moves.
#include "Base/compress/Cmp.h"

#include "Base/compress/CmpLocal.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstring>
#include <new>

void CmpLogCorrupt();

namespace {

const char kSrc[] = "Cmp";

constexpr uint32_t kFastBits = 11;
constexpr uint32_t kFastSize = 1u << kFastBits;
constexpr uint32_t kSlow = 0xFF;        // fast entry length: look in the long-code list
constexpr uint32_t kBadSymbol = 0xFFFF; // a symbol outside the table's alphabet

struct BitIn {
    const uint8_t* p;
    const uint8_t* end; // one past the last whole word
    uint64_t win;       // next bits, most significant first
    uint32_t avail;     // valid bits in win (the rest are zeros)
};

inline void Refill(BitIn& b) {
    if (b.avail <= 32) {
        uint32_t w = 0;
        if (b.p < b.end) {
            std::memcpy(&w, b.p, 4);
            b.p += 4;
        }
        b.win |= uint64_t(w) << (32 - b.avail);
        b.avail += 32;
    }
}

// n = 0 to 32; the window must hold n bits (Refill first).
inline uint32_t Take(BitIn& b, uint32_t n) {
    uint32_t v = n ? uint32_t(b.win >> (64 - n)) : 0;
    b.win <<= n;
    b.avail -= n;
    return v;
}

inline uint32_t Read(BitIn& b, uint32_t n) {
    Refill(b);
    return Take(b, n);
}

struct LongRecord {
    uint32_t first; // smallest code of this length, left-aligned to 32 bits
    uint32_t last;  // index in the long-symbol list of the symbol with that code
    uint32_t len;
};

struct DecodeTable {
    uint32_t fast[kFastSize]; // (symbol << 8) | length, or kSlow
    LongRecord longs[kCmpMaxCodeLength + 1];
    uint32_t longCount;
    Array<uint16_t> longSyms;
};

// Decodes one symbol; returns false for a window that matches no code. The window must
// hold 32 bits (Refill first).
inline bool DecodeSymbol(BitIn& b, const DecodeTable& t, uint32_t* sym) {
    uint32_t e = t.fast[b.win >> (64 - kFastBits)];
    uint32_t len = e & 0xFF;
    if (len != kSlow) {
        Take(b, len);
        *sym = e >> 8;
        return true;
    }
    uint32_t w = uint32_t(b.win >> 32);
    for (uint32_t k = 0; k < t.longCount; ++k) {
        const LongRecord& r = t.longs[k];
        if (w >= r.first) {
            uint32_t offset = (w - r.first) >> (32 - r.len);
            if (offset > r.last) return false;
            Take(b, r.len);
            *sym = t.longSyms.Data()[r.last - offset];
            return true;
        }
    }
    return false;
}

// Per-call working storage for building tables.
struct TableScratch {
    Array<uint8_t> lengths;
    Array<uint32_t> codes;
};

// Builds a decode table from code lengths (0xFF: no code). Returns false for an invalid
// (over-full) code.
bool BuildTable(DecodeTable& t, const uint8_t* lengths, uint32_t count, uint32_t alphabet,
                TableScratch& sc) {
    sc.codes.Grow(count ? count : 1, count ? count : 1);
    uint32_t* codes = sc.codes.Data();
    if (!CmpAssignCodes(lengths, count, codes)) return false;
    for (uint32_t k = 0; k < kFastSize; ++k) t.fast[k] = kSlow;
    uint32_t perLength[kCmpMaxCodeLength + 1] = {};
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t n = lengths[s];
        if (n > kCmpMaxCodeLength) continue;
        uint32_t value = s < alphabet ? s : kBadSymbol;
        if (n <= kFastBits) {
            uint32_t start = codes[s] << (kFastBits - n);
            uint32_t span = 1u << (kFastBits - n);
            for (uint32_t k = 0; k < span; ++k) t.fast[start + k] = (value << 8) | n;
        } else {
            ++perLength[n];
        }
    }
    // Long codes: symbols sorted by length, then symbol; one record per length present.
    uint32_t total = 0;
    for (uint32_t n = kFastBits + 1; n <= kCmpMaxCodeLength; ++n) total += perLength[n];
    t.longSyms.Grow(total ? total : 1, total ? total : 1);
    uint16_t* longSyms = t.longSyms.Data();
    t.longCount = 0;
    uint32_t at = 0;
    for (uint32_t n = kFastBits + 1; n <= kCmpMaxCodeLength && total; ++n) {
        if (!perLength[n]) continue;
        uint32_t smallest = 0;
        for (uint32_t s = 0; s < count; ++s) {
            if (lengths[s] != n) continue;
            longSyms[at++] = uint16_t(s < alphabet ? s : kBadSymbol);
            smallest = codes[s]; // codes fall as symbols rise: the last one is smallest
        }
        LongRecord& r = t.longs[t.longCount++];
        r.first = smallest << (32 - n);
        r.last = at - 1;
        r.len = n;
    }
    return true;
}

const DecodeTable& FixedTable() {
    static const DecodeTable* table = [] {
        static DecodeTable t;
        TableScratch sc;
        BuildTable(t, kCmpFixed.len, 256, 256, sc);
        return &t;
    }();
    return *table;
}

// Reads one code table: N, then code-length records from symbol N - 1 down.
bool ReadTable(BitIn& b, DecodeTable& t, uint32_t alphabet, TableScratch& sc) {
    const DecodeTable& fixed = FixedTable();
    const uint32_t n = Read(b, 16);
    sc.lengths.Grow(n ? n : 1, n ? n : 1);
    uint8_t* lengths = sc.lengths.Data();
    MemZero(lengths, n ? n : 1);
    int64_t sym = int64_t(n) - 1;
    while (sym >= 0) {
        Refill(b);
        uint32_t g;
        if (!DecodeSymbol(b, fixed, &g)) return false;
        uint32_t len = g & 31, run = (g >> 5) + 1;
        if (int64_t(run) > sym + 1) return false; // runs below symbol 0
        for (uint32_t k = 0; k < run; ++k) lengths[sym - k] = uint8_t(len);
        sym -= run;
    }
    if (n == 0) return BuildTable(t, lengths, 0, alphabet, sc);
    if (n >= 2) {
        bool any = false;
        for (uint32_t s = 0; s < n; ++s) {
            if (lengths[s] == 0) lengths[s] = 0xFF;
            else any = true;
        }
        if (!any) lengths[n - 1] = 0; // the only symbol, decoded without bits
    }
    return BuildTable(t, lengths, n, alphabet, sc);
}

struct Decoder {
    DecodeTable L, D, P;
    TableScratch sc;
};

bool Overlaps(const void* a, uint32_t na, const void* b, uint32_t nb) {
    if (!na || !nb) return false;
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + nb && pb < pa + na;
}

// Copies len bytes from dist bytes back, front to back (a copy may overlap its output).
inline void CopyMatch(uint8_t* out, uint32_t dist, uint32_t len, const uint8_t* outEnd) {
    const uint8_t* src = out - dist;
    if (dist == 1) {
        std::memset(out, *src, len);
        return;
    }
    if (out + len + 16 > outEnd) {
        for (uint32_t k = 0; k < len; ++k) out[k] = src[k];
        return;
    }
    uint32_t k = 0;
    if (dist < 8) {
        // The first bytes one at a time, until the pattern repeats a whole number of times
        // over at least 8 bytes; from there 8-byte copies from that far back are exact.
        uint32_t period = dist * ((8 + dist - 1) / dist);
        for (; k < period && k < len; ++k) out[k] = src[k];
        src = out - period;
    }
    for (; k < len; k += 8) {
        uint64_t v;
        std::memcpy(&v, src + k, 8);
        std::memcpy(out + k, &v, 8);
    }
}

template <bool kDelta>
bool DecodeStream(Decoder& d, BitIn& b, uint8_t* const outStart, uint8_t* const outEnd,
                  const uint8_t* ref, uint32_t refSize, uint32_t x1, uint32_t x2) {
    uint8_t* out = outStart;
    uint32_t predicted = 0, lastRef = 0;
    const uint32_t alphabet = kDelta ? kCmpDeltaSymbols : kCmpPlainSymbols;
    while (out < outEnd) {
        if (!ReadTable(b, d.L, alphabet, d.sc)) return false;
        if (!ReadTable(b, d.D, kCmpDistanceCodes, d.sc)) return false;
        if (kDelta && !ReadTable(b, d.P, kCmpPositionSymbols, d.sc)) return false;
        uint32_t budget = (Read(b, 4) + 1) * kCmpBlockUnit;
        for (; budget && out < outEnd; --budget) {
            Refill(b);
            uint32_t s;
            if (!DecodeSymbol(b, d.L, &s)) return false;
            if (s < 256) {
                *out++ = uint8_t(s);
                if (kDelta) ++predicted;
                // A second literal from the same window when its code is in the fast table.
                if (budget > 1 && out < outEnd && b.avail >= kFastBits) {
                    uint32_t e = d.L.fast[b.win >> (64 - kFastBits)];
                    if ((e & 0xFF) != kSlow && (e >> 8) < 256) {
                        Take(b, e & 0xFF);
                        *out++ = uint8_t(e >> 8);
                        if (kDelta) ++predicted;
                        --budget;
                    }
                }
                continue;
            }
            if (s < kCmpPlainSymbols) {
                uint32_t c = s - 256;
                Refill(b);
                uint32_t len = kCmpLengthBase[c] + Take(b, kCmpLengthExtra[c]) + x1 + 1;
                Refill(b);
                uint32_t dc;
                if (!DecodeSymbol(b, d.D, &dc) || dc >= kCmpDistanceCodes) return false;
                Refill(b);
                uint32_t e = CmpDistBase(dc) + Take(b, CmpDistExtra(dc));
                if (len > uint32_t(outEnd - out) || e >= uint32_t(out - outStart)) return false;
                CopyMatch(out, e + 1, len, outEnd);
                out += len;
                if (kDelta) predicted += len;
                continue;
            }
            if (!kDelta || s >= kCmpDeltaSymbols) return false;
            uint32_t c = s - kCmpPlainSymbols;
            Refill(b);
            uint32_t len = kCmpLengthBase[c] + Take(b, kCmpLengthExtra[c]) + x2 + 1;
            Refill(b);
            uint32_t p;
            if (!DecodeSymbol(b, d.P, &p) || p >= kCmpPositionSymbols) return false;
            Refill(b);
            uint32_t offset = CmpDistBase(p / 2) + Take(b, CmpDistExtra(p / 2));
            uint32_t pos = (p & 1) ? predicted - offset : predicted + offset;
            // The position and the length must both lie inside the reference; their
            // 32-bit sum alone could wrap past a check.
            if (len > uint32_t(outEnd - out) || pos > refSize || len > refSize - pos) return false;
            std::memcpy(out, ref + pos, len);
            out += len;
            int64_t diff = int64_t(pos) - int64_t(lastRef);
            if (diff > int64_t(x2) + 256 || -diff > int64_t(x2) + 256) predicted += len;
            else predicted = pos + len;
            lastRef = pos;
        }
    }
    return true;
}

} // namespace

int CmpDecompress(void* output, uint32_t outputSize, const void* input, uint32_t inputSize,
                  const void* reference, uint32_t referenceSize) {
    ED_ASSERT(referenceSize == 0 || reference != nullptr, kSrc, __LINE__);
    ED_ASSERT(outputSize == 0 || output != nullptr, kSrc, __LINE__);
    ED_ASSERT(inputSize == 0 || input != nullptr, kSrc, __LINE__);
    ED_ASSERT(!Overlaps(input, inputSize, output, outputSize), kSrc, __LINE__);
    ED_ASSERT(!Overlaps(reference, referenceSize, output, outputSize), kSrc, __LINE__);
    // A stream larger than what it expands to cannot be valid; its sizes come from
    // outside data, so it is rejected rather than asserted.
    if (inputSize > outputSize) {
        CmpLogCorrupt();
        return 0;
    }
    if (inputSize == outputSize) {
        if (outputSize) std::memcpy(output, input, outputSize);
        return 1;
    }
    const uint8_t* in = static_cast<const uint8_t*>(input);
    BitIn b{in, in + (inputSize & ~3u), 0, 0};
    uint8_t* out = static_cast<uint8_t*>(output);
    Decoder* d = new (MemAlloc(sizeof(Decoder), 0, kSrc, __LINE__)) Decoder;
    bool ok = false;
    uint32_t mode = Read(b, 4);
    if (mode == 0) {
        uint32_t x = Read(b, 4);
        ok = DecodeStream<false>(*d, b, out, out + outputSize, nullptr, 0, x, 0);
    } else if (mode == 1) {
        uint32_t x1 = Read(b, 4);
        uint32_t x2 = Read(b, 4);
        ok = DecodeStream<true>(*d, b, out, out + outputSize, static_cast<const uint8_t*>(reference),
                                referenceSize, x1, x2);
    }
    d->~Decoder();
    MemFree(d);
    if (!ok) {
        CmpLogCorrupt();
        return 0;
    }
    return 1;
}

uint64_t CmpMaxExpandedSize(uint32_t inputSize) {
    // A block: the literal/length table's symbol count (16 bits, not all zero: an empty
    // table decodes nothing), the distance table's (16 bits) and the block size (4 bits).
    constexpr uint64_t kMinBlockBits = 16 + 16 + 4;
    constexpr uint64_t kStreamHeadBits = 8; // mode and the length bias (plain; delta: 12)
    constexpr uint64_t kMaxMatch = 255 + 15 + 1; // longest length code, its bias, and 1
    constexpr uint64_t kMaxBlockOutput = 16ull * kCmpBlockUnit * kMaxMatch;
    // Bits past the last whole word read as zeros: a block must start before them.
    const uint64_t bits = uint64_t(inputSize / 4) * 32;
    const uint64_t blocks = bits > kStreamHeadBits ? (bits - kStreamHeadBits - 1) / kMinBlockBits + 1 : 0;
    const uint64_t most = blocks * kMaxBlockOutput;
    return most > inputSize ? most : inputSize;
}
