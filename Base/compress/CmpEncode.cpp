// Cmp: the encoder.
//
// Plain mode: hash chains over 3-byte hashes (15 bits), a chain walk of at most 255
// candidates within 32,768 bytes (cut at the 64th, 128th and 192nd when the best match is
// longer than 9 bytes), lazy matching one byte ahead, and blocks of up to 65,536 symbols
// that end early at a 4,096-symbol boundary when matches pile up. Each block carries its
// own Huffman code tables. Delta mode adds matches into the reference, found through a
// second set of hash chains over the whole reference.
#include "Base/compress/Cmp.h"

#include "Base/compress/CmpLocal.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const char kSource[] = "Cmp";

constexpr uint32_t kWindow = 32768;
constexpr uint32_t kHashSize = 32768;
constexpr uint32_t kHashMask = kHashSize - 1;
constexpr int32_t kNone = -0x40000000; // a head that every first lookup finds out of window
constexpr uint32_t kMinMatch = 3, kMaxMatch = 258;
constexpr uint32_t kX1 = 2, kX2 = 5;   // length offsets written in the stream header
constexpr uint32_t kRefMin = kX2 + 1, kRefMax = 255 + kX2 + 1;
constexpr uint32_t kRefCandidates = 64;
constexpr uint32_t kMaxBlockSymbols = 65536;

// The 3-byte hash: the sum of the byte hash's table words of the three bytes, 15 bits.
const uint32_t* const s_hashTable = HashByteTable();

inline uint32_t Hash3(const uint8_t* p) {
    return (s_hashTable[p[0]] + s_hashTable[p[1]] + s_hashTable[p[2]]) & kHashMask;
}

// Length value (0 to 255) to length code; distance value to distance or position code.
struct LengthCodes {
    uint8_t code[256];
};
constexpr LengthCodes MakeLengthCodes() {
    LengthCodes l{};
    for (uint32_t c = 0; c + 1 < kCmpLengthCodes; ++c)
        for (uint32_t e = 0; e < (1u << kCmpLengthExtra[c]); ++e)
            if (kCmpLengthBase[c] + e < 255) l.code[kCmpLengthBase[c] + e] = uint8_t(c);
    l.code[255] = kCmpLengthCodes - 1;
    return l;
}
constexpr LengthCodes s_lengthCodes = MakeLengthCodes();

// The number of equal leading bytes of a and b, from start up to max.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t max) {
    uint32_t len = start;
    while (len + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + uint32_t(__builtin_ctzll(x ^ y)) / 8;
        len += 8;
    }
    while (len < max && a[len] == b[len]) ++len;
    return len;
}

inline uint32_t DistCode(uint32_t e) {
    if (e < 4) return e;
    uint32_t top = 31 - uint32_t(__builtin_clz(e));
    return 2 * top + ((e >> (top - 1)) & 1);
}

struct BitOut {
    uint8_t* p;
    uint8_t* end; // one past the last whole word of the buffer
    uint64_t acc;
    uint32_t count; // pending bits in acc (0 to 31)
    bool full;      // a word did not fit
};

inline void Put(BitOut& o, uint32_t n, uint32_t v) {
    if (!n) return;
    o.acc = (o.acc << n) | v;
    o.count += n;
    if (o.count >= 32) {
        o.count -= 32;
        uint32_t w = uint32_t(o.acc >> o.count);
        if (o.p < o.end) {
            std::memcpy(o.p, &w, 4);
            o.p += 4;
        } else {
            o.full = true;
        }
    }
}

inline void FlushBits(BitOut& o) {
    if (o.count) {
        uint32_t w = uint32_t(o.acc << (32 - o.count));
        if (o.p < o.end) {
            std::memcpy(o.p, &w, 4);
            o.p += 4;
        } else {
            o.full = true;
        }
        o.count = 0;
    }
}

// Huffman code lengths for the symbols with a nonzero count; a single used symbol gets 0.
void BuildLengths(const uint32_t* freq, uint32_t n, uint8_t* lengths) {
    struct Node {
        uint32_t weight;
        int32_t parent;
    };
    uint32_t used[kCmpDeltaSymbols];
    uint32_t leaves = 0;
    for (uint32_t s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (freq[s]) used[leaves++] = s;
    }
    if (leaves <= 1) return;
    std::sort(used, used + leaves, [&](uint32_t a, uint32_t b) {
        return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
    });
    Node nodes[2 * kCmpDeltaSymbols];
    for (uint32_t k = 0; k < leaves; ++k) nodes[k] = {freq[used[k]], -1};
    // Two queues: sorted leaves, and internal nodes in the order they are made.
    uint32_t leaf = 0, inner = leaves, made = leaves;
    auto pick = [&]() -> uint32_t {
        if (leaf < leaves && (inner >= made || nodes[leaf].weight <= nodes[inner].weight)) return leaf++;
        return inner++;
    };
    while (made < 2 * leaves - 1) {
        uint32_t a = pick(), b = pick();
        nodes[made] = {nodes[a].weight + nodes[b].weight, -1};
        nodes[a].parent = int32_t(made);
        nodes[b].parent = int32_t(made);
        ++made;
    }
    uint8_t depth[2 * kCmpDeltaSymbols] = {};
    for (uint32_t k = 2 * leaves - 1; k-- > 0;)
        if (nodes[k].parent >= 0) depth[k] = uint8_t(depth[nodes[k].parent] + 1);
    // A block holds at most 65,536 symbols, so no code can reach 31 bits (that would
    // need counts summing past the 33rd Fibonacci number).
    for (uint32_t k = 0; k < leaves; ++k) {
        ED_ASSERT(depth[k] <= kCmpMaxCodeLength, kSource, __LINE__);
        lengths[used[k]] = depth[k];
    }
}

struct FixedCodes {
    uint32_t code[256];
};
FixedCodes MakeFixedCodes() {
    FixedCodes f;
    CmpAssignCodes(kCmpFixed.len, 256, f.code);
    return f;
}

struct CodeSet {
    uint32_t n = 0;          // symbols written (highest used + 1)
    uint8_t lengths[320];    // code lengths as written
    uint32_t codes[320];
};

// Writes one table (N, then runs of equal lengths from symbol N - 1 down) and prepares
// the codes that the block's symbols use.
void WriteTable(BitOut& o, const uint32_t* freq, uint32_t alphabet, CodeSet& cs) {
    uint32_t n = alphabet;
    while (n && !freq[n - 1]) --n;
    cs.n = n;
    Put(o, 16, n);
    if (!n) return;
    BuildLengths(freq, n, cs.lengths);
    static const FixedCodes fixedCodes = MakeFixedCodes();
    int32_t s = int32_t(n) - 1;
    while (s >= 0) {
        uint32_t len = cs.lengths[s], run = 1;
        while (run < 8 && s - int32_t(run) >= 0 && cs.lengths[s - run] == len) ++run;
        uint32_t g = len + 32 * (run - 1);
        Put(o, kCmpFixed.len[g], fixedCodes.code[g]);
        s -= int32_t(run);
    }
    uint8_t assign[320];
    for (uint32_t k = 0; k < n; ++k) assign[k] = cs.lengths[k] ? cs.lengths[k] : 0xFF;
    bool single = true;
    for (uint32_t k = 0; k < n; ++k)
        if (cs.lengths[k]) single = false;
    if (!single) CmpAssignCodes(assign, n, cs.codes);
    else for (uint32_t k = 0; k < n; ++k) cs.codes[k] = 0; // the one symbol takes 0 bits
}

// One buffered symbol: a literal, an output match or a reference match.
struct Symbol {
    uint16_t lit;   // table L symbol
    uint16_t value; // matches: the length value (length less the offset and 1)
    uint32_t extra; // output match: distance value; reference match: the position's extra bits
    uint8_t pos;    // reference match: table P symbol
};

class Encoder {
public:
    Encoder(const uint8_t* in, uint32_t size, const uint8_t* ref, uint32_t refSize, BitOut& o)
        : m_in(in), m_size(size), m_ref(ref), m_refSize(refSize), m_out(o), m_delta(ref != nullptr) {
        Fill(m_head, kHashSize);
        Fill(m_chain, kWindow);
        m_syms.SetStep(4096);
        m_syms.Grow(16384, 0);
        if (m_delta) {
            Fill(m_refHead, kHashSize);
            Fill(m_refChain, refSize);
            for (uint32_t p = 0; p + 2 < refSize; ++p) {
                uint32_t h = Hash3(ref + p);
                m_refChain.Data()[p] = m_refHead.Data()[h];
                m_refHead.Data()[h] = int32_t(p);
            }
        }
        ResetCounts();
    }

    void Run() {
        if (m_delta) {
            Put(m_out, 4, 1);
            Put(m_out, 4, kX1);
            Put(m_out, 4, kX2);
        } else {
            Put(m_out, 4, 0);
            Put(m_out, 4, kX1);
        }
        struct Match {
            uint32_t len = 0;
            uint32_t dist = 0; // output: distance; reference: position
            bool ref = false;
        };
        auto find = [&](uint32_t i) {
            Match m;
            FindOutput(i, &m.len, &m.dist);
            if (m_delta) {
                uint32_t rl = 0, rp = 0;
                FindReference(i, &rl, &rp);
                if (rl >= kRefMin && rl > m.len) m = {rl, rp, true};
            }
            return m;
        };
        auto emit = [&](const Match& m) {
            if (m.ref) EmitReference(m.len, m.dist);
            else EmitOutput(m.len, m.dist);
        };
        uint32_t i = 0;
        bool held = false;
        Match h;
        while (i < m_size && !m_out.full) {
            // A held match of the longest length wins whatever the search at i finds.
            Match m = held && h.len >= kMaxMatch && !m_delta ? Match{} : find(i);
            Insert(i);
            if (held) {
                if (h.len >= m.len) {
                    emit(h);
                    uint32_t end = i - 1 + h.len;
                    for (uint32_t k = i + 1; k < end; ++k) Insert(k);
                    i = end;
                    held = false;
                    continue;
                }
                EmitLiteral(m_in[i - 1]);
                h = m;
                ++i;
                continue;
            }
            if (m.len) {
                held = true;
                h = m;
            } else {
                EmitLiteral(m_in[i]);
            }
            ++i;
        }
        if (held) emit(h);
        if (m_syms.Count()) WriteBlock();
        FlushBits(m_out);
    }

private:
    void Insert(uint32_t i) {
        if (i + 2 >= m_size) return;
        uint32_t h = Hash3(m_in + i);
        m_chain.Data()[i & (kWindow - 1)] = m_head.Data()[h];
        m_head.Data()[h] = int32_t(i);
    }

    void FindOutput(uint32_t i, uint32_t* bestLen, uint32_t* bestDist) const {
        *bestLen = 0;
        if (i + 2 >= m_size) return;
        const uint8_t* cur = m_in + i;
        const uint32_t maxLen = std::min(kMaxMatch, m_size - i);
        uint32_t best = kMinMatch - 1;
        int32_t cand = m_head.Data()[Hash3(cur)];
        for (uint32_t count = 1;; ++count) {
            if (cand < 0 || i - uint32_t(cand) > kWindow) break;
            if (i + best >= m_size) break;
            if (count >= 256) break;
            if ((count == 64 || count == 128 || count == 192) && best > 9) break;
            const uint8_t* c = m_in + cand;
            if (c[best] == cur[best] && c[0] == cur[0] && c[1] == cur[1] && c[2] == cur[2]) {
                uint32_t len = MatchLength(c, cur, 3, maxLen);
                if (len > best) {
                    best = len;
                    *bestLen = len;
                    *bestDist = i - uint32_t(cand);
                    if (len >= maxLen) break;
                }
            }
            int32_t next = m_chain.Data()[uint32_t(cand) & (kWindow - 1)];
            if (next >= cand) break; // an entry overwritten by a newer position
            cand = next;
        }
    }

    void FindReference(uint32_t i, uint32_t* bestLen, uint32_t* bestPos) const {
        *bestLen = 0;
        if (i + 2 >= m_size) return;
        const uint8_t* cur = m_in + i;
        int32_t cand = m_refHead.Data()[Hash3(cur)];
        uint32_t best = kRefMin - 1;
        for (uint32_t count = 0; cand >= 0 && count < kRefCandidates; ++count) {
            uint32_t maxLen = std::min({kRefMax, m_size - i, m_refSize - uint32_t(cand)});
            const uint8_t* c = m_ref + cand;
            if (maxLen > best && c[best] == cur[best]) {
                uint32_t len = MatchLength(c, cur, 0, maxLen);
                if (len > best) {
                    best = len;
                    *bestLen = len;
                    *bestPos = uint32_t(cand);
                    if (len >= kRefMax) break;
                }
            }
            cand = m_refChain.Data()[uint32_t(cand)];
        }
    }

    void ResetCounts() {
        std::memset(m_freqL, 0, sizeof m_freqL);
        std::memset(m_freqD, 0, sizeof m_freqD);
        std::memset(m_freqP, 0, sizeof m_freqP);
        m_matches = 0;
        m_lastCheck = 0;
    }

    void Push(const Symbol& s) {
        m_syms.Add(s);
        uint32_t n = m_syms.Count();
        if (n % kCmpBlockUnit) return;
        if (n >= kMaxBlockSymbols || 2 * m_matches - m_lastCheck >= 5120) {
            WriteBlock();
        } else {
            m_lastCheck = m_matches;
        }
    }

    void EmitLiteral(uint8_t b) {
        ++m_freqL[b];
        ++m_predicted;
        Push({b, 0, 0, 0});
    }

    void EmitOutput(uint32_t len, uint32_t dist) {
        uint32_t v = len - kX1 - 1;
        uint16_t sym = uint16_t(256 + s_lengthCodes.code[v]);
        ++m_freqL[sym];
        ++m_freqD[DistCode(dist - 1)];
        ++m_matches;
        m_predicted += len;
        Push({sym, uint16_t(v), dist - 1, 0});
    }

    void EmitReference(uint32_t len, uint32_t pos) {
        uint32_t v = len - kX2 - 1;
        uint16_t sym = uint16_t(kCmpPlainSymbols + s_lengthCodes.code[v]);
        bool neg = pos < m_predicted;
        uint32_t offset = neg ? m_predicted - pos : pos - m_predicted;
        uint32_t p = 2 * DistCode(offset) + (neg ? 1 : 0);
        ++m_freqL[sym];
        ++m_freqP[p];
        ++m_matches;
        Push({sym, uint16_t(v), offset - CmpDistBase(p / 2), uint8_t(p)});
        int64_t diff = int64_t(pos) - int64_t(m_lastRef);
        if (diff > int64_t(kX2) + 256 || -diff > int64_t(kX2) + 256) m_predicted += len;
        else m_predicted = pos + len;
        m_lastRef = pos;
    }

    void WriteBlock() {
        const uint32_t alphabet = m_delta ? kCmpDeltaSymbols : kCmpPlainSymbols;
        WriteTable(m_out, m_freqL, alphabet, m_L);
        WriteTable(m_out, m_freqD, kCmpDistanceCodes, m_D);
        if (m_delta) WriteTable(m_out, m_freqP, kCmpPositionSymbols, m_P);
        uint32_t count = m_syms.Count();
        Put(m_out, 4, (count + kCmpBlockUnit - 1) / kCmpBlockUnit - 1);
        for (const Symbol& s : m_syms) {
            if (m_out.full) break;
            Put(m_out, m_L.lengths[s.lit], m_L.codes[s.lit]);
            if (s.lit < 256) continue;
            if (s.lit < kCmpPlainSymbols) {
                uint32_t c = s.lit - 256;
                Put(m_out, kCmpLengthExtra[c], s.value - kCmpLengthBase[c]);
                uint32_t dc = DistCode(s.extra);
                Put(m_out, m_D.lengths[dc], m_D.codes[dc]);
                Put(m_out, CmpDistExtra(dc), s.extra - CmpDistBase(dc));
            } else {
                uint32_t c = s.lit - kCmpPlainSymbols;
                Put(m_out, kCmpLengthExtra[c], s.value - kCmpLengthBase[c]);
                uint32_t p = s.pos;
                Put(m_out, m_P.lengths[p], m_P.codes[p]);
                Put(m_out, CmpDistExtra(p / 2), s.extra);
            }
        }
        m_syms.Truncate(0);
        ResetCounts();
    }

    const uint8_t* m_in;
    uint32_t m_size;
    const uint8_t* m_ref;
    uint32_t m_refSize;
    BitOut& m_out;
    bool m_delta;
    static void Fill(Array<int32_t>& a, uint32_t n) {
        a.Grow(n, n);
        for (uint32_t k = 0; k < n; ++k) a.Data()[k] = kNone;
    }

    Array<int32_t> m_head, m_chain, m_refHead, m_refChain;
    Array<Symbol> m_syms;
    uint32_t m_freqL[kCmpDeltaSymbols];
    uint32_t m_freqD[kCmpDistanceCodes];
    uint32_t m_freqP[kCmpPositionSymbols];
    uint32_t m_matches = 0, m_lastCheck = 0;
    uint32_t m_predicted = 0, m_lastRef = 0;
    CodeSet m_L, m_D, m_P;
};

bool Overlaps(const void* a, uint32_t na, const void* b, uint32_t nb) {
    if (!na || !nb) return false;
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + nb && pb < pa + na;
}

} // namespace

void CmpCompress(void* output, uint32_t* compressedSize, const void* input, uint32_t inputSize,
                 const void* reference, uint32_t referenceSize, uint32_t flags) {
    ED_ASSERT(flags == 0, kSource, __LINE__);
    ED_ASSERT(compressedSize != nullptr, kSource, __LINE__);
    ED_ASSERT(inputSize == 0 || (input != nullptr && output != nullptr), kSource, __LINE__);
    ED_ASSERT(referenceSize == 0 || reference != nullptr, kSource, __LINE__);
    ED_ASSERT(!Overlaps(input, inputSize, output, inputSize), kSource, __LINE__);
    ED_ASSERT(!Overlaps(input, inputSize, reference, referenceSize), kSource, __LINE__);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint32_t written = inputSize;
    // A stream needs more than one word, and must save at least 4 bytes.
    if (inputSize >= 8) {
        const bool delta = reference != nullptr && referenceSize != 0 &&
                           uint64_t(referenceSize) <= 2ull * inputSize &&
                           uint64_t(inputSize) <= 2ull * referenceSize;
        BitOut o{out, out + (inputSize & ~3u), 0, 0, false};
        Encoder* e = new (MemAlloc(sizeof(Encoder), 0, kSource, __LINE__))
            Encoder(in, inputSize, static_cast<const uint8_t*>(delta ? reference : nullptr), delta ? referenceSize : 0, o);
        e->Run();
        e->~Encoder();
        MemFree(e);
        uint32_t size = uint32_t(o.p - out);
        if (!o.full && size + 4 <= inputSize) written = size;
    }
    if (written == inputSize && inputSize) std::memcpy(out, in, inputSize);
    *compressedSize = written;
}
