// The gold entry and the gold display in the UI harness over an item service filled through
// its messages: typing and spinning within the limits (no limit wraps), the maxima by style
// and their notifications, the display's numbers, platinum part, one-number style and colour
// against the gold the player has.
#include "tests/UiSocial/ItemHarness.h"

#include "Ui/Controls/UiCtlSpin.h"
#include "Ui/Social/GmGold.h"

using namespace itemtest;

namespace {

class GmGoldTest : public ItemHarness {
public:
    FrameId Entry(uint32_t style, uint32_t max, uint32_t amount) {
        const FrameId e = CreateAt(&GmGoldEditProc, FrameRect{100, 100, 300, 124}, style, 9);
        if (max) FrameSend(e, kGmGoldEditMsgSetMax, intptr_t(max), 0);
        FrameSend(e, kGmGoldEditMsgSetAmount, intptr_t(amount), 0);
        ClearNotices();
        return e;
    }
    static uint32_t Ask(FrameId f, uint32_t code) {
        uint32_t v = 0xDEAD;
        FrameSend(f, code, 0, reinterpret_cast<intptr_t>(&v));
        return v;
    }
    static FrameId Part(FrameId f, uint32_t id) { return FrameGetChild(f, id); }
    FrameId Display(uint32_t style, uint32_t amount) {
        const FrameId d = CreateAt(&GmGoldProc, FrameRect{100, 300, 400, 324}, style, 8);
        if (amount) FrameSend(d, kGmGoldMsgSetAmount, intptr_t(amount), 0);
        PumpTexts();
        Step(0.016f);
        return d;
    }
    static Color32 ColourOf(FrameId text) {
        Color32 c = 0;
        FrameSend(text, 71, 0, reinterpret_cast<intptr_t>(&c));
        return c;
    }
};

TEST_F(GmGoldTest, TypingTakesANumberInsideTheLimitsAndPutsTheOldAmountBackOtherwise) {
    const struct { uint32_t max, child; const wchar_t* typed; uint32_t amount; const wchar_t* plat; const wchar_t* gold; } cases[] = {
        {9999999, kGmGoldEditChildPlat, L"5", 5345, L"5", L"345"},
        {5000, kGmGoldEditChildPlat, L"5", 2345, L"2", L"345"},
        {9999999, kGmGoldEditChildGold, L"999", 2999, L"2", L"999"},
        {9999999, kGmGoldEditChildPlat, L"123456", 1234345, L"1234", L"345"}, // the edit keeps 4 digits
        {1000000, kGmGoldEditChildPlat, L"1001", 2345, L"2", L"345"},
        {9999999, kGmGoldEditChildGold, L"", 2000, L"2", L"0"},
    };
    for (const auto& c : cases) {
        const FrameId e = Entry(0, c.max, 2345);
        Typed(Part(e, c.child), c.typed);
        EXPECT_EQ(Ask(e, kGmGoldEditMsgGetAmount), c.amount) << c.max << " " << c.typed;
        EXPECT_EQ(EditText(Part(e, kGmGoldEditChildPlat)), c.plat) << c.typed;
        EXPECT_EQ(EditText(Part(e, kGmGoldEditChildGold)), c.gold) << c.typed;
        const auto changed = NoticesOf(kGmGoldNotifyAmount, e);
        if (c.amount == 2345) {
            EXPECT_TRUE(changed.empty()) << c.typed;
        } else {
            ASSERT_EQ(changed.size(), 1u) << c.typed;
            EXPECT_EQ(changed[0].wparam, intptr_t(c.amount));
        }
        FrameDestroy(e);
    }
}

TEST_F(GmGoldTest, SpinningStepsByGoldOrPlatinumAndNeverLeavesTheLimits) {
    const struct { uint32_t max, amount, spin, code, result; } cases[] = {
        {5000, 400, kGmGoldEditChildSpinPlat, kUiSpinNotifyDown, 400},
        {5000, 400, kGmGoldEditChildSpinGold, kUiSpinNotifyDown, 399},
        {5000, 0, kGmGoldEditChildSpinGold, kUiSpinNotifyDown, 0},
        {5000, 1400, kGmGoldEditChildSpinPlat, kUiSpinNotifyDown, 400},
        {5000, 4500, kGmGoldEditChildSpinPlat, kUiSpinNotifyUp, 5000},
        {5000, 5000, kGmGoldEditChildSpinGold, kUiSpinNotifyUp, 5000},
        {0xFFFFFFFFu, 0xFFFFFFFFu - 10, kGmGoldEditChildSpinPlat, kUiSpinNotifyUp, 0xFFFFFFFFu}, // the sum would wrap
    };
    for (const auto& c : cases) {
        const FrameId e = Entry(0, c.max, c.amount);
        FrameNotify(Part(e, c.spin), c.code, 0, 0);
        EXPECT_EQ(Ask(e, kGmGoldEditMsgGetAmount), c.result) << c.amount << " " << c.spin << " " << c.code;
        FrameDestroy(e);
    }
}

TEST_F(GmGoldTest, DepositAndWithdrawMaximaFollowTheGoldAndTheCaps) {
    const struct { uint32_t carried, storage, deposit, withdraw; } cases[] = {
        {50, 999999, 1, 99950},      {50, 1000000, 0, 99950}, {100000, 20, 100000, 0},
        {99000, 5000, 99000, 1000}, {0, 0, 0, 0},           {700, 300, 700, 300},
        {99999, 1000000, 0, 1},
    };
    for (const auto& c : cases) {
        itemfeed::SetGold(kInventory, c.carried, c.storage);
        EXPECT_EQ(GmGoldMaxDeposit(), c.deposit) << c.carried << " " << c.storage;
        EXPECT_EQ(GmGoldMaxWithdraw(), c.withdraw) << c.carried << " " << c.storage;
    }
}

TEST_F(GmGoldTest, AnEntryFollowsTheGoldNotificationsAndReportsItsMaximum) {
    itemfeed::SetGold(kInventory, 300, 0);
    const FrameId e = Entry(kGmGoldEditCarried, 0, 250);
    EXPECT_EQ(Ask(e, kGmGoldEditMsgGetMax), 300u);
    itemfeed::Gold(kInventory, 200);
    EXPECT_EQ(Ask(e, kGmGoldEditMsgGetMax), 500u);
    ASSERT_EQ(NoticesOf(kGmGoldNotifyMax, e).size(), 1u);
    EXPECT_EQ(NoticesOf(kGmGoldNotifyMax, e)[0].wparam, 500);
    // The maximum falling: the amount follows it down, and below the minimum the parent hears 8.
    FrameSend(e, kGmGoldEditMsgSetMin, 100, 0);
    itemfeed::SetGold(kInventory, 80, 0);
    EXPECT_EQ(Ask(e, kGmGoldEditMsgGetMax), 80u);
    EXPECT_EQ(NoticesOf(kGmGoldNotifyBelowMin, e).size(), 1u);
    // Stopped: the gold no longer moves the maximum.
    FrameSend(e, kGmGoldEditMsgFollow, 0, 0);
    itemfeed::SetGold(kInventory, 900, 0);
    EXPECT_EQ(Ask(e, kGmGoldEditMsgGetMax), 80u);
}

TEST_F(GmGoldTest, TheDisplayShowsPlatinumAndGoldOrOneNumber) {
    const struct { uint32_t style, amount; const wchar_t* gold; const wchar_t* plat; bool platShown; } cases[] = {
        {0, 2345, L"345", L"2", true},
        {0, 500, L"500", L"0", false},
        {kGmGoldAlwaysPlat, 500, L"500", L"0", true},
        {kGmGoldOneNumber, 1500, L"1,500", nullptr, false}, // the text system groups digits
    };
    for (const auto& c : cases) {
        const FrameId d = Display(c.style, c.amount);
        EXPECT_EQ(TextOf(Part(d, kGmGoldChildGold)), c.gold) << c.style << " " << c.amount;
        if (c.plat) {
            EXPECT_EQ(TextOf(Part(d, kGmGoldChildPlat)), c.plat) << c.amount;
        }
        EXPECT_EQ(FrameIsShown(Part(d, kGmGoldChildPlat)) != 0, c.platShown) << c.style << " " << c.amount;
        EXPECT_EQ(FrameIsShown(Part(d, kGmGoldChildIconPlat)) != 0, c.platShown) << c.style << " " << c.amount;
        EXPECT_EQ(Part(d, kGmGoldChildLabel) != 0, (c.style & kGmGoldOneNumber) != 0);
        // From the right edge: the gold icon right of the gold amount.
        const FrameRect icon = FrameGetFrameRect(Part(d, kGmGoldChildIconGold));
        EXPECT_GE(icon.x1, FrameGetFrameRect(Part(d, kGmGoldChildGold)).x2 - 0.01f) << c.amount;
        FrameDestroy(d);
    }
}

TEST_F(GmGoldTest, TheDisplayTurnsRedAboveTheGoldThePlayerHas) {
    itemfeed::SetGold(kInventory, 1000, 600);
    const struct { uint32_t style, amount; Color32 colour; } cases[] = {
        {kGmGoldColourCarried, 900, kGmGoldColour},  {kGmGoldColourCarried, 1500, kGmGoldColourLacking},
        {kGmGoldColourAll, 1500, kGmGoldColour},     {kGmGoldColourAll, 1601, kGmGoldColourLacking},
        {0, 999999, kGmGoldColour},
    };
    for (const auto& c : cases) {
        const FrameId d = Display(c.style, c.amount);
        EXPECT_EQ(ColourOf(Part(d, kGmGoldChildGold)), c.colour) << c.style << " " << c.amount;
        EXPECT_EQ(ColourOf(Part(d, kGmGoldChildPlat)), c.colour) << c.style << " " << c.amount;
        FrameDestroy(d);
    }
    // The colour follows the gold: more carried gold turns a red amount back.
    const FrameId d = Display(kGmGoldColourCarried, 1500);
    itemfeed::Gold(kInventory, 600);
    EXPECT_EQ(ColourOf(Part(d, kGmGoldChildGold)), kGmGoldColour);
}

TEST_F(GmGoldTest, ADisplayOfTheCarriedGoldFollowsIt) {
    itemfeed::SetGold(kInventory, 1250, 40);
    const FrameId carried = Display(kGmGoldShowCarried, 0);
    const FrameId storage = Display(kGmGoldShowStorage | kGmGoldNoDrag, 0);
    EXPECT_EQ(TextOf(Part(carried, kGmGoldChildGold)), L"250");
    EXPECT_EQ(TextOf(Part(storage, kGmGoldChildGold)), L"40");
    itemfeed::Gold(kInventory, 5);
    EXPECT_EQ(TextOf(Part(carried, kGmGoldChildGold)), L"255");
    EXPECT_EQ(TextOf(Part(storage, kGmGoldChildGold)), L"40");
    EXPECT_TRUE(FrameIsEnabled(Part(carried, kGmGoldChildIconGold))) << "the carried gold can be dragged";
    EXPECT_FALSE(FrameIsEnabled(Part(storage, kGmGoldChildIconGold))) << "no drag style: the icon is disabled";
}

} // namespace
