// The salvage window in the UI harness over an item service filled through its messages: the
// rows it offers (components, materials by the item and the kit), the confirmation a materials
// salvage asks while components are offered, the requests of each way out, answers it cannot
// use, and the chance rule.
#include "Ui/Controls/UiCtlSkin.h"
#include "tests/UiInventory/InvHarness.h"

#include "Text/TextApi.h"
#include "Ui/Inventory/InvSalvage.h"
#include "Ui/Inventory/InvSlot.h"

using namespace itemtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiinventory_inv_salvage_test {

namespace {

constexpr uint32_t kSword = 701, kRuneA = 702, kRuneB = 703, kKit = 704, kBigKit = 705;
constexpr uint32_t kWindow = 58;

class InvSalvageTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        itemfeed::Item(kSword, 11, 0, 1, 0, 0, 40); // a defined item can be salvaged for materials
        for (uint32_t item : {kRuneA, kRuneB}) itemfeed::Item(item, 11);
        itemfeed::Item(kKit, 11, 0, 1, 0, 0, 0, {itemfeed::Modifier(606, 2)}); // a kit of kind 2
        itemfeed::Item(kBigKit, 11, 0, 1, 0, 0, 0, {itemfeed::Modifier(606, kInvSalvageNoChanceKit)});
        uint32_t slot = 0;
        for (uint32_t item : {kSword, kRuneA, kRuneB, kKit, kBigKit}) itemfeed::Place(kInventory, item, kBag0, slot++);
        Sent().clear();
    }
    FrameId Window(InvSalvageCreate rec) {
        return CreateAt(&InvSalvageFrameProc, FrameRect{100, 100, 400, 400}, 0, kWindow, reinterpret_cast<intptr_t>(&rec));
    }
    static FrameId List(FrameId w) { return FrameGetChild(w, kInvSalvageChildList); }
    static void Press(FrameId w, uint32_t child) { FrameNotify(FrameGetChild(w, child), 6, 0, 0); }
    static void Pick(FrameId w, uint32_t row) { FrameNotify(List(w), 8, row, 0); }
};

TEST_F(InvSalvageTest, MaterialsAreConfirmedWhileComponentsAreOffered) {
    const FrameId w = Window(InvSalvageCreate{kSword, {kRuneA, 0, kRuneB}, kSword, kKit});
    for (uint32_t row : {0u, 2u, kInvSalvageMaterials}) EXPECT_TRUE(FrameGetChild(List(w), row)) << row;
    EXPECT_FALSE(FrameGetChild(List(w), 1));
    Pick(w, kInvSalvageMaterials);
    Press(w, kInvSalvageChildSalvage);
    const FrameId confirm = FrameGetChild(w, kInvSalvageChildConfirm);
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(FrameHasProc(confirm, &UiDlgMsgSkinProc)) << "the UI's message dialog";
    EXPECT_FALSE(FrameIsEnabled(w));
    EXPECT_TRUE(Sent().empty());
    // Declining enables the window again; confirming sends the materials salvage and closes.
    FrameNotify(confirm, 9, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(w));
    Press(w, kInvSalvageChildSalvage);
    FrameNotify(FrameGetChild(w, kInvSalvageChildConfirm), 11, 0, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{128}}));
    EXPECT_FALSE(Child(kWindow));
}

// A component row's item picture fills the row's slot square (39 x 48): the item image answers
// 1 x 1 to a size query until it is told its size, and the row places it "at most" that size.
TEST_F(InvSalvageTest, AComponentRowsPictureFillsItsSlotSquare) {
    const FrameId w = Window(InvSalvageCreate{kSword, {kRuneA, kRuneB, 0}, kSword, kKit});
    FrameLayoutPass();
    for (uint32_t row : {0u, 1u}) {
        const FrameId picture = FrameGetChild(FrameGetChild(List(w), row), 0);
        ASSERT_TRUE(picture) << row;
        const FrameRect r = FrameGetFrameRect(picture);
        EXPECT_FLOAT_EQ(r.x2 - r.x1, kInvSlotWidth) << row;
        EXPECT_FLOAT_EQ(r.y2 - r.y1, kInvSlotHeight) << row;
    }
}

TEST_F(InvSalvageTest, EachWayOutSendsItsRequest) {
    struct Case {
        const char* how;
        void (*act)(FrameId);
        Words want;
    };
    for (const Case& c : {Case{"a component", [](FrameId w) { Pick(w, 2); Press(w, kInvSalvageChildSalvage); }, Words{129, 2}},
                          Case{"an empty row", [](FrameId w) { Pick(w, 1); Press(w, kInvSalvageChildSalvage); }, Words{129, 0}},
                          Case{"cancel", [](FrameId w) { Press(w, kInvSalvageChildCancel); }, Words{126}},
                          Case{"the close decoration", [](FrameId w) { FrameClose(w); }, Words{126}}}) {
        SCOPED_TRACE(c.how);
        Sent().clear();
        c.act(Window(InvSalvageCreate{kSword, {kRuneA, 0, kRuneB}, kSword, kKit}));
        EXPECT_EQ(Sent(), (std::vector<Words>{c.want}));
        EXPECT_FALSE(Child(kWindow));
    }
}

// Without a connection nothing goes out: the window stays open and enabled whatever was pressed.
TEST_F(InvSalvageTest, ARequestThatWasNotSentLeavesTheWindowOpenAndEnabled) {
    struct Case {
        const char* how;
        void (*act)(FrameId);
    };
    for (const Case& c : {Case{"a component", [](FrameId w) { Pick(w, 2); Press(w, kInvSalvageChildSalvage); }},
                          Case{"the materials, confirmed",
                               [](FrameId w) {
                                   Pick(w, kInvSalvageMaterials);
                                   Press(w, kInvSalvageChildSalvage);
                                   FrameNotify(FrameGetChild(w, kInvSalvageChildConfirm), 11, 0, 0);
                               }},
                          Case{"cancel", [](FrameId w) { Press(w, kInvSalvageChildCancel); }}}) {
        SCOPED_TRACE(c.how);
        const FrameId w = Window(InvSalvageCreate{kSword, {kRuneA, 0, kRuneB}, kSword, kKit});
        itemfeed::CaptureSends(false);
        c.act(w);
        itemfeed::CaptureSends(true);
        ASSERT_TRUE(Child(kWindow));
        EXPECT_TRUE(FrameIsEnabled(w));
        EXPECT_TRUE(Sent().empty());
        FrameDestroy(w);
        Sent().clear();
    }
}

TEST_F(InvSalvageTest, WithoutComponentsOnlyMaterialsAreOfferedAndTakenAtOnce) {
    const FrameId w = Window(InvSalvageCreate{kSword, {0, 0, 0}, kSword, kKit});
    EXPECT_TRUE(FrameGetChild(List(w), kInvSalvageMaterials));
    Press(w, kInvSalvageChildSalvage); // no confirmation: the request goes out at once
    EXPECT_EQ(Sent(), (std::vector<Words>{{128}}));
    EXPECT_FALSE(Child(kWindow));
}

TEST_F(InvSalvageTest, AKitOfKindSixNeverOffersMaterials) {
    const FrameId w = Window(InvSalvageCreate{kSword, {kRuneA, 0, 0}, kSword, kBigKit});
    EXPECT_TRUE(FrameGetChild(List(w), 0));
    EXPECT_FALSE(FrameGetChild(List(w), kInvSalvageMaterials));
}

TEST_F(InvSalvageTest, AnswersItCannotUseAreLeftOutOrCancelled) {
    // An unknown component is left out; the known one stays.
    const FrameId w = Window(InvSalvageCreate{kSword, {999, kRuneA, 0}, kSword, kBigKit});
    EXPECT_FALSE(FrameGetChild(List(w), 0));
    EXPECT_TRUE(FrameGetChild(List(w), 1));
    FrameDestroy(w);
    // Nothing left to choose: the salvage is cancelled and the window goes.
    Sent().clear();
    Window(InvSalvageCreate{998, {999, 0, 0}, kSword, kKit});
    EXPECT_TRUE(Sent().empty());
    Step(0.02f);
    EXPECT_FALSE(Child(kWindow));
    EXPECT_EQ(Sent(), (std::vector<Words>{{126}}));
}

TEST_F(InvSalvageTest, TheWindowGoesWhenItsItemLeaves) {
    Window(InvSalvageCreate{kSword, {kRuneA, 0, 0}, kSword, kKit});
    itemfeed::TakeOut(kInventory, kRuneB);
    EXPECT_TRUE(Child(kWindow));
    itemfeed::TakeOut(kInventory, kSword);
    EXPECT_FALSE(Child(kWindow));
    EXPECT_TRUE(Sent().empty());
}

// The chance reads the current tier's value of title tracks 45 and 46 from the character
// service (no track: 0), and shows with the pending item's name.
TEST_F(InvSalvageTest, AWindowTooSmallLaysItsChildrenOutEmptyNeverInverted) {
    const FrameId w = Window(InvSalvageCreate{kSword, {kRuneA, 0, kRuneB}, kSword, kKit});
    for (const FrameSize& size : {FrameSize{300, 300}, FrameSize{120, 40}, FrameSize{30, 10}, FrameSize{0, 0}}) {
        FrameSetRect(w, FramePoint{100, 100}, size);
        Step(0.016f);
        EXPECT_EQ(InvertedRects(w), std::vector<std::string>{}) << size.w << " x " << size.h;
    }
}

TEST_F(InvSalvageTest, TheChanceFollowsTheTitleTracksTiers) {
    struct Case {
        const char* what;
        void (*tracks)();
        uint32_t chance;
    };
    const Case cases[] = {
        {"no title tracks", [] {}, 50},
        {"track 45 at a tier worth 2", [] { itemfeed::TitleTrack(45, 3, 2); }, 44},
        {"and track 46 at a tier worth 3", [] { itemfeed::TitleTrack(46, 4, 3); }, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.tracks();
        const FrameId w = Window(InvSalvageCreate{kSword, {kRuneA, 0, 0}, kSword, kKit});
        Array<wchar_t> source;
        CtlTextMlGetSource(FrameGetChild(w, kInvSalvageChildExplain), &source);
        const std::wstring want = TextEncodeParams(38528, uint32_t(kTextParamNum1), c.chance, uint32_t(kTextParamCoded1),
                                                   ItemCliGetItemName(kSword, 1, 0), uint32_t(kTextParamEnd));
        EXPECT_EQ(std::wstring(source.Count() ? source.Data() : L""), want);
        FrameDestroy(w);
    }
}

TEST(InvSalvageChance, TracksLowerTheChanceWithinZeroToAHundred) {
    struct Case {
        uint32_t kind, a, b, want;
    };
    for (const Case c : {Case{2, 0, 0, 50}, Case{kInvSalvageNoChanceKit, 0, 0, 0}, Case{2, 1, 0, 47}, Case{2, 0, 1, 47},
                         Case{2, 20, 0, 0}, Case{2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}}) {
        EXPECT_EQ(InvSalvageChance(c.kind, c.a, c.b), c.want) << c.kind << " " << c.a << " " << c.b;
    }
}

} // namespace

} // namespace uiinventory_inv_salvage_test
