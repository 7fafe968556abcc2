// Bit readers and writers (least significant bit first) and the blob upgrade chain.
#include "Base/rtl/BitStream.h"
#include "Base/rtl/Log.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(BitStream, WriterPacksLeastSignificantBitFirst) {
    Array<uint8_t> bytes;
    BitWriter w;
    w.Init(&bytes);
    w.Write(3, 5);
    // 5 fills bits 0 to 2 and 33 follows from bit 3: 5 + 33 * 8 = 269 = 0x10D, stored as 0x0D,
    // 0x01. Flush pads the last byte with zeros.
    w.Write(6, 33);
    w.Flush();
    ASSERT_EQ(bytes.Count(), 2u);
    EXPECT_EQ(bytes[0], 0x0D);
    EXPECT_EQ(bytes[1], 0x01);
    w.Flush(); // nothing pending: nothing appended
    EXPECT_EQ(bytes.Count(), 2u);
}

TEST(BitStream, WriterAppendsToWhatTheArrayHolds) {
    Array<uint8_t> bytes;
    bytes.Add(0xAB);
    BitWriter w;
    w.Init(&bytes);
    w.Write(32, 0x12345678);
    // A field of zero bits is legal and adds nothing, so the total stays at 1 + 4 bytes.
    w.Write(0, 0);
    w.Flush();
    ASSERT_EQ(bytes.Count(), 5u);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0x78);
    EXPECT_EQ(bytes[4], 0x12);
}

TEST(BitStream, RandomFieldsRoundTrip) {
    std::mt19937 rng(3);
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    Array<uint8_t> bytes;
    BitWriter w;
    w.Init(&bytes);
    uint64_t bits = 0;
    for (int k = 0; k < 2000; ++k) {
        uint32_t n = rng() % 33;
        // The value is masked to n bits because the writer asserts on wider ones. 32 is handled
        // apart, as shifting a 32-bit number by 32 is undefined.
        uint32_t v = n == 32 ? uint32_t(rng()) : (n ? uint32_t(rng()) & ((1u << n) - 1) : 0);
        fields.push_back({n, v});
        w.Write(n, v);
        bits += n;
    }
    w.Flush();
    // The last byte may be partly filled, so the bit count is rounded up.
    EXPECT_EQ(bytes.Count(), (bits + 7) / 8);
    BitReader r;
    r.InitArray(bytes);
    for (auto [n, v] : fields) ASSERT_EQ(r.Read(n), v);
    EXPECT_EQ(r.Error(), 0u);
    EXPECT_EQ(r.BytesRead(), bytes.Count());
}

namespace {
std::vector<std::wstring> g_bitLog;
// A sink gets no context pointer, so the lines are collected in a global that the test clears
// first.
void CaptureBitLog(int, const wchar_t* text) { g_bitLog.push_back(text); }
} // namespace

TEST(BitStream, ReadingPastTheEndSetsTheErrorFlagAndReadsZeros) {
    const uint8_t one[1] = {0xFF};
    BitReader r;
    r.Init(one, 1);
    g_bitLog.clear();
    LogAddSink(CaptureBitLog);
    EXPECT_EQ(r.Read(9), 0xFFu); // the ninth bit is missing: read as 0
    EXPECT_EQ(r.Error(), 1u);
    EXPECT_EQ(r.Read(0), 0u);
    EXPECT_EQ(r.Read(1), 0u);
    EXPECT_EQ(r.Error(), 1u);
    // Removed before the ASSERT, which would leave the test on failure with the sink still
    // installed.
    LogRemoveSink(CaptureBitLog);
    ASSERT_EQ(g_bitLog.size(), 1u); // logged once per reader
    EXPECT_EQ(g_bitLog[0], L"BitReader: read past the end of 1 bytes");

    const uint8_t four[4] = {1, 2, 3, 4};
    // Init starts afresh: the error flag from the first buffer is gone, as the checks below show.
    r.Init(four, 4);
    EXPECT_EQ(r.Read(1), 1u);
    // A byte counts as read as soon as one of its bits is taken.
    EXPECT_EQ(r.BytesRead(), 1u);
    EXPECT_EQ(r.AtEnd(), 0u);
    EXPECT_EQ(r.Read(31), (0x04030201u >> 1));
    EXPECT_EQ(r.AtEnd(), 1u);
    EXPECT_EQ(r.Error(), 0u);
    EXPECT_EQ(r.Read(0), 0u);
    EXPECT_EQ(r.Error(), 0u); // reading nothing at the end is no error

    BitReader empty;
    empty.Clear();
    EXPECT_EQ(empty.AtEnd(), 1u);
    EXPECT_EQ(empty.Read(5), 0u);
    EXPECT_EQ(empty.Error(), 1u);
}

namespace {

// Each step appends its version number to the blob; a step fails when the context says so.
struct StepLog {
    // No step has the number 99, so by default none fails.
    uint32_t failAt = 99;
    std::vector<uint32_t> ran;
};

// Upgrades from version V to V + 1. It writes its output even when it then reports failure, so the
// test can see that the output of a failed step is thrown away.
template <uint32_t V>
uint32_t Step(uint32_t size, const uint8_t* bytes, void* context, Array<uint8_t>* out) {
    auto* log = static_cast<StepLog*>(context);
    log->ran.push_back(V);
    // The output array must arrive empty, although the upgrade reuses its buffers between steps.
    EXPECT_EQ(out->Count(), 0u);
    for (uint32_t k = 0; k < size; ++k) out->Add(bytes[k]);
    out->Add(uint8_t(V));
    return V == log->failAt ? 0 : 1;
}

// The index is the version a step starts from. The null at 3 ends an upgrade there: from 2 towards
// 5, only step 2 runs and version 3 is reached.
const UpgradeStep kSteps[] = {Step<0>, Step<1>, Step<2>, nullptr, Step<4>, Step<5>};

std::vector<uint8_t> Contents(const Array<uint8_t>& a) { return {a.begin(), a.end()}; }

} // namespace

TEST(BitStream, BlobUpgradeRunsEachStepInTurn) {
    const uint8_t blob[2] = {0xA, 0xB};
    struct Case {
        uint32_t stored, target, failAt, reached;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, 3, 99, 3, {0xA, 0xB, 0, 1, 2}},     // every step; the last wrote the caller's array
        {0, 2, 99, 2, {0xA, 0xB, 0, 1}},        // the last step wrote the scratch array
        {1, 1, 99, 1, {0xA, 0xB}},              // no step: the input is copied
        {0, 3, 1, 1, {0xA, 0xB, 0}},            // the second step fails
        {0, 3, 0, 0, {0xA, 0xB}},               // the first step fails
        {2, 5, 99, 3, {0xA, 0xB, 2}},           // step 3 is missing
        {4, 6, 99, 6, {0xA, 0xB, 4, 5}},
    };
    for (const Case& c : cases) {
        StepLog log;
        log.failAt = c.failAt;
        Array<uint8_t> out;
        out.Add(0x77); // emptied by the upgrade
        // Returns the version reached, and the output holds the blob in that version. If the first
        // step fails, that is an unchanged copy of the input.
        uint32_t reached = BlobUpgrade(2, blob, c.stored, c.target, kSteps, &log, &out);
        EXPECT_EQ(reached, c.reached) << c.stored << "->" << c.target;
        EXPECT_EQ(Contents(out), c.bytes) << c.stored << "->" << c.target;
    }
}

HV_CHILD_CASE(BitWriterValueTooWide) {
    Array<uint8_t> a;
    BitWriter w;
    w.Init(&a);
    // 8 needs four bits; the largest value for three is 7.
    w.Write(3, 8);
}
HV_CHILD_CASE(BitWriterNoTarget) {
    BitWriter w;
    // Clear leaves the writer without an array to append to.
    w.Clear();
    w.Write(3, 1);
}
HV_CHILD_CASE(BitReaderMoreThan32) {
    // Eight bytes hold 64 bits, so the read fails because of its width and not because the data
    // ends.
    const uint8_t b[8] = {};
    BitReader r;
    r.Init(b, 8);
    r.Read(33);
}

TEST(BitStream, MisuseIsAnAssertion) {
    for (const char* name : {"BitWriterValueTooWide", "BitWriterNoTarget", "BitReaderMoreThan32"}) {
        HvChildResult r = HvRunChild(name);
        EXPECT_TRUE(HvChildAsserted(r, "BitStream")) << name;
    }
}
