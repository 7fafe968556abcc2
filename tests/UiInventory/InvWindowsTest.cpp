// The inventory's smaller windows in the UI harness over an item service filled through its
// messages: the upgrade window's one cancel however it closes and none after an apply, the
// equipment-set window's check boxes on their flag preferences, and the auxiliary window's rows,
// its accept button and its closing when the last item has left.
#include "tests/UiInventory/InvHarness.h"

#include "Client/Core/PrApi.h"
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

TEST_F(InvWindowsTest, ApplyingSendsTheUpgradeAndNoCancel) {
    const FrameId w = Upgrade();
    for (uint32_t c = kInvUpgradeChildCancel; c <= kInvUpgradeChildName; ++c) EXPECT_TRUE(FrameGetChild(w, c)) << c;
    FrameNotify(FrameGetChild(w, kInvUpgradeChildApply), 6, 0, 0);
    EXPECT_FALSE(Child(22));
    EXPECT_EQ(Sent(), (std::vector<Words>{{136}}));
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

TEST_F(InvWindowsTest, AcceptAllWithNothingLeftSendsNothing) {
    itemfeed::Bag(kInventory, itemfeed::kCarried, kInvAuxBag, kAuxBagId, 8);
    const FrameId w = CreateAt(&InvAuxProc, FrameRect{100, 100, 280, 260}, 0, 38);
    FrameNotify(FrameGetChild(w, 0), 6, 0, 0);
    EXPECT_TRUE(Sent().empty());
}

} // namespace
