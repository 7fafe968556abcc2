// SHA-1 (state words least significant byte first), SHA-256, RC4 and the key derivation.
#include "Base/crypt/Cpt.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares the module's hashes, cipher, key derivation, HMAC and byte generators with known
// answers and with each other. Results are turned into lowercase hex, so a failed comparison
// prints readable text, and expected SHA-1 strings are first reordered to the byte order the
// module writes. The derivation is also checked against a second implementation written out here.
// Bad key arguments run in child processes, since they end in an assertion. The last test installs
// its own draw procedure and has to remove it again before it ends.
std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        s.push_back(digits[p[k] >> 4]);
        s.push_back(digits[p[k] & 15]);
    }
    return s;
}

// The standard SHA-1 digest (hex) turned into this module's order: each 4-byte group reversed.
std::string Sha1WordOrder(const std::string& standard) {
    std::string out;
    // The 40 hex digits are five words of 8 digits, and b walks the four two-digit bytes of a word
    // from last to first. The second word of the "abc" digest, 4706816a, comes out as 6a810647.
    for (size_t w = 0; w < 40; w += 8)
        for (int b = 3; b >= 0; --b) out += standard.substr(w + 2 * b, 2);
    return out;
}

std::string Sha1(const std::string& text) {
    uint8_t out[20];
    CptHashBuffer(kCptSha1, out, uint32_t(text.size()), text.data());
    return Hex(out, 20);
}

std::string Sha256(const std::string& text) {
    uint8_t out[32];
    CptHashBuffer(kCptSha256, out, uint32_t(text.size()), text.data());
    return Hex(out, 32);
}

struct DigestCase {
    std::string message;
    const char* sha1;   // standard order
    const char* sha256; // standard order
};

// These are 56 bytes. With the 0x80 byte and the 8-byte length the padded message needs 65, one
// more than a 64-byte block, so padding has to spill into a second block.
const std::string kLong = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

} // namespace

// The lengths cover different padding paths: 3 bytes fit one block, 0 bytes are padding alone, 56
// need a second block, and 1000000 is exactly 15625 blocks of 64, so the padding fills a block of
// its own.
TEST(Cpt, DigestsMatchTheStandardExamples) {
    const DigestCase cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {kLong, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const DigestCase& c : cases) {
        // The size is printed on failure instead of the message, which can be a million characters
        // long.
        EXPECT_EQ(Sha1(c.message), Sha1WordOrder(c.sha1)) << c.message.size();
        EXPECT_EQ(Sha256(c.message), c.sha256) << c.message.size();
    }
    // The module's order, spelled out once: H0 = 0xA9993E36 stored 36 3E 99 A9.
    EXPECT_EQ(Sha1("abc").substr(0, 8), "363e99a9");
}

TEST(Cpt, ZeroPiecesIsTheEmptyMessage) {
    uint8_t a[20], b[32];
    // With a count of 0 both arrays are null, so the call must finish the hash without reading
    // either of them.
    CptHash(kCptSha1, a, 0, nullptr, nullptr);
    CptHash(kCptSha256, b, 0, nullptr, nullptr);
    EXPECT_EQ(Hex(a, 20), Sha1WordOrder("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(Hex(b, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Cpt, PiecesHashLikeTheirConcatenationAtEverySplit) {
    std::string text;
    for (int k = 0; k < 300; ++k) text.push_back(char('a' + k % 26));
    for (uint32_t alg : {uint32_t(kCptSha1), uint32_t(kCptSha256)}) {
        uint8_t whole[32], parts[32];
        CptHashBuffer(alg, whole, uint32_t(text.size()), text.data());
        // The steps of 13 and 61 sample the split points and include empty pieces. s1 = 0 empties
        // the first, s2 = s1 the middle one, and s1 = 117 with s2 = 300 gives lengths 117, 183 and
        // 0. The first piece also ends on both sides of the block edges at 64 and 128.
        for (uint32_t s1 = 0; s1 <= 130; s1 += 13) {
            for (uint32_t s2 = s1; s2 <= 300; s2 += 61) {
                const uint32_t lengths[3] = {s1, s2 - s1, uint32_t(text.size()) - s2};
                const void* pieces[3] = {text.data(), text.data() + s1, text.data() + s2};
                CptHash(alg, parts, 3, lengths, pieces);
                // SHA-1 fills only 20 of the 32 bytes, and the rest of the buffer is
                // uninitialised, so the compared length depends on the algorithm.
                EXPECT_EQ(std::memcmp(whole, parts, alg == kCptSha1 ? 20 : 32), 0) << s1 << " " << s2;
            }
        }
    }
    const uint32_t lengths[2] = {2, 1};
    const void* pieces[2] = {"ab", "c"};
    uint8_t out[20];
    CptHash(kCptSha1, out, 2, lengths, pieces);
    EXPECT_EQ(Hex(out, 20), Sha1("abc"));
}

TEST(Cpt, Rc4MatchesPublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Case& c : cases) {
        CptRc4 rc4;
        // The key length leaves out the string's terminator; counting it would give another key
        // schedule and another cipher text.
        CptRc4Init(&rc4, uint32_t(std::strlen(c.key)), c.key);
        std::vector<uint8_t> out(std::strlen(c.plain));
        CptRc4Process(&rc4, out.data(), c.plain, uint32_t(out.size()));
        EXPECT_EQ(Hex(out.data(), out.size()), c.cipher) << c.key;
    }
}

TEST(Cpt, Rc4InTwoCallsEqualsOneAndDecrypts) {
    std::vector<uint8_t> plain(777);
    // The product wraps at 256, so k = 37 gives 259 - 256 = 3.
    for (size_t k = 0; k < plain.size(); ++k) plain[k] = uint8_t(k * 7);
    CptRc4 one, two, back;
    CptRc4Init(&one, 5, "hello");
    // The states are copied before any byte is processed, so all three start at the same place in
    // the same key stream.
    two = one;
    back = one;
    std::vector<uint8_t> a(plain.size()), b(plain.size());
    CptRc4Process(&one, a.data(), plain.data(), uint32_t(plain.size()));
    // The cipher state carries the position between calls: this call uses key stream bytes 0 to
    // 299, and the last call on this state the remaining 477.
    CptRc4Process(&two, b.data(), plain.data(), 300);
    CptRc4 before = two;
    // A length of 0 must not advance the state, which is why the whole structure is compared with
    // the copy taken just before.
    CptRc4Process(&two, b.data() + 300, plain.data() + 300, 0);
    EXPECT_EQ(std::memcmp(&before, &two, sizeof two), 0);
    CptRc4Process(&two, b.data() + 300, plain.data() + 300, uint32_t(plain.size() - 300));
    EXPECT_EQ(a, b);
    // RC4 XORs with the key stream, so running the untouched third state over the cipher text
    // restores the plain text. Input and output are the same buffer here.
    CptRc4Process(&back, b.data(), b.data(), uint32_t(b.size())); // in place
    EXPECT_EQ(b, plain);
}

namespace {

// An independent, step-by-step form of the derivation used to pin the result.
void ReferenceDerive(const std::vector<uint8_t>& m, uint8_t out[20]) {
    uint8_t q[20];
    // Material shorter than 20 bytes repeats from its start: with 8 bytes, q[8] is m[0] again and
    // q[19] is m[3]. The material must not be empty, because its size is the divisor.
    for (size_t k = 0; k < 20; ++k) q[k] = m[k % m.size()];
    // Bytes from 20 on are XORed in, wrapping every 20: m[20], m[40] and m[60] all land on q[0].
    for (size_t k = 20; k < m.size(); ++k) q[k % 20] = uint8_t(q[k % 20] ^ m[k]);
    uint32_t w[5];
    std::memcpy(w, q, 20); // little-endian machine
    uint32_t v[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // Five steps of SHA-1's first round, starting from its standard state. The folded words go in
    // directly, one per step, with no padding and no message schedule.
    for (int t = 0; t < 5; ++t) {
        uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
        uint32_t f = (b & c) ^ (~b & d);
        uint32_t temp = ((a << 5) | (a >> 27)) + f + e + 0x5A827999u + w[t];
        v[4] = d;
        v[3] = c;
        v[2] = (b << 30) | (b >> 2);
        v[1] = a;
        v[0] = temp;
    }
    // The folded words are added at the end, where SHA-1 itself would add the state it started
    // from.
    for (int k = 0; k < 5; ++k) v[k] += w[k];
    std::memcpy(out, v, 20);
}

} // namespace

TEST(Cpt, DeriveKeyFoldsMaterialThenMixes) {
    // Lengths 1, 8 and 19 exercise the repetition, 20 uses the material as it is, and 21, 25 and
    // 64 exercise the folding.
    for (size_t len : {1u, 8u, 19u, 20u, 21u, 25u, 64u}) {
        std::vector<uint8_t> m(len);
        // The step of 17 is odd, so no value recurs within 64 bytes even though the sum wraps, and
        // a byte put in the wrong place shows up.
        for (size_t k = 0; k < len; ++k) m[k] = uint8_t(0x31 + 17 * k);
        uint8_t got[20], want[20];
        CptDeriveKeyBytes(kCptRc4, uint32_t(len), m.data(), got);
        ReferenceDerive(m, want);
        EXPECT_EQ(Hex(got, 20), Hex(want, 20)) << len;
    }
    // 8 bytes repeat to fill 20; 25 bytes XOR their last five into the first five.
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t filled[20], a[20], b[20];
    for (int k = 0; k < 20; ++k) filled[k] = eight[k % 8];
    CptDeriveKeyBytes(kCptRc4, 8, eight, a);
    CptDeriveKeyBytes(kCptRc4, 20, filled, b);
    EXPECT_EQ(Hex(a, 20), Hex(b, 20));
    uint8_t twentyFive[25];
    for (int k = 0; k < 25; ++k) twentyFive[k] = uint8_t(k * 9 + 1);
    uint8_t folded[20];
    std::memcpy(folded, twentyFive, 20);
    // For k = 0 this is 1 ^ 181 = 180. Deriving from the 20 folded bytes must then equal deriving
    // from all 25, without relying on the reference function.
    for (int k = 0; k < 5; ++k) folded[k] ^= twentyFive[20 + k];
    CptDeriveKeyBytes(kCptRc4, 25, twentyFive, a);
    CptDeriveKeyBytes(kCptRc4, 20, folded, b);
    EXPECT_EQ(Hex(a, 20), Hex(b, 20));
}

TEST(Cpt, OsRandomBytesDiffer) {
    // Both buffers start as zeros, so a call that wrote nothing would leave them equal and fail
    // the test.
    uint8_t a[32] = {}, b[32] = {};
    CptRandomBytes(a, sizeof a);
    CptRandomBytes(b, sizeof b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(Cpt, KeyHandleProcessesLikeTheCipher) {
    HCryptKey key = CptKeyCreate(kCptRc4, 3, "Key");
    ASSERT_NE(key, HCryptKey::None);
    Array<uint8_t> out;
    out.Add(0x55); // replaced, not appended to
    // Empty input clears the array and must use up no key stream; otherwise the vector checked
    // further down would not match.
    CptProcess(key, &out, 0, nullptr);
    EXPECT_EQ(out.Count(), 0u);
    CptProcess(key, &out, 5, "Plain");
    ASSERT_EQ(out.Count(), 5u);
    Array<uint8_t> rest;
    // The handle continues at key stream byte 5, so "Plain" and "text" together must give the
    // cipher text of "Plaintext".
    CptProcess(key, &rest, 4, "text");
    std::vector<uint8_t> all(out.begin(), out.end());
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(Hex(all.data(), all.size()), "bbf316e8d940af0ad3");
    CptKeyClose(key);

    Array<uint8_t> derived;
    CptDeriveKey(kCptRc4, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", &derived);
    ASSERT_EQ(derived.Count(), 20u);
    uint8_t raw[20];
    CptDeriveKeyBytes(kCptRc4, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", raw);
    EXPECT_EQ(std::memcmp(derived.Data(), raw, 20), 0);
}

// A hash algorithm is no valid choice for a cipher key, and the call must stop on that although
// the length and data are usable.
HV_CHILD_CASE(CptKeyWithSha256) { CptKeyCreate(kCptSha256, 3, "Key"); }
HV_CHILD_CASE(CptKeyOfLengthZero) { CptKeyCreate(kCptRc4, 0, "Key"); }

TEST(Cpt, BadKeyArgumentsAreAssertions) {
    for (const char* name : {"CptKeyWithSha256", "CptKeyOfLengthZero"}) {
        HvChildResult r = HvRunChild(name);
        EXPECT_TRUE(HvChildAsserted(r, "Cpt")) << name;
    }
}

TEST(CptKeyed, HmacSha256MatchesPublishedVectors) {
    const std::string hiThere = "Hi There", jefeData = "what do ya want for nothing?",
                      longKeyData = "Test Using Larger Than Block-Size Key - Hash Key First";
    // The 131-byte key is longer than SHA-256's 64-byte block, so HMAC has to hash it first; the
    // 20-byte and 4-byte keys are padded with zeros instead.
    const std::vector<uint8_t> key20(20, 0x0b), key131(131, 0xaa);
    struct Case {
        const void* key;
        uint32_t keyLength;
        const std::string* data;
        const char* mac;
    } cases[] = {
        {key20.data(), 20, &hiThere, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", 4, &jefeData, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {key131.data(), 131, &longKeyData, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        uint8_t out[32];
        // In two pieces, split anywhere: the same as one message.
        const uint32_t half = uint32_t(c.data->size() / 2);
        const uint32_t lengths[2] = {half, uint32_t(c.data->size()) - half};
        const void* pieces[2] = {c.data->data(), c.data->data() + half};
        CptHmacSha256(c.key, c.keyLength, 2, lengths, pieces, out);
        EXPECT_EQ(Hex(out, 32), c.mac) << *c.data;
    }
}

// The same key gives the same bytes however the draws are split; another key other bytes.
TEST(CptKeyed, GeneratorDependsOnlyOnKeyAndPosition) {
    uint8_t key[32] = {1, 2, 3};
    CptKeyedGen a, b, other;
    CptKeyedGenInit(&a, key);
    CptKeyedGenInit(&b, key);
    std::vector<uint8_t> whole(100), parts(100), different(100);
    CptKeyedGenBytes(&a, whole.data(), 100);
    uint32_t at = 0;
    // The draws end at positions 1, 32, 33, 66 and 100, so they stop at a multiple of 32, just
    // past it, and run across 64.
    for (uint32_t n : {1u, 31u, 1u, 33u, 34u}) {
        CptKeyedGenBytes(&b, parts.data() + at, n);
        at += n;
    }
    EXPECT_EQ(whole, parts);
    // One changed key bit is enough to require a different stream.
    key[0] ^= 1;
    CptKeyedGenInit(&other, key);
    CptKeyedGenBytes(&other, different.data(), 100);
    EXPECT_NE(whole, different);
    // Neighbouring 32-byte stretches must differ, which a generator repeating one block would
    // fail.
    EXPECT_NE(std::vector<uint8_t>(whole.begin(), whole.begin() + 32), std::vector<uint8_t>(whole.begin() + 32, whole.begin() + 64));
}

namespace {
// Returning 1 reports that the buffer was filled.
int FixedDraw(void* out, uint32_t length) {
    std::memset(out, 0x5A, length);
    return 1;
}
// Returning 0 declines the draw and leaves the buffer as it was.
int DeclineDraw(void*, uint32_t) { return 0; }
} // namespace

// Secret draws take the seam's bytes when it answers, the system's otherwise.
TEST(CptKeyed, SecretDrawsGoThroughTheSeam) {
    uint8_t a[16] = {}, b[16] = {};
    CptSetDrawProc(&FixedDraw);
    CptSecretBytes(a, sizeof a);
    EXPECT_EQ(Hex(a, 16), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    EXPECT_EQ(CptDrawFromSeam(b, sizeof b), 1);
    CptSetDrawProc(&DeclineDraw);
    EXPECT_EQ(CptDrawFromSeam(b, sizeof b), 0);
    // Both buffers hold 5A bytes from the draws above. If the fallback wrote nothing they would
    // still be equal, so the comparison shows that it ran.
    CptSecretBytes(a, sizeof a);
    CptSecretBytes(b, sizeof b);
    EXPECT_NE(Hex(a, 16), Hex(b, 16));
    // Removes the procedure, so that later draws in this process do not reach it.
    CptSetDrawProc(nullptr);
}
