// The item image: the layers it draws by flags and item (background and frame cells, rarity
// tint, icon, overlays, key labels, quantity digits), the checks on outside data (PvP indexes
// beyond their tables, definitions without icon file, quantities beyond four digits), the wait
// placeholder of a missing icon file, the tooltip by kind, and the two PvP table names.
#include "Engine/Frames/FrTest.h"
#include "Ui/Skill/GmCtlItemImage.h"

#include "Core/PrApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstItem.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmTipItem.h"
#include "Ui/UiIcon.h"
#include "Ui/UiNeighbours.h"
#include "UiSkillSupport.h"
#include "tests/UiAccount/UiAccountSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_ctl_item_image_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

// Opaque ARGB fill of file 5001, the model that Hold gives an item by default.
inline constexpr uint32_t kIconColour = 0xFF3070D0;

// Builds the art script that SetUp hands to UiArtWriteFiles: one block per texture, with its file
// number, size and a single fill colour. File 5002 is left out on purpose, because the wait
// placeholder test needs an icon that cannot be found at first.
std::string ItemArt() {
    std::string s;
    char line[160];
    const struct { uint32_t file, w, h, colour; } art[] = {
        {kGmItemImageBackgroundFile, 128, 128, 0xFF404040}, {kGmItemImageFrameFile, 128, 128, 0x00000000},
        {kGmItemImageDigitsFile, 128, 64, 0xFFFFFFFF},      {kGmItemImageKeyFile, 128, 128, 0xFFFFFF00},
        {kGmItemImageHiddenFile, 64, 64, 0xFF202020},       {kGmItemImageOverlayBFile, 32, 32, 0xFFFF00FF},
        {kGmItemImageWaitFile, 64, 64, 0xFF808080},         {5001, 64, 64, kIconColour},
    };
    for (const auto& a : art) {
        // Even with ten digits for each number a block has about 70 characters, so 160 leaves
        // ample room. A longer format needs a new count, since snprintf cuts the text silently.
        std::snprintf(line, sizeof line, "texture %u %u %u ARGB8888\n  fill %08X\nend\n", a.file, a.w, a.h, a.colour);
        s += line;
    }
    return s;
}

// Stands in for the neighbour that turns an item's look into its icon texture: the model number is
// packed into a file name and loaded from the test's files. A null look is taken as file 0.
HGrTexture IconOfLook(const ItemCliLook* look) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(look ? look->model : 0, name);
    return GrTextureCreateFromFile(name, 0x30);
}

// The first PvP upgrade that names an icon file of its own (not a composite's).
uint32_t PlainUpgrade() {
    // The names run crosswise: upgrade definitions are bounded by kConstItemPvpItemCount and item
    // definitions by kConstItemPvpUpgradeCount. Swapping them to match the names would search the
    // wrong range. Row 0 is skipped because 0 is the answer for "none found".
    for (uint32_t i = 1; i < kConstItemPvpItemCount; ++i)
        if (ConstItemPvpGetUpgradeDef(i)->key && !(ConstItemPvpGetUpgradeDef(i)->values[kConstPvpUpgradeFlags] & 4)) return i;
    return 0;
}

// Adds to the harness what an item image reads from outside: texture files, preferences, and a
// neighbour table whose item lookup goes to the item service. Tests put an item into the service
// with Hold, create the control with Make and read its state or its layer models.
class GmCtlItemImageTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the set-up would go on over a half-built harness.
        if (HasFatalFailure()) return;
        UiArtWriteFiles(ItemArt());
        prefs = std::make_unique<PrefsOnTempFile>();
        // Value initialisation leaves the entries that are not set below null.
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.ItemCliGetItemInfo = &ItemCliFindItemInfo;
        t.ItemIconTexture = &IconOfLook;
        UiNeighboursSet(&t);
    }
    // The icon caches are cleared and the neighbours taken out while the harness still stands. The
    // preferences go last, so they are still there during the base TearDown.
    void TearDown() override {
        UiIconCacheClear(&UiIconItemCache());
        UiIconCacheClear(&UiIconPvpItemCache());
        UiIconCacheClear(&UiIconPvpUpgradeCache());
        UiNeighboursSet(nullptr);
        UiSkillHarness::TearDown();
        prefs.reset();
    }
    std::unique_ptr<PrefsOnTempFile> prefs;
    // An item of the item service with icon file `model`, item flags and a quantity.
    void Hold(uint32_t id, uint32_t quantity, uint32_t flags = 0, uint32_t model = 5001) {
        ItemCliContext* ctx = ItemCliGetContext();
        // A failed ASSERT leaves Hold but not the calling test, which then runs on without the
        // item.
        ASSERT_NE(ItemCliItemSetInfo(ctx, id, model, 2, 1, 2, 0, 0, flags, 5, nullptr), nullptr);
        const std::wstring coded = TextEncodeParams(8, 7u, L"Ember Shard", 0u);
        // The quantity goes in with the name, not with the item info above, so leaving out this
        // call would also lose the quantity.
        ItemCliItemSetName(ctx, id, 0, quantity, coded.c_str(), 0, nullptr);
    }
    // Creates the control in a 58 by 64 rectangle and steps once, so that its layers are drawn
    // before a test looks at them. The create record is a local, so its address is good only until
    // Make returns.
    FrameId Make(uint32_t flags, uint32_t item = 0, uint32_t kind = 0) {
        const GmCtlItemImageCreate c{flags, 0, item, kind};
        const FrameId f = CreateAt(&GmCtlItemImageProc, FrameRect{100, 100, 158, 164}, 0, 1, reinterpret_cast<intptr_t>(&c));
        Step(0.016f);
        return f;
    }
    // Message 75 replaces item and kind together; the step then redraws. A kind left at 0 means an
    // item of the item service, as in Make.
    void SetItem(FrameId f, uint32_t item, uint32_t kind = 0) {
        const GmCtlItemImageItem r{0, item, kind};
        FrameSend(f, 75, reinterpret_cast<intptr_t>(&r), 0);
        Step(0.016f);
    }
    // Copies just the first digitCount entries, so whatever the rest of the array holds cannot
    // disturb a comparison.
    static std::vector<uint32_t> Digits(const GmCtlItemImageInfo& i) {
        return std::vector<uint32_t>(i.digits, i.digits + i.digitCount);
    }
};

} // namespace

TEST_F(GmCtlItemImageTest, QuantitiesShowTheirDigitsFromTheLeft) {
    // 0 and 1 give no digits, and 12345 is held at 9999 because there is room for four. 250 gives
    // 2, 5, 0: the highest digit comes first and no leading zeros are added.
    const struct { uint32_t quantity; std::vector<uint32_t> digits; } cases[] = {
        {1, {}}, {0, {}}, {2, {2}}, {10, {1, 0}}, {250, {2, 5, 0}}, {1000, {1, 0, 0, 0}}, {9999, {9, 9, 9, 9}},
        {12345, {9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        uint32_t d[4] = {};
        const uint32_t n = GmCtlItemImageDigits(c.quantity, d);
        EXPECT_EQ(std::vector<uint32_t>(d, d + n), c.digits) << c.quantity;
    }
    // Through the control: the item's own quantity, then an override; the digit models draw on
    // content layer 6, one per digit.
    Hold(71, 250);
    const FrameId f = Make(kGmItemImageQuantity, 71);
    EXPECT_EQ(Digits(GmCtlItemImageRead(f)), (std::vector<uint32_t>{2, 5, 0}));
    EXPECT_EQ(Models(f, 6).size(), 3u);
    uint32_t shown = 0;
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&shown), 0);
    EXPECT_EQ(shown, 250u);
    FrameSend(f, 72, 1, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(f, 6).empty()) << "a quantity of 1 shows no digits";
    FrameSend(f, 72, 10, 0);
    Step(0.016f);
    EXPECT_EQ(Digits(GmCtlItemImageRead(f)), (std::vector<uint32_t>{1, 0}));
    FrameSend(f, 72, -1, 0);
    // Message 73 replaces the whole set of look flags, so 0 also drops the quantity flag given at
    // creation.
    FrameSend(f, 73, 0, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(f, 6).empty()) << "no digits without flag 0x20";
}

TEST_F(GmCtlItemImageTest, AQuantityBeyondFourDigitsShows9999AndIsLoggedOnce) {
    Hold(72, 12345);
    const FrameId f = Make(kGmItemImageQuantity, 72);
    // Forces a second draw of the same quantity. With one draw alone, a count of one log line
    // would not show that repeats are held back.
    FrameInvalidate(f);
    Step(0.016f);
    EXPECT_EQ(Digits(GmCtlItemImageRead(f)), (std::vector<uint32_t>{9, 9, 9, 9}));
    EXPECT_EQ(LogCount(L"has quantity 12345"), 1u);
    uint32_t shown = 0;
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&shown), 0);
    // The query answers the capped number that is drawn, not the 12345 the service holds.
    EXPECT_EQ(shown, 9999u);
}

TEST_F(GmCtlItemImageTest, LayersFollowTheLookFlags) {
    Hold(73, 1);
    // Dimming lowers the icon's alpha to 192 and picks frame cell 2, unless Cell3 is set, which
    // takes the frame to 3. Cell3 also sets the background to 3, but Background2 goes before it
    // there: both together give background 2 and frame 3. Overlay B on top of A changes overlay 4
    // into 5.
    const struct {
        uint32_t flags;
        uint32_t background, frame, overlay, alpha;
    } cases[] = {
        {0, 0, 0, 0, 255},
        {kGmItemImageNoBackground, kGmItemImageNoCell, 0, 0, 255},
        {kGmItemImageNoBackground2, kGmItemImageNoCell, 0, 0, 255},
        {kGmItemImageCell3 | kGmItemImageDimmed, 3, 3, 0, 192},
        {kGmItemImageDimmed, 0, 2, 0, 192},
        {kGmItemImageFrame1, 0, 1, 0, 255},
        {kGmItemImageBackground2 | kGmItemImageCell3, 2, 3, 0, 255},
        {kGmItemImageOverlayA, 0, 0, 4, 255},
        {kGmItemImageOverlayA | kGmItemImageOverlayB, 0, 0, 5, 255},
    };
    // One control runs through the whole table, which also shows that message 73 replaces flags
    // instead of adding them: the row with Dimmed alone follows Cell3 with Dimmed and must be back
    // at background 0 and frame 2.
    const FrameId f = Make(0, 73);
    for (const auto& c : cases) {
        FrameSend(f, 73, c.flags, 0);
        Step(0.016f);
        const GmCtlItemImageInfo i = GmCtlItemImageRead(f);
        EXPECT_EQ(i.backgroundCell, c.background) << std::hex << c.flags;
        EXPECT_EQ(i.frameCell, c.frame) << std::hex << c.flags;
        EXPECT_EQ(i.overlay, c.overlay) << std::hex << c.flags;
        EXPECT_EQ(i.iconAlpha, c.alpha) << std::hex << c.flags;
        // Layer 1 holds the background, 2 the icon, 4 the frame and 5 the overlay. Hiding the
        // background must not take the frame or the icon with it, so those two are expected in
        // every row.
        EXPECT_EQ(Models(f, 1).size(), c.background == kGmItemImageNoCell ? 0u : 1u) << std::hex << c.flags;
        EXPECT_EQ(Models(f, 5).size(), c.overlay ? 1u : 0u) << std::hex << c.flags;
        EXPECT_EQ(Models(f, 4).size(), 1u);
        EXPECT_EQ(Models(f, 2).size(), 1u);
    }
}

TEST_F(GmCtlItemImageTest, WithoutAnItemOnlyBackgroundAndFrameDraw) {
    // The quantity and overlay flags and a key label are set on purpose: without an item none of
    // them may draw.
    const FrameId f = Make(kGmItemImageQuantity | kGmItemImageOverlayB);
    FrameSend(f, 74, '1', 0);
    Step(0.016f);
    EXPECT_EQ(Models(f, 1).size(), 1u);
    EXPECT_EQ(Models(f, 4).size(), 1u);
    for (uint32_t layer : {2u, 5u, 6u}) EXPECT_TRUE(Models(f, layer).empty()) << layer;
    // Starting at 7 makes sure that the zeros below were written by the control and are not just
    // left over.
    uint32_t item = 7, shown = 7;
    FrameSend(f, 70, reinterpret_cast<intptr_t>(&item), 0);
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&shown), 0);
    EXPECT_EQ(item, 0u);
    EXPECT_EQ(shown, 0u);
}

TEST_F(GmCtlItemImageTest, KeyCodesPickTheirLabelCells) {
    // Codes 49 to 57 and 96 to 104 both map to cells 0 to 8, codes 32 to 43 to cells 10 to 21, and
    // 48 and 95 share cell 9. The rows test the ends of these ranges and the codes just outside
    // them.
    const struct { uint32_t code, cell; } cases[] = {
        {49, 0}, {57, 8}, {96, 0}, {104, 8}, {32, 10}, {43, 21}, {48, 9}, {95, 9},
        {44, kGmItemImageNoCell}, {58, kGmItemImageNoCell}, {105, kGmItemImageNoCell}, {31, kGmItemImageNoCell},
        {'A', kGmItemImageNoCell},
    };
    for (const auto& c : cases) EXPECT_EQ(GmCtlItemImageKeyCell(c.code), c.cell) << c.code;
    Hold(74, 1);
    const FrameId f = Make(0, 74);
    // 51 - 49 = 2, so the third cell is expected. The control has no overlay flags, so the label
    // is the one model on layer 5.
    FrameSend(f, 74, 51, 0);
    Step(0.016f);
    EXPECT_EQ(GmCtlItemImageRead(f).keyCell, 2u);
    EXPECT_EQ(Models(f, 5).size(), 1u);
    FrameSend(f, 74, 'Z', 0);
    Step(0.016f);
    EXPECT_EQ(GmCtlItemImageRead(f).keyCell, kGmItemImageNoCell);
    EXPECT_TRUE(Models(f, 5).empty());
}

TEST_F(GmCtlItemImageTest, TheBackgroundTakesTheRarityColourWhenThePreferenceIsOn) {
    // The order of the checks matters where flags meet: 0x400000 wins over 0x20000, and 0x10000000
    // turns the green of 0x10 into red. With none of the flags the colour is white, which leaves
    // the cell untinted.
    const struct { uint32_t flags, colour; } cases[] = {
        {0x10 | 0x10000000, 0xFFED1C24}, {0x10, 0xFF00FF00}, {0x400000, 0xFFAF78FF},
        {0x20000, 0xFFFFD232},           {0x400000 | 0x20000, 0xFFAF78FF}, {0, 0xFFFFFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(GmCtlItemImageRarityColour(c.flags), c.colour) << std::hex << c.flags;
    Hold(75, 1, 0x10);
    const FrameId f = Make(0, 75);
    EXPECT_EQ(GmCtlItemImageRead(f).backgroundColour, 0xFFFFFFFFu) << "preference off";
    PrSetFlag(88, 1);
    // Makes the background draw again now that the preference is on; the colour is read after that
    // draw.
    FrameInvalidate(f);
    Step(0.016f);
    EXPECT_EQ(GmCtlItemImageRead(f).backgroundColour, 0xFF00FF00u);
    ASSERT_EQ(Models(f, 1).size(), 1u);
    EXPECT_EQ(Models(f, 1)[0].color, 0xFF00FF00u);
    // The item still carries 0x10 and the preference is still on, so the white can come only from
    // the change to background cell 2.
    FrameSend(f, 73, kGmItemImageBackground2, 0);
    Step(0.016f);
    EXPECT_EQ(GmCtlItemImageRead(f).backgroundColour, 0xFFFFFFFFu) << "other cells are not tinted";
}

TEST_F(GmCtlItemImageTest, PvpIndexesAreCheckedAgainstTheirTables) {
    // The definitions read the 340-row table, the upgrades the 390-row one.
    uint32_t flags = 0;
    // The table names run crosswise here too: an item definition is read with
    // ConstItemPvpGetUpgrade, an upgrade further down with ConstItemPvpGetItem. The flags of the
    // same row come back through the pointer.
    EXPECT_EQ(GmCtlItemImageIconFile(kGmItemKindPvpItemDef, 1, &flags), ConstItemPvpGetUpgrade(1)->key);
    EXPECT_EQ(flags, ConstItemPvpGetUpgrade(1)->values[kConstPvpItemFlags]);
    const uint32_t upgrade = PlainUpgrade();
    ASSERT_NE(upgrade, 0u);
    EXPECT_EQ(GmCtlItemImageIconFile(kGmItemKindPvpUpgradeDef, upgrade, &flags), ConstItemPvpGetItem(upgrade)->key);
    EXPECT_EQ(flags, ConstItemPvpGetItem(upgrade)->values[kConstPvpUpgradeFlags]);
    const FrameId f = Make(0);
    // 340 and 390 are the first indexes past their tables, and 0xFFFFFFFF would slip through a
    // signed comparison as -1. A refused item or kind is stored as 0, which message 70 then
    // reports. The valid upgrade shows that the control still takes an item after refusals.
    const struct { uint32_t item, kind, shown; const wchar_t* log; } cases[] = {
        {340, kGmItemKindPvpItemDef, 0, L"definition 340 is beyond"},
        {390, kGmItemKindPvpUpgradeDef, 0, L"upgrade 390 is beyond"},
        {0xFFFFFFFF, kGmItemKindPvpItemDef, 0, L"definition 4294967295 is beyond"},
        {upgrade, kGmItemKindPvpUpgradeDef, upgrade, nullptr},
        {12, 7, 0, L"kind 7 is not known"},
    };
    for (const auto& c : cases) {
        SetItem(f, c.item, c.kind);
        uint32_t item = 1;
        FrameSend(f, 70, reinterpret_cast<intptr_t>(&item), 0);
        EXPECT_EQ(item, c.shown) << c.item;
        if (c.log) {
            EXPECT_EQ(LogCount(c.log), 1u) << c.item;
        }
    }
}

TEST_F(GmCtlItemImageTest, APvpDefinitionWithoutIconFileIsNoItem) {
    // A definition without icon file of its own: either none at all, or a composite's whose
    // geometry is not known.
    uint32_t none = 0;
    // Stops at the first hit, because none is part of the loop condition. The bound is the item
    // definitions' own, despite its name.
    for (uint32_t i = 1; i < kConstItemPvpUpgradeCount && !none; ++i) {
        const ConstItemPvpUpgradeRow* row = ConstItemPvpGetItemDef(i);
        if (row->key == 0 || (row->values[kConstPvpItemFlags] & 4)) none = i;
    }
    ASSERT_NE(none, 0u);
    // The flags pointer may be null when a caller wants just the file.
    EXPECT_EQ(GmCtlItemImageIconFile(kGmItemKindPvpItemDef, none, nullptr), 0u);
    const FrameId f = Make(0, 0);
    SetItem(f, none, kGmItemKindPvpItemDef);
    uint32_t item = 1;
    FrameSend(f, 70, reinterpret_cast<intptr_t>(&item), 0);
    EXPECT_EQ(item, 0u);
    EXPECT_TRUE(Models(f, 2).empty());
    EXPECT_EQ(Models(f, 4).size(), 1u) << "the frame still draws";
}

TEST_F(GmCtlItemImageTest, AMissingIconFileShowsTheWaitPlaceholderUntilItArrives) {
    Hold(76, 1, 0, 5002); // icon file 5002 is not in the archive yet
    const FrameId f = Make(0, 76);
    // The placeholder is child 0 of the image, and its id is kept to tell a lasting placeholder
    // from one that was made anew.
    const FrameId wait = FrameGetChild(f, 0);
    ASSERT_NE(wait, 0u);
    Step(0.016f);
    EXPECT_EQ(Models(wait, 0).size(), 1u);
    Advance(0.5f);
    EXPECT_EQ(FrameGetChild(f, 0), wait) << "still waiting";
    UiArtWriteFiles("texture 5002 64 64 ARGB8888\n  fill FF10A010\nend\n");
    Advance(0.2f);
    // The placeholder fades and the image draws again; a new item removes it.
    SetItem(f, 0);
    EXPECT_EQ(FrameGetChild(f, 0), 0u);
    // A second control for the same item finds file 5002 at once and so never gets a placeholder.
    const FrameId present = Make(0, 76);
    EXPECT_EQ(FrameGetChild(present, 0), 0u);
}

TEST_F(GmCtlItemImageTest, TheTooltipFollowsTheKindAndTheOverride) {
    Hold(77, 3);
    const FrameId f = Make(0, 77);
    // Hovers long enough for the tooltip to open, compares its procedure, then moves the mouse
    // away and lets time pass, so that the next call does not find the old tooltip. No tooltip at
    // all counts as false.
    auto tipProc = [&](FrameProc proc) {
        HoverOn(f);
        Advance(1.5f);
        const FrameId tip = FrameGetTooltipFrame();
        const bool has = tip && FrameHasProc(tip, proc);
        MoveTo(5, 5);
        Advance(0.1f);
        return has;
    };
    EXPECT_TRUE(tipProc(&GmTipItemProc));
    // With a quantity override the tooltip is the one built by GmTipItemCodeProc, although the
    // item is still held by the service.
    FrameSend(f, 72, 2, 0);
    EXPECT_TRUE(tipProc(&GmTipItemCodeProc));
    SetItem(f, 0);
    EXPECT_EQ(FrameHasTooltip(f), 0u);
    SetItem(f, PlainUpgrade(), kGmItemKindPvpUpgradeDef);
    EXPECT_TRUE(tipProc(&GmTipItemPvpUpgradeDefProc));
    // Dimmed images keep whatever tooltip they had.
    FrameSend(f, 73, kGmItemImageDimmed, 0);
    SetItem(f, 0);
    // The same message took the tooltip away above, when the image was not dimmed.
    EXPECT_NE(FrameHasTooltip(f), 0u);
}

TEST_F(GmCtlItemImageTest, TheSizeQueryAnswersTheSetSize) {
    const FrameId f = Make(0);
    // Differs from both the control's own 58 by 64 and the 200 by 200 offered in the query, so the
    // answer can come only from message 76.
    const GmCtlItemImageSize size{40.0f, 48.0f};
    FrameSend(f, 76, reinterpret_cast<intptr_t>(&size), 0);
    FrameSize answer{};
    FrameSizeQuery q{200.0f, 200.0f, &answer};
    FrameMsgSend(f, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_EQ(answer.w, 40.0f);
    EXPECT_EQ(answer.h, 48.0f);
}

TEST_F(GmCtlItemImageTest, AnItemTheServiceNoLongerHoldsDrawsWithoutQuantity) {
    // Item 4242 was never put into the service. Unlike item 0, which leaves layer 2 empty, the id
    // is kept and an icon model still draws.
    const FrameId f = Make(kGmItemImageQuantity, 4242);
    uint32_t shown = 7;
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&shown), 0);
    EXPECT_EQ(shown, 0u);
    EXPECT_TRUE(Models(f, 6).empty());
    EXPECT_EQ(Models(f, 2).size(), 1u) << "the blank icon stands in";
}

} // namespace uiskill_gm_ctl_item_image_test
