// The inventory's smaller windows in the UI harness over an item service filled through its
// messages: the upgrade window's one cancel however it closes and none after an apply, the
// equipment-set window's check boxes on their flag preferences, and the auxiliary window's rows,
// its accept button and its closing when the last item has left.
#include "Engine/Frames/FrTest.h"
#include "tests/UiInventory/InvHarness.h"

#include "Core/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Inventory/InvAux.h"
#include "Ui/Inventory/InvEquipSet.h"
#include "Ui/Inventory/InvUpgrade.h"

using namespace itemtest;

namespace {

constexpr uint32_t kTarget = 501, kRune = 502, kResult = 503;
constexpr uint32_t kAuxBagId = 106;

class InvWindowsTest : public InvHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "803 Accept all\n1161 Sets\n1162 Pick the sets\n1163 F%num1%\n";
    }
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        for (uint32_t item : {kTarget, kRune, kResult}) itemfeed::Item(item, 11);
        itemfeed::Place(kInventory, kTarget, kBag0, 0);
        itemfeed::Place(kInventory, kRune, kBag0, 1);
        Sent().clear();
    }
    FrameId Upgrade() {
        const InvUpgradeCreate rec{kTarget, 1, kResult, kRune};
        return CreateAt(&InvUpgradeProc, FrameRect{100, 100, 400, 300}, 0, 22, reinterpret_cast<intptr_t>(&rec));
    }
};

TEST_F(InvWindowsTest, TheUpgradeWindowCancelsOnceHoweverItCloses) {
    struct Case {
        const char* how;
        void (*close)(FrameId);
    };
    for (const Case& c : {Case{"cancel button", [](FrameId w) { FrameNotify(FrameGetChild(w, kInvUpgradeChildCancel), 6, 0, 0); }},
                          Case{"close decoration", [](FrameId w) { FrameClose(w); }},
                          Case{"destroyed by the view", [](FrameId w) { FrameDestroy(w); }}}) {
        SCOPED_TRACE(c.how);
        Sent().clear();
        const FrameId w = Upgrade();
        c.close(w);
        EXPECT_FALSE(Child(22));
        EXPECT_EQ(Sent(), (std::vector<Words>{{135}}));
    }
}

// The answer item's picture is laid out at its full 52 x 64: the item image answers 1 x 1 to a
// size query until it is told its size, and the window places it "at most" that size.
TEST_F(InvWindowsTest, TheUpgradePictureIsLaidOutAtItsFullSize) {
    const FrameId w = Upgrade();
    FrameLayoutPass();
    const FrameRect r = FrameGetFrameRect(FrameGetChild(w, kInvUpgradeChildImage));
    EXPECT_FLOAT_EQ(r.x2 - r.x1, 52.0f);
    EXPECT_FLOAT_EQ(r.y2 - r.y1, 64.0f);
}

TEST_F(InvWindowsTest, ApplyingSendsTheUpgradeAndNoCancel) {
    const FrameId w = Upgrade();
    for (uint32_t c = kInvUpgradeChildCancel; c <= kInvUpgradeChildName; ++c) EXPECT_TRUE(FrameGetChild(w, c)) << c;
    FrameNotify(FrameGetChild(w, kInvUpgradeChildApply), 6, 0, 0);
    EXPECT_FALSE(Child(22));
    EXPECT_EQ(Sent(), (std::vector<Words>{{136}}));
}

// The item slots' upgrade drop {unused, state, target, upgrade} reaches the view, which asks the
// item service about the target (134 {inventory, target}); the service's answer names an item
// (0x10000105) and its next notice (0x10000106) opens the window with {target, state, answer,
// upgrade}: the sentence names the component and then the target, the picture shows the answer.
TEST_F(InvWindowsTest, TheViewOpensTheUpgradeWindowWithItsPendingUpgrade) {
    itemfeed::Name(kTarget, TextEncodeParams(8, 7u, L"Oak Staff", 0u));
    itemfeed::Name(kRune, TextEncodeParams(8, 7u, L"Rune of Ash", 0u));
    GmViewSetPartProc(GmViewWindowDef(22).procPart, &InvUpgradeProc);
    const FrameId view = CreateAt(&FrameDefaultProc, FrameRect{0, 0, 1024, 768}, 0, 1);
    const uint32_t drop[4] = {0, 2, kTarget, kRune};
    GmViewNotifyHandle(view, 0x100001A0, reinterpret_cast<intptr_t>(drop), 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{134, kInventory, kTarget}}));
    const uint32_t answer[5] = {0, kResult, 0, 0, 0};
    // The answer: the component and the slot state it was dropped with go back (133).
    Sent().clear();
    GmViewNotifyHandle(view, 0x10000105, reinterpret_cast<intptr_t>(answer), 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{133, 2, kRune}}));
    GmViewNotifyHandle(view, 0x10000106, 0, 0);
    const FrameId w = GmViewWindowGet(view, 22);
    ASSERT_TRUE(w);
    ASSERT_TRUE(FrameHasProc(w, &InvUpgradeProc));
    Array<wchar_t> source;
    CtlTextMlGetSource(FrameGetChild(w, kInvUpgradeChildSentence), &source);
    const std::wstring want = TextEncodeParams(52391, uint32_t(kTextParamCoded1), ItemCliGetItemName(kRune, 1, 0),
                                               uint32_t(kTextParamCoded1 + 1), ItemCliGetItemName(kTarget, 65, 0),
                                               uint32_t(kTextParamEnd));
    EXPECT_EQ(std::wstring(source.Count() ? source.Data() : L""), want);
    uint32_t shown = 0;
    FrameSend(FrameGetChild(w, kInvUpgradeChildImage), 70, reinterpret_cast<intptr_t>(&shown), 0);
    EXPECT_EQ(shown, kResult);
    // Apply: 136 and no cancel.
    Sent().clear();
    FrameNotify(FrameGetChild(w, kInvUpgradeChildApply), 6, 0, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{136}}));
}

// A target that has gone by the time the view hears of the drop is not asked about.
TEST_F(InvWindowsTest, TheViewAsksNothingAboutATargetThatIsGone) {
    const FrameId view = CreateAt(&FrameDefaultProc, FrameRect{0, 0, 1024, 768}, 0, 1);
    for (uint32_t target : {0u, 999u}) {
        const uint32_t drop[4] = {0, 1, target, kRune};
        GmViewNotifyHandle(view, 0x100001A0, reinterpret_cast<intptr_t>(drop), 0);
    }
    EXPECT_TRUE(Sent().empty());
    // Nor is a component that has gone (or a state beyond a byte) applied when the answer comes.
    const uint32_t answer[5] = {0, kResult, 0, 0, 0};
    const uint32_t drops[2][4] = {{0, 1, kTarget, 999}, {0, 256, kTarget, kRune}};
    for (const uint32_t* drop : drops) {
        GmViewNotifyHandle(view, 0x100001A0, reinterpret_cast<intptr_t>(drop), 0);
        Sent().clear();
        GmViewNotifyHandle(view, 0x10000105, reinterpret_cast<intptr_t>(answer), 0);
        EXPECT_TRUE(Sent().empty()) << drop[1] << " " << drop[3];
    }
}

TEST_F(InvWindowsTest, TheSetCheckBoxesKeepFlagPreferences) {
    for (uint32_t f = 13; f <= 16; ++f) PrSetFlag(f, f == 14 ? 1 : 0);
    const FrameId w = CreateAt(&InvEquipSetProc, FrameRect{100, 100, 340, 208}, 0, 39);
    for (uint32_t c = 1; c <= 4; ++c) {
        const FrameId box = FrameGetChild(w, c);
        ASSERT_TRUE(box);
        uint32_t checked = 0;
        FrameSend(box, 72, 0, reinterpret_cast<intptr_t>(&checked));
        EXPECT_EQ(checked != 0, c == 2) << c;
    }
    EXPECT_TRUE(FrameGetChildByName(w, L"CheckF3"));
    FrameNotify(FrameGetChild(w, 3), 7, 0, 0);
    EXPECT_EQ(PrGetFlag(15), 1u);
    FrameNotify(FrameGetChild(w, 3), 8, 0, 0);
    EXPECT_EQ(PrGetFlag(15), 0u);
    EXPECT_EQ(PrGetFlag(14), 1u);
}

TEST_F(InvWindowsTest, TheAuxiliaryWindowShowsRowsOfFourAndClosesWhenEmpty) {
    itemfeed::Bag(kInventory, itemfeed::kCarried, kInvAuxBag, kAuxBagId, 8);
    for (uint32_t i = 0; i < 5; ++i) {
        itemfeed::Item(600 + i, 11);
        itemfeed::Place(kInventory, 600 + i, kAuxBagId, i);
    }
    const FrameId w = CreateAt(&InvAuxProc, FrameRect{100, 100, 280, 260}, 0, 38);
    Step(0.01f);
    for (uint32_t c = 1; c <= 5; ++c) ASSERT_TRUE(FrameGetChild(w, c)) << c;
    EXPECT_FALSE(FrameGetChild(w, 6));
    const FrameRect first = FrameGetFrameRect(FrameGetChild(w, 1));
    const FrameRect fourth = FrameGetFrameRect(FrameGetChild(w, 4));
    const FrameRect fifth = FrameGetFrameRect(FrameGetChild(w, 5));
    EXPECT_FLOAT_EQ(fourth.y1, first.y1);
    EXPECT_FLOAT_EQ(fourth.x1 - first.x1, 3 * 41.0f);
    EXPECT_FLOAT_EQ(fifth.x1, first.x1);
    EXPECT_FLOAT_EQ(std::fabs(fifth.y1 - first.y1), 50.0f);

    FrameNotify(FrameGetChild(w, 0), 6, 0, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{121, kAuxBagId}})); // the bag's id goes out
    for (uint32_t i = 0; i < 4; ++i) itemfeed::TakeOut(kInventory, 600 + i);
    ASSERT_TRUE(Child(38));
    itemfeed::TakeOut(kInventory, 604);
    EXPECT_FALSE(Child(38));
}

// Without a form in the content the window's own form places "AcceptAll" clear of the slots,
// whether one row or two of them are filled.
TEST_F(InvWindowsTest, TheAuxiliaryWindowsOwnFormKeepsAcceptAllClearOfTheSlots) {
    itemfeed::Bag(kInventory, itemfeed::kCarried, kInvAuxBag, kAuxBagId, 8);
    for (uint32_t count : {1u, 8u}) {
        SCOPED_TRACE(count);
        for (uint32_t i = 0; i < count; ++i) {
            itemfeed::Item(600 + i, 11);
            itemfeed::Place(kInventory, 600 + i, kAuxBagId, i);
        }
        const FrameId w = CreateAt(&InvAuxProc, FrameRect{100, 100, 280, 260}, 0, 38);
        Step(0.01f);
        const FrameRect window = FrameGetFrameRect(w);
        const FrameRect button = FrameGetFrameRect(FrameGetChild(w, 0));
        EXPECT_GT(button.x2, button.x1);
        EXPECT_GT(button.y2, button.y1);
        EXPECT_TRUE(button.x1 >= window.x1 && button.x2 <= window.x2 && button.y1 >= window.y1 && button.y2 <= window.y2);
        for (uint32_t c = 1; c <= count; ++c) {
            const FrameRect slot = FrameGetFrameRect(FrameGetChild(w, c));
            const bool apart = slot.x2 <= button.x1 || button.x2 <= slot.x1 || slot.y2 <= button.y1 || button.y2 <= slot.y1;
            EXPECT_TRUE(apart) << "slot " << c << " at " << slot.x1 << "," << slot.y1 << " - " << slot.x2 << "," << slot.y2
                               << "; button at " << button.x1 << "," << button.y1 << " - " << button.x2 << "," << button.y2;
        }
        FrameDestroy(w);
        for (uint32_t i = 0; i < count; ++i) itemfeed::TakeOut(kInventory, 600 + i);
    }
}

TEST_F(InvWindowsTest, AcceptAllWithNothingLeftSendsNothing) {
    itemfeed::Bag(kInventory, itemfeed::kCarried, kInvAuxBag, kAuxBagId, 8);
    const FrameId w = CreateAt(&InvAuxProc, FrameRect{100, 100, 280, 260}, 0, 38);
    FrameNotify(FrameGetChild(w, 0), 6, 0, 0);
    EXPECT_TRUE(Sent().empty());
}

} // namespace
