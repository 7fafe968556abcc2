// BigNum: bytes, arithmetic checked against identities, modular exponentiation, the
// seeded random and misuse assertions.
#include "Base/crypt/BigNum.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The vector is passed as raw memory, so the least significant word comes first and the byte count
// is four times the word count. An empty vector gives a byte count of 0, which makes the number
// zero.
void FromWords(BigNum& n, const std::vector<uint32_t>& words) {
    n.FromBytes(uint32_t(words.size() * 4), words.data());
}

// Reads exactly Count() words, least significant first. Comparing two results as vectors works as
// a numeric comparison only because a BigNum doesn't count high zero words; zero becomes an empty
// vector.
std::vector<uint32_t> Words(const BigNum& n) {
    std::vector<uint32_t> w(n.Count());
    for (uint32_t k = 0; k < n.Count(); ++k) w[k] = n.Word(k);
    return w;
}

// Random numbers with runs of all-ones and zero words, the cases that stress carries.
std::vector<uint32_t> RandomWords(std::mt19937& rng, uint32_t count) {
    std::vector<uint32_t> w(count);
    for (uint32_t& x : w) {
        switch (rng() % 5) {
        case 0: x = 0xFFFFFFFFu; break;
        case 1: x = 0; break;
        case 2: x = 0x80000000u; break;
        default: x = rng(); break;
        }
    }
    // Setting a bit in the top word makes it nonzero, so the number really has `count` significant
    // words. An empty vector has no back(), hence the guard; it stands for zero.
    if (count) w.back() |= 1u << (rng() % 32);
    return w;
}

// a + b as words, for checking q x d + r.
std::vector<uint32_t> AddWords(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    if (a.size() < b.size()) a.resize(b.size());
    uint64_t carry = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        // The sum needs 64 bits: two full words plus a carry reach 0x1FFFFFFFF, so the carry is at
        // most 1. For {0xFFFFFFFF} + {1}, t is 0x100000000, the word becomes 0 and the final carry
        // is appended, giving {0, 1}.
        uint64_t t = uint64_t(a[k]) + (k < b.size() ? b[k] : 0) + carry;
        a[k] = uint32_t(t);
        carry = t >> 32;
    }
    // High zero words are stripped after this so that the result has the same form as Words() and
    // can be compared with it directly.
    if (carry) a.push_back(uint32_t(carry));
    while (!a.empty() && a.back() == 0) a.pop_back();
    return a;
}

} // namespace

TEST(BigNum, BytesRoundTripWithWordPadding) {
    BigNum n;
    // The fifth byte starts a second word, whose other three bytes must read as zero; Bytes() then
    // reports whole words, 8 bytes rather than 5.
    const uint8_t five[5] = {1, 0, 0, 0, 2};
    n.FromBytes(5, five);
    EXPECT_EQ(Words(n), (std::vector<uint32_t>{1, 2}));
    uint32_t size = 0;
    const uint8_t* bytes = n.Bytes(&size);
    ASSERT_EQ(size, 8u);
    const uint8_t want[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, want, 8), 0);

    const uint8_t zeros[4] = {};
    n.FromBytes(4, zeros);
    EXPECT_EQ(n.Count(), 0u);
    n.FromBytes(0, nullptr);
    EXPECT_TRUE(n.IsZero());
    n.FromU32(0);
    EXPECT_TRUE(n.IsZero());
}

TEST(BigNum, ModExpKnownValues) {
    BigNum b, e, m, r;
    b.FromU32(4);
    e.FromU32(13);
    m.FromU32(497);
    // 4^13 is 67108864, and 497 * 135027 is 67108419, which leaves 445.
    r.ModExp(b, e, m);
    EXPECT_EQ(Words(r), (std::vector<uint32_t>{445}));
    e.FromU32(0);
    r.ModExp(b, e, m);
    EXPECT_EQ(Words(r), (std::vector<uint32_t>{1}));
    // Base above the modulus, and this aliasing the base and the exponent.
    b.FromU32(4 + 497 * 3);
    e.FromU32(13);
    b.ModExp(b, e, m);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{445}));
    // The previous call overwrote b with its result, so the base is set again; e still holds 13
    // and now serves as both exponent and destination.
    b.FromU32(4);
    e.ModExp(b, e, m);
    EXPECT_EQ(Words(e), (std::vector<uint32_t>{445}));
    // Fermat: 2^(p-1) = 1 mod the Mersenne prime 2^127 - 1.
    BigNum p, pm1, two;
    // Bits 0 to 126 set give 2^127 - 1; leaving out bit 0 gives p - 1 without a subtraction.
    p.SetBits(0, 127);
    pm1.SetBits(1, 126);
    two.FromU32(2);
    r.ModExp(two, pm1, p);
    EXPECT_EQ(Words(r), (std::vector<uint32_t>{1}));
}

TEST(BigNum, DivModSatisfiesTheDivisionIdentity) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; ++round) {
        // Dividends of 0 to 19 words against divisors of 1 to 9 cover a zero dividend and one
        // shorter than the divisor as well as long quotients.
        uint32_t nd = 1 + rng() % 9, nu = rng() % 20;
        BigNum u, d, q, r, check;
        FromWords(u, RandomWords(rng, nu));
        FromWords(d, RandomWords(rng, nd));
        if (d.IsZero()) d.FromU32(7);
        BigNum::DivMod(u, d, &r, &q);
        // The identity alone would also hold for a quotient that is too small with a larger
        // remainder; requiring r < d leaves just one correct pair.
        ASSERT_LT(r.Compare(d), 0) << round;
        check.Mul(q, d);
        EXPECT_EQ(AddWords(Words(check), Words(r)), Words(u)) << round;
        BigNum onlyR, onlyQ;
        onlyR.Mod(u, d);
        EXPECT_EQ(Words(onlyR), Words(r));
        BigNum::DivMod(u, d, nullptr, &onlyQ);
        EXPECT_EQ(Words(onlyQ), Words(q));
    }
    BigNum small, big, r;
    small.FromU32(5);
    big.FromU32(9);
    r.Mod(small, big);
    EXPECT_EQ(Words(r), (std::vector<uint32_t>{5}));
}

TEST(BigNum, MulSquareAndShiftsAgree) {
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        BigNum a, b, ab, ba, sq, aa;
        FromWords(a, RandomWords(rng, rng() % 12));
        FromWords(b, RandomWords(rng, rng() % 12));
        ab.Mul(a, b);
        ba.Mul(b, a);
        EXPECT_EQ(Words(ab), Words(ba));
        sq.Square(a);
        aa.Mul(a, a);
        EXPECT_EQ(Words(sq), Words(aa));
        BigNum self;
        self.Copy(a);
        self.Mul(self, self); // this, a and b all the same number
        EXPECT_EQ(Words(self), Words(sq));
        self.Copy(a);
        self.Square(self);
        EXPECT_EQ(Words(self), Words(sq));
        // (a * b) / b == a when b is nonzero.
        if (!b.IsZero()) {
            BigNum q, r;
            BigNum::DivMod(ab, b, &r, &q);
            EXPECT_EQ(Words(q), Words(a));
            EXPECT_TRUE(r.IsZero());
        }
        // Shift counts stay within 0 to 31, as 32 is an assertion. Shifting back must restore a,
        // so bits pushed out of the top word have to be kept in a new one.
        uint32_t n = rng() % 32;
        BigNum l, back, pow2, viaMul;
        l.ShiftLeft(a, n);
        back.ShiftRight(l, n);
        EXPECT_EQ(Words(back), Words(a));
        pow2.SetBits(n, 1);
        viaMul.Mul(a, pow2);
        EXPECT_EQ(Words(l), Words(viaMul));
    }
}

TEST(BigNum, SetBitsBuildsRuns) {
    BigNum n;
    n.SetBits(4, 8);
    EXPECT_EQ(Words(n), (std::vector<uint32_t>{0xFF0}));
    // Bits 30 to 65 span three words: two bits in the first, all 32 of the second, two in the
    // third. The run set before is replaced, not merged.
    n.SetBits(30, 36);
    EXPECT_EQ(Words(n), (std::vector<uint32_t>{0xC0000000u, 0xFFFFFFFFu, 0x3}));
    n.SetBits(7, 0);
    EXPECT_TRUE(n.IsZero());
}

TEST(BigNum, ModExpMatchesRepeatedMultiplication) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        BigNum base, mod, result, slow, tmp;
        FromWords(base, RandomWords(rng, 1 + rng() % 6));
        FromWords(mod, RandomWords(rng, 1 + rng() % 5));
        if (mod.IsZero()) mod.FromU32(3);
        uint32_t e = rng() % 200;
        BigNum exp;
        exp.FromU32(e);
        result.ModExp(base, exp, mod);
        slow.FromU32(1);
        // With modulus 1 this gives 0, the right start for a positive exponent. For exponent zero
        // the expected result is a plain 1, whatever the modulus.
        slow.Mod(slow, mod);
        if (e == 0) slow.FromU32(1);
        for (uint32_t k = 0; k < e; ++k) {
            tmp.Mul(slow, base);
            slow.Mod(tmp, mod);
        }
        EXPECT_EQ(Words(result), Words(slow)) << round;
    }
}

TEST(BigNum, RandomRespectsBitCountAndAdvancesTheSeed) {
    BigNum seed, r;
    FromWords(seed, {11, 22, 33});
    // 33 bits need two words, and the second may hold only its lowest bit, so it must be 0 or 1.
    r.Random(33, seed);
    EXPECT_LE(r.Count(), 2u);
    EXPECT_LT(r.Word(1), 2u);
    // Two seed words advanced, then rotated so that the unused third word comes first.
    EXPECT_EQ(seed.Word(0), 33u);
    EXPECT_NE(seed.Word(1), 11u);
    EXPECT_NE(seed.Word(2), 22u);

    BigNum one, a;
    one.FromU32(5);
    a.Random(33, one); // one seed word, used twice
    EXPECT_EQ(one.Count(), 1u);
    EXPECT_NE(one.Word(0), 5u);

    // The same seed gives the same number; a zero bit count changes nothing.
    BigNum s1, s2, x1, x2;
    FromWords(s1, {1, 2, 3, 4});
    FromWords(s2, {1, 2, 3, 4});
    x1.Random(512, s1);
    x2.Random(512, s2);
    EXPECT_EQ(Words(x1), Words(x2));
    EXPECT_LE(x1.Count(), 16u);
    // Both seeds were advanced equally by the 512-bit draws, so s1 still matching s2 shows that
    // this call neither stepped nor rotated it.
    x1.Random(0, s1);
    EXPECT_TRUE(x1.IsZero());
    EXPECT_EQ(Words(s1), Words(s2));

    // An empty seed is accepted and grows to one word.
    BigNum empty, y;
    y.Random(64, empty);
    EXPECT_EQ(empty.Count(), 1u);
}

TEST(BigNum, RandomSecretComesFromTheOsAndHonoursTheBitCount) {
    BigNum a, b;
    a.RandomSecret(512);
    b.RandomSecret(512);
    // Two 512-bit draws could match by chance, but the odds are negligible.
    EXPECT_NE(Words(a), Words(b));
    EXPECT_LE(a.Count(), 16u);
    a.RandomSecret(20);
    EXPECT_LT(a.Word(0), 1u << 20);
}

HV_CHILD_CASE(BigNumDivideByZero) {
    BigNum a, zero, r;
    a.FromU32(5);
    BigNum::DivMod(a, zero, &r, nullptr);
}
HV_CHILD_CASE(BigNumShiftAbove31) {
    BigNum a, b;
    a.FromU32(5);
    b.ShiftLeft(a, 32);
}
HV_CHILD_CASE(BigNumRandomAliasingSeed) {
    BigNum a;
    a.FromU32(5);
    a.Random(32, a);
}

TEST(BigNum, MisuseIsAnAssertion) {
    // These strings must match the HV_CHILD_CASE names above, since each case is run by name in a
    // child and its result is checked for the assertion.
    for (const char* name : {"BigNumDivideByZero", "BigNumShiftAbove31", "BigNumRandomAliasingSeed"}) {
        HvChildResult r = HvRunChild(name);
        EXPECT_TRUE(HvChildAsserted(r, "BigNum")) << name;
    }
}
