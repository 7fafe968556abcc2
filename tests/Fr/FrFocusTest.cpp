// Keyboard focus and keys: who receives a key (focus, hot keys, bindings), repeats, releases,
// typed characters and character hooks, the modal stack and the input-method messages.
#include "FrInputHarness.h"

#include "Os/OsKey.h"

namespace {

constexpr uint32_t kKeyA = 44; // ordinary keys: no modifier, no function key
constexpr uint32_t kKeyB = 45;
// Unlike the other three, a function key goes to a plain hot key even while another frame has the
// focus.
constexpr uint32_t kKeyF5 = 36;
constexpr uint32_t kKeyK = 54;

class FrFocus : public FrInputFixture {
protected:
    // The binding table belongs to no frame, so destroying frames does not undo a change to it.
    // Putting back the identity table, where each key delivers its own code, keeps one test's
    // bindings out of the next.
    void TearDown() override {
        uint32_t identity[kFrameKeyBindingCount];
        for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) identity[i] = i;
        FrameKeyBindingsSet(kFrameKeyBindingCount, identity);
        FrInputFixture::TearDown();
    }
    // Who got message 30 for the last press, and with which code.
    std::pair<FrameId, uint32_t> LastKeyDown() {
        // Walks back from the newest entry. Testing i before the decrement lets the unsigned index
        // stop at 0, and an empty log goes straight to the {0, 0} result, frame 0 meaning none.
        for (size_t i = FrRecLog().size(); i-- > 0;)
            if (FrRecLog()[i].code == kFrameMsgKeyDown) return {FrRecLog()[i].frame, FrRecLog()[i].key.code};
        return {0, 0};
    }
};

TEST_F(FrFocus, HotKeysAgainstTheFocusedEditFrame) {
    struct Case {
        uint32_t key;
        uint32_t flags;
        bool hotKeyWins;
        bool typed;
    } cases[] = {
        {kKeyF5, 0, true, false},                    // function keys: a hot key beats the focus
        {kKeyA, 0, false, true},                     // other keys stay with the focus
        {kKeyEnter, 0, false, true},
        {kKeyEnter, kFrameHotKeyFirst, true, false}, // flag 1: the hot key wins, nothing is typed
        {kKeyA, kFrameHotKeyFirst, true, false},
    };
    // Each row builds its own window and destroys it at the end. Otherwise the window of the kKeyA
    // row without flags would still hold a registration when the later kKeyA row with flag 1 runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " flags " << c.flags);
        FrameId window = FrRecCreate(0, 0, 0, 500, 500, kFrameStylePopup);
        FrameId edit = FrRecCreate(window, 10, 10, 100, 20);
        FrameSetFocus(edit);
        FrameHotKeyAdd(window, c.key, c.flags);
        // Drops the messages caused by the setup, so the counts below cover one keystroke.
        Clear();
        Type(c.key, 'x');
        EXPECT_EQ(Count(window, kFrameMsgKeyDown), c.hotKeyWins ? 1u : 0u);
        EXPECT_EQ(Count(edit, kFrameMsgKeyDown), c.hotKeyWins ? 0u : 1u);
        EXPECT_EQ(Count(edit, kFrameMsgChar), c.typed ? 1u : 0u);
        // The sum is checked because the release must reach exactly one of the two frames,
        // whichever took the press.
        EXPECT_EQ(Count(window, kFrameMsgKeyUp) + Count(edit, kFrameMsgKeyUp), 1u);
        FrameDestroy(window);
    }
}

TEST_F(FrFocus, EqualRegistrationsGoToTheFrameDrawnOnTop) {
    FrameId lower = FrRecCreate(0, 0, 0, 100, 100);
    FrameId upper = FrRecCreate(0, 50, 50, 100, 100);
    // The upper frame registers first and the lower one last, so a rule of "latest registration
    // wins" would fail the first check. The registrations stay as they are when the layer changes,
    // so the second result can only come from the drawing order.
    FrameHotKeyAdd(upper, kKeyK, 0);
    FrameHotKeyAdd(lower, kKeyK, 0);
    Key(kKeyK);
    // The release is needed before the next press, since a fresh press of a key that is still down
    // is ignored.
    KeyUp(kKeyK);
    EXPECT_EQ(LastKeyDown().first, upper);
    FrameSetLayer(lower, 5);
    Key(kKeyK);
    KeyUp(kKeyK);
    EXPECT_EQ(LastKeyDown().first, lower) << "after a layer change the other frame is on top";
}

TEST_F(FrFocus, ModifierRules) {
    // Without kFrameHotKeyAnyMods the held modifiers must match the flags exactly: an Alt hot key
    // does not fire on Alt+Shift, and one without flags does not fire on Ctrl.
    struct Case {
        uint32_t flags;
        uint32_t modifiers;
        bool fires;
    } cases[] = {
        {kFrameHotKeyAlt, kFrameModAlt, true},
        {kFrameHotKeyAlt, kFrameModAlt | kFrameModShift, false},
        {kFrameHotKeyAlt | kFrameHotKeyAnyMods, kFrameModAlt | kFrameModShift, true},
        {kFrameHotKeyAnyMods, kFrameModCtrl, true},
        {0, 0, true},
        {0, kFrameModCtrl, false},
        {kFrameHotKeyCtrl | kFrameHotKeyShift, kFrameModCtrl | kFrameModShift, true},
    };
    FrameId f = FrRecCreate(0, 0, 0, 100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " modifiers " << c.modifiers);
        // Registrations add up on a frame, so each row starts from none. An any-modifier one left
        // from the fourth row would make the sixth row, which expects no message, fire on Ctrl.
        FrameHotKeyClear(f);
        FrameHotKeyAdd(f, kKeyK, c.flags);
        Clear();
        modifiers = c.modifiers;
        Key(kKeyK);
        KeyUp(kKeyK);
        EXPECT_EQ(Count(f, kFrameMsgKeyDown), c.fires ? 1u : 0u);
    }
    // A modifier key's own bit is required for a registration on that key.
    FrameHotKeyAdd(f, kKeyShift, 0);
    Clear();
    // By the exact-match rule a registration with flags 0 would refuse a held Shift. It fires here
    // because the Shift bit comes from the very key that was registered.
    modifiers = kFrameModShift;
    Key(kKeyShift);
    KeyUp(kKeyShift);
    EXPECT_EQ(Count(f, kFrameMsgKeyDown), 1u);
}

TEST_F(FrFocus, RepeatsReleasesAndSecondPresses) {
    FrameId edit = FrRecCreate(0, 0, 0, 100, 100);
    FrameId other = FrRecCreate(0, 200, 0, 100, 100);
    FrameId repeats = FrRecCreate(0, 400, 0, 100, 100);
    FrameHotKeyAdd(other, kKeyF5, 0);
    // Flag 1 lets this hot key beat the focused edit frame for an ordinary key, and the repeat
    // flag lets it hear the held key too.
    FrameHotKeyAdd(repeats, kKeyB, kFrameHotKeyFirst | kFrameHotKeyRepeat);
    FrameSetFocus(edit);

    Key(kKeyF5);
    Key(kKeyF5, 0x4000);
    EXPECT_EQ(Count(other, kFrameMsgKeyDown), 1u) << "no repeats without flag 0x10";
    Key(kKeyF5); // a second fresh press of a key still down is ignored
    EXPECT_EQ(Count(other, kFrameMsgKeyDown), 1u);
    // The focus moves to the other frame and back while F5 is down. The release must still go to
    // the frame that got the press, not to the one focused at that moment.
    FrameSetFocus(other);
    FrameSetFocus(edit);
    KeyUp(kKeyF5);
    EXPECT_EQ(Count(other, kFrameMsgKeyUp), 1u) << "the release follows the press, not the focus";
    EXPECT_EQ(Count(edit, kFrameMsgKeyUp), 0u);

    Key(kKeyB);
    Key(kKeyB, 0x4000);
    auto downs = Msgs(repeats, kFrameMsgKeyDown);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[1].key.repeat, 0x4000u);
    KeyUp(kKeyB);

    Key(kKeyK);
    Key(kKeyK, 0x4000);
    // The log is not cleared in this test, so 2 also proves that no F5 or kKeyB press leaked to
    // the edit frame: both messages are kKeyK, one press and one repeat.
    EXPECT_EQ(Count(edit, kFrameMsgKeyDown), 2u) << "the focus frame gets repeats";
    KeyUp(kKeyK);
    EXPECT_EQ(Count(edit, kFrameMsgKeyUp), 1u);
}

TEST_F(FrFocus, BindingsDeliverTheBoundCode) {
    uint32_t table[kFrameKeyBindingCount];
    for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) table[i] = i;
    // The hot key below is registered for 200, not for kKeyA, so it is found only if the key is
    // translated through the table before hot keys are looked up.
    table[kKeyA] = 200; // an action code that belongs to no physical key
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    FrameId f = FrRecCreate(0, 0, 0, 100, 100);
    FrameHotKeyAdd(f, 200, 0);
    Key(kKeyA);
    // The code delivered at the press is kept for the release. If it were looked up again, the
    // frame would see 200 go down and 44 come up, and 200 would seem held.
    table[kKeyA] = kKeyA; // a new table while the key is down does not change its release
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    KeyUp(kKeyA);
    auto down = Msgs(f, kFrameMsgKeyDown);
    auto up = Msgs(f, kFrameMsgKeyUp);
    ASSERT_EQ(down.size(), 1u);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(down[0].key.code, 200u);
    EXPECT_EQ(up[0].key.code, 200u);

    table[kKeyA] = 200;
    table[kKeyB] = 200;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    // The cursor starts at 0 and carries the search from one call to the next. Keys come back in
    // ascending order, 44 then 45, and when nothing is left the cursor stands at the table's size.
    uint32_t cursor = 0, key = 0;
    std::vector<uint32_t> found;
    while (FrameKeyFindBound(200, &cursor, &key)) found.push_back(key);
    EXPECT_EQ(found, (std::vector<uint32_t>{kKeyA, kKeyB}));
    EXPECT_EQ(cursor, kFrameKeyBindingCount);
}

TEST_F(FrFocus, ModalFramesConfineTheKeys) {
    FrameId edit = FrRecCreate(0, 0, 0, 100, 100);
    FrameSetFocus(edit);
    // The dialog remembers the focus it takes away, here the edit frame, and gives it back when it
    // is destroyed.
    FrameId dialog = FrRecCreate(0, 200, 200, 200, 200, kFrameStyleModal | kFrameStylePopup);
    EXPECT_EQ(FrameGetFocus(), 0u) << "opening a modal frame clears the focus";
    EXPECT_EQ(Msgs(edit, kFrameMsgFocus).back().wparam, 0);
    FrameId inside = FrRecCreate(dialog, 10, 10, 50, 20);
    // Gives the outside frame two claims on kKeyK, the focus and a hot key with flag 1. The zero
    // count below shows that the modal frame shuts out both.
    FrameHotKeyAdd(edit, kKeyK, kFrameHotKeyFirst);
    FrameSetFocus(edit); // the focus may go outside, but no key follows it there
    Clear();
    Key(kKeyK);
    KeyUp(kKeyK);
    EXPECT_EQ(Count(edit, kFrameMsgKeyDown), 0u);
    FrameSetFocus(inside);
    Key(kKeyA);
    KeyUp(kKeyA);
    EXPECT_EQ(Count(inside, kFrameMsgKeyDown), 1u);
    FrameDestroy(dialog);
    EXPECT_EQ(FrameGetFocus(), edit) << "closing the modal frame gives back the focus it found";
    EXPECT_TRUE(FrameHasFocus(edit));

    // This dialog saves the edit frame again, but the frame is destroyed first. Closing the dialog
    // must then not focus a dead id.
    dialog = FrRecCreate(0, 200, 200, 200, 200, kFrameStyleModal | kFrameStylePopup);
    FrameDestroy(edit);
    FrameDestroy(dialog);
    EXPECT_EQ(FrameGetFocus(), 0u) << "a saved focus whose frame went is none";
}

TEST_F(FrFocus, FocusFollowsVisibilityAndDestruction) {
    FrameId parent = FrRecCreate(0, 0, 0, 300, 300);
    FrameId edit = FrRecCreate(parent, 0, 0, 100, 100);
    FrameSetFocus(edit);
    EXPECT_EQ(FrameGetFocus(), edit);
    // The edit frame itself is not hidden here, so the focus has to be checked against the whole
    // chain of parents.
    FrameShow(parent, 0);
    EXPECT_EQ(FrameGetFocus(), 0u) << "hiding an ancestor clears the focus";
    FrameSetFocus(edit);
    EXPECT_EQ(FrameGetFocus(), 0u) << "a hidden frame is refused";
    FrameShow(parent, 1);
    FrameSetFocus(edit);
    FrameDestroy(edit);
    EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(FrFocus, DisablingAFrameReleasesItsKeys) {
    FrameId edit = FrRecCreate(0, 0, 0, 100, 100);
    FrameSetFocus(edit);
    // Ctrl is held during the press so that the modifiers of 0 below mean something: the release
    // sent on disabling does not copy the current modifier state.
    modifiers = kFrameModCtrl;
    Key(kKeyK);
    Clear();
    // The key is still physically down, so the frame gets a release made up for it. The real one
    // that comes later must not arrive as a second.
    FrameEnable(edit, 0);
    auto up = Msgs(edit, kFrameMsgKeyUp);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].key.code, kKeyK);
    EXPECT_EQ(up[0].key.repeat, 0u);
    EXPECT_EQ(up[0].key.modifiers, 0u);
    KeyUp(kKeyK);
    EXPECT_EQ(Count(edit, kFrameMsgKeyUp), 1u) << "the key's own release finds nothing left";
}

TEST_F(FrFocus, CharacterHooksComeBeforeTheFocus) {
    FrameId edit = FrRecCreate(0, 0, 0, 100, 100);
    FrameId hook = FrRecCreate(0, 200, 0, 100, 100);
    FrameSetFocus(edit);
    FrameCharHookAdd(hook, 0);
    Type(kKeyA, 'a');
    EXPECT_EQ(Count(hook, kFrameMsgChar), 1u);
    EXPECT_EQ(Count(edit, kFrameMsgChar), 0u);
    EXPECT_EQ(Msgs(hook, kFrameMsgChar)[0].key.code, static_cast<uint32_t>('a'));
    // The keystroke is spelled out instead of using Type so that the character can carry the
    // repeat value 0x4000.
    Key(kKeyA);
    Char('a', 0x4000);
    KeyUp(kKeyA);
    EXPECT_EQ(Count(hook, kFrameMsgChar), 1u) << "no repeated characters without flag 0x10";
    FrameCharHookRemove(hook);
    Type(kKeyA, 'b');
    // Counts from the start of the test, so 1 also shows that the repeated 'a' refused by the hook
    // was not handed on to the focus.
    EXPECT_EQ(Count(edit, kFrameMsgChar), 1u);
    Char('c'); // a character without a delivered key press is not typed
    EXPECT_EQ(Count(edit, kFrameMsgChar), 1u);
}

TEST_F(FrFocus, InputMethodEventsGoToAnEligibleFocus) {
    FrameId edit = FrRecCreate(0, 0, 0, 100, 100);
    FrameSetFocus(edit);
    Clear();
    uint32_t reading[6] = {1, 2, 3, 4, 0x41, 0x42};
    Dispatch(kEvtImeReading, reading, sizeof reading);
    // Word 1 decides the message: non-zero gives the reading, zero gives the clear message. The
    // second record is only the four leading words, 16 bytes, and is still accepted.
    reading[1] = 0;
    Dispatch(kEvtImeReading, reading, 16);
    uint32_t notice[3] = {5, 6, 7};
    Dispatch(kEvtImeNotice, notice, sizeof notice);
    uint32_t ch[3] = {0x4E2D, 0, 0};
    // An input-method character needs no key press before it, unlike the plain character in the
    // test above.
    Dispatch(kEvtImeChar, ch, sizeof ch);
    Dispatch(kEvtImeCandidateClose, nullptr, 0);
    uint32_t state[3] = {0, 9, 3};
    FrKeyImeState(state);
    std::vector<uint32_t> expect = {kFrameMsgImeReading,   kFrameMsgImeReadingClear, kFrameMsgImeSelection,
                                    kFrameMsgChar,         kFrameMsgImeCandidateClose, kFrameMsgImeOpenState};
    // Compares the whole sequence, so an extra message, a missing one or a changed order fails.
    EXPECT_EQ(Codes(edit), expect);
    // A short record (damaged input) is dropped, not read past its end.
    Clear();
    Dispatch(kEvtImeNotice, notice, 4);
    // Eight bytes are too few for a key press as well, so the focused frame must hear nothing.
    Dispatch(kEvtKeyDown, notice, 8);
    EXPECT_TRUE(Codes(edit).empty());
    FrameEnable(edit, 0);
    Dispatch(kEvtImeChar, ch, sizeof ch);
    EXPECT_EQ(Count(edit, kFrameMsgChar), 0u) << "a disabled focus gets nothing";
}

TEST_F(FrFocus, HotKeyRegistrationRules) {
    FrameId f = FrRecCreate(0, 0, 0, 100, 100);
    FrameHotKeyAdd(f, kKeyK, kFrameHotKeyAlt);
    FrameHotKeyAdd(f, kKeyK, kFrameHotKeyAlt); // the same registration again adds nothing
    // Had the second add made a duplicate, one registration would survive this removal and the
    // press below would fire.
    FrameHotKeyRemove(f, kKeyK, kFrameHotKeyAlt);
    modifiers = kFrameModAlt;
    Key(kKeyK);
    KeyUp(kKeyK);
    EXPECT_EQ(Count(f, kFrameMsgKeyDown), 0u) << "one removal took the only registration";
    FrameHotKeyAdd(f, kKeyK, kFrameHotKeyCtrl);
    FrameHotKeyAdd(f, kKeyK, kFrameHotKeyAnyMods); // replaces the frame's other registrations
    // If this one were kept beside the any-modifier one, it would match Shift too. The count is
    // never cleared, so the 1 below is this press alone, and it must stay 1 after
    // FrameHotKeyClear.
    FrameHotKeyAdd(f, kKeyK, kFrameHotKeyShift);    // and an any-modifier one blocks new ones
    modifiers = kFrameModShift;
    Key(kKeyK);
    KeyUp(kKeyK);
    EXPECT_EQ(Count(f, kFrameMsgKeyDown), 1u);
    FrameHotKeyClear(f);
    Key(kKeyK);
    KeyUp(kKeyK);
    EXPECT_EQ(Count(f, kFrameMsgKeyDown), 1u);
}

} // namespace
