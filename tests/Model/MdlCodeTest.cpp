// The codes of stored model files: the two variable-length codes (decoder against the tool's
// encoder and against bytes worked by hand), packed unit vectors, the failure checksum and the
// rotation conversion.
#include "Engine/Model/MdlDecomp.h"
#include "tests/Model/ModelTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct TimeCase {
    std::vector<uint8_t> bytes;
    uint32_t previous, before;
    uint32_t ok, value;
    const wchar_t* message; // part of a logged line, or null for none
};

TEST(ModelCodes, UnsignedDeltaDeltaDecodesAndRefuses) {
    const TimeCase cases[] = {
        {{0x43}, 10, 4, 1, 19, nullptr},                  // prediction 16, +3
        {{0x03}, 10, 4, 1, 13, nullptr},                  // prediction 16, -3
        {{0x0A}, 10, 4, 0, 0, L"decomp error 6 10 4 10"}, // below the previous value
        {{}, 0, 0, 0, 0, nullptr},                        // no byte: silent
        {{0xC0}, 0, 0, 0, 0, L"lvl(0)"},                  // continuation without byte 1
        {{0xC0, 0x80}, 0, 0, 0, 0, L"lvl(1)"},
        {{0xC0, 0x80, 0x80}, 0, 0, 0, 0, L"lvl(2)"},
        {{0xC0, 0x80, 0x80, 0x80}, 0, 0, 0, 0, L"lvl(3)"},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, 0, 0, 0, 0, L"lvl(4)"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 0, 0, 1, 0xFFFFFFFFu, nullptr}, // all 32 bits
        {{0xC1, 0x01}, 0, 0, 1, 65, nullptr},                          // 1 + (1 << 6)
        // A prediction that wraps below zero: 2 * 5 - 100 = -90, +95 = 5 in 32-bit arithmetic,
        // a true time, kept.
        {{0xDF, 0x01}, 5, 100, 1, 5, nullptr},
        // -90 + 10 = -80: negative, a large value once wrapped: refused.
        {{0x4A}, 5, 100, 0, 0, L"decomp error"},
        // 2 * 0xFFFFFFF0 - 0 + 0x20 lies beyond 32 bits: refused, not wrapped to a small time.
        {{0x60}, 0xFFFFFFF0u, 0, 0, 0, L"decomp error"},
    };
    for (const TimeCase& c : cases) {
        HvLogLines log;
        const uint8_t* p = c.bytes.data();
        uint32_t value = 0;
        uint32_t ok = ExpandUnsignedDeltaDeltaVLEToDword(&p, c.bytes.data() + c.bytes.size(), &value, c.previous,
                                                         c.before);
        SCOPED_TRACE(testing::Message() << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]) << " prev "
                                        << c.previous);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        }
        if (c.message) {
            EXPECT_EQ(HvLogLines::Count(c.message), 1u);
        }
        if (!c.ok && c.message && std::wstring(c.message).find(L"decomp") != std::wstring::npos) {
            EXPECT_EQ(HvLogLines::Count(L"lvl(5)"), 1u);
        }
        if (c.bytes.empty()) {
            EXPECT_TRUE(HvLogLines::Lines().empty());
        }
    }
}

TEST(ModelCodes, SignedDeltaDecodes) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t previous;
        uint32_t ok;
        uint16_t value;
        const wchar_t* message;
    } cases[] = {
        {{0x42}, 5, 1, 3, nullptr},
        {{0x01}, 0, 1, 1, nullptr},
        {{0x41}, 0, 1, 65535, nullptr}, // modulo 65536
        {{0x80, 0x80, 0x08}, 0, 0, 0, L"lvl(3)"},
        {{0x80, 0x80, 0x07}, 0, 1, 0xE000, nullptr},
        {{}, 0, 0, 0, L"lvl(0)"},
        {{0x80}, 0, 0, 0, L"lvl(1)"},
        {{0x80, 0x80}, 0, 0, 0, L"lvl(2)"},
    };
    for (const Case& c : cases) {
        HvLogLines log;
        const uint8_t* p = c.bytes.data();
        uint16_t value = 0;
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&p, c.bytes.data() + c.bytes.size(), &value, c.previous), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
        if (c.message) {
            EXPECT_EQ(HvLogLines::Count(L"ExpandSignedDeltaVLEToWord() parse error " + std::wstring(c.message)), 1u);
        }
    }
}

TEST(ModelCodes, EncoderBytesWorkedByHandAndRoundTrip) {
    // Hand-worked: previous 10, before 4 -> prediction 16; 19 is +3 = 0x43; 13 is -3 = 0x03;
    // 16 + 100 = +100: low 6 bits 36 | add | more = 0xE4, then 100 >> 6 = 1.
    struct Case {
        uint32_t value, previous, before;
        std::vector<uint8_t> bytes;
    } cases[] = {{19, 10, 4, {0x43}}, {13, 10, 4, {0x03}}, {116, 10, 4, {0xE4, 0x01}}, {0, 0, 0, {0x40}}};
    for (const Case& c : cases) {
        MdlBytes out;
        MdlPutTimeCode(&out, c.value, c.previous, c.before);
        EXPECT_EQ(out, c.bytes);
    }
    MdlBytes w;
    MdlPutWordCode(&w, 3, 5);
    EXPECT_EQ(w, (MdlBytes{0x42}));
    // Round trips over a spread of values.
    uint32_t previous = 7, before = 3;
    for (uint64_t v = previous; v <= 0xFFFFFFFFull; v = v * 3 + 11) {
        MdlBytes b;
        MdlPutTimeCode(&b, uint32_t(v), previous, before);
        const uint8_t* p = b.data();
        uint32_t got = 0;
        ASSERT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&p, b.data() + b.size(), &got, previous, before), 1u) << v;
        EXPECT_EQ(got, uint32_t(v));
        before = previous;
        previous = uint32_t(v);
    }
    for (uint32_t a = 0; a < 65536; a += 977)
        for (uint32_t b = 0; b < 65536; b += 1231) {
            MdlBytes bytes;
            MdlPutWordCode(&bytes, uint16_t(a), uint16_t(b));
            const uint8_t* p = bytes.data();
            uint16_t got = 0;
            ASSERT_EQ(ExpandSignedDeltaVLEToWord(&p, bytes.data() + bytes.size(), &got, uint16_t(b)), 1u);
            EXPECT_EQ(got, a);
        }
}

TEST(ModelCodes, ChecksumOfStoredBytes) {
    EXPECT_EQ(ModelDecompChecksum("abc", 3), 0x105ABCF6u);
    EXPECT_EQ(ModelDecompChecksum(nullptr, 0), 0xA20B56F5u);
}

TEST(ModelCodes, PackedUnitVectors) {
    // x16 = 65535, y16 = 0x3FFF: x = 1, y just below 0, d limited to 1, z = 0.
    const uint8_t limited[4] = {0xFF, 0xFF, 0xFF, 0x3F};
    float v[3];
    UnpackUnitVectors(v, limited, 1);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_NEAR(v[1], -0.00003f, 0.00001f);
    EXPECT_EQ(v[2], 0.0f);
    // The sign bit negates z; the encoder's words decode back to the vector.
    const float dirs[][3] = {{0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}, {0, -0.6f, -0.8f}, {1, 0, 0}};
    for (const auto& d : dirs) {
        uint32_t w = MdlPackUnitVector(d[0], d[1], d[2]);
        uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        UnpackUnitVectors(v, b, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], d[k], 0.02f);
    }
    EXPECT_EQ(MdlPackUnitVector(0, 0, 1), 0x40008000u); // hand-worked: 32767.5 -> 32768, 16383.5 -> 16384
    EXPECT_EQ(MdlPackUnitVector(0, 0, -1), 0xC0008000u);
}

TEST(ModelCodes, EulerToQuaternionIsUnit) {
    for (float x = -3.1f; x < 3.2f; x += 0.7f)
        for (float y = -3.1f; y < 3.2f; y += 0.9f)
            for (float z = -3.1f; z < 3.2f; z += 1.1f) {
                float q[4];
                EulerToQuaternion(q, x, y, z);
                EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-4f);
            }
    float q[4];
    EulerToQuaternion(q, 0, 0, 0);
    EXPECT_FLOAT_EQ(q[3], 1.0f);
    // A quarter turn about z.
    EulerToQuaternion(q, 0, 0, 1.5707963f);
    EXPECT_NEAR(std::fabs(q[2]), 0.70710678f, 1e-5f);
    EXPECT_NEAR(std::fabs(q[3]), 0.70710678f, 1e-5f);
}

} // namespace
