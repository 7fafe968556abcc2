// The equipment panel in the UI harness over an item service filled through its messages: the
// own character against a hero (what is hidden, which slots are locked), the drops that equip
// and the one that changes nothing, the answer to the view's query for the shown character; the
// visibility options by flags and the request a choice sends; the cape's picture rule.
#include "Engine/Frames/FrTest.h"
#include "tests/UiInventory/InvHarness.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Engine/Frames/FrInputApi.h"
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

// The option a visibility button or entry icon draws its art for (element parts 4 and 5).
std::map<FrameId, uint32_t>& DrawnOptions() {
    static std::map<FrameId, uint32_t> d;
    return d;
}
intptr_t OptionRecorder(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawElement && wp) {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wp);
        if (e->element == 4 || e->element == 5) DrawnOptions()[msg->frame] = e->state;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// The helm's menu: its button shows the current option and follows the character service's
// answer (other kinds' changes leave it); opened, it lists its four options, each entry's icon
// drawn with its option's art.
TEST_F(InvEquipmentTest, AVisibilityMenuShowsTheCurrentOptionAndListsItsOptions) {
    DrawnOptions().clear();
    const FrameId vis = FrameGetChild(Panel(), kInvEquipChildVisCape + 1);
    ASSERT_TRUE(vis);
    const FrameId menu = FrameGetChild(vis, 0);
    ASSERT_TRUE(menu);
    const FrameId button = FrameGetChild(menu, 0);
    ASSERT_TRUE(button && FrameHasProc(button, &InvVisibilityEntryProc));
    FramePushProc(button, &OptionRecorder, 0);
    const auto shown = [&] {
        DrawnOptions().erase(button);
        FrameInvalidate(button);
        Step(0.01f);
        return DrawnOptions().count(button) ? DrawnOptions()[button] : 99u;
    };
    EXPECT_EQ(shown(), 3u) << "flags 0: the helm's \"neither\" option";
    struct Case {
        uint32_t set, mask, option;
    };
    // The answer (set, mask) as the server sends it: the helm's bits change the button, the
    // cape's leave it.
    for (const Case c : {Case{0x08, 0x0C, 4}, Case{0x03, 0x03, 4}, Case{0x0C, 0x0C, 0}, Case{0x04, 0x0C, 2}}) {
        itemfeed::Visibility(c.set, c.mask);
        EXPECT_EQ(shown(), c.option) << c.set << " " << c.mask;
        EXPECT_TRUE(FrameHasTooltip(button)) << "the button names the current option";
    }

    FrameNotify(button, 7, 0, 0); // the menu's button pressed: the list opens
    const FrameId list = FrameGetChild(menu, 1);
    ASSERT_TRUE(list);
    std::vector<uint32_t> options;
    for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) {
        if (!FrameHasProc(row, &UiDropMenuEntryProc)) continue;
        const FrameId icon = FrameGetChild(row, 0);
        ASSERT_TRUE(icon && FrameHasProc(icon, &InvVisibilityEntryProc));
        FramePushProc(icon, &OptionRecorder, 0);
        FrameInvalidate(icon);
        options.push_back(uint32_t(FrameGetUserData(row)));
    }
    EXPECT_EQ(options, (std::vector<uint32_t>{0, 2, 4, 3}));
    Step(0.01f);
    std::vector<uint32_t> drawn;
    for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row))
        if (FrameHasProc(row, &UiDropMenuEntryProc)) drawn.push_back(DrawnOptions()[FrameGetChild(row, 0)]);
    EXPECT_EQ(drawn, options) << "each entry's icon shows its option";
}

// The art of each element part: the button's two backgrounds, the hover glow and the option's
// icon, pressed one cell further; no icon for an option outside the table.
TEST_F(InvEquipmentTest, TheVisibilityArtFollowsThePartAndTheOption) {
    struct Case {
        uint32_t part, option, list, cell;
    };
    const uint32_t none = kInvVisibilityNoCell;
    for (const Case c : {Case{1, 0, kInvVisibilityBackgrounds, 1}, Case{2, 5, kInvVisibilityBackgrounds, 0},
                         Case{3, 2, kInvVisibilityGlow, 0}, Case{5, 0, kInvVisibilityIcons, 0},
                         Case{4, 1, kInvVisibilityIcons, 1}, Case{5, 2, kInvVisibilityIcons, 2},
                         Case{4, 4, kInvVisibilityIcons, 5}, Case{5, 5, kInvVisibilityIcons, 4},
                         Case{4, 3, kInvVisibilityIcons, 7}, Case{5, 6, kInvVisibilityIcons, 6},
                         Case{5, 7, kInvVisibilityIcons, none}, Case{4, 100, kInvVisibilityIcons, none},
                         Case{6, 0, kInvVisibilityIcons, none}}) {
        const InvVisibilityArt art = InvVisibilityElementArt(c.part, c.option);
        EXPECT_EQ(art.cell, c.cell) << c.part << " " << c.option;
        if (c.cell != none) {
            EXPECT_EQ(art.list, c.list) << c.part << " " << c.option;
        }
    }
}

std::map<FrameId, uint32_t>& Pictures() {
    static std::map<FrameId, uint32_t> p;
    return p;
}
intptr_t PictureRecorder(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kInvSlotMsgPicture) Pictures()[msg->frame] = uint32_t(wp);
    return FrameDefaultProc(msg, wp, lp);
}

// The guild's value as the guild service reports it: below 20 the cape slot shows picture 17
// and no cape menu, from 20 picture 18 and the menu (only for the own character).
TEST_F(InvEquipmentTest, TheCapeSlotAndMenuFollowTheGuildsValue) {
    Pictures().clear();
    const FrameId panel = Panel();
    FrameSend(panel, 70, kAgent, 0);
    const FrameId cape = FrameGetChild(panel, kInvEquipChildCape);
    ASSERT_TRUE(cape);
    FramePushProc(cape, &PictureRecorder, 0);
    struct Case {
        uint32_t value, picture;
        bool menu;
    };
    for (const Case c : {Case{19, 17, false}, Case{20, 18, true}, Case{0, 17, false}, Case{0xFFFFFFFFu, 18, true}}) {
        GuildTableSetGuild(GuildCliCtx(), 0, GuildId{}, L"Ashen Wardens", L"ASH", c.value, GuildTabard{}, 0, 0, 0);
        const uint32_t notice[2] = {GuildCliGetMyGuildIndex(), c.value};
        Broadcast(0x100000D4, notice);
        EXPECT_EQ(Pictures()[cape], c.picture) << c.value;
        EXPECT_EQ(Shown(panel, kInvEquipChildVisCape), c.menu) << c.value;
        EXPECT_TRUE(FrameHasTooltip(cape));
    }
    // A hero shown: no cape menu whatever the value.
    FrameSend(panel, 70, kHeroAgent, 0);
    EXPECT_FALSE(Shown(panel, kInvEquipChildVisCape));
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
