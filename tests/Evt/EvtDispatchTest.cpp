// Handler lists and dispatch: priority order, the stop word, changes during a walk, nested
// walks, frame checks and the type table.
#include "tests/Evt/EvtTestSupport.h"

using namespace evttest;

namespace {

class EvtDispatchTest : public EvtFixture {};

void Push(const char* s) { Log().push_back(s); }

void HA(const EvtMessage*, const void*) { Push("A"); }
void HB(const EvtMessage*, const void*) { Push("B"); }
void HC(const EvtMessage*, const void*) { Push("C"); }
// Writes through the message's stop pointer, which ends the walk once this handler returns;
// handlers of lower priority are not called.
void HStop(const EvtMessage* m, const void*) {
    Push("stop");
    *m->stop = 1;
}
// Takes itself off the list while the walk stands on it, so the walk must still find its way to
// the next handler.
void HSelfRemove(const EvtMessage*, const void*) {
    Push("self");
    EvtHandlerUnregister(kEvtKeyDown, &HSelfRemove);
}
// Limits HAddLower to one round of registrations, since it stays on the list and runs again on
// later events. It outlives a test, so the test clears it first.
bool s_added = false;
void HAddLower(const EvtMessage*, const void*) {
    Push("add");
    if (s_added) return;
    s_added = true;
    EvtHandlerRegister(kEvtKeyDown, &HC, -5); // behind the walk: runs now
    EvtHandlerRegister(kEvtKeyDown, &HB, 3);  // in front of the walk: waits for the next event
}
// Removes a handler the walk has not reached yet. It must therefore be registered with a higher
// priority than HB.
void HRemoveNext(const EvtMessage*, const void*) {
    Push("rm");
    EvtHandlerUnregister(kEvtKeyDown, &HB);
}

// Counts calls of HNested. Only the call that finds 0 dispatches again; without this the handler
// would recurse without end.
int s_depth = 0;
void HNested(const EvtMessage*, const void* payload) {
    Push("N");
    if (s_depth++ == 0) EvtDispatch(EvtContextCurrent(), kEvtKeyDown, 12, payload, 0, 1);
}

// One entry per type 7 event: the two words the checking event carried, then the two stored in the
// frame.
std::vector<std::vector<uint32_t>> s_mismatch;
void HCheck(const EvtMessage* m, const void* payload) {
    const uint32_t* w = static_cast<const uint32_t*>(payload);
    EXPECT_EQ(m->size, 16u);
    s_mismatch.push_back({w[0], w[1], w[2], w[3]});
}
// Stores the words that a later type 41 event is compared with. The assertion returns from the
// handler on a null frame, so the writes below are not reached.
void HFrameSets(const EvtMessage* m, const void*) {
    ASSERT_NE(m->frame, nullptr);
    m->frame->check1 = 11;
    m->frame->check2 = 22;
}

void Key(UnitContext& u) {
    EvtKeyPayload k{65, 0, 0};
    EvtDispatch(u.c, kEvtKeyDown, sizeof k, &k, 0, 1);
}

// Joins the logged names and empties the log, so each check sees only what ran since the one
// before.
std::string Joined() {
    std::string s;
    for (auto& e : Log()) s += e + " ";
    Log().clear();
    return s;
}

} // namespace

// B is registered second but runs first with priority 1; A and C share 0 and keep the order in
// which they were registered.
TEST_F(EvtDispatchTest, HigherPriorityFirstEqualInRegistrationOrder) {
    UnitContext u;
    EvtHandlerRegister(kEvtKeyDown, &HA, 0);
    EvtHandlerRegister(kEvtKeyDown, &HB, 1);
    EvtHandlerRegister(kEvtKeyDown, &HC, 0);
    Key(u);
    EXPECT_EQ(Joined(), "B A C ");
    EvtHandlerUnregister(kEvtKeyDown, &HB);
    EvtHandlerUnregister(kEvtKeyDown, &HB); // not registered: nothing
    Key(u);
    EXPECT_EQ(Joined(), "A C ");
}

// The second key shows that the stop does not carry over: A runs again, and B is cut off both
// times.
TEST_F(EvtDispatchTest, StopWordEndsOnlyThisDispatch) {
    UnitContext u;
    EvtHandlerRegister(kEvtKeyDown, &HA, 2);
    EvtHandlerRegister(kEvtKeyDown, &HStop, 1);
    EvtHandlerRegister(kEvtKeyDown, &HB, 0);
    Key(u);
    Key(u);
    EXPECT_EQ(Joined(), "A stop A stop ");
}

// On the first key, HSelfRemove leaves and HAddLower adds C at -5, still ahead of the walk, and B
// at 3, already passed. The second key therefore starts with B. On the third, HRemoveNext at 200
// removes B before the walk gets there.
TEST_F(EvtDispatchTest, ChangesDuringTheWalk) {
    UnitContext u;
    EvtHandlerRegister(kEvtKeyDown, &HSelfRemove, 3);
    EvtHandlerRegister(kEvtKeyDown, &HAddLower, 2);
    EvtHandlerRegister(kEvtKeyDown, &HA, 0);
    s_added = false;
    Key(u);
    EXPECT_EQ(Joined(), "self add A C ");
    Key(u);
    EXPECT_EQ(Joined(), "B add A C ");
    EvtHandlerRegister(kEvtKeyDown, &HRemoveNext, 200);
    Key(u);
    EXPECT_EQ(Joined(), "rm add A C ");
}

TEST_F(EvtDispatchTest, NestedDispatchStopsAtTheOuterMarker) {
    UnitContext u;
    EvtHandlerRegister(kEvtKeyDown, &HA, 1);
    EvtHandlerRegister(kEvtKeyDown, &HNested, 0);
    EvtHandlerRegister(kEvtKeyDown, &HB, -1);
    s_depth = 0;
    Key(u);
    // The inner walk runs A and N (the nested call's own N sees depth 1), then meets the
    // outer marker; the outer walk goes on with B.
    EXPECT_EQ(Joined(), "A N A N B ");
}

TEST_F(EvtDispatchTest, FrameCheckRaisesSevenOnlyWhenWordsDiffer) {
    UnitContext u;
    EvtHandlerRegister(7, &HCheck, 0);
    EvtHandlerRegister(2, &HFrameSets, 0);
    s_mismatch.clear();
    // Must come before the type 41 events: by then HFrameSets has to have put 11 and 22 into the
    // frame.
    u.Frame(16);
    uint32_t same[2] = {11, 22};
    EvtDispatch(u.c, 41, 8, same, 1, 0);
    EXPECT_TRUE(s_mismatch.empty());
    // Only the second word differs, which is enough to raise the mismatch.
    uint32_t other[2] = {11, 23};
    EvtDispatch(u.c, 41, 8, other, 1, 0);
    ASSERT_EQ(s_mismatch.size(), 1u);
    EXPECT_EQ(s_mismatch[0], (std::vector<uint32_t>{11, 23, 11, 22}));
}

// Replayed is bit 0 and live is bit 1 of the message flags; the context holds the same two bits
// shifted up by eight, so 3 becomes 0x300. Going from the second row to the third also shows that
// the old bit is cleared: 0x100 turns into 0x200, not 0x300.
TEST_F(EvtDispatchTest, MessageFlagsAndContextFlags) {
    UnitContext u;
    static uint32_t s_flags = 0;
    EvtHandlerRegister(kEvtKeyDown, [](const EvtMessage* m, const void*) { s_flags = m->flags; }, 0);
    EvtKeyPayload k{1, 0, 2};
    struct {
        uint32_t replayed, live, flags, ctx;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0x100}, {0, 1, 2, 0x200}, {1, 1, 3, 0x300}};
    for (auto& c : cases) {
        EvtDispatch(u.c, kEvtKeyDown, 12, &k, c.replayed, c.live);
        EXPECT_EQ(s_flags, c.flags);
        EXPECT_EQ(u.c->flags & 0x300u, c.ctx);
    }
}

// Each time event adds its milliseconds to the clock, so 250 and 16 move it by 266 from its
// starting value.
TEST_F(EvtDispatchTest, TimeEventsAdvanceTheContextClock) {
    UnitContext u;
    uint32_t base = u.c->contextClock;
    EXPECT_EQ(u.c->timeBase, base);
    EXPECT_TRUE(u.c->flags & kEvtFlagTimeBase);
    u.Time(250);
    u.Time(16);
    EXPECT_EQ(u.c->contextClock, base + 266);
}

TEST_F(EvtDispatchTest, TypeTableSizes) {
    struct {
        uint32_t type, size;
    } rows[] = {{0, 4}, {1, 4}, {2, 4}, {3, 12}, {4, kEvtSizeVar}, {6, 0}, {7, 16}, {12, 28}, {13, 8},
                {23, kEvtSizeVar}, {24, 4}, {28, 24}, {34, 8}, {35, kEvtSizeVar}, {38, 0}, {39, 8},
                {40, 4}, {41, 8}};
    for (auto& r : rows) EXPECT_EQ(EvtTypeSize(r.type), r.size) << r.type;
}

// Type 39 has a size in the table, yet no handler may be registered for it.
HV_CHILD_CASE(EvtRegisterTypeThirtyNine) {
    UnitContext u;
    EvtHandlerRegister(39, &HA, 0);
}
// No UnitContext is made here, so there is no current context whose list could take the handler.
HV_CHILD_CASE(EvtRegisterWithoutContext) {
    EvtHandlerRegister(1, &HA, 0);
}

// A failed assertion ends the process, so each misuse runs in a child. Only the source name is
// checked, which lets lines move in that file.
TEST_F(EvtDispatchTest, RegistrationMisuseAsserts) {
    for (const char* name : {"EvtRegisterTypeThirtyNine", "EvtRegisterWithoutContext"}) {
        HvChildResult r = HvRunChild(name);
        EXPECT_TRUE(HvChildAsserted(r, "EvtDispatch")) << name;
    }
}
