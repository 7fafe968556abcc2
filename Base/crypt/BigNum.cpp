// BigNum: schoolbook arithmetic over 32-bit words, least significant first.
//
// Every operation works on raw word ranges inside a per-call scratch area and copies the
// normalised result into the destination last, so a destination may share storage with
// an operand. Division normalises the divisor to a set top bit and estimates each quotient
// word from the top two remainder words divided by (divisor's top word + 1), an estimate
// never too large, then corrects upward.
#include "Base/crypt/BigNum.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

const char kSource[] = "BigNum";

// The constant mixed into every seed word during the first pass of Random.
constexpr uint32_t kRandomMix = 0x6C8E9CF5u;

// Word storage for one operation's temporaries: on the stack up to 4,096 words.
class Scratch {
public:
    // The capacity must cover the sum of all later Take calls, because the storage never grows.
    // The words are not cleared, so each user fills its range before reading it.
    explicit Scratch(uint32_t words) : m_cap(words) {
        if (words <= kInline) {
            m_base = m_inline;
        } else {
            m_heap = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * words, 0, kSource, __LINE__));
            m_base = m_heap;
        }
    }
    // Copying is deleted because m_base may point into the object's own m_inline and m_heap has a
    // single owner.
    ~Scratch() { MemFree(m_heap); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    uint32_t* Take(uint32_t words) {
        ED_ASSERT(m_used + words <= m_cap, kSource, __LINE__);
        uint32_t* p = m_base + m_used;
        m_used += words;
        return p;
    }

private:
    static constexpr uint32_t kInline = 4096;
    uint32_t m_inline[kInline];
    uint32_t* m_heap = nullptr;
    uint32_t* m_base;
    uint32_t m_cap;
    uint32_t m_used = 0;
};

uint32_t Trim(const uint32_t* w, uint32_t n) {
    while (n && w[n - 1] == 0) --n;
    return n;
}

// Both numbers must be trimmed, or padded to the same length: a longer count wins at once, even if
// its top words are zero.
int CompareWords(const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    if (na != nb) return na > nb ? 1 : -1;
    for (uint32_t i = na; i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    return 0;
}

// r[0 .. na + nb) = a x b; r must not overlap a or b.
void MulWords(uint32_t* r, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    std::memset(r, 0, sizeof(uint32_t) * (na + nb));
    for (uint32_t i = 0; i < na; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a[i];
        for (uint32_t j = 0; j < nb; ++j) {
            // This cannot overflow: (2^32 - 1)^2 + 2 x (2^32 - 1) is exactly 2^64 - 1.
            uint64_t t = ai * b[j] + r[i + j] + carry;
            r[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        // A plain store is enough, since earlier rows reached no further than word i + nb - 1.
        r[i + nb] = uint32_t(carry);
    }
}

// r[0 .. 2n) = a x a, each cross product formed once and doubled.
void SqrWords(uint32_t* r, const uint32_t* a, uint32_t n) {
    std::memset(r, 0, sizeof(uint32_t) * 2 * n);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a[i];
        for (uint32_t j = i + 1; j < n; ++j) {
            uint64_t t = ai * a[j] + r[i + j] + carry;
            r[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        r[i + n] = uint32_t(carry);
    }
    // Doubling must come before the diagonal squares are added, because those count only once. No
    // bit is lost at the top, as twice the cross products is at most the whole square, which fits
    // 2n words.
    uint32_t top = 0;
    for (uint32_t i = 0; i < 2 * n; ++i) {
        uint32_t w = r[i];
        r[i] = (w << 1) | top;
        top = w >> 31;
    }
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t sq = uint64_t(a[i]) * a[i];
        uint64_t t = uint64_t(r[2 * i]) + uint32_t(sq) + carry;
        r[2 * i] = uint32_t(t);
        t = uint64_t(r[2 * i + 1]) + (sq >> 32) + (t >> 32);
        r[2 * i + 1] = uint32_t(t);
        carry = t >> 32;
    }
}

// r[0 .. n] = a << s (s = 0 to 31); returns n + 1 words (top may be 0).
void ShlWords(uint32_t* r, const uint32_t* a, uint32_t n, uint32_t s) {
    uint32_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w = a[i];
        // A shift of 0 is handled apart because w >> 32 would be undefined.
        r[i] = s ? (w << s) | carry : w;
        carry = s ? w >> (32 - s) : 0;
    }
    r[n] = carry;
}

// r[0 .. n) = a >> s (s = 0 to 31); r may equal a.
void ShrWords(uint32_t* r, const uint32_t* a, uint32_t n, uint32_t s) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t hi = i + 1 < n ? a[i + 1] : 0;
        r[i] = s ? (a[i] >> s) | (hi << (32 - s)) : a[i];
    }
}

// Long division of u (m words) by d (n words, top word nonzero, m >= n): the quotient's
// m - n + 1 words go to q (if not null), the n-word remainder to rem (if not null).
void DivWords(const uint32_t* u, uint32_t m, const uint32_t* d, uint32_t n, uint32_t* q,
              uint32_t* rem) {
    // Both operands are shifted into this scratch before any output is written, so q or rem may
    // share storage with u or d; ReduceWords relies on this.
    Scratch sc(m + n + 2);
    const uint32_t s = uint32_t(__builtin_clz(d[n - 1]));
    uint32_t* dn = sc.Take(n + 1);
    uint32_t* un = sc.Take(m + 1);
    ShlWords(dn, d, n, s);
    ShlWords(un, u, m, s);
    ED_ASSERT(dn[n - 1] & 0x80000000u, kSource, __LINE__);
    // Held in 64 bits, as the sum can reach 2^32. For 100 / 7 the shift is 29 and the estimate is
    // (100 << 29) / ((7 << 29) + 1) = 14, which leaves 2 << 29, shifted back to a remainder of 2.
    const uint64_t div = uint64_t(dn[n - 1]) + 1;
    // Each pass leaves the partial remainder below dn, so after moving down one word it is again
    // below dn x 2^32. That bound keeps qhat within 32 bits.
    for (uint32_t j = m - n + 1; j-- > 0;) {
        uint32_t* w = un + j; // the partial remainder, n + 1 words, below dn x 2^32
        uint64_t top2 = (uint64_t(w[n]) << 32) | w[n - 1];
        uint64_t qhat = top2 / div;
        if (qhat) {
            uint64_t carry = 0, borrow = 0;
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t p = qhat * dn[i] + carry;
                carry = p >> 32;
                uint64_t t = uint64_t(w[i]) - uint32_t(p) - borrow;
                w[i] = uint32_t(t);
                // A subtraction that goes below zero wraps in 64 bits and sets bit 63, which
                // serves as the borrow.
                borrow = t >> 63;
            }
            w[n] = uint32_t(uint64_t(w[n]) - carry - borrow);
        }
        // Makes up for an estimate that was too small. For 98 / 7 the estimate is 13 and 7 << 29
        // is left, so one more subtraction gives 14 and remainder 0. The set top bit of dn keeps
        // the number of passes to a few.
        for (;;) {
            bool ge = w[n] != 0 || CompareWords(w, n, dn, n) >= 0;
            if (!ge) break;
            uint64_t borrow = 0;
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t t = uint64_t(w[i]) - dn[i] - borrow;
                w[i] = uint32_t(t);
                borrow = t >> 63;
            }
            w[n] = uint32_t(uint64_t(w[n]) - borrow);
            ++qhat;
        }
        if (q) q[j] = uint32_t(qhat);
    }
    if (rem) ShrWords(rem, un, n, s);
}

// x (nx words) := x mod d (n words, top word nonzero); returns the new trimmed length.
uint32_t ReduceWords(uint32_t* x, uint32_t nx, const uint32_t* d, uint32_t n) {
    nx = Trim(x, nx);
    if (CompareWords(x, nx, d, n) < 0) return nx;
    DivWords(x, nx, d, n, nullptr, x);
    return Trim(x, n);
}

} // namespace

void BigNum::Init() {
    m_words = nullptr;
    m_capacity = 0;
    m_count = 0;
    m_step = 64;
    m_borrowed = 0;
}

void BigNum::Destroy() {
    if (m_words && !m_borrowed) MemFree(m_words);
    Init();
}

// Capacity only grows, in multiples of m_step: a request for 65 words gives 128. Only the m_count
// words in use are carried over, the rest is uninitialised, and a pointer obtained earlier from
// Bytes is stale after a reallocation.
void BigNum::Reserve(uint32_t words) {
    if (words <= m_capacity) return;
    uint32_t cap = (words + m_step - 1) / m_step * m_step;
    uint32_t* p = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * cap, 0, kSource, __LINE__));
    if (m_count) std::memcpy(p, m_words, sizeof(uint32_t) * m_count);
    if (m_words && !m_borrowed) MemFree(m_words);
    m_words = p;
    m_capacity = cap;
    m_borrowed = 0;
}

// Trimming first keeps leading zeros from forcing a larger allocation, and leaves the number
// normalised. If words lies in this number's own storage, count is within capacity, so Reserve
// does not free it before the move.
void BigNum::SetWords(const uint32_t* words, uint32_t count) {
    count = Trim(words, count);
    Reserve(count);
    if (count) std::memmove(m_words, words, sizeof(uint32_t) * count);
    m_count = count;
}

void BigNum::Normalise() { m_count = Trim(m_words, m_count); }

void BigNum::FromU32(uint32_t value) { SetWords(&value, 1); }

// The five bytes 01 02 03 04 05 become the words 0x04030201 and 0x00000005. The inner loop stops
// at length, so nothing past the input is read.
void BigNum::FromBytes(uint32_t length, const void* bytes) {
    ED_ASSERT(length == 0 || bytes != nullptr, kSource, __LINE__);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t words = (length + 3) / 4;
    Reserve(words);
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t w = 0;
        for (uint32_t b = 0; b < 4 && 4 * i + b < length; ++b) w |= uint32_t(p[4 * i + b]) << (8 * b);
        m_words[i] = w;
    }
    m_count = words;
    Normalise();
}

// The pointer refers to the number's own storage and lasts only until the number is changed or
// destroyed. For zero the byte count is 0 and the pointer may be null.
const uint8_t* BigNum::Bytes(uint32_t* byteCount) const {
    ED_ASSERT(byteCount != nullptr, kSource, __LINE__);
    *byteCount = 4 * m_count;
    return reinterpret_cast<const uint8_t*>(m_words);
}

void BigNum::Copy(const BigNum& source) {
    if (&source == this) return;
    SetWords(source.m_words, source.m_count);
}

int BigNum::Compare(const BigNum& other) const {
    ED_ASSERT(m_count == 0 || m_words[m_count - 1] != 0, kSource, __LINE__);
    ED_ASSERT(other.m_count == 0 || other.m_words[other.m_count - 1] != 0, kSource, __LINE__);
    return CompareWords(m_words, m_count, other.m_words, other.m_count);
}

void BigNum::Mul(const BigNum& a, const BigNum& b) {
    if (a.m_count == 0 || b.m_count == 0) {
        m_count = 0;
        return;
    }
    if (&a == &b) {
        Square(a);
        return;
    }
    uint32_t n = a.m_count + b.m_count;
    Scratch sc(n);
    // The product is built apart from both operands, because MulWords clears its output first and
    // this may be a or b.
    uint32_t* r = sc.Take(n);
    MulWords(r, a.m_words, a.m_count, b.m_words, b.m_count);
    SetWords(r, n);
}

void BigNum::Square(const BigNum& a) {
    if (a.m_count == 0) {
        m_count = 0;
        return;
    }
    uint32_t n = 2 * a.m_count;
    Scratch sc(n);
    uint32_t* r = sc.Take(n);
    SqrWords(r, a.m_words, a.m_count);
    SetWords(r, n);
}

void BigNum::ShiftLeft(const BigNum& a, uint32_t n) {
    ED_ASSERT(n <= 31, kSource, __LINE__);
    uint32_t count = a.m_count;
    Scratch sc(count + 1);
    uint32_t* r = sc.Take(count + 1);
    ShlWords(r, a.m_words, count, n);
    SetWords(r, count + 1);
}

// Writes straight into this number without scratch. When a is this number, Reserve has nothing to
// do, and ShrWords accepts equal source and destination.
void BigNum::ShiftRight(const BigNum& a, uint32_t n) {
    ED_ASSERT(n <= 31, kSource, __LINE__);
    uint32_t count = a.m_count;
    Reserve(count);
    ShrWords(m_words, a.m_words, count, n);
    m_count = count;
    Normalise();
}

void BigNum::SetBits(uint32_t first, uint32_t count) {
    if (count == 0) {
        m_count = 0;
        return;
    }
    uint64_t end = uint64_t(first) + count; // one past the last set bit
    ED_ASSERT(end <= 0xFFFFFFFFull, kSource, __LINE__);
    uint32_t words = uint32_t((end + 31) / 32);
    Reserve(words);
    // Each word takes the overlap of the bit range with its own 32 bits. For first = 4 and count =
    // 40, word 0 gets 28 bits shifted up by 4, 0xFFFFFFF0, and word 1 gets 0xFFF.
    for (uint32_t i = 0; i < words; ++i) {
        uint64_t lo = uint64_t(i) * 32, hi = lo + 32;
        uint64_t a = first > lo ? first : lo, b = end < hi ? end : hi;
        uint32_t w = 0;
        if (a < b) {
            uint32_t width = uint32_t(b - a);
            // A full word needs its own case, since 1u << 32 is undefined.
            uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
            w = mask << uint32_t(a - lo);
        }
        m_words[i] = w;
    }
    m_count = words;
    Normalise();
}

void BigNum::DivMod(const BigNum& dividend, const BigNum& divisor, BigNum* remainder,
                    BigNum* quotient) {
    ED_ASSERT(remainder != quotient || remainder == nullptr, kSource, __LINE__);
    ED_ASSERT(divisor.m_count != 0 && divisor.m_words[divisor.m_count - 1] != 0, kSource, __LINE__);
    const uint32_t m = dividend.m_count, n = divisor.m_count;
    if (CompareWords(dividend.m_words, m, divisor.m_words, n) < 0) {
        // The remainder is copied before the quotient is zeroed, because the quotient may be the
        // same object as the dividend.
        if (remainder) remainder->Copy(dividend);
        if (quotient) quotient->m_count = 0;
        return;
    }
    Scratch sc(2 * m + 2 * n + 2);
    uint32_t* u = sc.Take(m);
    uint32_t* d = sc.Take(n);
    uint32_t* q = sc.Take(m - n + 1);
    uint32_t* r = sc.Take(n);
    std::memcpy(u, dividend.m_words, sizeof(uint32_t) * m);
    std::memcpy(d, divisor.m_words, sizeof(uint32_t) * n);
    DivWords(u, m, d, n, q, r);
    // Results are stored only after the division has finished, so either output may also be the
    // dividend or the divisor.
    if (quotient) quotient->SetWords(q, m - n + 1);
    if (remainder) remainder->SetWords(r, n);
}

void BigNum::Mod(const BigNum& a, const BigNum& m) { DivMod(a, m, this, nullptr); }

// Left-to-right exponentiation, two exponent bits at a time, on values scaled by 2^s. For 3^5 mod
// 5 the digits 1 and 1 remain: the value goes to 3, is squared twice to 4 and 1, and is multiplied
// to 3, each held as value << 29.
void BigNum::ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
    ED_ASSERT(modulus.m_count != 0 && modulus.m_words[modulus.m_count - 1] != 0, kSource, __LINE__);
    const uint32_t n = modulus.m_count;
    const uint32_t s = uint32_t(__builtin_clz(modulus.m_words[n - 1]));
    const uint32_t wide = 2 * n + 2;
    Scratch sc(n + 1 + 3 * n + 2 * wide + base.m_count + 1);

    // M = modulus << s, which keeps n words with its top bit set.
    uint32_t* M = sc.Take(n + 1);
    // Because M already has its top bit set, DivWords needs no further shift when reducing by it.
    // The extra word that ShlWords writes is 0.
    ShlWords(M, modulus.m_words, n, s);

    // pw[1..3] = base, base^2, base^3, each mod modulus.
    uint32_t* pw[4] = {nullptr, sc.Take(n), sc.Take(n), sc.Take(n)};
    uint32_t pn[4] = {0, 0, 0, 0};
    uint32_t* t = sc.Take(wide);
    uint32_t* R = sc.Take(wide);
    {
        // ReduceWords overwrites its input and the base may be longer than the modulus, so a copy
        // is reduced.
        uint32_t* b = sc.Take(base.m_count + 1);
        std::memcpy(b, base.m_words, sizeof(uint32_t) * base.m_count);
        uint32_t nb = ReduceWords(b, base.m_count, modulus.m_words, n);
        std::memcpy(pw[1], b, sizeof(uint32_t) * nb);
        pn[1] = nb;
        for (int k = 2; k <= 3; ++k) {
            // A power can vanish even for a nonzero base, such as 2^2 mod 4; its length of 0 then
            // stands for zero in the main loop.
            if (pn[k - 1] == 0 || pn[1] == 0) {
                pn[k] = 0;
                continue;
            }
            MulWords(t, pw[k - 1], pn[k - 1], pw[1], pn[1]);
            uint32_t nt = ReduceWords(t, pn[k - 1] + pn[1], modulus.m_words, n);
            std::memcpy(pw[k], t, sizeof(uint32_t) * nt);
            pn[k] = nt;
        }
    }

    // R holds the running value scaled by 2^s, reduced mod M.
    R[0] = 1u << s;
    uint32_t nr = 1;
    bool started = false;
    for (uint32_t wi = exponent.m_count; wi-- > 0;) {
        const uint32_t word = exponent.m_words[wi];
        for (int shift = 30; shift >= 0; shift -= 2) {
            const uint32_t digit = (word >> shift) & 3;
            // Leading zero digits are skipped, as squaring the initial 1 would change nothing.
            if (started) {
                for (int sq = 0; sq < 2; ++sq) {
                    if (nr == 0) break;
                    SqrWords(t, R, nr);
                    uint32_t nt = 2 * nr;
                    // Squaring doubles the scale to 2^(2s), so one factor 2^s is shifted out. The
                    // shift is exact because R is a multiple of 2^s. The multiplication below
                    // needs no such step, since the powers are unscaled.
                    ShrWords(t, t, nt, s);
                    nr = ReduceWords(t, nt, M, n);
                    std::memcpy(R, t, sizeof(uint32_t) * nr);
                }
            }
            if (digit) {
                started = true;
                // Once the running value is zero it stays zero through the remaining digits.
                if (nr == 0 || pn[digit] == 0) {
                    nr = 0;
                } else {
                    MulWords(t, R, nr, pw[digit], pn[digit]);
                    nr = ReduceWords(t, nr + pn[digit], M, n);
                    std::memcpy(R, t, sizeof(uint32_t) * nr);
                }
            }
        }
    }
    ShrWords(R, R, nr, s);
    SetWords(R, nr);
}

void BigNum::Random(uint32_t bitCount, BigNum& seed) {
    // Seed and output words are written in turn, so they must not share storage.
    ED_ASSERT(&seed != this, kSource, __LINE__);
    if (bitCount == 0) {
        m_count = 0;
        return;
    }
    // The loop needs at least one state word to cycle through, so a zero seed is given a single
    // zero word.
    if (seed.m_count == 0) {
        seed.Reserve(1);
        seed.m_words[0] = 0;
        seed.m_count = 1;
    }
    const uint32_t k = seed.m_count;
    const uint32_t words = (bitCount + 31) / 32;
    Reserve(words);
    uint32_t i = 0;
    // Each seed word is a separate generator state, used in rotation. Every output word takes two
    // steps of one state, the low 16 bits of the first forming its lower half and those of the
    // second its upper half.
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t x = seed.m_words[i];
        // w equals i only until i first wraps, so each state word is mixed at most once per call.
        if (w == i) x ^= kRandomMix;
        x = (48271u * x + x / 44488u) & 0x7FFFFFFFu;
        uint32_t out = x & 0xFFFF;
        x = (48271u * x + x / 44488u) & 0x7FFFFFFFu;
        out |= (x & 0xFFFF) << 16;
        seed.m_words[i] = x;
        m_words[w] = out;
        if (++i == k) i = 0;
    }
    if (bitCount % 32) m_words[words - 1] &= (1u << (bitCount % 32)) - 1;
    m_count = words;
    Normalise();
    // Rotates the states so that the next one due comes first in the following call. With 3 seed
    // words and 4 output words i ends at 1, and the states are stored in the order 1, 2, 0.
    if (i != 0) {
        Scratch sc(k);
        uint32_t* tmp = sc.Take(k);
        for (uint32_t j = 0; j < k; ++j) tmp[j] = seed.m_words[(j + i) % k];
        std::memcpy(seed.m_words, tmp, sizeof(uint32_t) * k);
    }
}

// The bytes come from CptSecretBytes, so an installed draw procedure may supply them. For 33 bits
// two words are filled and the upper one is cut to its lowest bit.
void BigNum::RandomSecret(uint32_t bitCount) {
    const uint32_t words = (bitCount + 31) / 32;
    Reserve(words);
    if (words) CptSecretBytes(m_words, 4 * words);
    // A multiple of 32 must skip this, because the mask would be 0 and clear the whole top word.
    if (bitCount % 32) m_words[words - 1] &= (1u << (bitCount % 32)) - 1;
    m_count = words;
    Normalise();
}
