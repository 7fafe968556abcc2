// Property contexts: slots, callbacks in order, the default and the no-context marker.
#include "Base/rtl/Prop.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Slots 4, 7 and 13 are free in the client: the tests use them.
std::vector<int> g_calls;
// A slot's value is the address of its own element, so a pointer comparison alone tells which slot
// a value came from.
int g_objects[PropSlotCount];

void* Create4() { g_calls.push_back(4); return &g_objects[4]; }
void* Create7() {
    // A constructor sees the new context as current and the slots made before it.
    EXPECT_EQ(PropGet(4), &g_objects[4]);
    g_calls.push_back(7);
    return &g_objects[7];
}
// The destroy callbacks record the negated slot number, so g_calls tells creation from destruction
// and keeps the order of both.
void Destroy4(void* p) { EXPECT_EQ(p, &g_objects[4]); g_calls.push_back(-4); }
void Destroy7(void* p) { EXPECT_EQ(p, &g_objects[7]); g_calls.push_back(-7); }

class PropTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        PropSetCreateProc(4, &Create4);
        PropSetCreateProc(7, &Create7);
        PropSetDestroyProc(4, &Destroy4);
        PropSetDestroyProc(7, &Destroy7);
    }
    // The registrations name no context, so they would outlast the test and run for contexts that
    // later tests create. The current context is cleared too, because the tests expect to start
    // without one.
    void TearDown() override {
        PropSetCreateProc(4, nullptr);
        PropSetCreateProc(7, nullptr);
        PropSetDestroyProc(4, nullptr);
        PropSetDestroyProc(7, nullptr);
        PropSetCurrent(nullptr);
    }
};

TEST_F(PropTest, ThreadWithoutContextUsesTheDefault) {
    ASSERT_EQ(PropGetCurrent(), nullptr);
    PropSet(13, &g_objects[13]);
    EXPECT_EQ(PropGet(13), &g_objects[13]);
    EXPECT_EQ(PropGetDefault()->slots[13], &g_objects[13]);
    EXPECT_EQ(PropIsInteractive(), 1u);
    // The default context outlives this test, so its slot is put back to null; a later test reads
    // slot 13 through the default and expects null.
    PropSet(13, nullptr);
}

TEST_F(PropTest, CreateRunsCallbacksUpwardAndDestroyDownward) {
    PropContext* c = PropContextCreate(PropInteractive);
    // Slot 4 has to be filled before slot 7, since Create7 reads it through PropGet. Destruction
    // goes the other way, so slot 7's object goes while slot 4's is still there.
    EXPECT_EQ(g_calls, (std::vector<int>{4, 7}));
    EXPECT_EQ(PropGetCurrent(), nullptr); // restored
    EXPECT_EQ(c->slots[4], &g_objects[4]);
    EXPECT_EQ(c->slots[7], &g_objects[7]);
    g_calls.clear();
    PropContextDestroy(c);
    EXPECT_EQ(g_calls, (std::vector<int>{-7, -4}));
}

TEST_F(PropTest, InteractiveFlagFollowsBitZero) {
    struct Case { uint32_t flags; uint32_t interactive; } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    for (const Case& k : cases) {
        PropContext* c = PropContextCreate(k.flags);
        PropSetCurrent(c);
        EXPECT_EQ(PropIsInteractive(), k.interactive) << k.flags;
        PropSetCurrent(nullptr);
        PropContextDestroy(c);
    }
}

TEST_F(PropTest, NoCreateFlagLeavesEverySlotNull) {
    // The fixture has registered callbacks for slots 4 and 7, so an empty call list shows that the
    // flag held them back.
    PropContext* c = PropContextCreate(PropNoCreate);
    EXPECT_TRUE(g_calls.empty());
    for (uint32_t i = 0; i < PropSlotCount; ++i) EXPECT_EQ(c->slots[i], nullptr) << i;
    PropContextDestroy(c);
    EXPECT_TRUE(g_calls.empty()); // null slots are not destroyed
}

TEST_F(PropTest, DestroyingTheCurrentContextLeavesNone) {
    PropContext* c = PropContextCreate(PropNoCreate);
    PropSetCurrent(c);
    PropSet(13, &g_objects[13]);
    EXPECT_EQ(PropGet(13), &g_objects[13]);
    PropContextDestroy(c);
    EXPECT_EQ(PropGetCurrent(), nullptr);
    // With the context gone, the read falls back to the default context, where slot 13 is null,
    // and no longer finds the pointer stored above.
    EXPECT_EQ(PropGet(13), nullptr);
}

TEST_F(PropTest, NoContextMarkerReadsNull) {
    // The marker is not the same as null: null selects the default context, while the marker gives
    // reads nothing to fall back on and makes PropSet assert.
    PropSetCurrent(PropNoContext());
    EXPECT_EQ(PropGet(0), nullptr);
    PropSetCurrent(nullptr);
}

TEST(PropThread, NewThreadHasNoCurrentContext) {
    PropContext* c = PropContextCreate(PropNoCreate);
    PropSetCurrent(c);
    // Starting from c means a null result can only come from the new thread's own write.
    PropContext* seen = c;
    std::thread([&] { seen = PropGetCurrent(); }).join();
    EXPECT_EQ(seen, nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(c);
}

HV_CHILD_CASE(PropDestroyDefault) { PropContextDestroy(PropGetDefault()); }
HV_CHILD_CASE(PropSetUnderNoContext) {
    PropSetCurrent(PropNoContext());
    PropSet(13, nullptr);
}

TEST(PropAssert, MisuseEndsTheProcessAtTheNamedLine) {
    struct Case { const char* child; int line; } cases[] = {
        {"PropDestroyDefault", 129}, {"PropSetUnderNoContext", 177}};
    for (const Case& k : cases) {
        HvChildResult r = HvRunChild(k.child);
        EXPECT_TRUE(HvChildAsserted(r, "Prop", k.line)) << k.child;
    }
}

} // namespace
