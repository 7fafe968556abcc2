// BigNum: unsigned integers of any size for key agreement and public-key operations:
// bytes in and out (least significant first), comparison, multiply, square, shifts,
// division with remainder, modular exponentiation and a seeded pseudo-random number.
// Numbers are plain values owned by one caller; no shared state, no lock. Temporaries of
// an operation live on the call's stack (the heap only for numbers beyond 16,384 bits).
// Misuse (zero divisor, shift above 31, aliased outputs) is an assertion failure.
#pragma once

#include <cstdint>

class BigNum {
public:
    BigNum() { Init(); }
    ~BigNum() { Destroy(); }
    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;

    // Zero, owned storage, growth step 64 words. Drops any storage without freeing it:
    // call it only on a fresh or destroyed number.
    void Init();
    // Frees owned storage; the number is zero afterwards.
    void Destroy();

    void FromU32(uint32_t value);
    // Reads length bytes, least significant first; a final group of 1 to 3 bytes is
    // zero-extended.
    void FromBytes(uint32_t length, const void* bytes);
    // The value's little-endian bytes, padded with zeros to a whole word; *byteCount is
    // 4 x the word count.
    const uint8_t* Bytes(uint32_t* byteCount) const;

    void Copy(const BigNum& source);
    // 1, 0 or -1.
    int Compare(const BigNum& other) const;

    void Mul(const BigNum& a, const BigNum& b);     // this may be a or b
    void Square(const BigNum& a);                   // this may be a
    void ShiftLeft(const BigNum& a, uint32_t n);    // n = 0 to 31
    void ShiftRight(const BigNum& a, uint32_t n);   // n = 0 to 31
    // The number whose bits first .. first + count - 1 are 1.
    void SetBits(uint32_t first, uint32_t count);
    // remainder and quotient may each be null; they must be distinct objects.
    static void DivMod(const BigNum& dividend, const BigNum& divisor, BigNum* remainder,
                       BigNum* quotient);
    void Mod(const BigNum& a, const BigNum& m);
    // this = base ^ exponent mod modulus; this may be the base or the exponent.
    void ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus);
    // A number below 2 ^ bitCount drawn from the seed's generator state (updated).
    // Predictable by design: secrets use RandomSecret.
    void Random(uint32_t bitCount, BigNum& seed);
    // A number below 2 ^ bitCount from the operating system's random generator.
    void RandomSecret(uint32_t bitCount);

    uint32_t Count() const { return m_count; }
    uint32_t Word(uint32_t index) const { return index < m_count ? m_words[index] : 0; }
    bool IsZero() const { return m_count == 0; }

private:
    void Reserve(uint32_t words);
    void SetWords(const uint32_t* words, uint32_t count);
    void Normalise();

    uint32_t* m_words;
    uint32_t m_capacity;
    uint32_t m_count;
    uint32_t m_step;
    uint32_t m_borrowed;
};
