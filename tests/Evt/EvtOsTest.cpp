// OS input records into events: key and button state, repaired releases, positions in
// window units, deactivation, and the dispatch-side state.
#include "tests/Evt/EvtTestSupport.h"
#include "Os/OsTest.h"

#include <cmath>
#include <cstring>

using namespace evttest;

namespace {

// An event copied out of the queue, its payload kept as raw 32-bit words. Floats stay as bits
// until F() reads them.
struct Ev {
    uint32_t type;
    std::vector<uint32_t> words;
};

class EvtOsTest : public EvtFixture {
protected:
    EvtQueue q;

    // Converts one OS record straight into the queue. Nothing reaches the key and button queries
    // until Take() has read the events.
    void Put(uint32_t kind, int32_t x, int32_t y, uint32_t code, uint32_t flags = 0) {
        OsInputRecord r{kind, x, y, code, flags, 0};
        EvtOsConvert(&r, &q);
    }
    // Drains the queue and copies each payload before the read ends. Call it before checking
    // EvtKeyIsDown or EvtMouseButtonIsDown, and to clear events a test does not care about.
    std::vector<Ev> Take() {
        std::vector<Ev> out;
        EvtQueueReader r;
        EvtQueueBeginRead(&r, &q);
        uint32_t type, length, live;
        while (const uint8_t* p = EvtQueueNext(&r, &type, &length, &live)) {
            Ev e{type, std::vector<uint32_t>(length / 4)};
            // The length is in bytes and may be 0 for events without a payload, which then leave
            // the word list empty.
            if (length) std::memcpy(e.words.data(), p, length);
            // Let the dispatch-side state see it, as dispatch does.
            EvtInputTrack(type, p);
            out.push_back(e);
        }
        EvtQueueEndRead(&r);
        return out;
    }
    // Copies the bits, since reading the word through a float pointer would break the aliasing
    // rules.
    static float F(uint32_t w) {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
};

} // namespace

// Windows reports Print Screen only on release, so the missing press is made up to keep presses
// and releases in pairs. Other keys get no such repair.
TEST_F(EvtOsTest, PrintScreenReleaseGetsASyntheticPress) {
    Put(kOsInputKeyUp, 0, 0, kKeyPrintScreen);
    auto ev = Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 25u);
    EXPECT_EQ(ev[0].words, (std::vector<uint32_t>{16, 0, 0}));
    EXPECT_EQ(ev[1].type, 26u);
    // Any other release of a key that is not down raises nothing.
    Put(kOsInputKeyUp, 0, 0, 65);
    EXPECT_TRUE(Take().empty());
}

// The third word is the modifier mask, with Ctrl as 2 and Shift as 4, so both held give 6. A
// modifier's own event already shows the new state: Shift's press carries 4, and its release
// carries 2 because only Ctrl is left.
TEST_F(EvtOsTest, ModifiersFollowAltCtrlShift) {
    Put(kOsInputKeyDown, 0, 0, kKeyShift);
    Put(kOsInputKeyDown, 0, 0, kKeyCtrl);
    Put(kOsInputKeyDown, 0, 0, 65, 0x4000);
    Put(kOsInputChar, 0, 0, 'A');
    Put(kOsInputKeyUp, 0, 0, kKeyShift);
    auto ev = Take();
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].words, (std::vector<uint32_t>{2, 0, 4}));
    EXPECT_EQ(ev[1].words, (std::vector<uint32_t>{1, 0, 6}));
    EXPECT_EQ(ev[2].words, (std::vector<uint32_t>{65, 0x4000, 6}));
    EXPECT_EQ(ev[3].type, 3u);
    EXPECT_EQ(ev[3].words, (std::vector<uint32_t>{'A', 0, 6}));
    EXPECT_EQ(ev[4].type, 26u);
    EXPECT_EQ(ev[4].words, (std::vector<uint32_t>{2, 0, 2}));
    EXPECT_EQ(EvtKeyIsDown(65), 1);
    EXPECT_EQ(EvtKeyIsDown(kKeyShift), 0);
    EXPECT_EQ(EvtKeyIsDown(kKeyCtrl), 1);
}

// The releases of keys let go in another window would not arrive here, so losing activation raises
// them at once. Shift's bit is gone from both, even from the release of key 70 that was pressed
// with it.
TEST_F(EvtOsTest, DeactivationReleasesHeldKeysWithNoModifiers) {
    Put(kOsInputKeyDown, 0, 0, kKeyShift);
    Put(kOsInputKeyDown, 0, 0, 70);
    Take();
    Put(kOsInputActivate, 0, 0, 1); // activation raises nothing
    EXPECT_TRUE(Take().empty());
    Put(kOsInputActivate, 0, 0, 0);
    auto ev = Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 26u);
    EXPECT_EQ(ev[0].words, (std::vector<uint32_t>{2, 0, 0}));
    EXPECT_EQ(ev[1].words, (std::vector<uint32_t>{70, 0, 0}));
    EXPECT_EQ(EvtKeyIsDown(kKeyShift), 0);
    EXPECT_EQ(EvtKeyIsDown(70), 0);
}

// Positions are fractions of the window, with y counted from the bottom row. In a 200 by 100
// window, x 50 gives 50/200 = 0.25 and y 24 gives (100 - 1 - 24)/100 = 0.75; the top row, y 0,
// gives 0.99 and not 1.
TEST_F(EvtOsTest, MousePositionsInWindowUnits) {
    Put(kOsInputSize, 200, 100, 0);
    Put(kOsInputMouseMove, 50, 24, 0);
    Put(kOsInputMouseMove, 50, 24, 0); // same pixel: nothing
    Put(kOsInputMouseMove, 100, 0, 0);
    auto ev = Take();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].type, 37u);
    EXPECT_EQ(ev[0].words, (std::vector<uint32_t>{200, 100}));
    EXPECT_EQ(ev[1].type, 31u);
    EXPECT_EQ(ev[1].words[0], 5u);
    EXPECT_FLOAT_EQ(F(ev[1].words[2]), 0.25f);
    EXPECT_FLOAT_EQ(F(ev[1].words[3]), 0.75f);
    EXPECT_FLOAT_EQ(F(ev[2].words[2]), 0.5f);
    EXPECT_FLOAT_EQ(F(ev[2].words[3]), 0.99f);
    uint32_t w, h;
    EvtGetWindowSize(&w, &h);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 100u);
}

// No size record is sent, so this relies on the window size being zero at the start of a test. The
// position must then be a plain 0 and not the result of a division by zero.
TEST_F(EvtOsTest, WindowSizeZeroGivesPositionZero) {
    Put(kOsInputButtonDown, 30, 40, 0);
    auto ev = Take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(F(ev[0].words[2]), 0.0f);
    EXPECT_EQ(F(ev[0].words[3]), 0.0f);
}

// Word 0 is the button and word 4 the mask of buttons held after the event: button 0 gives 1, and
// button 2 on top of it gives 1 + 4 = 5. Losing the capture releases both in index order, and the
// last release leaves the mask at 0.
TEST_F(EvtOsTest, ButtonsDownUpAndCaptureLoss) {
    Put(kOsInputSize, 100, 100, 0);
    Put(kOsInputButtonDown, 10, 10, 0);
    Put(kOsInputButtonDown, 10, 10, 0); // already down: nothing
    Put(kOsInputButtonDown, 10, 10, 2, 1);
    Put(kOsInputButtonUp, 10, 10, 1);   // not down: nothing
    auto ev = Take();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[1].type, 29u);
    EXPECT_EQ(ev[1].words[4], 1u);
    EXPECT_EQ(ev[2].words[0], 2u);
    EXPECT_EQ(ev[2].words[1], 1u);
    EXPECT_EQ(ev[2].words[4], 5u);
    EXPECT_EQ(EvtMouseButtonIsDown(0), 1);
    EXPECT_EQ(EvtMouseButtonIsDown(2), 1);
    Put(kOsInputCaptureLost, 0, 0, 0);
    ev = Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 32u);
    EXPECT_EQ(ev[0].words[0], 0u);
    EXPECT_EQ(ev[1].words[0], 2u);
    EXPECT_EQ(ev[1].words[4], 0u);
    EXPECT_EQ(EvtMouseButtonIsDown(0), 0);
    // The wheel distance is signed but travels in the unsigned code field, so it is cast on the
    // way in and again when checked.
    Put(kOsInputWheel, 20, 20, static_cast<uint32_t>(-120));
    ev = Take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, 33u);
    EXPECT_EQ(static_cast<int32_t>(ev[0].words[0]), -120);
}

// Each of these records becomes exactly one event, whatever the state of keys and buttons. Device
// and timer records, and a kind the converter does not know, are dropped.
TEST_F(EvtOsTest, SimpleNotices) {
    struct {
        uint32_t kind;
        uint32_t type;
    } rows[] = {{kOsInputApp0, 8}, {kOsInputApp1, 9}, {kOsInputFocusLost, 27}, {kOsInputFocusGained, 36},
                {kOsInputMouseLeave, 30}, {kOsInputActivateApp, 0}, {kOsInputMove, 34}};
    for (auto& r : rows) {
        Put(r.kind, 3, 4, 1);
        auto ev = Take();
        ASSERT_EQ(ev.size(), 1u) << r.kind;
        EXPECT_EQ(ev[0].type, r.type);
    }
    Put(kOsInputDevice, 0, 0, 1);
    Put(kOsInputTimer, 0, 0, 0);
    Put(99, 0, 0, 0);
    EXPECT_TRUE(Take().empty());
}

HV_CHILD_CASE(EvtKeyQueryOutOfRange) {
    EvtKeyIsDown(117);
}

TEST_F(EvtOsTest, KeyQueryAboveTheTableAsserts) {
    HvChildResult r = HvRunChild("EvtKeyQueryOutOfRange");
    EXPECT_TRUE(HvChildAsserted(r, "EvtOs"));
}

// Relative mode belongs to the buttons that lock it, so it lasts until each of them is up. A
// button that is not held cannot lock: the call returns 0 and queues nothing.
TEST_F(EvtOsTest, RelativeModeHeldByTwoButtons) {
    Put(kOsInputSize, 100, 100, 0);
    Put(kOsInputButtonDown, 10, 10, 0);
    Put(kOsInputButtonDown, 10, 10, 2);
    Take();
    EXPECT_EQ(EvtOsLockCursor(1, &q), 0); // not down on the OS side: nothing
    EXPECT_TRUE(Take().empty());
    // Pinning needs a real cursor, which a session without a usable display lacks, so the rest is
    // skipped there.
    if (!EvtOsLockCursor(0, &q)) GTEST_SKIP() << "no cursor to pin on this display";
    ASSERT_EQ(EvtOsLockCursor(2, &q), 1);
    auto ev = Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 5u);
    EXPECT_EQ(ev[0].words[0], 0u); // cursor hidden
    // Moves are relative; wheels are ignored; a press reports x as +infinity.
    Put(kOsInputMouseMove, 10, -20, 0);
    Put(kOsInputWheel, 10, 10, 120);
    Put(kOsInputButtonDown, 0, 0, 1);
    // Three records give two events, as the wheel is dropped. The move is a distance over the
    // window size with y turned upwards: 10/100 = 0.1 and -20 becomes 20/100 = 0.2.
    ev = Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 28u);
    EXPECT_FLOAT_EQ(F(ev[0].words[2]), 0.1f);
    EXPECT_FLOAT_EQ(F(ev[0].words[3]), 0.2f);
    EXPECT_EQ(ev[1].type, 29u);
    EXPECT_TRUE(std::isinf(F(ev[1].words[2])));
    // Releasing the first locking button shows the cursor once; the second ends the mode.
    Put(kOsInputButtonUp, 0, 0, 0);
    ev = Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 5u);
    EXPECT_EQ(ev[0].words[0], 1u);
    EXPECT_EQ(ev[1].type, 32u);
    Put(kOsInputButtonUp, 0, 0, 2);
    ev = Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 5u);
    EXPECT_EQ(ev[0].words[0], 1u);
    EXPECT_EQ(OsInputIsRelativeMode(), 0);
    // Button 1 never locked the cursor and is still down; releasing it and reading the event
    // leaves no button held.
    Put(kOsInputButtonUp, 0, 0, 1);
    Take();
}
