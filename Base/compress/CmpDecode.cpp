// Cmp: the decoder.
//
// Bits come from little-endian 32-bit words, each read from bit 31 down. The reader keeps
// a 64-bit window, most significant bit first, refilled one word at a time; past the last
// whole word it reads zero bits. Each code table decodes through a 2,048-entry table on
// the next 11 bits ({symbol, length}); longer codes are found in a short list of
// {smallest code of that length (left-aligned), index of its symbol, length} records,
// searched in order of length. The literal/length table has a second, wider form for the
// main loop: one lookup yields one or two literals, or a length with its base and extra-bit
// count already applied (after a literal, where both codes fit), or a whole match but for
// its distance's extra bits (where the length's code and extra bits and the distance's
// code fit), so most symbols cost one table read. In blocks where most literals share one
// code length of 6 to 8 bits (data that does not repeat), runs of such literals are read
// four at a time, their lookups side by side. Every length, distance and reference
// position is checked against the buffers before a byte moves. While a block has symbols
// left and the buffers have room for a whole step, the main loop runs without room checks,
// counting its steps down; the rest goes one symbol at a time through a step that checks
// everything. No copy reads or writes past the end of the input, the output or the
// reference.
#include "Base/compress/Cmp.h"

#include "Base/compress/CmpLocal.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstring>
#include <new>

void CmpLogCorrupt();

namespace {

const char kSource[] = "Cmp";

constexpr uint32_t kFastBits = 11;
constexpr uint32_t kFastSize = 1u << kFastBits;
constexpr uint32_t kSlow = 0xFF;        // fast entry length: look in the long-code list
constexpr uint32_t kBadSymbol = 0xFFFF; // a symbol outside the table's alphabet

struct BitIn {
    const uint8_t* p;
    const uint8_t* end; // one past the last whole word
    uint64_t win;       // next bits, most significant first
    uint32_t avail;     // valid bits in win (below them: zeros or the stream's next bits)
};

// Tops the window up to at least 32 bits (at most 63). With two whole words ahead, both are
// loaded and placed after the valid bits without a branch on the fill level: bits below
// the valid ones are then the stream's next bits rather than zeros, which nothing reads
// before a later refill writes the same bits there again. Near the end, one word at a time.
inline void Refill(BitIn& b) {
    if (b.end - b.p >= 8) {
        uint64_t v;
        std::memcpy(&v, b.p, 8);
        b.win |= (v << 32 | v >> 32) >> b.avail;
        uint32_t words = b.avail < 32 ? 1 : 0;
        b.p += 4 * words;
        b.avail += 32 * words;
    } else if (b.avail < 32) {
        uint32_t w = 0;
        if (b.p < b.end) {
            std::memcpy(&w, b.p, 4);
            b.p += 4;
        }
        b.win |= uint64_t(w) << (32 - b.avail);
        b.avail += 32;
    }
}

// Refill where two whole words are known to lie ahead (the main loop's fast part): the
// same bits without the check of the input's end, in fewer instructions. Only the low six
// bits of avail are read (the fast loop lets the bits above them go stale).
inline void RefillWithRoom(BitIn& b) {
    uint64_t v;
    std::memcpy(&v, b.p, 8);
    b.win |= (v << 32 | v >> 32) >> (b.avail & 63);
    b.p += (~b.avail >> 3) & 4; // a word taken when fewer than 32 bits were left
    b.avail |= 32;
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

// The top n bits of a window, n = 0 to 31, without a branch on n.
inline uint32_t TopBits(uint64_t win, uint32_t n) { return uint32_t((win >> 1) >> (63 - n)); }

// The number a code of n bits, followed by x extra bits, must be added to once read with
// them: the symbol's base less the code's part of that number (at most 24 bits).
inline int32_t CodeOffset(uint32_t base, uint32_t code, uint32_t x) { return int32_t(base) - int32_t(code << x); }

// Take for n = 0 to 31 without a branch on n (the window must hold n bits).
inline uint32_t TakeExtra(BitIn& b, uint32_t n) {
    uint32_t v = TopBits(b.win, n);
    b.win <<= n;
    b.avail -= n;
    return v;
}

inline void Skip(BitIn& b, uint32_t n) {
    b.win <<= n;
    b.avail -= n;
}

struct LongRecord {
    uint32_t first; // smallest code of this length, left-aligned to 32 bits
    uint32_t last;  // index in the long-symbol list of the symbol with that code
    uint32_t len;
};

struct DecodeTable {
    uint32_t bits;            // the fast table's window: kFastBits, or the longest code if shorter
    uint32_t fast[kFastSize]; // 2^bits entries of (symbol << 8) | length, or kSlow (unused
                              // for the tables the main loop reads in its own form)
    LongRecord longs[kCmpMaxCodeLength + 1];
    uint32_t longCount;
    Array<uint16_t> longSyms;
};

// Per-call working storage for building tables. The code lengths have 8 spare bytes in
// front, so that a run of up to 8 lengths is one store (see ReadLengths).
struct TableScratch {
    static constexpr uint32_t kLengthPad = 8;
    Array<uint8_t> lengthStore;
    Array<uint32_t> codes;
    Array<uint16_t> order; // symbols by code length (BuildTable)
    uint32_t perLength[kCmpMaxCodeLength + 1]; // symbols of each code length
    uint8_t* Lengths() { return lengthStore.Data() + kLengthPad; }
};

// Builds a decode table from code lengths (0xFF: no code) and the number of symbols of each
// length: the window width (kFastBits, or the longest code if shorter and not fullWidth),
// the long-code list, and a fast table of 2^bits entries holding
// entry(value, length) for each window that starts with a code no longer than the window,
// and `slow` elsewhere. The value is the symbol, or kBadSymbol for a symbol outside the
// alphabet. The fast table is the table's own or, for the main loop's tables, one in that
// loop's form, filled here directly. Codes are assigned (into sc.codes) in the pass that
// groups the symbols by length, so that a block's tables cost one pass over their symbols,
// one over the groups and one over their entries.
// Returns false for an invalid (over-full) code.
template <class T, class Entry>
bool BuildTable(DecodeTable& t, T* fast, T slow, bool fullWidth, const uint8_t* lengths,
                uint32_t count, const uint32_t* perLength, uint32_t alphabet, TableScratch& sc, Entry entry) {
    uint32_t nextCode[kCmpMaxCodeLength + 1];
    if (!CmpFirstCodes(perLength, nextCode)) return false;
    sc.codes.Grow(count ? count : 1, count ? count : 1);
    uint32_t* codes = sc.codes.Data();
    // A table no wider than the longest code, unless asked for the full width (the main
    // loop's tables: a constant shift and one register less in its every step).
    uint32_t longest = 1;
    for (uint32_t n = kCmpMaxCodeLength; n > 1; --n) {
        if (perLength[n]) {
            longest = n;
            break;
        }
    }
    const uint32_t bits = fullWidth || longest > kFastBits ? kFastBits : longest;
    t.bits = bits;
    // Codes are handed out from all ones down, shortest first, so the windows that start
    // with a code no longer than the table's are the top ones: only those below them (the
    // starts of longer codes, or no code) are marked slow, none where the codes fit.
    uint32_t covered = 0;
    for (uint32_t n = 0; n <= bits; ++n) covered += perLength[n] << (bits - n);
    for (uint32_t k = 0; k < (1u << bits) - covered; ++k) fast[k] = slow;
    // The symbols grouped by code length, in increasing order within a length (a counting
    // sort), their codes assigned on the way. The windows are then filled length by length:
    // every symbol of a length covers as many windows as the one before it, so the fill's
    // loop ends where it ended last time (filled symbol by symbol, in the order of the
    // symbols, its end was mispredicted at nearly every change of length).
    uint32_t end[kCmpMaxCodeLength + 1]; // one past each length's last place in order
    uint32_t at = 0;
    for (uint32_t n = 0; n <= kCmpMaxCodeLength; ++n) {
        end[n] = at;
        at += perLength[n];
    }
    sc.order.Grow(at ? at : 1, at ? at : 1);
    uint16_t* order = sc.order.Data();
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t n = lengths[s];
        if (n > kCmpMaxCodeLength) continue;
        codes[s] = nextCode[n]--;
        order[end[n]++] = uint16_t(s);
    }
    // Codes fall as symbols rise, so a length's last symbol has its smallest code (one above
    // what the counter was left at): its windows are the lowest of that length's, and the
    // others follow it upwards, each span windows above the one before.
    for (uint32_t n = 0; n <= bits; ++n) {
        const uint32_t span = 1u << (bits - n), first = end[n] - perLength[n];
        uint32_t code = nextCode[n] + 1;
        for (uint32_t i = end[n]; i-- > first; ++code) {
            const uint32_t s = order[i];
            const T e = entry(s < alphabet ? s : kBadSymbol, n, code);
            T* const to = fast + (code << (bits - n));
            if (span >= 4) {
                // Four entries per store: short codes span many windows.
                const T four[4] = {e, e, e, e};
                for (uint32_t k = 0; k < span; k += 4) std::memcpy(to + k, four, sizeof four);
            } else {
                for (uint32_t k = 0; k < span; ++k) to[k] = e;
            }
        }
    }
    // Long codes: the symbols by length, then symbol (the order of the groups above); one
    // record per length present, with its smallest code (left-aligned) and the list's index
    // of that code's symbol (the last of its length).
    const uint32_t longFirst = end[kFastBits], total = at - longFirst;
    t.longSyms.Grow(total ? total : 1, total ? total : 1);
    uint16_t* longSyms = t.longSyms.Data();
    for (uint32_t i = 0; i < total; ++i) {
        const uint32_t s = order[longFirst + i];
        longSyms[i] = uint16_t(s < alphabet ? s : kBadSymbol);
    }
    t.longCount = 0;
    for (uint32_t n = kFastBits + 1; n <= kCmpMaxCodeLength && total; ++n) {
        if (!perLength[n]) continue;
        LongRecord& r = t.longs[t.longCount++];
        r.first = (nextCode[n] + 1) << (32 - n);
        r.last = end[n] - 1 - longFirst;
        r.len = n;
    }
    return true;
}

inline uint32_t PlainEntry(uint32_t value, uint32_t n, uint32_t) { return (value << 8) | n; }

// Decodes a code longer than the fast table's window; returns false for a window that
// matches no code. The window must hold 32 bits (Refill first).
inline bool DecodeLong(BitIn& b, const DecodeTable& t, uint32_t* sym) {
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

// Decodes one symbol; returns false for a window that matches no code. The window must
// hold 32 bits (Refill first).
inline bool DecodeSymbol(BitIn& b, const DecodeTable& t, uint32_t* sym) {
    uint32_t e = t.fast[b.win >> (64 - t.bits)];
    uint32_t len = e & 0xFF;
    if (len != kSlow) {
        Take(b, len);
        *sym = e >> 8;
        return true;
    }
    return DecodeLong(b, t, sym);
}

const DecodeTable& FixedTable() {
    static const DecodeTable* table = [] {
        static DecodeTable t;
        TableScratch sc;
        uint32_t perLength[kCmpMaxCodeLength + 1] = {};
        for (uint32_t g = 0; g < 256; ++g) ++perLength[kCmpFixed.len[g]];
        BuildTable(t, t.fast, uint32_t(kSlow), false, kCmpFixed.len, 256, perLength, 256, sc, PlainEntry);
        return &t;
    }();
    return *table;
}

// The literal/length table in the main loop's form, one 32-bit op per window:
//   bits 0-5 the bits the op usually takes: a literal's code; both codes when a second
//   literal follows within the window; a length's code and its extra bits, after a
//   literal's code where the window starts with one (at most 16 bits in all, so bit 5 is
//   clear). The window shifts by the op itself: a 64-bit shift uses only the low six bits
//   of its count, which keeps the step from one op to the next short.
//   bits 6-9 the first code's length alone (at most kFastBits); bits 10-11 the kind (of the
//   last symbol: a literal followed by a length is a match); bits 12-14 the extra-bit count
//   of a length; bit 15 set when the window starts with a literal and a second symbol
//   follows it (a literal in bits 24-31, or a length); bits 16-23 the (first) literal;
//   bits 24-31 a length's base, without the stream's bias and the 1 added to it.
// kOpOther marks a symbol outside the alphabet (with its code's length, never 0 there) or,
// with a length of 0, a window that starts a longer code (DecodeLong).
enum : uint32_t { kOpLiteral = 0, kOpMatch = 1, kOpReference = 2, kOpOther = 3 };
constexpr uint32_t kOpTwo = 1u << 15;
// Ops of literals alone also hold their number of literals (1 or 2) in bits 56-63, so that
// the fast loop moves the output by one shift.
constexpr uint64_t kOpOneLiteral = 1ull << 56;
// The fields that tell an op of one literal alone and its code length: kind, kOpTwo, bits.
constexpr uint64_t kOpOneLiteralMask = 3u << 10 | kOpTwo | 63;

inline uint32_t OpKind(uint64_t op) { return uint32_t(op >> 10) & 3; }
inline uint32_t OpBits(uint64_t op) { return uint32_t(op) & 63; }
inline uint32_t OpCodeLength(uint64_t op) { return uint32_t(op >> 6) & 15; }
inline uint32_t OpExtra(uint64_t op) { return uint32_t(op >> 12) & 7; }
inline uint32_t OpLiteral(uint64_t op) { return uint32_t(op >> 16) & 0xFF; }
inline uint32_t OpBase(uint64_t op) { return uint32_t(op >> 24) & 0xFF; }
// Whether an op's window starts with a literal (alone, or with a second symbol).
inline bool OpStartsWithLiteral(uint64_t op) { return OpKind(op) == kOpLiteral || (op & kOpTwo); }

// The op of length code c (a code of n bits) alone.
inline uint32_t LengthOp(uint32_t c, uint32_t n) {
    const uint32_t x = kCmpLengthExtra[c];
    return (n + x) | n << 6 | kOpMatch << 10 | x << 12 | uint32_t(kCmpLengthBase[c]) << 24;
}

// A match whose window holds its length code, the length's extra bits and its distance
// code (a whole match but for the distance's extra bits) is a joined op: bits 0-31 as for
// the length alone, and the length's base with its extra bits in bits 16-23 (at most 255;
// the stream's bias and 1 are added to it); bit 38 set; bits 32-37 the bits the match takes
// in all (at most 24) and bits 39-63 (signed) what those bits, read as one number, are
// added to for the distance, as in the distance ops below. Such a match is one table read.
constexpr uint64_t kOpJoined = 1ull << 38;

// Reads one code table's lengths into sc.Lengths(): N, then code-length records from symbol
// N - 1 down; *count = N. Counts the symbols of each length (sc.perLength) record by record.
// With two symbols or more a length of 0 means no code (stored as 0xFF), unless every
// length is 0: then the last symbol is the only one, decoded without bits.
bool ReadLengths(BitIn& b, TableScratch& sc, uint32_t* count) {
    const DecodeTable& fixed = FixedTable();
    const uint32_t n = Read(b, 16);
    sc.lengthStore.Grow(n + TableScratch::kLengthPad, n + TableScratch::kLengthPad);
    uint8_t* lengths = sc.Lengths();
    uint32_t* perLength = sc.perLength;
    std::memset(perLength, 0, sizeof sc.perLength);
    const uint32_t none = n >= 2 ? 0xFF : 0; // what a length of 0 is stored as
    int64_t sym = int64_t(n) - 1;
    while (sym >= 0) {
        Refill(b);
        uint32_t g;
        if (!DecodeSymbol(b, fixed, &g)) return false;
        const uint32_t len = g & 31, run = (g >> 5) + 1;
        if (int64_t(run) > sym + 1) return false; // runs below symbol 0
        perLength[len] += run;
        // A run is at most 8 lengths: 8 bytes ending at sym are stored at once (a loop
        // here became a library call per record). Those below the run are written again
        // by the records that follow, or lie in the spare bytes in front.
        const uint64_t eight = 0x0101010101010101ull * (len ? len : none);
        std::memcpy(lengths + sym - 7, &eight, 8);
        sym -= run;
    }
    if (n >= 2) {
        if (perLength[0] == n) {
            lengths[n - 1] = 0; // the only symbol
            perLength[0] = 1;
        } else {
            perLength[0] = 0;
        }
    }
    *count = n;
    return true;
}

// Reads one code table into fast (the table's own form unless given another).
template <class Entry>
bool ReadTable(BitIn& b, DecodeTable& t, uint32_t* fast, uint32_t slow, bool fullWidth, uint32_t alphabet,
               TableScratch& sc, Entry entry) {
    uint32_t n;
    if (!ReadLengths(b, sc, &n)) return false;
    return BuildTable(t, fast, slow, fullWidth, sc.Lengths(), n, sc.perLength, alphabet, sc, entry);
}

// A block's length codes no longer than the literal/length table's window (len 0xFF: none).
struct LengthCodes {
    uint8_t len[kCmpLengthCodes];
    uint32_t code[kCmpLengthCodes];
};

// The literal/length table straight into the main loop's form; then each literal's window
// is given the symbol that follows it where both codes fit: a second literal, or the code
// of a length (its extra bits need not fit; the window holds them). A literal followed by a
// match is then one op, and a step of the main loop less: such pairs are a third of the
// ops of image rows and records. Only literals whose code leaves room for the shortest
// literal or length code can take a second symbol: the windows of the others are not
// visited (visiting every window cost a fifth of building the table). The length codes
// that fit the window are kept in *lengthCodes for the joined ops. *common is the code
// length, from 6 to 8 bits, of the literals that start three quarters of the windows or
// more (data that does not repeat, where literals follow literals), or kNoCommonLength:
// four such codes fit the 32 bits a step may take.
constexpr uint32_t kNoCommonLength = 0xFF;
bool ReadLiteralOps(BitIn& b, DecodeTable& t, uint64_t* ops, uint32_t alphabet, LengthCodes* lengthCodes,
                    uint32_t* common, TableScratch& sc) {
    auto entry = [](uint32_t s, uint32_t n, uint32_t) -> uint64_t {
        if (s < 256) return uint64_t(n | n << 6 | s << 16) | kOpOneLiteral;
        if (s < kCmpPlainSymbols) return LengthOp(s - 256, n);
        if (s < kCmpDeltaSymbols) {
            uint32_t c = s - kCmpPlainSymbols;
            uint32_t x = kCmpLengthExtra[c];
            return (n + x) | n << 6 | kOpReference << 10 | x << 12 | uint32_t(kCmpLengthBase[c]) << 24;
        }
        // A length of 0 here is taken as a long code: rejected there too.
        return n | n << 6 | kOpOther << 10;
    };
    uint32_t count;
    if (!ReadLengths(b, sc, &count) ||
        !BuildTable(t, ops, uint64_t(kOpOther << 10), true, sc.Lengths(), count, sc.perLength, alphabet, sc, entry))
        return false;
    const uint32_t bits = t.bits;
    const uint8_t* lengths = sc.Lengths();
    const uint32_t* codes = sc.codes.Data();
    // The shortest code of the table (of any symbol: a bound below that of the literals and
    // lengths alone, which is all the test below needs), from the counts per length.
    uint32_t shortest = 0;
    while (shortest <= kCmpMaxCodeLength && !sc.perLength[shortest]) ++shortest;
    // The windows that start with a code of L bits or fewer are the top ones (codes are
    // handed out from all ones down, shortest first): top[L] is the first of them.
    uint32_t top[kFastBits + 1], covered = 0;
    for (uint32_t L = 0; L <= bits; ++L) {
        covered += sc.perLength[L] << (bits - L);
        top[L] = covered < (1u << bits) ? (1u << bits) - covered : 0;
    }
    // Only the literals whose code leaves room for the shortest code after it are visited,
    // length by length in BuildTable's grouping (sc.order: within a length by increasing
    // symbol, so that a length's literals come before its other symbols). Going through
    // all the literals to find them cost as much as the windows they fill.
    const uint16_t* const order = sc.order.Data();
    uint32_t groupEnd = 0;
    for (uint32_t n = 0; n + shortest <= bits; ++n) {
        const uint32_t groupStart = groupEnd;
        groupEnd += sc.perLength[n];
        for (uint32_t i = groupStart; i < groupEnd && order[i] < 256; ++i) {
            const uint32_t s = order[i];
            // The windows that start with this code: start + k, followed by the bits of k. The
            // op of window k << n tells what follows; it may have been given a second symbol
            // already, but its first symbol's code length and literal, or its length, are
            // where they were. Only from k0 on does a code short enough to follow start there.
            const uint32_t start = codes[s] << (bits - n), span = 1u << (bits - n);
            const uint32_t k0 = (top[bits - n] + (1u << n) - 1) >> n;
            // Without branches on what follows (it changes from window to window): both forms
            // are made and one of them, or the op as it was, is stored.
            const uint32_t first = s << 16 | n << 6 | kOpTwo;
            for (uint32_t k = k0; k < span; ++k) {
                const uint64_t op2 = ops[k << n];
                const uint64_t two = first | (n + OpCodeLength(op2)) | OpLiteral(op2) << 24;
                const uint64_t match =
                    first | (n + OpBits(op2)) | (uint32_t(op2) & (7u << 12 | 0xFFu << 24)) | kOpMatch << 10;
                const uint64_t op = ops[start + k];
                ops[start + k] =
                    OpStartsWithLiteral(op2) ? two | 2 * kOpOneLiteral : OpKind(op2) == kOpMatch ? match : op;
            }
        }
    }
    // The literals' windows of each code length from 6 to 8 bits (shorter literals share an
    // op two by two already): the symbols of that length less those past the literals.
    uint32_t literalsOf[9] = {0, 0, 0, 0, 0, 0, sc.perLength[6], sc.perLength[7], sc.perLength[8]};
    for (uint32_t s = 256; s < count; ++s)
        if (lengths[s] >= 6 && lengths[s] <= 8) --literalsOf[lengths[s]];
    *common = kNoCommonLength;
    for (uint32_t n = 6; n <= 8 && n <= bits; ++n)
        if (literalsOf[n] << (bits - n) >= 3u << (bits - 2)) *common = n;
    // The length codes that fit the window, for the joined ops (built with the distances).
    for (uint32_t c = 0; c < kCmpLengthCodes; ++c) {
        const uint32_t s = 256 + c;
        const bool fits = s < count && lengths[s] <= bits;
        lengthCodes->len[c] = uint8_t(fits ? lengths[s] : 0xFF);
        lengthCodes->code[c] = fits ? codes[s] : 0;
    }
    return true;
}

// The distance table in the main loop's form: per window, in bits 0-5 the bits the code
// and its extra bits take (at most 24; the window shifts by the entry itself) and in bits
// 7-31 (signed) what turns those bits, read as one number, into the distance: the base
// less the code shifted past its extra bits. kDistanceSlow marks a longer code
// (DecodeLong), kBadDistance a code outside the alphabet.
constexpr uint32_t kDistanceSlow = 1u << 6;
constexpr uint32_t kBadDistance = 3u << 6;

// The distance op of a code of n bits (with x extra bits) that follows `prefix`, a number
// of m bits, in the window: the bits taken in all and the offset.
inline uint32_t DistanceOp(uint32_t prefix, uint32_t m, uint32_t s, uint32_t code, uint32_t n) {
    const uint32_t x = CmpDistExtra(s);
    return (m + n + x) | uint32_t(CodeOffset(CmpDistBase(s), prefix << n | code, x)) << 7;
}

// Reads the distance table into dops, then gives each window of the literal/length ops
// that starts with a length code, its extra bits and a whole distance code its joined op.
bool ReadDistanceOps(BitIn& b, DecodeTable& t, uint32_t* dops, uint64_t* ops, const LengthCodes& lengthCodes,
                     TableScratch& sc) {
    auto entry = [](uint32_t s, uint32_t n, uint32_t code) -> uint32_t {
        return s < kCmpDistanceCodes ? DistanceOp(0, 0, s, code, n) : kBadDistance;
    };
    uint32_t count;
    if (!ReadLengths(b, sc, &count) ||
        !BuildTable(t, dops, kDistanceSlow, true, sc.Lengths(), count, sc.perLength, kCmpDistanceCodes, sc, entry))
        return false;
    // The distance codes that fit the window, shortest first (by symbol within a length):
    // each length's first place from the number of shorter codes.
    struct Code {
        uint32_t symbol, code, len;
    } dist[kCmpDistanceCodes];
    const uint8_t* lengths = sc.Lengths();
    const uint32_t* codes = sc.codes.Data();
    const uint32_t symbols = count < kCmpDistanceCodes ? count : kCmpDistanceCodes;
    uint32_t place[kFastBits + 2] = {};
    for (uint32_t s = 0; s < symbols; ++s)
        if (lengths[s] <= kFastBits) ++place[lengths[s] + 1];
    for (uint32_t n = 1; n <= kFastBits + 1; ++n) place[n] += place[n - 1];
    const uint32_t distCount = place[kFastBits + 1];
    for (uint32_t s = 0; s < symbols; ++s)
        if (lengths[s] <= kFastBits) dist[place[lengths[s]]++] = {s, codes[s], lengths[s]};
    if (!distCount) return true;
    for (uint32_t c = 0; c < kCmpLengthCodes; ++c) {
        const uint32_t n = lengthCodes.len[c], x = kCmpLengthExtra[c];
        if (n == 0xFF || n + x + dist[0].len > kFastBits) continue;
        const uint32_t room = kFastBits - n - x; // for the distance code
        for (uint32_t v = 0; v < (1u << x); ++v) {
            const uint32_t prefix = lengthCodes.code[c] << x | v;
            const uint64_t op = LengthOp(c, n) | (kCmpLengthBase[c] + v) << 16 | kOpJoined;
            for (uint32_t k = 0; k < distCount && dist[k].len <= room; ++k) {
                const Code& d = dist[k];
                const uint32_t m = n + x + d.len, start = (prefix << d.len | d.code) << (kFastBits - m);
                const uint64_t joined = op | uint64_t(DistanceOp(prefix, n + x, d.symbol, d.code, d.len)) << 32;
                for (uint32_t w = 0; w < (1u << (kFastBits - m)); ++w) ops[start + w] = joined;
            }
        }
    }
    return true;
}

struct Decoder {
    DecodeTable L, D, P;
    uint64_t ops[kFastSize];  // L in the main loop's form
    uint32_t dops[kFastSize]; // D in the main loop's form
    LengthCodes lengthCodes;
    uint32_t commonLiteral; // see ReadLiteralOps
    TableScratch sc;
};

bool Overlaps(const void* a, uint32_t na, const void* b, uint32_t nb) {
    if (!na || !nb) return false;
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + nb && pb < pa + na;
}

inline void Move8(uint8_t* to, const uint8_t* from) {
    uint64_t v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
}

// For a distance d of 1-7: the multiplier that repeats d bytes over a word (copies of them at
// every multiple of d bytes, cut at the word's end), and the byte shifts that turn the word
// at one place of the run into the word 8 bytes on (the run repeats every d bytes, so that
// word starts 8 mod d bytes further into the pattern).
constexpr uint64_t kPatternSpread[8] = {0, 0x0101010101010101ull, 0x0001000100010001ull, 0x0001000001000001ull,
                                        0x0000000100000001ull, 0x0000010000000001ull, 0x0001000000000001ull,
                                        0x0100000000000001ull};
constexpr uint8_t kPatternAdvance[8] = {0, 0, 0, 2, 0, 3, 2, 1}; // 8 mod d

// Copies len bytes from dist bytes back, front to back (a copy may overlap its output),
// where the output has 16 bytes of room past the match: whole 8- or 16-byte chunks are
// moved and the last one may write past the match (later output overwrites it).
// From 8 bytes back every 8-byte move reads only bytes already final, so the first 16
// bytes (nearly every match) are two moves with no branch on the distance or the length;
// longer matches go on in 16-byte chunks where the distance allows.
inline void CopyMatchWithRoom(uint8_t* out, uint32_t dist, uint32_t len) {
    const uint8_t* src = out - dist;
    if (dist >= 8) {
        Move8(out, src);
        Move8(out + 8, src + 8);
        if (len > 16) {
            uint32_t k = 16;
            if (dist >= 16) {
                for (; k < len; k += 16) std::memcpy(out + k, src + k, 16);
            } else {
                for (; k < len; k += 8) Move8(out + k, src + k);
            }
        }
        return;
    }
    // A run with a period under 8 bytes: its words are made in a register from the d bytes
    // before the output, and each word from the one before it, so that no load waits for
    // the stores just made (reading them back stalls the processor on every word). The
    // word read at src reaches up to 7 bytes into the output (the match's place, or the
    // room behind it); only its first d bytes are used.
    uint64_t v;
    std::memcpy(&v, src, 8);
    v = (v & ((uint64_t(1) << (8 * dist)) - 1)) * kPatternSpread[dist];
    const uint32_t down = 8 * kPatternAdvance[dist], up = 8 * (dist - kPatternAdvance[dist]);
    for (uint32_t k = 0; k < len; k += 8) {
        std::memcpy(out + k, &v, 8);
        v = (v >> down) | (v << up);
    }
}

inline void CopyMatch(uint8_t* out, uint32_t dist, uint32_t len, const uint8_t* outEnd) {
    if (out + len + 16 > outEnd) {
        const uint8_t* src = out - dist;
        for (uint32_t k = 0; k < len; ++k) out[k] = src[k];
        return;
    }
    CopyMatchWithRoom(out, dist, len);
}

// Copies len bytes from the reference (which never overlaps the output). Short copies go in
// 16-byte chunks where both the output and the reference have room for the last chunk's
// overshoot (it reads and writes up to 15 bytes past the copy, which must stay inside both
// buffers); long ones, and those near a buffer's end, as one block (the library's copy
// streams long runs faster).
inline void CopyReference(uint8_t* out, size_t outRoom, const uint8_t* src, size_t refRoom, uint32_t len) {
    if (len > 64 || len + 16 > outRoom || len + 16 > refRoom) {
        std::memcpy(out, src, len);
        return;
    }
    for (uint32_t k = 0; k < len; k += 16) std::memcpy(out + k, src + k, 16);
}

// A distance from its op (a code no longer than the table's window) or, for a longer code,
// from the long-code list; false for a code outside the alphabet or matching no code. The
// window must hold 32 bits.
inline bool DecodeDistance(BitIn& r, uint32_t dop, const DecodeTable& D, uint32_t* e) {
    if (!(dop & kDistanceSlow)) {
        // At most 11 bits of code and 13 extra bits: the window holds them.
        *e = TopBits(r.win, dop & 63) + uint32_t(int32_t(dop) >> 7);
        Skip(r, dop & 63);
        return true;
    }
    uint32_t dc;
    if (dop == kBadDistance || !DecodeLong(r, D, &dc) || dc >= kCmpDistanceCodes) return false;
    Refill(r);
    *e = CmpDistBase(dc) + TakeExtra(r, CmpDistExtra(dc));
    return true;
}

// What a step of the fast loop needs ahead of it to skip its checks: at most 4 symbols left
// in the block (two ops of two literals); output room for a literal and the longest match
// (1 + 271 bytes) and the copy's overshoot (at most 15); input for its refills (each reads
// two words and takes at most one; a step refills at most three times).
constexpr uint32_t kFastSymbols = 4;
constexpr uint32_t kFastOutputRoom = 288;
constexpr uint32_t kFastInputRoom = 16, kFastInputStep = 12;

// How many steps the fast loop can take from here before it looks at the symbols left and
// the input's room again: one count to go down instead of two compared on every step. The
// output's room is compared on every step instead: a step's bound for it (a whole match)
// is some forty times what a step makes, so that a count by it ran out every few hundred
// steps, and going round the careful step to count again cost more than a comparison.
inline uint32_t FastSteps(uint32_t budget, const uint8_t* out, const uint8_t* outEnd, const BitIn& r) {
    const size_t outRoom = size_t(outEnd - out), inRoom = size_t(r.end - r.p);
    if (budget < kFastSymbols || outRoom < kFastOutputRoom || inRoom < kFastInputRoom) return 0;
    const size_t byInput = (inRoom - kFastInputRoom) / kFastInputStep + 1;
    return budget / kFastSymbols < byInput ? budget / kFastSymbols : uint32_t(byInput);
}

template <bool kDelta>
bool DecodeStream(Decoder& d, BitIn& b, uint8_t* const outStart, uint8_t* const outEnd,
                  const uint8_t* ref, uint32_t refSize, uint32_t x1, uint32_t x2) {
    uint8_t* out = outStart;
    uint32_t predicted = 0, lastRef = 0;
    const uint32_t alphabet = kDelta ? kCmpDeltaSymbols : kCmpPlainSymbols;
    const uint32_t matchBias = x1 + 1, referenceBias = x2 + 1; // added to a length's value
    while (out < outEnd) {
        if (!ReadLiteralOps(b, d.L, d.ops, alphabet, &d.lengthCodes, &d.commonLiteral, d.sc)) return false;
        if (!ReadDistanceOps(b, d.D, d.dops, d.ops, d.lengthCodes, d.sc)) return false;
        if (kDelta && !ReadTable(b, d.P, d.P.fast, kSlow, false, kCmpPositionSymbols, d.sc, PlainEntry)) return false;
        uint32_t budget = (Read(b, 4) + 1) * kCmpBlockUnit;
        // The reader and the tables' fixed parts in locals, so that they stay in registers
        // (stores through the byte pointer could otherwise alias them).
        BitIn r = b;
        const uint64_t(&ops)[kFastSize] = d.ops;
        constexpr uint32_t opShift = 64 - kFastBits;
        const uint32_t(&dops)[kFastSize] = d.dops;
        constexpr uint32_t dopShift = 64 - kFastBits;
        const uint32_t nd = d.commonLiteral; // see ReadLiteralOps
        // Each step starts with the window holding at least 32 bits and op looked up on
        // them. After a literal (at most 11 bits) enough bits are left to look up the next
        // op before the refill, which only adds bits below them: the lookup need not wait.
        Refill(r);
        uint64_t op = ops[r.win >> opShift];
        uint32_t steps = 0; // fast steps left before the rooms are looked at again
        while (budget && out < outEnd) {
            // The fast loop: literals and matches while the block has symbols left and the
            // buffers have the room above, so that no step checks the room it writes or
            // reads (the refills, copies and literal pairs below do not). References, long
            // codes, refused symbols and the last symbols of a block or a buffer go one at a
            // time through the careful step after it.
            if (!steps) steps = FastSteps(budget, out, outEnd, r);
            // The fast loop's reader is a copy of r that nothing outside this loop takes the
            // address of, so that it stays in registers (r is handed to functions the
            // compiler may keep out of line).
            // Within it the low six bits of f.avail are the count (the bits above them go stale:
            // ops are taken off whole), and the symbols and bytes made are counted once at
            // its end: the bytes from the output's move, the symbols from the bytes less
            // what each match made beyond its one symbol.
            BitIn f = r;
            uint8_t* const outAtEntry = out;
            uint32_t matchExtra = 0;
            for (; steps && size_t(outEnd - out) >= kFastOutputRoom; --steps) {
                const uint32_t kind = OpKind(op);
                if ((op & kOpOneLiteralMask) == nd) {
                    // Literals of the block's common code length (data that does not
                    // repeat): the ops of the next three windows of that length are read at
                    // once, and where all three are such literals too, the four literals
                    // are one step with one refill (at most 32 bits, which the window
                    // holds). The window's bits past its count are the stream's own (a
                    // refill with 8 bytes of input or more left loads 64 bits, and the fast
                    // loop runs with 16 or more), so that the last of the lookups (at most
                    // 35 bits in) reads the stream. Elsewhere the op alone is taken, and the
                    // one after it was read already.
                    for (;;) {
                        const uint64_t w1 = f.win << nd, w2 = w1 << nd, w3 = w2 << nd;
                        const uint64_t o1 = ops[w1 >> opShift], o2 = ops[w2 >> opShift], o3 = ops[w3 >> opShift];
                        if ((((o1 & kOpOneLiteralMask) ^ nd) | ((o2 & kOpOneLiteralMask) ^ nd) |
                             ((o3 & kOpOneLiteralMask) ^ nd)) != 0) {
                            *out++ = uint8_t(op >> 16);
                            Skip(f, nd);
                            RefillWithRoom(f);
                            op = o1;
                            break;
                        }
                        const uint32_t four = (uint32_t(op >> 16) & 0xFF) | (uint32_t(o1 >> 8) & 0xFF00) |
                                              (uint32_t(o2) & 0xFF0000) | (uint32_t(o3 << 8) & 0xFF000000);
                        std::memcpy(out, &four, 4);
                        out += 4;
                        Skip(f, 4 * nd);
                        RefillWithRoom(f);
                        op = ops[f.win >> opShift];
                        if ((op & kOpOneLiteralMask) != nd || steps == 1 || size_t(outEnd - out) < kFastOutputRoom)
                            break;
                        --steps;
                    }
                    continue;
                }
                if (kind == kOpLiteral) {
                    // One or two literals without a branch on which: whether a window
                    // holds a second literal follows no pattern, and a mispredicted branch
                    // per literal would cost more than the work. Both bytes are stored; a
                    // lone literal's second byte is overwritten by the next output.
                    auto literals = [&] {
                        const uint16_t bytes = uint16_t(op >> 16);
                        std::memcpy(out, &bytes, 2);
                        f.win <<= op & 63;
                        f.avail -= uint32_t(op);
                        out += op >> 56;
                        const uint64_t next = ops[f.win >> opShift];
                        RefillWithRoom(f);
                        op = next;
                    };
                    literals();
                    // Literals come in runs where data does not repeat: the loop's
                    // conditions leave room for a second op of literals, taken without
                    // going round.
                    if (OpKind(op) == kOpLiteral) literals();
                    continue;
                }
                if (kind != kOpMatch) break;
                if (op & kOpJoined) {
                    // Length and distance from the op: one read for the whole match.
                    const uint32_t joined = uint32_t(op >> 32), bits = joined & 63;
                    const uint32_t len = OpLiteral(op) + matchBias;
                    const uint32_t e = TopBits(f.win, bits) + uint32_t(int32_t(joined) >> 7);
                    Skip(f, bits);
                    // The next op is looked up before the refill, not after it: at most 24
                    // bits were taken since the last refill, whose window holds 64 bits of
                    // the stream (see the four literals above), so the 11 bits it reads are
                    // the stream's own, and the refill only sets the same bits again below
                    // them. The lookup then waits for the shift alone.
                    const uint64_t next = ops[f.win >> opShift];
                    if (e >= uint32_t(out - outStart)) return false;
                    CopyMatchWithRoom(out, e + 1, len);
                    out += len;
                    matchExtra += len - 1;
                    RefillWithRoom(f);
                    op = next;
                    continue;
                }
                // The distance code is looked up on the bits after the length's code and
                // extra bits (and a literal's code before them) before the window moves or
                // is refilled: they take at most 16 of its 32 bits, leaving room for an
                // 11-bit window. A refill and two shifts less between one op and the next
                // (matches are half the ops of image rows and records).
                const uint32_t lengthBits = OpBits(op);
                const uint32_t dop = dops[(f.win << lengthBits) >> dopShift];
                const uint32_t extra = OpExtra(op);
                const uint32_t len = OpBase(op) + matchBias + TopBits(f.win << (lengthBits - extra), extra);
                // A literal before the match, without a branch: its byte is stored either
                // way and kept only where the op holds one (a match overwrites it).
                *out = uint8_t(op >> 16);
                out += uint32_t(op >> 15) & 1;
                Skip(f, lengthBits);
                RefillWithRoom(f);
                uint32_t e;
                if (!(dop & kDistanceSlow)) {
                    // At most 11 bits of code and 13 extra bits: the window holds them.
                    e = TopBits(f.win, dop & 63) + uint32_t(int32_t(dop) >> 7);
                    Skip(f, dop & 63);
                } else {
                    r = f;
                    r.avail &= 63;
                    const bool ok = DecodeDistance(r, dop, d.D, &e);
                    f = r;
                    if (!ok) return false;
                }
                // As for a joined match: at most 24 bits taken since the last refill (a
                // distance's code and extra bits, or a long code's extra bits alone).
                const uint64_t next = ops[f.win >> opShift];
                if (e >= uint32_t(out - outStart)) return false;
                CopyMatchWithRoom(out, e + 1, len);
                out += len;
                matchExtra += len - 1;
                RefillWithRoom(f);
                op = next;
            }
            r = f;
            r.avail &= 63;
            const uint32_t made = uint32_t(out - outAtEntry);
            budget -= made - matchExtra;
            if (kDelta) predicted += made;
            if (!budget || out >= outEnd) break;
            if (!steps && (steps = FastSteps(budget, out, outEnd, r)) != 0) continue;

            // The careful step: one symbol, every room checked. It moves the buffers no
            // further than two fast steps (at most 271 bytes of output and four words of
            // input), which are taken off what is left of them.
            steps = steps > 2 ? steps - 2 : 0;
            --budget;
            uint32_t kind = OpKind(op);
            if (OpStartsWithLiteral(op)) {
                *out++ = uint8_t(op >> 16);
                Skip(r, OpCodeLength(op));
                if (kDelta) ++predicted;
                Refill(r);
                op = ops[r.win >> opShift];
                continue;
            }
            uint32_t len;
            if (kind != kOpOther) {
                Skip(r, OpCodeLength(op));
                len = OpBase(op) + TakeExtra(r, OpExtra(op)) + (kind == kOpMatch ? matchBias : referenceBias);
            } else {
                // A long code, or a symbol outside the alphabet (refused).
                uint32_t s;
                if (OpCodeLength(op) || !DecodeLong(r, d.L, &s)) return false;
                if (s < 256) {
                    *out++ = uint8_t(s);
                    if (kDelta) ++predicted;
                    Refill(r);
                    op = ops[r.win >> opShift];
                    continue;
                }
                if (s >= alphabet) return false;
                kind = s < kCmpPlainSymbols ? kOpMatch : kOpReference;
                uint32_t c = kind == kOpMatch ? s - 256 : s - kCmpPlainSymbols;
                Refill(r);
                len = kCmpLengthBase[c] + Take(r, kCmpLengthExtra[c]) + (kind == kOpMatch ? matchBias : referenceBias);
            }
            Refill(r);
            if (kind == kOpMatch) {
                uint32_t e;
                if (!DecodeDistance(r, dops[r.win >> dopShift], d.D, &e)) return false;
                if (len > uint32_t(outEnd - out) || e >= uint32_t(out - outStart)) return false;
                CopyMatch(out, e + 1, len, outEnd);
                out += len;
                if (kDelta) predicted += len;
            } else {
                if (!kDelta) return false;
                uint32_t p;
                if (!DecodeSymbol(r, d.P, &p) || p >= kCmpPositionSymbols) return false;
                Refill(r);
                uint32_t offset = CmpDistBase(p / 2) + TakeExtra(r, CmpDistExtra(p / 2));
                uint32_t pos = (p & 1) ? predicted - offset : predicted + offset;
                // The position and the length must both lie inside the reference; their
                // 32-bit sum alone could wrap past a check.
                if (len > uint32_t(outEnd - out) || pos > refSize || len > refSize - pos) return false;
                CopyReference(out, size_t(outEnd - out), ref + pos, refSize - pos, len);
                out += len;
                int64_t diff = int64_t(pos) - int64_t(lastRef);
                if (diff > int64_t(x2) + 256 || -diff > int64_t(x2) + 256) predicted += len;
                else predicted = pos + len;
                lastRef = pos;
            }
            Refill(r);
            op = ops[r.win >> opShift];
        }
        b = r;
    }
    return true;
}

} // namespace

int CmpDecompress(void* output, uint32_t outputSize, const void* input, uint32_t inputSize,
                  const void* reference, uint32_t referenceSize) {
    ED_ASSERT(referenceSize == 0 || reference != nullptr, kSource, __LINE__);
    ED_ASSERT(outputSize == 0 || output != nullptr, kSource, __LINE__);
    ED_ASSERT(inputSize == 0 || input != nullptr, kSource, __LINE__);
    ED_ASSERT(!Overlaps(input, inputSize, output, outputSize), kSource, __LINE__);
    ED_ASSERT(!Overlaps(reference, referenceSize, output, outputSize), kSource, __LINE__);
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
    Decoder* d = new (MemAlloc(sizeof(Decoder), 0, kSource, __LINE__)) Decoder;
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
