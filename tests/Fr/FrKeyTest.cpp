// Key bindings: installing the table tells the subscribed frames.
#include "FrTestSupport.h"
#include "tests/support/HvChild.h"

#include <cstring>

namespace {

// This keeps the pointer carried by the message, not a copy, so the test compares the table that
// the frame system passed.
const uint32_t* g_table = nullptr;
uint32_t g_count = 0;

// The count arrives in wp and the table in lp. The message is still passed on to the default
// procedure.
intptr_t BindingsProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgBindings) {
        g_count = static_cast<uint32_t>(wp);
        g_table = reinterpret_cast<const uint32_t*>(lp);
    }
    return FrameDefaultProc(msg, wp, lp);
}

class FrKey : public FrFixture {};

TEST_F(FrKey, InstallingBindingsTellsSubscribers) {
    FrameId f = FrameCreate(0, 0, 0, BindingsProc, 0, nullptr);
    FrameSubscribe(f, kFrameMsgBindings);
    uint32_t table[kFrameKeyBindingCount];
    // Every entry differs from the identity value i, so a match cannot come from the starting
    // table.
    for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) table[i] = 128 + i;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    EXPECT_EQ(g_count, kFrameKeyBindingCount);
    ASSERT_NE(g_table, nullptr);
    EXPECT_EQ(std::memcmp(g_table, table, sizeof(table)), 0);
    // The extra entry is a guard word that shows an overrun. The 468 bytes are 117 entries of 4
    // bytes.
    uint32_t copy[kFrameKeyBindingCount + 1];
    copy[kFrameKeyBindingCount] = 0xA5A5A5A5u;
    FrameKeyBindingsGet(kFrameKeyBindingCount, copy);
    EXPECT_EQ(std::memcmp(copy, table, 468), 0) << "the whole table, 468 bytes";
    EXPECT_EQ(copy[kFrameKeyBindingCount], 0xA5A5A5A5u) << "and not a byte more";
    for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) table[i] = i;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table); // identity again for the other tests
}

} // namespace

HV_CHILD_CASE(FrKeyShortTable) {
    // Four entries are far fewer than kFrameKeyBindingCount, and the count must be refused without
    // the frame system having been started.
    uint32_t table[4] = {};
    FrameKeyBindingsSet(4, table);
}

TEST(FrKeyMisuse, AShortTableAsserts) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild("FrKeyShortTable"), "FrKey"));
}
