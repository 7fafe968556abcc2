// The client heap: flags, in-place resizing, size checks and the raw memory functions.
#include "Base/rtl/Mem.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>

namespace {

// Stops at the first non-zero byte and is true for n = 0. Callers pass the size they asked for,
// not MemSize, because a block may be larger than the request.
bool AllZero(const void* p, uint32_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (uint32_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

} // namespace

HV_CHILD_CASE(MemAllocTooLarge) { MemAlloc(0x7FFFFFFF, 0, "Test", 1); }
// The 16-byte block is made first so that the oversized request reaches MemRealloc with a live
// block rather than acting as a plain allocation.
HV_CHILD_CASE(MemReallocTooLarge) {
    void* p = MemAlloc(16, 0, "Test", 1);
    MemRealloc(p, 0x80000000u, 0, "Test", 2);
}
HV_CHILD_CASE(MemOutOfMemoryReport) { MemOutOfMemory("Widget", 77); }
// Both threads must be inside the report at nearly the same moment, so each counts itself in and
// spins until the count is 2. The joins keep `ready` alive while the lambdas still refer to it.
HV_CHILD_CASE(MemOutOfMemoryTwoThreads) {
    std::atomic<int> ready{0};
    auto fail = [&ready](int line) {
        ++ready;
        while (ready.load() < 2) {
        }
        MemOutOfMemory("Racer", line);
    };
    std::thread a(fail, 1), b(fail, 2);
    a.join();
    b.join();
}

TEST(Mem, ZeroSizedBlockIsValidAndFreeable) {
    void* p = MemAlloc(0, 0, "Test", 1);
    ASSERT_NE(p, nullptr);
    MemFree(p);
    MemFree(nullptr);
}

TEST(Mem, ZeroFlagFillsTheRequestedSize) {
    // The fill is checked over the requested bytes only; MemSize gives a lower bound, since the
    // heap may round a request up.
    for (uint32_t size : {1u, 7u, 64u, 4096u, 100000u}) {
        auto* p = static_cast<uint8_t*>(MemAlloc(size, MemAllocZero, "Test", 1));
        EXPECT_TRUE(AllZero(p, size)) << size;
        EXPECT_GE(MemSize(p), size);
        MemFree(p);
    }
}

TEST(Mem, ReallocOfNullBehavesAsAlloc) {
    auto* p = static_cast<uint8_t*>(MemRealloc(nullptr, 300, MemAllocZero, "Test", 1));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 300));
    MemFree(p);
}

TEST(Mem, ReallocKeepsContentsWhenMoving) {
    auto* p = static_cast<uint8_t*>(MemAlloc(64, 0, "Test", 1));
    for (int i = 0; i < 64; ++i) p[i] = static_cast<uint8_t>(i);
    void* hold = MemAlloc(64, 0, "Test", 1); // discourages growth where it lies
    // The result has to replace p, because the old address may no longer be valid once the block
    // has moved. The test passes whether or not it moved.
    p = static_cast<uint8_t*>(MemRealloc(p, 1 << 20, 0, "Test", 2));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], i);
    EXPECT_GE(MemSize(p), 1u << 20);
    MemFree(hold);
    MemFree(p);
}

TEST(Mem, InPlaceResizeEitherStaysOrFailsLeavingTheBlockUnchanged) {
    auto* p = static_cast<uint8_t*>(MemAlloc(256, 0, "Test", 1));
    // The pattern differs from the plain index, e.g. i = 0 stores 0x5A and i = 1 stores 0x5B, so a
    // cleared block would be noticed.
    for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i ^ 0x5A);
    // Shrinking in place always works.
    EXPECT_EQ(MemRealloc(p, 128, MemAllocInPlace, "Test", 2), p);
    EXPECT_GE(MemSize(p), 128u);
    // A growth far beyond any neighbouring free space cannot be met where the block lies.
    void* hold = MemAlloc(32, 0, "Test", 3);
    // The result goes into r, not p: on failure it is null and p still owns the block, which must
    // be checked and freed.
    void* r = MemRealloc(p, 0x10000000, MemAllocInPlace, "Test", 4);
    if (r) {
        EXPECT_EQ(r, p);
        EXPECT_GE(MemSize(p), 0x10000000u);
    } else {
        EXPECT_GE(MemSize(p), 128u);
    }
    // Only the first 128 bytes are compared, as the shrink gave up the rest.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(p[i], static_cast<uint8_t>(i ^ 0x5A));
    MemFree(hold);
    MemFree(p);
}

TEST(Mem, AllocCopyCopiesTheBytes) {
    const char text[] = "client heap";
    // sizeof counts the terminator, so 12 bytes are copied and EXPECT_STREQ finds the end of the
    // string inside the block.
    auto* p = static_cast<char*>(MemAllocCopy(text, sizeof text, 0, "Test", 1));
    EXPECT_STREQ(p, text);
    MemFree(p);
}

// As signed bytes 0x80 would be -128 and sort below 0x7F, so the first two rows fix the unsigned
// reading. The row with 200 against 9 wants 1, not the difference 191, and a length of 0 compares
// equal whatever the bytes hold.
TEST(Mem, CompareIsUnsignedAndGivesMinusOneZeroOrOne) {
    struct Case { uint8_t a[3]; uint8_t b[3]; uint32_t n; int want; };
    const Case cases[] = {
        {{0x80, 0, 0}, {0x7F, 0, 0}, 1, 1},
        {{0x7F, 0, 0}, {0x80, 0, 0}, 1, -1},
        {{1, 2, 3}, {1, 2, 3}, 3, 0},
        {{1, 2, 3}, {1, 2, 9}, 3, -1},
        {{1, 2, 200}, {1, 2, 9}, 3, 1},
        {{1, 2, 3}, {9, 9, 9}, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MemCompare(c.a, c.b, c.n), c.want);
}

TEST(Mem, CopyMoveFillZero) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Source and destination overlap by five bytes. A plain forward byte copy would spread the
    // first 1 over buf[1] to buf[6]; bytes 0 and 7 lie outside the destination and keep 1 and 8.
    MemMove(buf + 1, buf, 6);
    const uint8_t moved[8] = {1, 1, 2, 3, 4, 5, 6, 8};
    EXPECT_EQ(MemCompare(buf, moved, 8), 0);
    MemFill(buf, 0xAB, 3);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[2], 0xAB);
    EXPECT_EQ(buf[3], 3);
    MemZero(buf, 8);
    EXPECT_TRUE(AllZero(buf, 8));
    uint8_t dst[4] = {};
    MemCopy(dst, moved, 4);
    EXPECT_EQ(MemCompare(dst, moved, 4), 0);
}

// MemSize accepts a pointer from new, and delete accepts one from MemAlloc, only while the global
// operators and the Mem functions share one heap.
TEST(Mem, ObjectsAreAllocatedFromTheClientHeap) {
    auto* p = new uint64_t[32];
    EXPECT_GE(MemSize(p), 32 * sizeof(uint64_t));
    delete[] p;
    // An object built in a block from MemAlloc may be deleted with the delete operator.
    struct Obj { int a[8]; };
    Obj* o = new (MemAlloc(sizeof(Obj), MemAllocZero, "Test", 1)) Obj;
    EXPECT_EQ(o->a[7], 0);
    delete o;
    std::string s(1000, 'x'); // library containers use the same operators
    EXPECT_EQ(s.size(), 1000u);
}

TEST(Mem, StatusGivesPlausibleFigures) {
    MemStatus st = {};
    MemGetStatus(&st);
    EXPECT_GT(st.totalPhys, 0u);
    EXPECT_LE(st.availPhys, st.totalPhys);
    EXPECT_LE(st.memoryLoad, 100u);
}

TEST(Mem, OversizedRequestsAreAssertionFailures) {
    struct Case { const char* child; int line; };
    // The children pass 1 and 2 as their own lines, so 93 and 121 are not the caller's. They have
    // to follow whenever the reported assertion lines change.
    const Case cases[] = {{"MemAllocTooLarge", 93}, {"MemReallocTooLarge", 121}};
    for (const Case& c : cases) {
        HvChildResult r = HvRunChild(c.child);
        EXPECT_TRUE(HvChildAsserted(r, "ExeHeapCliRelease", c.line)) << c.child;
    }
}

TEST(Mem, OutOfMemoryReportsTheCaller) {
    HvChildResult r = HvRunChild("MemOutOfMemoryReport");
    EXPECT_TRUE(HvChildAsserted(r, "Widget", 77));
    EXPECT_NE(r.output.find("Out of memory"), std::string::npos) << r.output;
}

TEST(Mem, TwoThreadsOutOfMemoryWriteOneReport) {
    HvChildResult r = HvRunChild("MemOutOfMemoryTwoThreads");
    EXPECT_EQ(r.exitCode, 1);
    // One report: its cause line and its crash section, once each.
    for (const char* once : {"internal error: check failed at Racer(", "*--> Crash <--*\r\nAssertion: Out of memory"}) {
        size_t first = r.output.find(once);
        ASSERT_NE(first, std::string::npos) << once << "\n" << r.output;
        EXPECT_EQ(r.output.find(once, first + 1), std::string::npos) << once << "\n" << r.output;
    }
}
