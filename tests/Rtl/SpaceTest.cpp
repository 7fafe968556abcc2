// The scratch-space cache: reuse of the largest buffer, growth, and uncached big buffers.
#include "Base/rtl/Space.h"
#include "tests/support/HvChild.h"
#include "Base/rtl/RtlTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Empties the cache's queue into one set of handed-out buffers and gives them back, so each
// test starts from a known number of cached buffers.
class SpaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = SpaceBufferCount();
        ASSERT_EQ(SpaceCachedCount(), base); // nothing handed out between tests
    }
    uint32_t base = 0;
};

TEST_F(SpaceTest, SmallerRequestReusesTheCachedBuffer) {
    // Drain the cache so that the buffers below are the only ones in it.
    std::vector<void*> drained;
    while (SpaceCachedCount() > 0) drained.push_back(SpaceAlloc(1, 0));
    void* a = SpaceAlloc(1000, 0);
    SpaceFree(a);
    void* b = SpaceAlloc(500, 1);
    EXPECT_EQ(b, a);
    EXPECT_EQ(SpaceBufferSize(b), 1000u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(static_cast<unsigned char*>(b)[i], 0) << i;
    // A larger request grows the cached buffer to exactly its size.
    SpaceFree(b);
    void* c = SpaceAlloc(5000, 0);
    EXPECT_EQ(SpaceBufferSize(c), 5000u);
    EXPECT_EQ(SpaceBufferSize(a == c ? c : a), a == c ? 5000u : 0u);
    std::memset(c, 0xAB, 5000);
    SpaceFree(c);
    for (void* p : drained) SpaceFree(p);
}

TEST_F(SpaceTest, TheLargestCachedBufferServesTheRequest) {
    std::vector<void*> drained;
    while (SpaceCachedCount() > 0) drained.push_back(SpaceAlloc(1, 0));
    void* small = SpaceAlloc(2000, 0);
    void* big = SpaceAlloc(8000, 0);
    SpaceFree(small);
    SpaceFree(big);
    void* got = SpaceAlloc(100, 0);
    EXPECT_EQ(got, big);
    void* next = SpaceAlloc(100, 0);
    EXPECT_EQ(next, small);
    SpaceFree(got);
    SpaceFree(next);
    for (void* p : drained) SpaceFree(p);
}

TEST_F(SpaceTest, BuffersAboveTheLimitAreNeverCached) {
    uint32_t before = SpaceBufferCount();
    void* a = SpaceAlloc(100000, 1);
    EXPECT_EQ(SpaceBufferCount(), before + 1);
    EXPECT_EQ(SpaceBufferSize(a), 100000u);
    SpaceFree(a);
    EXPECT_EQ(SpaceBufferCount(), before); // freed at once
    EXPECT_EQ(SpaceBufferSize(a), 0u);
    // Exactly 64 KiB is still cached.
    void* b = SpaceAlloc(SpaceCacheLimit, 0);
    SpaceFree(b);
    EXPECT_EQ(SpaceBufferSize(b), SpaceCacheLimit);
}

TEST_F(SpaceTest, ManyThreadsShareTheCache) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                uint32_t size = 16u + static_cast<uint32_t>((i * 37 + t * 101) % 60000);
                auto* p = static_cast<unsigned char*>(SpaceAlloc(size, 1));
                p[size - 1] = static_cast<unsigned char>(t);
                SpaceFree(p);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(SpaceCachedCount(), SpaceBufferCount());
}

HV_CHILD_CASE(SpaceFreeUnknown) {
    int local = 0;
    SpaceFree(&local);
}
HV_CHILD_CASE(SpaceZeroSize) { SpaceAlloc(0, 0); }

TEST(SpaceAssert, MisuseEndsTheProcessAtTheNamedLine) {
    struct Case { const char* child; int line; } cases[] = {
        {"SpaceFreeUnknown", 177}, {"SpaceZeroSize", 145}};
    for (const Case& k : cases) {
        HvChildResult r = HvRunChild(k.child);
        EXPECT_TRUE(HvChildAsserted(r, "Space", k.line)) << k.child;
    }
}

} // namespace
