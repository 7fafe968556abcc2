// Mouse input to frames: hit testing, hover, presses and their capture, the extra buttons,
// the wheel, relative moves, drag and drop, and the auto-close frame.
#include "Engine/Frames/FrTest.h"
#include "FrInputHarness.h"

#include "Os/OsKey.h"

namespace {

class FrMouse : public FrInputFixture {};

TEST_F(FrMouse, HoverPressAndReleaseReachTheFrameUnderThePointer) {
    FrameId a = FrRecCreate(0, 100, 100, 200, 100);
    MoveTo(150, 120);
    EXPECT_EQ(FrameGetMouseOver(), a);
    EXPECT_TRUE(FrameIsMouseOver(a));
    // Entering and leaving use the same message: wparam is 1 when the hover arrives and 0 when it
    // goes.
    ASSERT_EQ(Count(a, kFrameMsgMouseHover), 1u);
    EXPECT_EQ(Msgs(a, kFrameMsgMouseHover)[0].wparam, 1);
    auto moves = Msgs(a, kFrameMsgMouseMove);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_FLOAT_EQ(moves[0].mouse.x, 50.0f) << "from the frame's lower-left corner";
    // The frame starts at (100, 100), so the pointer at (150, 120) is at (50, 20) inside it.
    EXPECT_FLOAT_EQ(moves[0].mouse.y, 20.0f);
    EXPECT_EQ(moves[0].mouse.over, 1u);

    Clear();
    modifiers = kFrameModShift;
    Press(0, 1);
    std::vector<uint32_t> expect = {kFrameMsgMouseDown, kFrameMsgSelfNotify};
    EXPECT_EQ(Codes(a), expect) << "34, then notification 5 raised from the frame";
    auto down = Msgs(a, kFrameMsgMouseDown)[0].mouse;
    EXPECT_EQ(down.button, 0u);
    EXPECT_EQ(down.doubleClick, 1u) << "a double click is a press with the flag";
    // pressed is a mask of the held buttons and already includes the one being pressed: button 0
    // gives 1.
    EXPECT_EQ(down.pressed, 1u);
    EXPECT_EQ(down.modifiers, kFrameModShift);
    EXPECT_EQ(Msgs(a, kFrameMsgSelfNotify)[0].notify.code, kFrameNotifyMouseDown);

    Clear();
    MoveTo(600, 600); // off the frame: the press keeps the capture
    EXPECT_EQ(FrameGetMouseOver(), a) << "hover stays while a button is held";
    ASSERT_EQ(Count(a, kFrameMsgMouseMove), 1u);
    // The move is still delivered to the capturing frame; over is what tells it that the pointer
    // has left.
    EXPECT_EQ(Msgs(a, kFrameMsgMouseMove)[0].mouse.over, 0u);
    Release(0);
    auto up = Msgs(a, kFrameMsgMouseUp);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].mouse.over, 0u) << "released away from the frame";
    EXPECT_EQ(up[0].mouse.pressed, 0u);

    Clear();
    // The log was cleared after the release, so the single hover message below shows that this
    // move, not the release, took the hover away.
    MoveTo(650, 600);
    EXPECT_EQ(FrameGetMouseOver(), 0u);
    ASSERT_EQ(Count(a, kFrameMsgMouseHover), 1u);
    EXPECT_EQ(Msgs(a, kFrameMsgMouseHover)[0].wparam, 0);
    EXPECT_FALSE(FrameIsMouseOver(a));
}

TEST_F(FrMouse, TheTopmostFrameWinsAndModalFramesHideWhatIsBelow) {
    FrameId below = FrRecCreate(0, 0, 0, 400, 400);
    FrameId above = FrRecCreate(0, 100, 100, 100, 100);
    MoveTo(150, 150);
    EXPECT_EQ(FrameGetMouseOver(), above);
    MoveTo(50, 50);
    EXPECT_EQ(FrameGetMouseOver(), below);

    // The second argument sets flags and the third clears them, so this strips the frame of every
    // mouse flag.
    FrameSetMouseFlags(above, 0, 0xFFFFFFFFu);
    MoveTo(150, 151);
    EXPECT_EQ(FrameGetMouseOver(), below) << "a frame without mouse flags is transparent";

    // The modal frame lies far from the tested point and gets its own mouse flags removed, so the
    // empty hover comes from its blocking effect and not from a hit on it.
    FrameId modal = FrRecCreate(0, 500, 500, 10, 10, kFrameStyleModal);
    FrameSetMouseFlags(modal, 0, 0xFFFFFFFFu);
    MoveTo(150, 150);
    EXPECT_EQ(FrameGetMouseOver(), 0u) << "everything drawn below a modal frame is hidden from the mouse";
    FrameDestroy(modal);
    // With the modal frame destroyed the block is gone, and the hit test finds the lower frame
    // again.
    MoveTo(150, 152);
    EXPECT_EQ(FrameGetMouseOver(), below);
}

TEST_F(FrMouse, HidingTheUiRetestsTheFrameUnderTheCursor) {
    FrameId stays = FrRecCreate(0, 0, 0, 400, 400);
    // Opts this frame out of being hidden with the UI, which leaves it as the one to be found once
    // the frame above it disappears.
    FrameSetHideWithUi(stays, 0);
    FrameId hides = FrRecCreate(0, 100, 100, 100, 100);
    MoveTo(150, 150);
    EXPECT_EQ(FrameGetMouseOver(), hides);
    struct Step { uint32_t show; FrameId over; };
    // The pointer does not move in either step, so the hover can change just through the refresh.
    for (const Step& step : {Step{0, stays}, Step{1, hides}}) {
        FrameUiShow(step.show);
        FrMouseRefresh(); // the per-frame cycle's replay of the last move
        EXPECT_EQ(FrameGetMouseOver(), step.over) << "UI shown " << step.show;
    }
}

TEST_F(FrMouse, OnlyTheClientAreaGivesHover) {
    FrameId a = FrRecCreate(0, 100, 100, 200, 100);
    // Makes the frame's recorder answer the hit test with the caption instead of the client area.
    FrRecOf(a).hit = kFrameHitCaption;
    MoveTo(150, 150);
    EXPECT_EQ(FrameGetMouseOver(), 0u) << "over the caption the frame is under the cursor but not hovered";
    EXPECT_EQ(Count(a, kFrameMsgMouseMove), 0u);
    // Both start at 9, a value unlike the expected one, so an output left unwritten cannot pass
    // for a result.
    uint32_t pressed = 9, hover = 9;
    FrameGetNonclientState(a, &pressed, &hover);
    EXPECT_EQ(hover, kFrameHitCaption);
}

TEST_F(FrMouse, TwoButtonsHeldGiveOneMovePerEvent) {
    FrameId a = FrRecCreate(0, 100, 100, 200, 100);
    MoveTo(150, 150);
    Press(0);
    Press(2);
    EXPECT_EQ(Count(a, kFrameMsgMouseDown), 2u) << "the second press goes to the hover frame";
    // Bits 0 and 2 are set, 1 + 4 = 5. Releasing button 2 first leaves 1 in its release message,
    // and releasing button 0 then leaves 0.
    EXPECT_EQ(Msgs(a, kFrameMsgMouseDown)[1].mouse.pressed, 5u);
    Clear();
    MoveTo(160, 150);
    MoveTo(170, 150);
    EXPECT_EQ(Count(a, kFrameMsgMouseMove), 2u) << "one 42 per move, not one per held button";
    Release(2);
    Release(0);
    auto ups = Msgs(a, kFrameMsgMouseUp);
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0].mouse.button, 2u);
    EXPECT_EQ(ups[0].mouse.pressed, 1u);
    EXPECT_EQ(ups[1].mouse.pressed, 0u);
}

TEST_F(FrMouse, ASecondButtonGoesToTheHoverFrameWithoutANewHitTest) {
    FrameId a = FrRecCreate(0, 100, 100, 100, 100);
    FrameId b = FrRecCreate(0, 300, 100, 100, 100);
    // b is given a button flag of its own, so its silence below comes from the hover staying on a
    // and not from b having no use for the press.
    FrameSetMouseFlags(b, kFrameMouseRight, 0);
    MoveTo(150, 150);
    Press(0);
    MoveTo(350, 150); // over b, but the left button keeps hover on a
    Press(2);
    EXPECT_EQ(Count(a, kFrameMsgMouseDown), 2u);
    EXPECT_EQ(Count(b, kFrameMsgMouseDown), 0u);
    Release(0);
    Release(2);
    auto ups = Msgs(a, kFrameMsgMouseUp);
    ASSERT_EQ(ups.size(), 2u);
    // The pointer is over b by now, so a hears of the release with over at 0.
    EXPECT_EQ(ups[0].mouse.over, 0u);
    EXPECT_EQ(Count(b, kFrameMsgMouseUp), 0u) << "a release reaches only the frames that got the press";
}

TEST_F(FrMouse, ExtraButtonsArriveAsKeys) {
    FrameId a = FrRecCreate(0, 100, 100, 100, 100);
    // Keys go to the focused frame, so a needs the focus to receive these buttons once they are
    // turned into keys.
    FrameSetFocus(a);
    MoveTo(150, 150);
    Clear();
    Press(4);
    Release(4);
    Press(3);
    Release(3);
    auto keys = Msgs(a, kFrameMsgKeyDown);
    ASSERT_EQ(keys.size(), 2u);
    // Button 4 becomes key 111 and button 3 becomes key 110; the expected codes follow the order
    // of the presses.
    EXPECT_EQ(keys[0].key.code, 111u);
    EXPECT_EQ(keys[1].key.code, 110u);
    EXPECT_EQ(Count(a, kFrameMsgKeyUp), 2u);
    EXPECT_EQ(Count(a, kFrameMsgMouseDown), 0u) << "no mouse message for the extra buttons";
    EXPECT_EQ(Count(a, kFrameMsgMouseUp), 0u);
}

TEST_F(FrMouse, DisabledFramesGetNoHoverAndNoPressButStayTooltipOwners) {
    FrameId a = FrRecCreate(0, 100, 100, 100, 100);
    FrameId tip = 0;
    FrameSetTooltip(a, 0, FrRecProc, nullptr, 0);
    FrameEnable(a, 0);
    MoveTo(150, 150);
    EXPECT_EQ(FrameGetMouseOver(), 0u);
    // The hover is 0 while a tooltip frame exists, so the tooltip's owner has to be tracked apart
    // from the hovered frame.
    tip = FrameGetTooltipFrame();
    EXPECT_NE(tip, 0u) << "the disabled frame's tooltip still shows";
    Press(0);
    Release(0);
    EXPECT_EQ(Count(a, kFrameMsgMouseDown), 0u);
    EXPECT_EQ(Count(a, kFrameMsgMouseHover), 0u);
}

TEST_F(FrMouse, DisablingAFrameReleasesItsPresses) {
    FrameId a = FrRecCreate(0, 100, 100, 100, 100);
    MoveTo(150, 150);
    Press(0);
    Clear();
    // Disabling sends the outstanding release at once, so the frame is not left believing that a
    // button is down. over is 0 although the pointer has not moved off it.
    FrameEnable(a, 0);
    auto ups = Msgs(a, kFrameMsgMouseUp);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].mouse.over, 0u);
    EXPECT_EQ(FrameGetMouseOver(), 0u);
    // The real release finds no press left to answer, so the count stays at the one sent by the
    // disabling.
    Release(0);
    EXPECT_EQ(Count(a, kFrameMsgMouseUp), 1u) << "no second release";
}

TEST_F(FrMouse, AFrameDestroyedByItsOwnPressHearsNothingMore) {
    FrameId parent = FrRecCreate(0, 0, 0, 500, 500);
    // The parent surrounds the child, so without its mouse flags removed it would pick up the
    // hover once the child is gone.
    FrameSetMouseFlags(parent, 0, 0xFFFFFFFFu);
    FrameId a = FrRecCreate(parent, 100, 100, 100, 100);
    // The recorder destroys the frame from inside its own press handler, while the input code is
    // still working through that press.
    FrRecOf(a).destroyOn = kFrameMsgMouseDown;
    MoveTo(150, 150);
    Clear();
    Press(0);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_EQ(Count(a, kFrameMsgMouseDown), 1u);
    size_t fives = 0;
    // Searches the messages of all frames, since the same notification could also have reached the
    // parent as a child notification.
    for (const FrRecMsg& m : FrRecLog())
        if ((m.code == kFrameMsgSelfNotify || m.code == kFrameMsgChildNotify) && m.notify.code == kFrameNotifyMouseDown)
            ++fives;
    EXPECT_EQ(fives, 0u) << "no notification 5 from a dead frame";
    EXPECT_EQ(FrameGetMouseOver(), 0u);
    // The frame that held the capture is dead. These two events carry no check of their own; they
    // run the release and the next move with that frame gone.
    Release(0);
    MoveTo(160, 150);
}

TEST_F(FrMouse, TheWheelReachesOnlyWheelFrames) {
    FrameId a = FrRecCreate(0, 100, 100, 100, 100);
    MoveTo(150, 150);
    // Without the wheel flag the turn is dropped and not kept for later: after the flag is set,
    // just the second turn is logged.
    Wheel(-120);
    EXPECT_EQ(Count(a, kFrameMsgWheel), 0u);
    FrameSetMouseFlags(a, kFrameMouseWheel, 0);
    Wheel(-240);
    auto w = Msgs(a, kFrameMsgWheel);
    ASSERT_EQ(w.size(), 1u);
    // The signed wheel distance travels in the unsigned button field, so it must be cast back
    // before the sign can be compared.
    EXPECT_EQ(static_cast<int32_t>(w[0].mouse.button), -240);
    EXPECT_EQ(w[0].mouse.over, 1u);
}

TEST_F(FrMouse, ALockedCursorSendsRelativeMovesToTheCaptureOnly) {
    FrameId a = FrRecCreate(0, 100, 100, 100, 100);
    FrameId b = FrRecCreate(0, 300, 100, 100, 100);
    MoveTo(150, 150);
    Press(2 - 2); // left
    Lock(true);
    Clear();
    MoveTo(0, 0); // no position while locked
    Relative(0.5f, -0.25f);
    EXPECT_EQ(Count(b, kFrameMsgMouseMove), 0u);
    auto rel = Msgs(a, kFrameMsgMouseRelative);
    ASSERT_EQ(rel.size(), 1u);
    // 0.5 gives 512 and -0.25 gives -192, so the two axes are scaled separately, by 1024 and by
    // 768.
    EXPECT_FLOAT_EQ(rel[0].mouse.x, 512.0f) << "scaled by the root's width";
    EXPECT_FLOAT_EQ(rel[0].mouse.y, -192.0f);
    EXPECT_EQ(rel[0].mouse.over, 0u);
    // A relative move that claims no held button (as a damaged recording could) is ignored.
    held = 0;
    Relative(0.1f, 0.1f);
    EXPECT_EQ(Count(a, kFrameMsgMouseRelative), 1u);
    // Restores the button mask that the harness reports, so that the release at the end matches
    // the press that began the capture.
    held = 1;
    Lock(false);
    Release(0);
}

TEST_F(FrMouse, ClipFramesGetCoordinatesFromMinusOneToOne) {
    FrameId a = FrRecCreate(0, 100, 100, 200, 100, kFrameStyleClip);
    MoveTo(150, 175);
    auto moves = Msgs(a, kFrameMsgMouseMove);
    ASSERT_EQ(moves.size(), 1u);
    // Positions are scaled to the frame's size with 0 at its centre: x is 50/200 * 2 - 1 = -0.5
    // and y is 75/100 * 2 - 1 = 0.5.
    EXPECT_FLOAT_EQ(moves[0].mouse.x, -0.5f);
    EXPECT_FLOAT_EQ(moves[0].mouse.y, 0.5f);
}

TEST_F(FrMouse, HoverChangesAreBroadcast) {
    FrameId watcher = FrameCreate(0, 0, 0, FrRecProc, 0, nullptr);
    std::vector<std::pair<FrameId, FrameId>> seen;
    FrRecOf(watcher).onMessage = [&seen](const FrRecMsg& m) {
        if (m.code != kFrameMsgMouseFrame) return;
        // The record holds two ids, the newly hovered frame first and the previous one second.
        // They are copied out during the callback.
        const uint32_t* rec = reinterpret_cast<const uint32_t*>(m.wparam);
        seen.emplace_back(rec[0], rec[1]);
    };
    FrameSubscribe(watcher, kFrameMsgMouseFrame);
    FrameId a = FrRecCreate(0, 100, 100, 100, 100);
    FrameId b = FrRecCreate(0, 300, 100, 100, 100);
    MoveTo(150, 150);
    MoveTo(350, 150);
    // Set after b has gained the hover, because the same message code also announces the gain and
    // would have destroyed b too early.
    FrRecOf(b).destroyOn = kFrameMsgMouseHover; // b goes as it loses the hover
    MoveTo(600, 600);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(a, FrameId{0}));
    EXPECT_EQ(seen[1], std::make_pair(b, a));
    EXPECT_EQ(seen[2], std::make_pair(FrameId{0}, FrameId{0})) << "a previous frame that is gone reads 0";
}

// --- Drag and drop ---------------------------------------------------------------------------

class FrDrag : public FrInputFixture {
protected:
    // The base setup has to come first, as the two frames need the running frame system. The
    // target also needs the drop flag before it can be offered a drag.
    void SetUp() override {
        FrInputFixture::SetUp();
        source = FrRecCreate(0, 100, 100, 100, 100);
        target = FrRecCreate(0, 400, 100, 100, 100);
        FrameSetMouseFlags(target, kFrameMouseDropTarget, 0);
    }
    FrameId source = 0, target = 0;
};

TEST_F(FrDrag, TheDropComesOnReleaseOrOnTheNextPress) {
    // With flags 0 the release that ends the press drops. With flags 1 that release is ignored and
    // the drag goes on until the next press.
    struct Case {
        uint32_t flags;
        bool dropOnRelease;
    } cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Makes the target's recorder accept the drag, which later shows up as result 1 on the
        // source's side.
        FrRecOf(target).acceptDrop = 1;
        MoveTo(150, 150);
        Press(0);
        uint32_t payload = 0xC0FFEEu;
        FrameDragBegin(source, 0, c.flags, 7, &payload, sizeof payload);
        payload = 0; // the layer keeps its own copy
        EXPECT_EQ(FrameDragSource(), source);
        Clear();
        MoveTo(450, 150);
        EXPECT_TRUE(FrameGetState(target) & kFrameStateDropTarget);
        ASSERT_GE(Count(target, kFrameMsgDragOver), 1u);
        EXPECT_EQ(Msgs(target, kFrameMsgDropTarget)[0].wparam, 1);
        auto moves = Msgs(source, kFrameMsgDragMove);
        ASSERT_EQ(moves.size(), 1u);
        // The target is asked before the source is told, so its answer is already in the message
        // for this same move.
        EXPECT_EQ(moves[0].drag.result, 1) << "the source sees the target's answer";
        EXPECT_EQ(moves[0].drag.kind, 7u);
        EXPECT_EQ(*static_cast<const uint32_t*>(moves[0].drag.payload), 0xC0FFEEu);
        Release(0);
        EXPECT_EQ(Count(target, kFrameMsgDrop), c.dropOnRelease ? 1u : 0u);
        if (!c.dropOnRelease) {
            EXPECT_EQ(FrameDragSource(), source) << "the release is ignored";
            Press(0);
            EXPECT_EQ(Count(target, kFrameMsgDrop), 1u) << "the next press drops";
            Release(0);
        }
        EXPECT_EQ(FrameDragSource(), 0u);
        auto end = Msgs(source, kFrameMsgDragEnd);
        // One end message per drag, whichever way it ended; its result says whether the target
        // took the drop.
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0].drag.result, 1);
        EXPECT_FALSE(FrameGetState(target) & kFrameStateDropTarget);
        // Closes the pair opened by the message with wparam 1, so a target that marks itself on
        // entry gets told to undo it.
        EXPECT_EQ(Msgs(target, kFrameMsgDropTarget).back().wparam, 0);
        Clear();
    }
}

TEST_F(FrDrag, ATargetThatLeavesTheWordAtZeroGetsNoDrop) {
    MoveTo(150, 150);
    Press(0);
    // A drag without data is valid: no payload and a size of 0.
    FrameDragBegin(source, 0, 0, 1, nullptr, 0);
    MoveTo(450, 150);
    Clear();
    Release(0);
    // The log was cleared after the move, so this one query comes from the release itself: the
    // target is asked again at the moment of dropping.
    EXPECT_EQ(Count(target, kFrameMsgDragOver), 1u);
    EXPECT_EQ(Count(target, kFrameMsgDrop), 0u);
    auto end = Msgs(source, kFrameMsgDragEnd);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].drag.result, 0);
}

TEST_F(FrDrag, EscapeAndCancelEndTheDragWithoutADrop) {
    // The target would accept, so the absence of a drop below is due to the cancelling and not to
    // a refusal.
    FrRecOf(target).acceptDrop = 1;
    // The first pass cancels by call and the second by the Escape key; both must leave the same
    // result.
    for (int viaEscape = 0; viaEscape < 2; ++viaEscape) {
        MoveTo(150, 150);
        Press(0);
        FrameDragBegin(source, 0, 0, 1, nullptr, 0);
        MoveTo(450, 150);
        // With the focus on the target, an Escape that was not consumed would turn up there as a
        // key press.
        FrameSetFocus(target);
        Clear();
        if (viaEscape) {
            Key(kKeyEsc);
            KeyUp(kKeyEsc);
        } else {
            FrameDragCancel();
        }
        EXPECT_EQ(FrameDragSource(), 0u);
        auto end = Msgs(source, kFrameMsgDragEnd);
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0].drag.result, 0);
        EXPECT_EQ(Count(target, kFrameMsgDrop), 0u);
        EXPECT_EQ(Count(target, kFrameMsgKeyDown), 0u) << "Escape is consumed";
        // The button is still down after the cancel, so it is let go before the next pass presses
        // it again.
        Release(0);
        FrameSetFocus(0);
    }
}

TEST_F(FrDrag, DestroyingTheSourceCancelsTheDrag) {
    MoveTo(150, 150);
    Press(0);
    FrameDragBegin(source, 0, 0, 1, nullptr, 0);
    MoveTo(450, 150);
    // The source dies while the pointer is over the target, so both the drag and the target's
    // highlighted state must be cleared by the destruction alone.
    FrameDestroy(source);
    EXPECT_EQ(FrameDragSource(), 0u);
    EXPECT_FALSE(FrameGetState(target) & kFrameStateDropTarget);
    Release(0);
    EXPECT_EQ(Count(target, kFrameMsgDrop), 0u);
}

// --- Auto-close ------------------------------------------------------------------------------

TEST_F(FrMouse, AnAutoCloseFrameClosesOnAPressOutsideOrOnEscape) {
    FrameId other = FrRecCreate(0, 600, 100, 100, 100);
    FrameId list = FrRecCreate(0, 100, 100, 100, 100, kFrameStyleAutoClose);
    // The item covers 110 to 130 on both axes, so the click at 115 lands on a child of the list. A
    // press on a descendant counts as inside.
    FrameId item = FrRecCreate(list, 10, 10, 20, 20);
    MoveTo(115, 115);
    Click(0);
    EXPECT_TRUE(FrameIsValid(list)) << "a press inside keeps it";
    EXPECT_EQ(Count(item, kFrameMsgMouseDown), 1u);
    MoveTo(650, 150);
    Click(0);
    EXPECT_FALSE(FrameIsValid(list)) << "a press outside closes it";
    EXPECT_EQ(Count(other, kFrameMsgMouseDown), 1u) << "and the press still goes where it was made";

    list = FrRecCreate(0, 100, 100, 100, 100, kFrameStyleAutoClose);
    // The focus goes to a frame that would log the key, which makes it visible whether the closing
    // Escape was passed on.
    FrameSetFocus(other);
    Clear();
    Key(kKeyEsc);
    KeyUp(kKeyEsc);
    EXPECT_FALSE(FrameIsValid(list));
    EXPECT_EQ(Count(other, kFrameMsgKeyDown), 0u) << "the Escape that closed it reaches nobody else";
    Key(kKeyEsc);
    EXPECT_EQ(Count(other, kFrameMsgKeyDown), 1u) << "with nothing to close Escape is an ordinary key";
    KeyUp(kKeyEsc);
}

TEST_F(FrMouse, ANewAutoCloseFrameClosesTheOldOneUnlessItLiesInside) {
    FrameId first = FrRecCreate(0, 100, 100, 100, 100, kFrameStyleAutoClose);
    // The new frame is a child of the first, so opening it does not close the outer one.
    FrameId nested = FrRecCreate(first, 0, 0, 50, 50, kFrameStyleAutoClose);
    EXPECT_TRUE(FrameIsValid(first));
    // Removed directly and not by a press or a key, so the following Escape tests whether the
    // outer frame has become the one to close.
    FrameDestroy(nested);
    Key(kKeyEsc);
    KeyUp(kKeyEsc);
    EXPECT_FALSE(FrameIsValid(first)) << "the role passed back up to the outer frame";
    // These two are siblings, so creating b closes a at once, without any input.
    FrameId a = FrRecCreate(0, 100, 100, 100, 100, kFrameStyleAutoClose);
    FrameId b = FrRecCreate(0, 300, 100, 100, 100, kFrameStyleAutoClose);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_TRUE(FrameIsValid(b));
}

} // namespace
