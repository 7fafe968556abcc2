// A bag window, an item slot's empty-slot picture and the gold display on the whole drawing
// stack (Direct3D 9 in a window, tests/support/UiGameWindow.h), the UI bound as the program
// binds it: an occupied slot shows the item's picture (the picture stream of the item's model
// file), the empty slot shows its picture cell, and an amount above the carried gold draws in
// red until enough gold is carried; the inventory window with the equipment panel's background
// and the controlled character's figure in its doll; art made by the uiart tool's builder, texts
// in a font of solid blocks made by the fnt tool's encoder.
#include "tests/support/UiGameWindow.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiArtFiles.h"
#include "tests/UiSocial/ItemFeed.h"
#include "tests/Svc/SvcKit.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tools/fnt/FntBuild.h"

#include "Core/PrApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Composite/CpsApi.h"
#include "Ui/Inventory/Inv.h"
#include "Ui/Inventory/InvAccount.h"
#include "Ui/Inventory/InvStorageTabs.h"
#include "Ui/Inventory/InvTest.h"
#include "Ui/Inventory/PvpItemCreate.h"
#include "Ui/Inventory/PvpItemList.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiArt.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvEquipment.h"
#include "Ui/Inventory/InvSalvage.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Social/GmGold.h"
#include "Ui/UiIcon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr uint32_t kPictureRgb = 0xD0B040;
constexpr uint32_t kNoItemRgb = 0x20C040;
constexpr uint32_t kRowPicturesFile = 175137;
constexpr uint32_t kTabIconRgb = 0x20E0E0;
constexpr uint32_t kHighlightRgb = 0xE04090, kPanelRgb = 0x303848;
constexpr uint32_t kHighlightFiles[3] = {122679, 122681, 122683}; // the UI art's three highlight images
constexpr uint32_t kIconRgb = 0xB040E0, kOwnRgb = 0x40A0A0, kOtherRgb = 0x806020;
constexpr uint32_t kBackgroundOwnFile = 134757, kBackgroundOtherFile = 229440;
constexpr uint32_t kInventory = 7, kBag0 = 100, kItem = 11;
constexpr struct FrameRect kBagRect{10, 150, 221, 206}, kSlotRect{250, 150, 289, 198}, kGoldRect{10, 40, 310, 64},
    kInvRect{300, 10, 700, 590}, kSalvageRect{10, 0, 310, 240}, kStorageRect{10, 10, 790, 590};

bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((pixel >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
        if (a - b > 12 || b - a > 12) return false;
    }
    return true;
}

class InvWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        std::string art;
        char line[160];
        const struct { uint32_t file, w, h, colour; } files[] = {
            {kGmItemImageBackgroundFile, 128, 128, 0xFF3070D0}, {kGmItemImageFrameFile, 128, 128, 0x00000000},
            {kGmItemImageDigitsFile, 128, 64, 0x00000000},      {kGmItemImageKeyFile, 128, 128, 0x00000000},
            {kGmItemImageWaitFile, 64, 64, 0xFF808080},         {5001, 64, 64, 0xFF3070D0},
            {kInvSlotPictureFile, 256, 256, 0xFF000000 | kPictureRgb}, {kInvCursorHover, 32, 32, 0xFFFFFFFF},
            {kGmGoldIconFile, 64, 32, 0xFFE0E0E0},      {kRowPicturesFile, 256, 256, 0xFF000000 | kNoItemRgb},
            {kInvStorageTabIconFile, 256, 256, 0xFF000000 | kTabIconRgb},
            {kUiArtPanel, 128, 128, 0xFF000000 | kPanelRgb},
        };
        for (const auto& f : files) {
            std::snprintf(line, sizeof line, "texture %u %u %u ARGB8888\n  fill %08X\nend\n", f.file, f.w, f.h, f.colour);
            art += line;
        }
        // The highlights: a ring four texels wide (half of it falls inside the framed rectangle).
        for (uint32_t file : kHighlightFiles) {
            std::snprintf(line, sizeof line,
                          "texture %u 16 16 ARGB8888\n  fill 00000000\n  rect 0 0 16 4 FF%06X\n  rect 0 12 16 4 FF%06X\n"
                          "  rect 0 0 4 16 FF%06X\n  rect 12 0 4 16 FF%06X\nend\n",
                          file, kHighlightRgb, kHighlightRgb, kHighlightRgb, kHighlightRgb);
            art += line;
        }
        UiArtWriteFiles(art);
        // The items' model file: its picture stream is what the item icons show.
        StoreSolidImage(5001, {64, 64}, 0xFF000000 | kIconRgb, 1);
        // The icon cache lives for the program: icons of another test's archive go.
        UiIconCacheClear(&UiIconItemCache());
        BindClientUi();
        itemfeed::Player(4, 40);
        itemfeed::Inventory(kInventory);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 0, kBag0, 5);
        itemfeed::Item(kItem, 11);
        itemfeed::Place(kInventory, kItem, kBag0, 0);
        itemfeed::SetGold(kInventory, 100, 0);
    }
    // A font of solid blocks for the printable characters.
    void UseBlockFont() {
        FntToolFont font;
        font.first = 0x21;
        for (uint32_t c = 0x21; c < 0x7F; ++c) {
            FntToolGlyph g;
            g.rows.assign(10, std::string(5, 'F'));
            g.top = 1;
            font.glyphs.push_back(g);
        }
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(FntToolEncode(font, &bytes, &error)) << error;
        const std::wstring path = m_dir.Path(L"gold.fnt");
        ASSERT_TRUE(HvWriteFile(path, std::string(bytes.begin(), bytes.end())));
        const wchar_t* names[1] = {path.c_str()};
        const uint32_t ranges[1][2] = {{0x21, 0x7E}};
        const uint32_t size[2] = {12, 12};
        FrameFontDefine(0, 0, 0, 0, size, 1, names, ranges);
        FrameFontSetLanguage(0);
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    // Frames until the test holds of the picture (bounded): texture files are read on the file
    // system's workers and the texture cache looks for them only every few frames, and the
    // doll's composite builds its textures over frames.
    template <class F>
    UiGamePicture Settled(F holds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        UiGamePicture p = Cleared();
        while (!holds(p) && std::chrono::steady_clock::now() < deadline) {
            CompositeUpdate();
            Step(0.016f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            p = Cleared();
        }
        return p;
    }
    template <class F>
    static uint32_t Count(const UiGamePicture& p, F test) { return p.Count(0, 0, kWidth, kHeight, test); }
    static uint32_t Channel(uint32_t c, uint32_t shift) { return c >> shift & 0xFF; }
    // The display's text colours as they reach the back buffer (blended at glyph edges).
    static bool Red(uint32_t c) { return Channel(c, 16) >= 0xC0 && Channel(c, 8) < 0x80 && Channel(c, 0) < 0x80; }
    static bool Golden(uint32_t c) {
        return Channel(c, 16) >= 0xC0 && Channel(c, 8) >= 0xC0 && Channel(c, 0) >= 0x90 && Channel(c, 0) <= 0xD0;
    }
    std::string StringSource() const override { return UiGameWindowFixture::StringSource() + "4 %num1%\n765 Gold\n766 Platinum\n"; }

    HvTempDir m_dir;
};

TEST_F(InvWindowTest, SlotsShowIconsAndPicturesAndAGoldAmountAboveTheCarriedGoldIsRed) {
    UseBlockFont();
    if (HasFatalFailure()) return;
    const FrameId bag = CreateAt(&InvBagProc, kBagRect, kInvBagNoBorder, 60, 0, L"Bag");
    ASSERT_NE(bag, 0u);
    const FrameId slot = CreateAt(&InvSlotProc, kSlotRect, 0, 61, 0, L"Slot");
    FrameSend(slot, kInvSlotMsgPicture, 5, 0);
    const FrameId gold = CreateAt(&GmGoldProc, kGoldRect, kGmGoldColourCarried, 62, 0, L"Gold");
    FrameSend(gold, kGmGoldMsgSetAmount, 5000, 0);
    Advance(0.1f);
    PumpTexts();
    Advance(0.1f);
    const FrameId occupied = FrameGetChild(bag, kInvBagFirstSlotChild);
    ASSERT_TRUE(occupied);
    const auto icon = [](uint32_t c) { return Near(c, kIconRgb); };
    const UiGamePicture p = Settled([&](const UiGamePicture& q) {
        uint32_t x1, y1, x2, y2;
        Pixels(occupied, &x1, &y1, &x2, &y2);
        return q.Count(x1, y1, x2, y2, icon) != 0;
    });
    EXPECT_GE(Count(p, [](uint32_t c) { return Near(c, kPictureRgb); }), 150u) << "the empty slot's picture cell";
    EXPECT_GE(Count(p, icon), 100u) << "the item's picture in the bag's first slot";
    EXPECT_GE(Count(p, Red), 5u) << "5000 gold with 100 carried";
    EXPECT_EQ(Count(p, Golden), 0u);
    // Enough gold carried: the amount is no longer red.
    itemfeed::SetGold(kInventory, 6000, 0);
    Advance(0.1f);
    const UiGamePicture q = Cleared();
    EXPECT_EQ(Count(q, Red), 0u);
    EXPECT_GE(Count(q, Golden), 5u);
}

// The inventory window as the view's table makes it: the remembered bag open with the item's
// picture in its occupied slot, the bar's and the equipment panel's empty slots drawn with their
// picture cells, the panel's background by whose character it shows, and the controlled
// character's figure at the doll's centre.
TEST_F(InvWindowTest, TheInventoryShowsItsBarTheOpenBagAndTheEquipmentSlots) {
    PrefsOnTempFile prefs;
    StoreSolidImage(kBackgroundOwnFile, {256, 256}, 0xFF000000 | kOwnRgb);
    StoreSolidImage(kBackgroundOtherFile, {256, 256}, 0xFF000000 | kOtherRgb);
    itemfeed::Item(12, 3);
    itemfeed::Bag(kInventory, itemfeed::kCarried, 0, kBag0, 5, 12);
    itemfeed::Place(kInventory, kItem, kBag0, 0);
    PrSetNumber(kInvPrefBag, 1);
    const FrameId inv = CreateAt(&InvProc, kInvRect, 0, 35, 0, L"Inventory");
    ASSERT_NE(inv, 0u);
    Advance(0.2f);
    const FrameId bag = FrameGetChild(inv, 0);
    ASSERT_TRUE(bag) << "bag 0 is open";
    const FrameId occupied = FrameGetChild(bag, kInvBagFirstSlotChild);
    ASSERT_TRUE(occupied);
    const FrameId panel = FrameGetChild(inv, kInvChildEquipment);
    ASSERT_TRUE(panel);
    const FrameId doll = FrameGetChild(panel, kInvEquipChildDoll);
    const FrameId helm = FrameGetChild(panel, kInvEquipChildSlot0 + 4);
    ASSERT_TRUE(doll && helm);
    const auto within = [&](const UiGamePicture& p, FrameId f, auto test) {
        uint32_t x1, y1, x2, y2;
        Pixels(f, &x1, &y1, &x2, &y2);
        return p.Count(x1, y1, x2, y2, test);
    };
    const auto icon = [](uint32_t c) { return Near(c, kIconRgb); };
    const auto picture = [](uint32_t c) { return Near(c, kPictureRgb); };
    const auto own = [](uint32_t c) { return Near(c, kOwnRgb); };
    const auto figureAtCentre = [&](const UiGamePicture& p) {
        uint32_t x1, y1, x2, y2;
        Pixels(doll, &x1, &y1, &x2, &y2);
        const uint32_t cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
        return p.Count(cx - 2, cy - 4, cx + 3, cy + 5, &UiGamePicture::ShowsPlayer);
    };
    const UiGamePicture p = Settled([&](const UiGamePicture& q) {
        return within(q, occupied, icon) != 0 && within(q, panel, own) != 0 && figureAtCentre(q) != 0;
    });
    // The occupied slot shows the item's picture (the picture stream of its model file), not the
    // empty-slot picture; the empty equipment slot shows its picture cell.
    EXPECT_GE(within(p, occupied, icon), 100u) << "the item's picture in the occupied slot";
    EXPECT_EQ(within(p, occupied, picture), 0u);
    EXPECT_GE(within(p, helm, picture), 100u) << "the empty helm slot's picture";
    EXPECT_EQ(within(p, helm, icon), 0u);
    // The bar's five slots and the panel's empty slots.
    EXPECT_GE(Count(p, picture), 5u * 150u);
    // The own character's background, the figure over it at the doll's centre.
    EXPECT_GE(within(p, panel, own), 1000u) << "the own character's background";
    EXPECT_EQ(Count(p, [](uint32_t c) { return Near(c, kOtherRgb); }), 0u);
    EXPECT_GE(figureAtCentre(p), 20u) << "the character's figure at the doll's centre";
    EXPECT_GE(within(p, doll, &UiGamePicture::ShowsPlayer), 200u);
    // A hero shown: the other characters' background.
    itemfeed::Hero(1, 41, 0);
    FrameSend(panel, 70, 41, 0);
    const auto other = [](uint32_t c) { return Near(c, kOtherRgb); };
    const UiGamePicture q = Settled([&](const UiGamePicture& r) { return within(r, panel, other) != 0; });
    EXPECT_GE(within(q, panel, other), 1000u) << "another character's background";
    EXPECT_EQ(within(q, panel, own), 0u);
}

// A salvage answer with two components: a row per component showing its item's icon in its
// slot square, the materials row with the salvage picture of a row without an item, the first
// component selected (the slot picture in its left square, around the icon over it), the
// selection moving with a click.
TEST_F(InvWindowTest, TheSalvageWindowListsTwoComponentsAndTheMaterials) {
    constexpr uint32_t kSword = 21, kRuneA = 22, kRuneB = 23, kKit = 24;
    itemfeed::Item(kSword, 11, 0, 1, 0, 0, 40);
    itemfeed::Item(kRuneA, 11);
    itemfeed::Item(kRuneB, 11);
    itemfeed::Item(kKit, 11, 0, 1, 2);
    uint32_t slot = 1;
    for (uint32_t item : {kSword, kRuneA, kRuneB, kKit}) itemfeed::Place(kInventory, item, kBag0, slot++);
    const InvSalvageCreate rec{kSword, {kRuneA, kRuneB, 0}, kSword, kKit};
    const FrameId w = CreateAt(&InvSalvageFrameProc, kSalvageRect, 0, 58,
                               reinterpret_cast<intptr_t>(&rec), L"Salvage");
    ASSERT_NE(w, 0u);
    Advance(0.2f);
    const FrameId list = FrameGetChild(w, kInvSalvageChildList);
    ASSERT_TRUE(list);
    for (uint32_t row : {0u, 1u, kInvSalvageMaterials}) ASSERT_TRUE(FrameGetChild(list, row)) << row;
    const auto rowIn = [&](const UiGamePicture& pic, uint32_t row, auto test) {
        uint32_t x1, y1, x2, y2;
        Pixels(FrameGetChild(list, row), &x1, &y1, &x2, &y2);
        return pic.Count(x1, y1, x2, y2, test);
    };
    const auto icon = [](uint32_t c) { return Near(c, kIconRgb); };
    // The icons are read on the file system's workers: frames until both rows show theirs.
    const auto icons = [&](const UiGamePicture& pic) { return rowIn(pic, 0, icon) >= 300 && rowIn(pic, 1, icon) >= 300; };
    const UiGamePicture p = Settled(icons);
    const auto rowCount = [&](uint32_t row, auto test) { return rowIn(p, row, test); };
    for (uint32_t row : {0u, 1u}) EXPECT_GE(rowCount(row, icon), 300u) << "row " << row << "'s item icon";
    for (uint32_t row : {0u, 1u}) EXPECT_EQ(rowCount(row, [](uint32_t c) { return Near(c, kNoItemRgb); }), 0u) << row;
    EXPECT_GE(rowCount(kInvSalvageMaterials, [](uint32_t c) { return Near(c, kNoItemRgb); }), 300u)
        << "the materials row's picture";
    EXPECT_GE(rowCount(0, [](uint32_t c) { return Near(c, kPictureRgb); }), 20u) << "the selected row's slot picture";
    EXPECT_EQ(rowCount(1, [](uint32_t c) { return Near(c, kPictureRgb); }), 0u) << "row 1 is not selected";
    // Choosing row 1 moves the slot picture there.
    FrameNotify(FrameGetChild(list, 1), 7, 0, 0);
    Advance(0.05f);
    const UiGamePicture q = Settled(icons);
    const auto rowCountQ = [&](uint32_t row, auto test) { return rowIn(q, row, test); };
    EXPECT_EQ(rowCountQ(0, [](uint32_t c) { return Near(c, kPictureRgb); }), 0u);
    EXPECT_GE(rowCountQ(1, [](uint32_t c) { return Near(c, kPictureRgb); }), 20u);
}

TEST_F(InvWindowTest, TheStorageShowsItsPaneWithItsItemsAndFadesTheTabsOfLockedPanes) {
    for (uint32_t i = 0; i < 3; ++i) itemfeed::Bag(kInventory, itemfeed::kStorage, kInvStorageFirstBag + i, 200 + i, 10);
    constexpr uint32_t kStoredItem = 12;
    itemfeed::Item(kStoredItem, 11);
    itemfeed::Place(kInventory, kStoredItem, 202, 0);
    std::vector<uint32_t> ids;
    ItemCliGetBagItemIds(kInvStorageFirstBag + 2, &ids);
    ASSERT_FALSE(ids.empty());
    ASSERT_EQ(ids[0], kStoredItem);
    svctest::SvcMsg(16).U(kInvStorageFeature).U(2).U(0).Deliver(); // two panes bought
    const InvAccountCreate rec{40, 0, 0};
    const FrameId w = CreateAt(&InvAccountProc, kStorageRect, 0, 18, reinterpret_cast<intptr_t>(&rec),
                               L"InvAccount");
    ASSERT_NE(w, 0u);
    const FrameId panes = FrameGetChild(w, kInvAccountChildPanes);
    FrameSend(panes, 77, 2, 0);
    Advance(0.2f);
    const FrameId open = FrameGetChild(panes, 2), locked = FrameGetChild(panes, uint32_t(~5));
    const FrameId unlocked = FrameGetChild(panes, uint32_t(~1));
    ASSERT_TRUE(open && locked && unlocked);
    ASSERT_FALSE(FrameIsEnabled(locked));
    // The middle of a frame: a tab's icon may reach into its neighbour's edge.
    const auto within = [&](const UiGamePicture& p, FrameId f, auto test) {
        uint32_t x1, y1, x2, y2;
        Pixels(f, &x1, &y1, &x2, &y2);
        const uint32_t dx = (x2 - x1) / 4, dy = (y2 - y1) / 4;
        return p.Count(x1 + dx, y1 + dy, x2 - dx, y2 - dy, test);
    };
    const FrameId slot = FrameGetChild(open, kInvBagFirstSlotChild);
    ASSERT_TRUE(slot);
    const auto whole = [&](const UiGamePicture& p, FrameId f, auto test) {
        uint32_t x1, y1, x2, y2;
        Pixels(f, &x1, &y1, &x2, &y2);
        return p.Count(x1, y1, x2, y2, test);
    };
    const auto icon = [](uint32_t c) { return Near(c, kTabIconRgb); };
    const auto itemIcon = [](uint32_t c) { return Near(c, kIconRgb); };
    const UiGamePicture p = Settled([&](const UiGamePicture& q) {
        return within(q, unlocked, icon) != 0 && whole(q, slot, itemIcon) != 0;
    });
    EXPECT_GE(within(p, unlocked, icon), 30u) << "an unlocked tab's icon at full strength";
    EXPECT_EQ(within(p, locked, icon), 0u) << "a locked tab's icon is faded";
    EXPECT_GE(within(p, locked, [](uint32_t c) { return Channel(c, 8) > Channel(c, 16) + 40 && Channel(c, 0) > Channel(c, 16) + 40; }),
              30u)
        << "a locked tab still shows its icon, faded";
    EXPECT_GE(whole(p, slot, itemIcon), 30u) << "the item in the open pane's first slot";
    svctest::SvcMsg(16).U(kInvStorageFeature).U(0).U(0).Deliver();
}

// The PvP window's stand-ins: the compiled PvP tables hold placeholder rows, so the lists and
// the window read a small table of their own (ids 1-3 weapons of page 0) and the player's stored
// equipment names item 2.
PvpListLinks WindowPvpListLinks() {
    PvpListLinks l{};
    l.Item = [](uint32_t id, PvpItemFields* out) { *out = PvpItemFields{id >= 1 && id <= 3 ? 1u : 0u, 5, 11, 0, 1, 0, 0, 0}; };
    l.Upgrade = [](uint32_t, PvpUpgradeFields* out) { *out = PvpUpgradeFields{}; };
    l.ContentMask2 = [] { return 1u; };
    l.UpgradeUnlocked = [](uint32_t) { return 1u; };
    l.Attribute = [](uint32_t, uint32_t) { return 0u; };
    l.OwnAgent = [] { return 40u; };
    l.EquippedItem = [](uint32_t, uint32_t) { return 0u; };
    l.ItemFlags = [](uint32_t) { return 0u; };
    l.TypeEquipSlot = [](uint32_t type) { return type == 5 ? 0u : 9u; };
    l.ItemTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    l.UpgradeTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    l.EquippedTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    return l;
}
PvpCreateLinks WindowPvpCreateLinks() {
    PvpCreateLinks l{};
    l.PlayerFlag11 = [] { return 1u; };
    l.UnlocksReady = [] { return 1u; };
    l.RequestEquipment = [](uint32_t) { return 1; };
    l.HasEquipment = [](uint32_t agent) { return agent == 40 ? 1u : 0u; };
    l.GetEquipment = [](uint32_t agent, ItemEquipmentRecord* out) {
        if (agent != 40) return 0u;
        *out = ItemEquipmentRecord{};
        out->count = 1;
        out->entries[0] = ItemEquipmentEntry{0, 2, 0, {0, 0, 0}, 0};
        out->state = 1;
        return 1u;
    };
    l.ItemType = [](uint32_t) { return 46u; };
    l.Profession = [](uint32_t agent) { return agent == 40 ? 2u : 11u; };
    l.RequestItem = [](uint32_t, uint32_t, uint32_t, const uint16_t*, uint32_t, uint32_t, uint32_t) { return 1; };
    return l;
}

TEST_F(InvWindowTest, ThePvpWindowsWeaponPageHighlightsTheStoredItemsRow) {
    const PvpListLinks list = WindowPvpListLinks();
    const PvpCreateLinks create = WindowPvpCreateLinks();
    PvpListTestSetLinks(&list);
    PvpCreateTestSetLinks(&create);
    GmPosseHooks h = GmPosseDefaultHooks();
    h.PortraitProc = &FrameDefaultProc;
    h.ControlledAgent = [] { return 40u; };
    h.PlayerNumber = [] { return 4u; };
    h.PlayerAgent = [](uint32_t) { return 40u; };
    h.HeroCount = [](uint32_t) { return 0u; };
    GmPosseSetHooks(&h);
    const FrameId w = CreateAt(&PvpItemCreateProc, kStorageRect, 0, 38, 0, L"PvpItemCreate");
    ASSERT_NE(w, 0u);
    const FrameId pages = FrameGetChild(w, kPvpCreateChildPages);
    FrameSend(pages, 77, 0, 0);
    Advance(0.3f);
    const FrameId items = FrameGetChild(FrameGetChild(pages, 0), kPvpPageChildItems);
    ASSERT_EQ(FrameSend(items, kPvpListMsgSelected, 0, 0), 2);
    const FrameId chosen = PvpListRowFrame(items, 2), other = PvpListRowFrame(items, 1);
    ASSERT_TRUE(chosen && other);
    // The right half of a row (its icon covers the left), grown (or, negative, inset) by pixels.
    const auto right = [&](const UiGamePicture& p, FrameId f, auto test, int32_t grow) {
        uint32_t x1, y1, x2, y2;
        Pixels(f, &x1, &y1, &x2, &y2);
        return p.Count((x1 + x2) / 2, uint32_t(int32_t(y1) - grow), uint32_t(int32_t(x2) + grow), uint32_t(int32_t(y2) + grow),
                       test);
    };
    const auto highlight = [](uint32_t c) { return Near(c, kHighlightRgb); };
    const UiGamePicture p = Settled([&](const UiGamePicture& q) { return right(q, chosen, highlight, 2) != 0; });
    EXPECT_GE(right(p, chosen, highlight, 2), 100u) << "the selected row's highlight";
    EXPECT_EQ(right(p, chosen, highlight, -3), 0u) << "a ring: the row's inside shows through";
    EXPECT_EQ(right(p, other, highlight, -3), 0u) << "no highlight on a row not selected (its edge meets the selected row's ring)";
    uint32_t x1, y1, x2, y2;
    Pixels(items, &x1, &y1, &x2, &y2);
    EXPECT_GE(p.Count(x1, y1, x1 + 4, y2, [](uint32_t c) { return Near(c, kPanelRgb); }), 20u) << "the list's panel edge";
    FrameDestroy(w);
    GmPosseSetHooks(nullptr);
    PvpCreateTestSetLinks(nullptr);
    PvpListTestSetLinks(nullptr);
}


// The window's two requests reach the game server as the bytes it reads, and its answers come
// back through the item service's own handlers: opening the window asks for the player's stored
// equipment (139), whose record (352, then 369) loads the pages with the stored item chosen;
// Create with the equip option unchecked sends the chosen item with slot 9 and byte 255 (140),
// and the button waits for the record the server sends again.
TEST_F(InvWindowTest, ThePvpWindowsRequestsReachTheGameServerAndItsAnswersLoadThePages) {
    const std::string equipment = Sent(139).U16(40).Bytes();
    const std::string item = Sent(140).U16(40).U16(2).U16(0).U8(kPvpColours[2]).U8(9).U8(255).Bytes();
    // Agent 40's record: one entry {slot 0, item 2, no upgrades, value 0}; then the record's end.
    const std::string record = GamePeerMessage(352).U16(40).U8(1).U8(0).U16(2).U8(0).U16(0).U16(0).U16(0).U16(0).Bytes() +
                               GamePeerMessage(369).U8(2).Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(equipment.size())},
                             {AuthPeerStep::Send, record},
                             {AuthPeerStep::Expect, "", uint32_t(item.size())},
                             {AuthPeerStep::Send, record}}))
        << gamePeer.Error();
    itemfeed::Inventory(40);
    const PvpListLinks list = WindowPvpListLinks();
    PvpCreateLinks create = WindowPvpCreateLinks();
    create.RequestEquipment = &ItemCliRequestEquipmentRecord;
    create.HasEquipment = &ItemCliHasEquipmentRecord;
    create.GetEquipment = &ItemCliGetEquipmentRecord;
    create.RequestItem = &ItemCliRequestPvpItem;
    PvpListTestSetLinks(&list);
    PvpCreateTestSetLinks(&create);
    GmPosseHooks h = GmPosseDefaultHooks();
    h.PortraitProc = &FrameDefaultProc;
    h.ControlledAgent = [] { return 40u; };
    h.PlayerNumber = [] { return 4u; };
    h.PlayerAgent = [](uint32_t) { return 40u; };
    h.HeroCount = [](uint32_t) { return 0u; };
    GmPosseSetHooks(&h);
    const FrameId w = CreateAt(&PvpItemCreateProc, kStorageRect, 0, 38, 0, L"PvpItemCreate");
    ASSERT_NE(w, 0u);
    const FrameId pages = FrameGetChild(w, kPvpCreateChildPages), button = FrameGetChild(w, kPvpCreateChildCreate);
    FrameSend(pages, 77, 0, 0);
    const FrameId page = FrameGetChild(pages, 0), items = FrameGetChild(page, kPvpPageChildItems);
    ASSERT_TRUE(Pump([&] { return FrameIsEnabled(button) != 0; })) << gamePeer.Error();
    EXPECT_EQ(FrameSend(items, kPvpListMsgSelected, 0, 0), 2) << "the stored item is chosen";
    FrameSend(FrameGetChild(page, kPvpPageChildColour), 71, 2, 0);
    const FrameId equip = FrameGetChild(w, kPvpCreateChildEquip);
    ASSERT_TRUE(FrameIsShown(equip));
    FrameSend(equip, 71, 0, 0);
    FrameNotify(button, 6, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(button)) << "until the stored equipment is reported again";
    ASSERT_TRUE(Pump([&] { return FrameIsEnabled(button) != 0; })) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(equipment + item));
    FrameDestroy(w);
    GmPosseSetHooks(nullptr);
    PvpCreateTestSetLinks(nullptr);
    PvpListTestSetLinks(nullptr);
}

// The storage's gold moves travel to the game server: one gold that may be deposited moves
// at once (130 with the carried gold less one and the storage's plus one), no dialog.
TEST_F(InvWindowTest, OneGoldDepositedAtTheStorageReachesTheGameServer) {
    const std::string deposit = Sent(130).U32(0).U32(1).Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(deposit.size())}})) << gamePeer.Error();
    itemfeed::Bag(kInventory, itemfeed::kStorage, kInvStorageFirstBag, 200, 10);
    itemfeed::SetGold(kInventory, 1, 0);
    const InvAccountCreate rec{40, 0, 0};
    const FrameId w = CreateAt(&InvAccountProc, kStorageRect, 0, 18, reinterpret_cast<intptr_t>(&rec), L"InvAccount");
    ASSERT_NE(w, 0u);
    const FrameId button = FrameGetChild(w, kInvAccountChildDeposit);
    ASSERT_TRUE(FrameIsEnabled(button));
    FrameNotify(button, 6, 0, 0);
    EXPECT_EQ(FrameGetChild(w, kInvAccountChildDepositDialog), 0u) << "no dialog for one gold";
    ASSERT_TRUE(Pump([&] { return gamePeer.Received().size() >= deposit.size(); })) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(deposit));
    FrameDestroy(w);
}

} // namespace
