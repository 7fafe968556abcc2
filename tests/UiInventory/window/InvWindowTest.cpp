// A bag window, an item slot's empty-slot picture and the gold display on the whole drawing
// stack (Direct3D 9 in a window, tests/support/UiGameWindow.h), the UI bound as the program
// binds it: the empty slot shows its picture cell, and an amount above the carried gold draws
// in red until enough gold is carried; art made by the uiart tool's builder, texts in a font of
// solid blocks made by the fnt tool's encoder.
#include "tests/support/UiGameWindow.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiArtFiles.h"
#include "tests/UiSocial/ItemFeed.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tools/fnt/FntBuild.h"

#include "Client/Core/PrApi.h"
#include "Ui/Inventory/Inv.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvSalvage.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Social/GmGold.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr uint32_t kPictureRgb = 0xD0B040;
constexpr uint32_t kNoItemRgb = 0x20C040;
constexpr uint32_t kRowPicturesFile = 175137;
constexpr uint32_t kInventory = 7, kBag0 = 100, kItem = 11;
constexpr struct FrameRect kBagRect{10, 150, 221, 206}, kSlotRect{250, 150, 289, 198}, kGoldRect{10, 40, 310, 64},
    kInvRect{300, 20, 700, 740}, kSalvageRect{10, 0, 310, 240};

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
        };
        for (const auto& f : files) {
            std::snprintf(line, sizeof line, "texture %u %u %u ARGB8888\n  fill %08X\nend\n", f.file, f.w, f.h, f.colour);
            art += line;
        }
        UiArtWriteFiles(art);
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
    const UiGamePicture p = Cleared();
    EXPECT_GE(Count(p, [](uint32_t c) { return Near(c, kPictureRgb); }), 150u) << "the empty slot's picture cell";
    EXPECT_GE(Count(p, Red), 5u) << "5000 gold with 100 carried";
    EXPECT_EQ(Count(p, Golden), 0u);
    // Enough gold carried: the amount is no longer red.
    itemfeed::SetGold(kInventory, 6000, 0);
    Advance(0.1f);
    const UiGamePicture q = Cleared();
    EXPECT_EQ(Count(q, Red), 0u);
    EXPECT_GE(Count(q, Golden), 5u);
}

// The inventory window as the view's table makes it: the remembered bag open, the bag bar's and
// the equipment panel's slots drawn with their picture cells.
TEST_F(InvWindowTest, TheInventoryShowsItsBarTheOpenBagAndTheEquipmentSlots) {
    PrefsOnTempFile prefs;
    itemfeed::Item(12, 3);
    itemfeed::Bag(kInventory, itemfeed::kCarried, 0, kBag0, 5, 12);
    PrSetNumber(kInvPrefBag, 1);
    const FrameId inv = CreateAt(&InvProc, kInvRect, 0, 35, 0, L"Inventory");
    ASSERT_NE(inv, 0u);
    Advance(0.2f);
    ASSERT_TRUE(FrameGetChild(inv, 0)) << "bag 0 is open";
    const UiGamePicture p = Cleared();
    // The bar's slots and the panel's empty equipment slots show their picture cells.
    EXPECT_GE(Count(p, [](uint32_t c) { return Near(c, kPictureRgb); }), 5u * 150u);
    EXPECT_TRUE(FrameGetChild(FrameGetChild(inv, 0), kInvBagFirstSlotChild));
}

// A salvage answer with two components: a row per component, the materials row with the
// salvage picture of a row without an item, the first component selected (the slot picture in
// its left square), the selection moving with a click.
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
    const UiGamePicture p = Cleared();
    const auto rowCount = [&](uint32_t row, auto test) {
        uint32_t x1, y1, x2, y2;
        Pixels(FrameGetChild(list, row), &x1, &y1, &x2, &y2);
        return p.Count(x1, y1, x2, y2, test);
    };
    for (uint32_t row : {0u, 1u}) EXPECT_EQ(rowCount(row, [](uint32_t c) { return Near(c, kNoItemRgb); }), 0u) << row;
    EXPECT_GE(rowCount(kInvSalvageMaterials, [](uint32_t c) { return Near(c, kNoItemRgb); }), 300u)
        << "the materials row's picture";
    EXPECT_GE(rowCount(0, [](uint32_t c) { return Near(c, kPictureRgb); }), 300u) << "the selected row's slot picture";
    EXPECT_EQ(rowCount(1, [](uint32_t c) { return Near(c, kPictureRgb); }), 0u) << "row 1 is not selected";
    // Choosing row 1 moves the slot picture there.
    FrameNotify(FrameGetChild(list, 1), 7, 0, 0);
    Advance(0.05f);
    const UiGamePicture q = Cleared();
    const auto rowCountQ = [&](uint32_t row, auto test) {
        uint32_t x1, y1, x2, y2;
        Pixels(FrameGetChild(list, row), &x1, &y1, &x2, &y2);
        return q.Count(x1, y1, x2, y2, test);
    };
    EXPECT_EQ(rowCountQ(0, [](uint32_t c) { return Near(c, kPictureRgb); }), 0u);
    EXPECT_GE(rowCountQ(1, [](uint32_t c) { return Near(c, kPictureRgb); }), 300u);
}

} // namespace
