// The control framework: focus and tab order inside containers (keys and clicks through the
// harness), enabling down to top-level windows, element 0 kept from the stock skin, the shared
// call wrappers, and the asserted misuse.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlDef.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_def_test {

namespace {

// A dialog: the container base procedure beneath.
intptr_t DialogProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // The traits query carries a FrameProcTraits in wp, and the answer is written through its
    // baseProc pointer. Returning 0 here keeps the query from going on to FrameDefaultProc, which
    // handles every other message.
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlDefContainerProc;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// A bare control: the control base procedure beneath, nothing of its own.
intptr_t FieldProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlDefControlProc;
        return 0;
    }
    // Gives CtlQuery73 something to read back: the word in wp plus one, stored through the reply
    // pointer in lp, so 41 comes back as 42. A null lp is skipped, and the message still goes on
    // to the default procedure.
    if (msg->code == 73 && lp) *reinterpret_cast<uint32_t*>(lp) = static_cast<uint32_t>(wp) + 1;
    return FrameDefaultProc(msg, wp, lp);
}

// The counterpart to FieldProc for the element 0 test: it names the stock skin directly as its
// base, with no control procedure between the two.
intptr_t SkinOnlyProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &FrameSkinProc;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Adds a ready-made dialog to the harness. Frames that tests create without naming a parent lie
// outside that dialog, which several tests use to hold the focus somewhere else first.
class CtlDefTest : public UiHarness {
protected:
    // A dialog over the left half of the screen with n fields in a column, each 100 x 30.
    FrameId MakeDialog(uint32_t n, std::vector<FrameId>& fields, uint32_t fieldStyle = kCtlStyleTabStop) {
        FrameId d = CreateAt(&DialogProc, FrameRect{0, 0, 500, 700}, 0, 1);
        // Field i gets id 10 + i and lies 50 units lower than the one before, as y grows upward:
        // field 0 spans y 600 to 630, field 1 spans 550 to 580. The ids are appended to the
        // vector, so a caller must pass an empty one for f[i] to be field i. Tests number their
        // extra frames from 30 up to stay clear of these ids.
        for (uint32_t i = 0; i < n; ++i)
            fields.push_back(CreateAt(&FieldProc, FrameRect{10, 600.0f - 50.0f * i, 110, 630.0f - 50.0f * i}, fieldStyle,
                                      10 + i, 0, nullptr, d));
        Step(0.016f);
        return d;
    }
};

// Three fields are the fewest that tell the directions apart at the ends: with two, Tab and
// Shift+Tab from the first field would both land on the second.
TEST_F(CtlDefTest, TabAndShiftTabCycleInsideTheDialog) {
    std::vector<FrameId> f;
    MakeDialog(3, f);
    ClickOn(f[0]);
    ASSERT_EQ(Focus(), f[0]) << "a first-button press on a control of style 0x1000 takes the focus";
    struct Case {
        uint32_t mods;
        FrameId from, to;
        const char* what;
    } cases[] = {
        {0, f[0], f[1], "Tab moves on"},
        {0, f[2], f[0], "Tab in the last goes to the first"},
        {kFrameModShift, f[0], f[2], "Shift+Tab in the first goes to the last"},
        {kFrameModShift, f[1], f[0], "Shift+Tab moves back"},
        {kFrameModCtrl, f[1], f[1], "Ctrl+Tab does nothing"},
        {kFrameModAlt, f[1], f[1], "Alt+Tab does nothing"},
        {kFrameModShift | kFrameModCtrl, f[1], f[1], "Ctrl+Shift+Tab does nothing"},
    };
    // Each row sets its own starting focus, so a row that fails does not upset the next. The rows
    // with Ctrl or Alt start from the middle field, where a move in either direction would show.
    for (const Case& c : cases) {
        FrameSetFocus(c.from);
        PressKey(kCtlKeyTab, c.mods);
        EXPECT_EQ(Focus(), c.to) << c.what;
    }
}

TEST_F(CtlDefTest, HiddenDisabledAndUnstoppedControlsAreSkipped) {
    std::vector<FrameId> f;
    FrameId d = MakeDialog(4, f);
    // The group uses the plain default procedure, not a container one, so it does not bound the
    // tab walk; its child belongs to the dialog's tab order.
    FrameId group = CreateAt(&FrameDefaultProc, FrameRect{200, 100, 400, 300}, 0, 30, 0, nullptr, d);
    FrameId inGroup = CreateAt(&FieldProc, FrameRect{10, 10, 100, 40}, kCtlStyleTabStop, 31, 0, nullptr, group);
    FrameSetOrder(group, 0, f[0]); // right after the first field
    FrameShow(f[1], 0);
    FrameEnable(f[2], 0);
    FrameEnable(group, 0);
    FrameId plain = CreateAt(&FieldProc, FrameRect{200, 400, 300, 430}, 0, 40, 0, nullptr, d);
    // Placed directly after f[0] as well, so it comes ahead of the group. The order is now f[0],
    // plain, group with inGroup, f[1], f[2], f[3], and a Tab from f[0] has to pass four kinds of
    // unsuitable frame before it reaches f[3].
    FrameSetOrder(plain, 0, f[0]);
    Step(0.016f);
    FrameSetFocus(f[0]);
    PressKey(kCtlKeyTab);
    EXPECT_EQ(Focus(), f[3]) << "past a field without 0x1000, a disabled group, a hidden and a disabled field";
    // Enabling the group enables its child too. Only plain is then passed over, and inGroup is
    // reached before the hidden f[1].
    FrameEnable(group, 1);
    FrameSetFocus(f[0]);
    PressKey(kCtlKeyTab);
    EXPECT_EQ(Focus(), inGroup) << "children are searched like siblings once enabled";
}

// With a single stop the search wraps round to its starting point in both directions; it must
// neither loop for ever nor drop the focus.
TEST_F(CtlDefTest, OneFocusableControlKeepsTheFocus) {
    std::vector<FrameId> f;
    MakeDialog(1, f);
    FrameSetFocus(f[0]);
    PressKey(kCtlKeyTab);
    EXPECT_EQ(Focus(), f[0]);
    PressKey(kCtlKeyTab, kFrameModShift);
    EXPECT_EQ(Focus(), f[0]);
}

TEST_F(CtlDefTest, TheWalkNeverLeavesTheNearestContainer) {
    std::vector<FrameId> f;
    FrameId d = MakeDialog(2, f);
    // An inner dialog after the fields, with one field of its own; a field outside every dialog.
    FrameId inner = CreateAt(&DialogProc, FrameRect{200, 100, 450, 300}, 0, 50, 0, nullptr, d);
    FrameId innerField = CreateAt(&FieldProc, FrameRect{10, 10, 100, 40}, kCtlStyleTabStop, 51, 0, nullptr, inner);
    // No parent is given, so this field is a tab stop outside both dialogs, and no walk started
    // inside them may reach it.
    FrameId outside = CreateAt(&FieldProc, FrameRect{600, 600, 700, 630}, kCtlStyleTabStop, 60);
    Step(0.016f);
    FrameSetFocus(innerField);
    PressKey(kCtlKeyTab);
    EXPECT_EQ(Focus(), innerField) << "the inner dialog's only field";
    // The inner dialog was created after the fields, so it follows f[1] in tab order. The walk
    // from f[1] therefore enters it before it would wrap to f[0]. A container bounds walks that
    // start inside it, not walks that come from outside.
    FrameSetFocus(f[1]);
    PressKey(kCtlKeyTab);
    EXPECT_EQ(Focus(), innerField) << "the outer walk enters the inner dialog's children";
    EXPECT_NE(Focus(), outside);
}

TEST_F(CtlDefTest, AContainerPassesTheFocusOnOrDropsIt) {
    std::vector<FrameId> f;
    FrameId d = MakeDialog(2, f);
    // The focus is set on the dialog itself, not on a field; the container procedure reacts to
    // gaining it and hands it on.
    FrameSetFocus(d);
    EXPECT_EQ(Focus(), f[0]) << "focus gain gives it to the first focusable control";
    FrameId empty = CreateAt(&DialogProc, FrameRect{600, 0, 900, 300}, 0, 2);
    CreateAt(&FieldProc, FrameRect{10, 10, 100, 40}, 0, 3, 0, nullptr, empty); // not a tab stop
    Step(0.016f);
    FrameSetFocus(empty);
    EXPECT_EQ(Focus(), 0u) << "a container without focusable control ends with no focus";
}

TEST_F(CtlDefTest, PressesOnTheDialogFocusItsFirstControlUnlessTheFocusIsInside) {
    std::vector<FrameId> f;
    FrameId d = MakeDialog(2, f);
    FrameId other = CreateAt(&FieldProc, FrameRect{600, 600, 700, 630}, kCtlStyleTabStop, 60);
    Step(0.016f);
    // The focus must start outside the dialog, or the press would have no reason to move it.
    FrameSetFocus(other);
    MoveTo(300, 50); // the dialog's own background
    Press(0);
    Release(0);
    EXPECT_EQ(Focus(), f[0]);
    // The second field is used on purpose: if the press wrongly reset the focus to the first
    // control, starting from f[0] would hide it.
    FrameSetFocus(f[1]);
    MoveTo(300, 50);
    Press(0);
    Release(0);
    EXPECT_EQ(Focus(), f[1]) << "the focus already inside stays where it is";
    (void)d;
}

TEST_F(CtlDefTest, ActivatingAWindowFocusesItsFirstControlUnlessTheFocusIsInside) {
    // Two top-level windows (style 0x20) with the container procedure beneath.
    FrameId w1 = CreateAt(&DialogProc, FrameRect{0, 0, 300, 300}, kCtlStyleTopLevel, 1);
    // Tab order follows creation order here, so a is the first control of w1 and b the second.
    FrameId a = CreateAt(&FieldProc, FrameRect{10, 10, 110, 40}, kCtlStyleTabStop, 2, 0, nullptr, w1);
    FrameId b = CreateAt(&FieldProc, FrameRect{10, 60, 110, 90}, kCtlStyleTabStop, 3, 0, nullptr, w1);
    FrameId w2 = CreateAt(&DialogProc, FrameRect{400, 0, 700, 300}, kCtlStyleTopLevel, 4);
    FrameId c = CreateAt(&FieldProc, FrameRect{10, 10, 110, 40}, kCtlStyleTabStop, 5, 0, nullptr, w2);
    Step(0.016f);
    FrameActivate(w2);
    FrameSetFocus(c);
    FrameActivate(w1);
    EXPECT_EQ(Focus(), a) << "activation gives the focus to the first control in tab order";
    // The focus ends on b while w2 is the window activated last, so activating w1 finds the focus
    // already inside. Using b rather than a shows that it is kept and not just given to the first
    // control again.
    FrameSetFocus(b);
    FrameActivate(w2);
    FrameSetFocus(c);
    FrameSetFocus(b);
    FrameActivate(w1);
    EXPECT_EQ(Focus(), b) << "a window whose focus is already inside keeps it where it is";
}

TEST_F(CtlDefTest, OnlyTabStopsTakeTheFocusWhenClicked) {
    std::vector<FrameId> f;
    MakeDialog(1, f);
    // Created outside the dialog, so that no container beneath it can answer the press by moving
    // the focus itself.
    FrameId plain = CreateAt(&FieldProc, FrameRect{600, 600, 700, 630}, 0, 60);
    Step(0.016f);
    FrameSetFocus(f[0]);
    ClickOn(plain);
    EXPECT_EQ(Focus(), f[0]) << "a control without 0x1000 keeps the focus where it is";
    // With the focus cleared first, a press of button 1 that wrongly took the focus would show as
    // f[0] instead of 0.
    FrameSetFocus(0);
    ClickOn(f[0], 1);
    EXPECT_EQ(Focus(), 0u) << "only the first button";
}

TEST_F(CtlDefTest, EnablingStopsAtTopLevelWindows) {
    std::vector<FrameId> f;
    FrameId d = MakeDialog(1, f);
    FrameId group = CreateAt(&FrameDefaultProc, FrameRect{200, 100, 400, 300}, 0, 30, 0, nullptr, d);
    FrameId deep = CreateAt(&FieldProc, FrameRect{10, 10, 100, 40}, kCtlStyleTabStop, 31, 0, nullptr, group);
    // A child of the dialog by parentage, but with the top-level style, which is what stops the
    // recursion at it.
    FrameId window = CreateAt(&DialogProc, FrameRect{10, 10, 150, 90}, kCtlStyleTopLevel, 32, 0, nullptr, d);
    FrameId inWindow = CreateAt(&FieldProc, FrameRect{1, 1, 50, 20}, kCtlStyleTabStop, 33, 0, nullptr, window);
    FrameEnable(d, 0);
    EXPECT_FALSE(Enabled(f[0]));
    EXPECT_FALSE(Enabled(group));
    EXPECT_FALSE(Enabled(deep)) << "recursively";
    EXPECT_TRUE(Enabled(window)) << "a top-level window is skipped";
    EXPECT_TRUE(Enabled(inWindow)) << "with everything below it";
    // The window is now disabled in its own right. Enabling the dialog again walks the same
    // children and skips the window as before, so the window and its field stay disabled.
    FrameEnable(window, 0);
    FrameEnable(d, 1);
    EXPECT_TRUE(Enabled(f[0]));
    EXPECT_TRUE(Enabled(deep));
    EXPECT_FALSE(Enabled(window)) << "a disabled top-level window is not re-enabled";
    EXPECT_FALSE(Enabled(inWindow));
}

TEST_F(CtlDefTest, ElementZeroNeverReachesTheStockSkin) {
    FrameId control = CreateAt(&FieldProc, FrameRect{10, 10, 110, 40});
    // The comparison frame: without its one model, an empty result for the control could also mean
    // that nothing had been painted at all.
    FrameId skinned = CreateAt(&SkinOnlyProc, FrameRect{10, 100, 110, 140});
    Step(0.016f);
    EXPECT_EQ(Models(control, 0).size(), 0u);
    EXPECT_EQ(Models(skinned, 0).size(), 1u) << "the stock skin paints element 0 where nothing keeps it";
}

TEST_F(CtlDefTest, WrappersSendTheirCodeAndShape) {
    FrameId f = Create(&FieldProc);
    EXPECT_EQ(CtlQuery73(f, 41), 42u) << "word out, reply back";
    // FieldProc answers only 73, so nothing writes to the reply of message 72 and the wrapper
    // returns its starting value.
    EXPECT_EQ(CtlGet72(f), 0u) << "an unanswered reply stays at its preset 0";
    ClearNotices();
    // These calls go to the harness's parent frame, whose control messages are recorded. The
    // notices were cleared just before, so the three calls fill indices 0 to 2 in the order they
    // are made.
    CtlCmd70(parent);
    CtlSend75(parent, 9);
    EXPECT_EQ(CtlGet80(parent), 0u);
    ASSERT_EQ(ControlMsgs().size(), 3u);
    EXPECT_EQ(ControlMsgs()[0].code, 70u);
    EXPECT_EQ(ControlMsgs()[0].wparam, 0);
    EXPECT_EQ(ControlMsgs()[0].lparam, 0);
    EXPECT_EQ(ControlMsgs()[1].code, 75u);
    EXPECT_EQ(ControlMsgs()[1].wparam, 9);
    EXPECT_EQ(ControlMsgs()[2].code, 80u);
    EXPECT_NE(ControlMsgs()[2].lparam, 0) << "a reply pointer";
}

// --- Misuse ---------------------------------------------------------------------------------

HV_CHILD_CASE(CtlDefControlProcMissingOnAttach) {
    // The message is built by hand and the procedure called directly, so it runs without being
    // among the procedures of the frame it is told about. That is the misuse the assert has to
    // catch.
    uintptr_t word = 0;
    FrameMsg msg{FrStartup(), kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    CtlDefControlProc(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}

HV_CHILD_CASE(CtlDefContainerProcMissingOnAttach) {
    uintptr_t word = 0;
    FrameMsg msg{FrStartup(), kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    CtlDefContainerProc(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}

TEST(CtlDefMisuse, BaseProceduresCheckTheyAreOnTheStack) {
    // Each entry pairs a child case with the assert it must end in. The names must match the
    // HV_CHILD_CASE names above exactly.
    HvExpectAsserts({{"CtlDefControlProcMissingOnAttach", "CtlDef", 100},
                     {"CtlDefContainerProcMissingOnAttach", "CtlDef", 200}});
}

} // namespace

} // namespace ctl_ctl_def_test
