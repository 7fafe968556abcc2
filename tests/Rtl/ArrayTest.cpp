// The growable array: growth policy, element access checks, removal and moving.
#include "Base/rtl/Array.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies into a std::vector so that EXPECT_EQ can compare the whole contents in one step.
template <class T>
std::vector<T> Items(const Array<T>& a) {
    return std::vector<T>(a.begin(), a.end());
}

struct Rec12 { uint32_t a, b, c; };
struct Rec16 { uint32_t a, b, c, d; };

} // namespace

// A failed array check ends the process, so these cases run in a child started by HvRunChild.
// Index 2 equals the count, the first index out of range; the const reference selects the const
// overload of At.
HV_CHILD_CASE(ArrayAtCount) {
    Array<uint32_t> a;
    a.Add(1);
    a.Add(2);
    const Array<uint32_t>& c = a;
    (void)c.At(2);
}
// The same mistake through the non-const access, which has its own check and so its own entry in
// the table of the last test.
HV_CHILD_CASE(ArrayAtMutCount) {
    Array<uint32_t> a;
    a.Add(1);
    a[1] = 5;
}
// The arguments are destination, source and count. Elements 2 to 4 are asked for, but the last one
// is 3, so the source range runs past the end.
HV_CHILD_CASE(ArrayMovePastCount) {
    Array<uint32_t> a;
    for (uint32_t v : {1u, 2u, 3u, 4u}) a.Add(v);
    a.Move(0, 2, 3);
}
HV_CHILD_CASE(ArrayRemoveLastEmpty) { Array<uint32_t> a; a.RemoveLast(); }
HV_CHILD_CASE(ArrayRemoveAtCount) { Array<uint32_t> a; a.Add(1); a.RemoveAt(1); }
HV_CHILD_CASE(ArrayRemoveAtSwapCount) { Array<uint32_t> a; a.RemoveAtSwap(0); }
HV_CHILD_CASE(ArrayLastEmpty) { Array<uint32_t> a; a.Last() = 1; }
// Truncate may lower the count but not raise it; Extend is the call for raising it.
HV_CHILD_CASE(ArrayTruncateUp) { Array<uint32_t> a; a.Add(1); a.Truncate(2); }
HV_CHILD_CASE(ArrayZeroRangePast) { Array<uint32_t> a; a.Add(1); a.ZeroRange(0, 2); }
// Source and destination share three elements. CopyElements demands separate ranges, while Move
// accepts overlapping ones.
HV_CHILD_CASE(ArrayCopyOverlap) {
    uint32_t buf[8] = {};
    Array<uint32_t>::CopyElements(buf + 1, buf, 4);
}

TEST(Array, StepIs256BytesWorthOfElements) {
    EXPECT_EQ(Array<uint32_t>().Step(), 64u);
    EXPECT_EQ(Array<uint16_t>().Step(), 128u);
    EXPECT_EQ(Array<uint64_t>().Step(), 32u);
    // The division rounds down: 256 / 12 = 21, with 4 bytes left over.
    EXPECT_EQ(Array<Rec12>().Step(), 21u);
    EXPECT_EQ(Array<Rec16>().Step(), 16u);
}

TEST(Array, FourByteArrayGrownOneAtATimeFollowsTheGrowthPolicy) {
    Array<uint32_t> a;
    std::vector<uint32_t> caps;
    for (uint32_t i = 0; i < 1025; ++i) {
        uint32_t before = a.Capacity();
        a.Add(i);
        if (a.Capacity() != before) caps.push_back(a.Capacity());
    }
    std::vector<uint32_t> want = {1, 2, 4, 8, 16, 32, 64, 128};
    // From 64 elements on, the capacity rises by the step of 64. At 1024 it has reached 16 steps,
    // so the step becomes 128 and the next capacity is 1024 + 128 = 1152.
    for (uint32_t c = 192; c <= 1024; c += 64) want.push_back(c);
    want.push_back(1152);
    EXPECT_EQ(caps, want);
    EXPECT_EQ(a.Step(), 128u);
    EXPECT_EQ(a.Count(), 1025u);
    for (uint32_t i = 0; i < 1025; ++i) ASSERT_EQ(a[i], i);
}

TEST(Array, CalcCapacityTable) {
    struct Case { uint32_t wanted, capacity, step, want, stepAfter; };
    const Case cases[] = {
        {5, 0, 64, 5, 64},        // empty: exactly the request
        {1000, 4, 64, 1000, 64},  // at least twice the capacity: exact
        {3, 2, 64, 4, 64},        // below the step: doubles
        {65, 64, 64, 128, 64},    // reaches the step: C + S
        {300, 200, 64, 320, 64},  // at least C + S: rounded up to the step
        {1025, 1024, 64, 1152, 128}, // 16 steps: the step doubles first
        {2049, 2048, 128, 2304, 256},
    };
    for (const Case& c : cases) {
        // CalcCapacity may change the step through its last argument, so it works on a copy. For
        // 300 wanted with 200 held, 300 is under twice 200 but over 200 + 64, and rounds up to 5 *
        // 64 = 320.
        uint32_t step = c.step;
        EXPECT_EQ(Array<uint32_t>::CalcCapacity(c.wanted, c.capacity, step), c.want) << c.wanted;
        EXPECT_EQ(step, c.stepAfter) << c.wanted;
    }
}

TEST(Array, GrowToTwiceOrMoreIsExact) {
    Array<uint32_t> a;
    a.Grow(4, 4);
    EXPECT_EQ(a.Capacity(), 4u);
    // The first argument is the capacity wanted, the second the new count. 1000 is at least twice
    // 4, so no slack is added, and the count becomes 7 without any Add.
    a.Grow(1000, 7);
    EXPECT_EQ(a.Capacity(), 1000u);
    EXPECT_EQ(a.Count(), 7u);
}

TEST(Array, ConstructionForms) {
    const uint32_t src[] = {9, 8, 7};
    Array<uint32_t> from(src, 3);
    EXPECT_EQ(from.Capacity(), 3u);
    EXPECT_EQ(Items(from), (std::vector<uint32_t>{9, 8, 7}));
    Array<uint32_t> sized(5);
    EXPECT_EQ(sized.Count(), 5u);
    EXPECT_EQ(sized.Capacity(), 5u);
    Array<uint32_t> none(0u);
    EXPECT_EQ(none.Data(), nullptr);
    // The fourth element doubles the capacity from 3 to 6. The copy then shows that it takes its
    // capacity from the count, 4, and not from the source.
    from.Add(6);
    Array<uint32_t> copy(from);
    EXPECT_EQ(copy.Capacity(), 4u);
    EXPECT_EQ(copy.Count(), 4u);
    EXPECT_EQ(Items(copy), Items(from));
    EXPECT_NE(copy.Data(), from.Data());
    Array<uint32_t> empty;
    Array<uint32_t> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Data(), nullptr);
}

TEST(Array, ExtendRaisesOnlyAndZeroFills) {
    Array<uint32_t> a;
    a.Add(7);
    // The argument is the count to reach, not the number to add. A count already reached changes
    // nothing and returns 0.
    EXPECT_EQ(a.Extend(1, true), 0u);
    EXPECT_NE(a.Extend(5, true), 0u);
    EXPECT_EQ(Items(a), (std::vector<uint32_t>{7, 0, 0, 0, 0}));
    EXPECT_EQ(a.Extend(3, true), 0u);
    EXPECT_EQ(a.Count(), 5u);
}

TEST(Array, ReallocateSetsAnExactCapacity) {
    Array<uint32_t> a;
    for (uint32_t i = 0; i < 10; ++i) a.Add(i);
    // Unlike Grow, this can also shrink the storage: capacity 6, with the first 4 of the 10
    // elements kept.
    a.Reallocate(6, 4);
    EXPECT_EQ(a.Capacity(), 6u);
    EXPECT_EQ(Items(a), (std::vector<uint32_t>{0, 1, 2, 3}));
    a.Reallocate(100, 4);
    EXPECT_EQ(a.Capacity(), 100u);
    EXPECT_EQ(Items(a), (std::vector<uint32_t>{0, 1, 2, 3}));
    a.Reallocate(0, 0);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(Array, RemovalKeepsOrOrSwaps) {
    Array<uint32_t> a;
    for (uint32_t v : {10u, 11u, 12u, 13u, 14u}) a.Add(v);
    a.RemoveAt(1);
    EXPECT_EQ(Items(a), (std::vector<uint32_t>{10, 12, 13, 14}));
    // The last element, 14, fills the gap at index 0, which avoids shifting the rest but loses the
    // order.
    a.RemoveAtSwap(0);
    EXPECT_EQ(Items(a), (std::vector<uint32_t>{14, 12, 13}));
    // Index 2 is the last element itself, so it just drops out and the others stay in place.
    a.RemoveAtSwap(2);
    EXPECT_EQ(Items(a), (std::vector<uint32_t>{14, 12}));
    a.RemoveLast();
    EXPECT_EQ(a.Last(), 14u);
    a.Truncate(0);
    EXPECT_TRUE(a.Empty());
}

TEST(Array, MoveShiftsOverlappingRangesAndInsertKeepsOrder) {
    Array<char> a;
    for (char c : {'a', 'b', 'c', 'd'}) a.Add(c);
    // Copying upwards one by one would smear the first letter into "aaaa"; the overlap has to be
    // handled as memmove does.
    a.Move(1, 0, 3);
    EXPECT_EQ(Items(a), (std::vector<char>{'a', 'a', 'b', 'c'}));
    // An index equal to the count is allowed and appends.
    a.InsertAt(4, 'z');
    a.InsertAt(0, 'y');
    a.InsertAt(2, 'x');
    EXPECT_EQ(Items(a), (std::vector<char>{'y', 'a', 'x', 'a', 'b', 'c', 'z'}));
}

TEST(Array, ZeroRangeAndAddOfOwnElement) {
    Array<uint32_t> a;
    a.Add(5);
    // When Add has to regrow, the reference points into the old block, so the value must be
    // secured before that block goes away. This happens several times on the way to 41 elements.
    for (int i = 0; i < 40; ++i) a.Add(a[0]); // the value lives inside the array
    for (uint32_t v : a) ASSERT_EQ(v, 5u);
    a.ZeroRange(1, 40);
    EXPECT_EQ(a[0], 5u);
    EXPECT_EQ(a[40], 0u);
}

TEST(Array, AttachTakesAHeapBlockAndResizeStorageIsExact) {
    auto* block = static_cast<uint32_t*>(MemAlloc(40, 0, "Test", 1));
    block[0] = 3;
    Array<uint32_t> a;
    a.Add(1);
    // The array takes over the block and drops its own element. The capacity comes from the size
    // of the block: 40 bytes hold 10 elements, and the heap may have rounded up.
    a.Attach(block, 1);
    EXPECT_GE(a.Capacity(), 10u);
    EXPECT_EQ(a[0], 3u);
    // The size is in bytes, not elements: 8 bytes make room for two.
    a.ResizeStorage(8);
    EXPECT_EQ(a.Capacity(), 2u);
    EXPECT_EQ(a[0], 3u);
    a.ResizeStorage(0);
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Count(), 0u);
}

TEST(Array, ElementsThatOwnMemoryAreConstructedCopiedAndDestroyed) {
    Array<std::string> a;
    // Forty characters are too long for the usual small-string buffer, so the strings own heap
    // memory and a plain byte copy would show up as a double free.
    for (int i = 0; i < 200; ++i) a.Add(std::string(40, static_cast<char>('a' + i % 26)));
    EXPECT_EQ(a[199], std::string(40, 'a' + 199 % 26));
    Array<std::string> b(a);
    a.RemoveAt(0);
    EXPECT_EQ(a[0], std::string(40, 'b'));
    EXPECT_EQ(b[0], std::string(40, 'a'));
    // Elements 200 to 249 did not exist before, so they must be constructed as empty strings.
    b.Grow(300, 250);
    EXPECT_TRUE(b[249].empty());
    b.Truncate(1);
    b.InsertAt(0, "front");
    EXPECT_EQ(b[0], "front");
    Array<Array<uint32_t>> nested;
    nested.Extend(3, true);
    nested[2].Add(9);
    // Adds an element of the array to itself; the inner array has to be copied along with its
    // storage.
    nested.Add(nested[2]);
    EXPECT_EQ(nested[3][0], 9u);
    // A step of 64 shows that Extend ran the constructor and did not merely zero the memory.
    EXPECT_EQ(nested[0].Step(), 64u);
}

TEST(Array, ChecksEndTheProcessNamingArrayAndTheLine) {
    struct Case { const char* child; int line; };
    // The names must match the child cases above, and the numbers must match what the failing
    // checks report. Changing a reported number in Array means changing it here too.
    const Case cases[] = {
        {"ArrayAtCount", 576},       {"ArrayAtMutCount", 569},     {"ArrayMovePastCount", 959},
        {"ArrayRemoveLastEmpty", 1001}, {"ArrayRemoveAtCount", 914}, {"ArrayRemoveAtSwapCount", 923},
        {"ArrayLastEmpty", 733},     {"ArrayTruncateUp", 1036},    {"ArrayZeroRangePast", 762},
        {"ArrayCopyOverlap", 369},
    };
    for (const Case& c : cases) {
        HvChildResult r = HvRunChild(c.child);
        EXPECT_TRUE(HvChildAsserted(r, "Array", c.line)) << c.child;
    }
}
