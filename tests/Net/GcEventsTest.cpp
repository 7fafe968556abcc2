// The connection client's table of event-loop entry points: a table of another version, one
// with an empty slot, or none at all is a programming error.
#include "Net/Gc/GcEvents.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

namespace {

// These stubs give the table's slots non-null addresses, and Post one that a test can compare; no
// test in this file calls any of them.
EvtContext* NoContext() { return nullptr; }
int Post(EvtContext*, uint32_t, uint32_t, const void*, uint32_t) { return 1; }
int NotPlayback() { return 0; }
void TimerAdd(GcEventHandler, uint32_t, float) {}
void TimerRemove(GcEventHandler, uint32_t) {}
void Listen(GcEventHandler, int32_t) {}
void Unlisten(GcEventHandler) {}
void Stop(const EvtMessage*) {}

// The slots are filled by position, so this order must follow the members of GcEventTable.
GcEventTable FullTable() {
    return {kGcEventsVersion, &NoContext, &Post, &NotPlayback, &TimerAdd, &TimerRemove, &Listen, &Unlisten, &Stop};
}

} // namespace

HV_CHILD_CASE(GcEventsOtherVersion) {
    GcEventTable t = FullTable();
    t.version = kGcEventsVersion + 1;
    GcEventsSetTable(&t);
}
HV_CHILD_CASE(GcEventsEmptySlot) {
    GcEventTable t = FullTable();
    t.post = nullptr;
    GcEventsSetTable(&t);
}
// The parent checks only that the child asserted with "GcEvents" in the text, so an assert from
// either call passes.
HV_CHILD_CASE(GcEventsNotSet) {
    GcEventsSetTable(nullptr);
    GcEvents();
}

TEST(GcEvents, ABadOrMissingTableAsserts) {
    for (const char* name : {"GcEventsOtherVersion", "GcEventsEmptySlot", "GcEventsNotSet"})
        EXPECT_TRUE(HvChildAsserted(HvRunChild(name), "GcEvents")) << name;
}

// The real table is saved by value and put back at the end, because later tests in this process
// share it. Clearing t.post after the call tells a copy from a kept pointer: with a kept pointer,
// GcEvents().post would read null.
TEST(GcEvents, TheTableIsCopied) {
    GcEventTable saved = GcEvents();
    GcEventTable t = FullTable();
    GcEventsSetTable(&t);
    t.post = nullptr;
    EXPECT_EQ(GcEvents().post, &Post);
    GcEventsSetTable(&saved);
}
