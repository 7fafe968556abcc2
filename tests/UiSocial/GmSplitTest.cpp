// The gold and item split dialogs in the UI harness: the item count stays between 1 and the
// stack (typed numbers in three bases, the spinner, the maximum), follows the stack when it
// shrinks and closes without a result when it leaves its slot; the gold dialog's OK follows its
// amount, takes the maximum on request and reports the amount; the caller words travel back.
#include "tests/UiSocial/ItemHarness.h"

#include "Ui/Controls/UiCtlSpin.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmGoldSplit.h"
#include "Ui/Social/GmItemSplit.h"

using namespace itemtest;

namespace {

// An item id. The 11 handed to itemfeed::Item as its second argument is a separate value: item 12
// further down gets the same one.
constexpr uint32_t kStack = 11;

// Each test starts with a stack of 20 lying in slot 3 of a bag. The tests then drive a dialog
// through its child ids and read the answer from the notices its parent receives.
class GmSplitTest : public ItemHarness {
public:
    void SetUp() override {
        ItemHarness::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the feed would run on a half-built harness.
        if (HasFatalFailure()) return;
        itemfeed::Item(kStack, 11, 0, 20);
        itemfeed::Place(kInventory, kStack, kBag0, 3);
    }
    // The creation record is a local and is gone once this returns. Notices raised while the
    // dialog is being created are cleared, so NoticesOf counts only what follows.
    FrameId ItemDialog(uint32_t item = kStack) {
        const GmItemSplitCreate c{item, 806, 807};
        const FrameId d = Create(&GmItemSplitProc, 0, 106, reinterpret_cast<intptr_t>(&c));
        ClearNotices();
        return d;
    }
    static FrameId Part(FrameId f, uint32_t id) { return FrameGetChild(f, id); }
    // Raises the button's notification directly, with no pointer or mouse press involved.
    static void Click(FrameId button) { FrameNotify(button, 6, 0, 0); }
    static void Type(FrameId dialog, const wchar_t* text) { Typed(Part(dialog, kGmItemSplitChildEdit), text); }
    static std::wstring Shown(FrameId dialog) { return EditText(Part(dialog, kGmItemSplitChildEdit)); }
    static bool OkEnabled(FrameId dialog, uint32_t ok) { return FrameIsEnabled(Part(dialog, ok)) != 0; }
};

TEST_F(GmSplitTest, TypedCountsStayWithinTheStack) {
    const FrameId d = ItemDialog();
    ASSERT_TRUE(FrameIsValid(d));
    EXPECT_EQ(Shown(d), L"1");
    // The steps share one dialog, so their order matters: 25 falls back to the 9 accepted just
    // before it, and the eleven nines, cut to 9999999 and still above 20, fall back to the 7 left
    // by "7abc".
    const struct { const wchar_t* typed; const wchar_t* shown; bool ok; } steps[] = {
        {L"9", L"9", true},    {L"25", L"9", true},  // above the stack: the previous count again
        {L"0", L"", false},    {L"010", L"8", true}, // octal
        {L"7abc", L"7", true}, {L"99999999999", L"7", true}, // the edit keeps 7 digits
    };
    for (const auto& s : steps) {
        Type(d, s.typed);
        EXPECT_EQ(Shown(d), s.shown) << s.typed;
        EXPECT_EQ(OkEnabled(d, kGmItemSplitChildOk), s.ok) << s.typed;
    }
    // The parser alone knows no stack limit: 0X1f gives 16 + 15 = 31, although the stack holds 20.
    EXPECT_EQ(GmItemSplitParse(L"0X1f"), 31u);
    EXPECT_EQ(GmItemSplitParse(L"abc"), 0u);
}

TEST_F(GmSplitTest, TheSpinnerAndMaxKeepTheCountBetweenOneAndTheStack) {
    const FrameId d = ItemDialog();
    const FrameId spinner = Part(d, kGmItemSplitChildSpinner);
    FrameNotify(spinner, kUiSpinNotifyDown, 0, 0);
    EXPECT_EQ(Shown(d), L"1");
    FrameNotify(spinner, kUiSpinNotifyUp, 0, 0);
    EXPECT_EQ(Shown(d), L"2");
    Click(Part(d, kGmItemSplitChildMax));
    EXPECT_EQ(Shown(d), L"20");
    // The count is already at the stack's 20, so a further step up has to leave it there, as the
    // step down did at 1.
    FrameNotify(spinner, kUiSpinNotifyUp, 0, 0);
    EXPECT_EQ(Shown(d), L"20");
}

TEST_F(GmSplitTest, TheStackShrinkingLowersTheCountAndLeavingItsSlotClosesUnanswered) {
    const FrameId d = ItemDialog();
    Type(d, L"9");
    // The typed 9 no longer fits into 6, so the count drops to 6. When the stack then grows to 15,
    // the earlier 9 is not restored.
    itemfeed::Quantity(kStack, 6);
    EXPECT_EQ(Shown(d), L"6");
    itemfeed::Quantity(kStack, 15);
    EXPECT_EQ(Shown(d), L"6") << "a growing stack keeps the count";
    itemfeed::TakeOut(kInventory, kStack);
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_TRUE(NoticesOf(kGmSplitNotifyDone).empty());
}

TEST_F(GmSplitTest, OkReportsTheItemAndCountAndTheCallerWordsComeBack) {
    const FrameId d = ItemDialog();
    const uint32_t where[2] = {2, 17};
    FrameSend(d, kGmItemSplitMsgSetCaller, reinterpret_cast<intptr_t>(where), 0);
    uint32_t back[2] = {};
    FrameSend(d, kGmItemSplitMsgGetCaller, 0, reinterpret_cast<intptr_t>(back));
    EXPECT_EQ(back[0], 2u);
    EXPECT_EQ(back[1], 17u);
    Type(d, L"5");
    struct Seen { uint32_t item, count; intptr_t second; };
    // Static so that the lambda can reach it without a capture, which it needs to convert to a
    // plain frame procedure. The reset below clears what an earlier run in the same process left.
    static Seen s_seen{};
    s_seen = Seen{};
    // The result record lives while the notification runs: the parent reads it there.
    FramePushProc(Parent(), [](const FrameMsg* m, intptr_t wp, intptr_t lp) -> intptr_t {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        // The message code is tested before n is read, because wp is a notification record only
        // for this message.
        if (m->code == kFrameMsgChildNotify && n && n->code == kGmSplitNotifyDone && n->wparam) {
            const auto* r = reinterpret_cast<const GmItemSplitResult*>(n->wparam);
            s_seen = Seen{r->item, r->count, n->lparam};
        }
        return FrameDefaultProc(m, wp, lp);
    }, 0);
    Click(Part(d, kGmItemSplitChildOk));
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_EQ(s_seen.item, kStack);
    EXPECT_EQ(s_seen.count, 5u);
    // The notification's second word repeats the count from the record.
    EXPECT_EQ(s_seen.second, 5);
}

TEST_F(GmSplitTest, ASplitOfAnUnknownItemOrASingleClosesAtOnce) {
    // Item 12 is a stack of one, with nothing to split off; 404 is never fed at all.
    itemfeed::Item(12, 11, 0, 1);
    for (uint32_t item : {404u, 12u}) {
        const FrameId d = ItemDialog(item);
        EXPECT_FALSE(FrameIsValid(d)) << item;
    }
    EXPECT_TRUE(NoticesOf(kGmSplitNotifyDone).empty());
}

TEST_F(GmSplitTest, TheGoldDialogEnablesOkWithAnAmountAndReportsIt) {
    itemfeed::SetGold(kInventory, 300, 0);
    const GmSplitCreate c{798, 797};
    const FrameId d = Create(&GmGoldSplitProc, kGmGoldSplitDeposit, 105, reinterpret_cast<intptr_t>(&c));
    ASSERT_TRUE(FrameIsValid(d));
    const FrameId edit = Part(d, kGmGoldSplitChildEdit);
    EXPECT_FALSE(OkEnabled(d, kGmGoldSplitChildOk));
    Typed(FrameGetChild(edit, kGmGoldEditChildGold), L"120");
    EXPECT_TRUE(OkEnabled(d, kGmGoldSplitChildOk));
    Typed(FrameGetChild(edit, kGmGoldEditChildGold), L"0");
    EXPECT_FALSE(OkEnabled(d, kGmGoldSplitChildOk));
    Click(Part(d, kGmGoldSplitChildMax));
    EXPECT_TRUE(OkEnabled(d, kGmGoldSplitChildOk));
    Click(Part(d, kGmGoldSplitChildOk));
    EXPECT_FALSE(FrameIsValid(d));
    ASSERT_EQ(NoticesOf(kGmSplitNotifyDone).size(), 1u);
    // The gold dialog puts the amount itself in wparam, where the item dialog passes a pointer to
    // its result. 300 is all the gold fed above, taken by the maximum button after the typed 0.
    EXPECT_EQ(NoticesOf(kGmSplitNotifyDone)[0].wparam, 300);
}

TEST_F(GmSplitTest, TheGoldDialogClosesWhenItsMaximumFallsBelowTheMinimum) {
    itemfeed::SetGold(kInventory, 300, 0);
    const FrameId d = Create(&GmGoldSplitDropProc, 0, kGmViewChildGoldDrop, 0);
    ASSERT_TRUE(FrameIsValid(d));
    // With 300 gold, a minimum of 100 still leaves amounts to choose from. Once the gold falls to
    // 50 none is left, and the dialog closes without an answer.
    FrameSend(Part(d, kGmGoldSplitChildEdit), kGmGoldEditMsgSetMin, 100, 0);
    itemfeed::SetGold(kInventory, 50, 0);
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_TRUE(NoticesOf(kGmSplitNotifyDone).empty());
}

} // namespace
