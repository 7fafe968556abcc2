// The equipment panel in the UI harness over an item service filled through its messages: the
// own character against a hero (what is hidden, which slots are locked), the drops that equip
// and the one that changes nothing, the answer to the view's query for the shown character; the
// visibility options by flags and the request a choice sends; the cape's picture rule.
#include "tests/UiInventory/InvHarness.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Fr/FrInputApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvEquipment.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/Skill/TemplatesMenu.h"

#include <map>

using namespace itemtest;

namespace {

constexpr uint32_t kSword = 401, kAxe = 402;

std::map<uint32_t, uint32_t>& SlotFlags() {
    static std::map<uint32_t, uint32_t> f;
    return f;
}
intptr_t FlagRecorder(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kInvSlotMsgFlags) SlotFlags()[FrameGetChildId(msg->frame)] = uint32_t(wp);
    return FrameDefaultProc(msg, wp, lp);
}
std::vector<Words>& Uses() {
    static std::vector<Words> u;
    return u;
}
intptr_t UseListener(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kInvMsgUse && wp) {
        const auto* r = reinterpret_cast<const uint32_t*>(wp);
        Uses().push_back(Words{r[0], r[1]});
    }
    return FrameDefaultProc(msg, wp, lp);
}

class InvEquipmentTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        SlotFlags().clear();
        Uses().clear();
        itemfeed::Item(kSword, 2);
        itemfeed::Place(kInventory, kSword, kEquipmentBag, 0);
        itemfeed::Item(kAxe, 2);
        itemfeed::Place(kInventory, kAxe, kBag0, 0);
        const FrameId listener = Create(&UseListener, 0, 60, 0, L"Listener");
        FrameSubscribe(listener, kInvMsgUse);
        Sent().clear();
    }
    void TearDown() override {
        InvHarness::TearDown();
    }
    FrameId Panel() {
        const FrameId p = CreateAt(&InvEquipmentProc, FrameRect{100, 100, 356, 380}, 0, 7);
        for (uint32_t n = 0; n < kInvEquipSlots; ++n) FramePushProc(FrameGetChild(p, kInvEquipChildSlot0 + n), &FlagRecorder, 0);
        return p;
    }
    static bool Shown(FrameId panel, uint32_t child) {
        const FrameId c = FrameGetChild(panel, child);
        return c && FrameIsShown(c);
    }
};

TEST_F(InvEquipmentTest, AHeroShowsFewerPartsAndLocksItsArmourSlots) {
    const FrameId panel = Panel();
    const uint32_t ownOnly[] = {kInvEquipChildSets, kInvEquipChildGold, kInvEquipChildCape, kInvEquipChildSlot0 + 7,
                                kInvEquipChildSlot0 + 8, kInvEquipChildVisCape + 1, kInvEquipChildVisCape + 2,
                                kInvEquipChildVisCape + 3};
    FrameSend(panel, 70, kAgent, 0);
    for (uint32_t c : ownOnly) EXPECT_TRUE(Shown(panel, c)) << c;
    for (uint32_t n = 0; n < kInvEquipSlots; ++n) EXPECT_EQ(SlotFlags()[kInvEquipChildSlot0 + n] & 0x100u, 0u) << n;
    EXPECT_EQ(SlotFlags()[kInvEquipChildSlot0] & 0x80u, 0x80u);

    FrameSend(panel, 70, kHeroAgent, 0);
    for (uint32_t c : ownOnly) EXPECT_FALSE(Shown(panel, c)) << c;
    EXPECT_FALSE(Shown(panel, kInvEquipChildVisCape));
    // The hands stay usable; every body slot is locked.
    EXPECT_EQ(SlotFlags()[kInvEquipChildSlot0], 0x80u);
    EXPECT_EQ(SlotFlags()[kInvEquipChildSlot0 + 1], 0x80u);
    for (uint32_t n = 2; n < kInvEquipSlots; ++n) EXPECT_EQ(SlotFlags()[kInvEquipChildSlot0 + n], 0x100u) << n;

    // The view's query names the shown character.
    uint32_t shown = 0;
    Broadcast(kInvMsgUseTarget, &shown);
    EXPECT_EQ(shown, kHeroAgent);
}

// The equipment-template button is the template storage menu, named as the forms name it, with
// its plain tooltip, for the own character and for a hero alike; it is made hidden (style 1)
// unless the controlled player has flag 11.
TEST_F(InvEquipmentTest, TheSaveLoadChildIsTheEquipmentTemplateMenu) {
    const FrameId panel = Panel();
    for (uint32_t agent : {kAgent, kHeroAgent}) {
        FrameSend(panel, 70, agent, 0);
        const FrameId menu = FrameGetChild(panel, kInvEquipChildSaveLoad);
        ASSERT_NE(menu, 0u);
        EXPECT_EQ(FrameGetChildByName(panel, L"SaveLoad"), menu);
        EXPECT_NE(FrameHasProc(menu, &TempltStorageMenuProc), 0u);
        EXPECT_TRUE(FrameHasTooltip(menu));
        EXPECT_EQ(Shown(panel, kInvEquipChildSaveLoad), CharCliGetControlledPlayerFlag11() != 0) << agent;
    }
}

TEST_F(InvEquipmentTest, ADropEquipsUnlessTheSlotAlreadyHoldsTheItem) {
    const FrameId panel = Panel();
    FrameSend(panel, 70, kAgent, 0);
    const FrameId hand = FrameGetChild(panel, kInvEquipChildSlot0);
    FrameNotify(hand, kInvSlotNotifyEquip, kSword, 0);
    EXPECT_TRUE(Uses().empty());
    FrameNotify(hand, kInvSlotNotifyEquip, kAxe, 0);
    EXPECT_EQ(Uses(), (std::vector<Words>{{kAxe, kAgent}}));
}

TEST_F(InvEquipmentTest, VisibilityOptionsFollowTheFlagsWithinTheirMask) {
    struct Case {
        uint32_t kind, flags, option, text;
    };
    for (const Case c : {Case{1, 0x08, 4, 814}, Case{0, 0x00, 6, 817}, Case{0, 0x03, 0, 812}, Case{0, 0x01, 2, 813},
                         Case{0, 0x02, 5, 815}, Case{1, 0x00, 3, 816}, Case{2, 0x30, 1, 89054},
                         Case{3, 0x80, 4, 814}, Case{1, 0xFFFFFF08u, 4, 814}}) {
        SCOPED_TRACE(c.kind * 1000 + c.flags);
        EXPECT_EQ(InvVisibilityCurrentOption(c.kind, c.flags), c.option);
        EXPECT_EQ(InvVisibilityOptionText(c.option), c.text);
    }
    EXPECT_EQ(InvVisibilityOptionText(7), 100298u);
}

TEST_F(InvEquipmentTest, ChoosingAVisibilityOptionSendsItsBits) {
    // The flags start at 0: the helm's "neither" option is current and sends nothing.
    EXPECT_EQ(InvVisibilitySet(1, 3), 0);
    EXPECT_TRUE(Sent().empty());
    InvVisibilitySet(1, 4);
    InvVisibilitySet(2, 1);
    InvVisibilitySet(0, 9); // no option of the cape
    EXPECT_EQ(Sent(), (std::vector<Words>{{93, 0x08, 0x0C}, {93, 0x30, 0x30}}));
}

// The helm's menu, opened, lists its four options, each entry with its option's icon; the
// icon's cell is the option's group, one further when hovered.
TEST_F(InvEquipmentTest, AVisibilityMenuListsItsOptionsWithTheirIcons) {
    const FrameId vis = FrameGetChild(Panel(), kInvEquipChildVisCape + 1);
    ASSERT_TRUE(vis);
    const FrameId menu = FrameGetChild(vis, 0);
    ASSERT_TRUE(menu);
    FrameNotify(FrameGetChild(menu, 0), 7, 0, 0); // the menu's button pressed: the list opens
    EXPECT_TRUE(FrameHasTooltip(FrameGetChild(menu, 0))) << "the button names the current option";
    const FrameId list = FrameGetChild(menu, 1);
    ASSERT_TRUE(list);
    std::vector<uint32_t> options;
    for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) {
        if (!FrameHasProc(row, &UiDropMenuEntryProc)) continue;
        const FrameId icon = FrameGetChild(row, 0);
        ASSERT_TRUE(icon && FrameHasProc(icon, &InvVisibilityIconProc));
        const uint32_t option = uint32_t(FrameGetUserData(row));
        uint32_t cell = 99;
        FrameSend(icon, 71, 0, reinterpret_cast<intptr_t>(&cell));
        EXPECT_EQ(cell, InvVisibilityIconCell(option, 0)) << option;
        options.push_back(option);
    }
    EXPECT_EQ(options, (std::vector<uint32_t>{0, 2, 4, 3}));
    struct Case {
        uint32_t option, hovered, cell;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 0, 2}, Case{3, 1, 7}, Case{4, 0, 4}, Case{5, 1, 5},
                         Case{6, 0, 6}, Case{7, 0, kInvVisibilityNoCell}, Case{100, 1, kInvVisibilityNoCell}})
        EXPECT_EQ(InvVisibilityIconCell(c.option, c.hovered), c.cell) << c.option << " " << c.hovered;
}

TEST_F(InvEquipmentTest, TheCapePictureAndTipFollowTheGuildValue) {
    struct Case {
        uint32_t value, picture, tip;
    };
    for (const Case c : {Case{0, 17, 805}, Case{19, 17, 805}, Case{20, 18, 804}, Case{0xFFFFFFFFu, 18, 804}}) {
        EXPECT_EQ(InvEquipCapePicture(c.value), c.picture) << c.value;
        EXPECT_EQ(InvEquipCapeTooltip(c.value), c.tip) << c.value;
    }
}

} // namespace
