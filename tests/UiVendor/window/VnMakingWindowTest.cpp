// The Craft and Collect pages in the vendor window on the whole drawing stack (Direct3D 9 in a
// window, tests/support/UiGameWindow.h), the items told to the item service through its own
// message handlers: a product whose materials are partly missing shows the amount needed in the
// warning colour beside its element's icon (element 38 takes cell 40 of the sheet), and a
// collector whose requirement is not met shows the shortfall line until a matching stack
// arrives. Art made by the uiart tool's builder, texts in a font of solid blocks made by the fnt
// tool's encoder.
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiArtFiles.h"
#include "tests/support/UiGameWindow.h"
#include "tests/UiSocial/ItemFeed.h"
#include "tests/UiVendor/VendorFeed.h"
#include "tools/fnt/FntBuild.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstGameTypes.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Vendor/VnCollect.h"
#include "Ui/Vendor/VnCraft.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr uint32_t kInventory = 7, kBag0 = 100;
constexpr uint32_t kCell40 = 0xFF00FF, kCell38 = 0x00FFFF, kOtherCells = 0x606060;
constexpr struct FrameRect kVendorRect{20, 20, 620, 620};
constexpr uint32_t kMaterialDef = 200, kProductDef = 300, kProduct = 900, kStack = 31;
constexpr uint32_t kSample = 600, kReward = 610, kKey = 4242;

const ConstItemDefRow* Definitions(uint32_t def) {
    static const uint32_t material[] = {38, 1, 0, 0}, product[] = {38, 5, 0, 0};
    static const ConstItemDefRow rows[] = {{1.0f, 0, 0, 1, {material, 4}}, {1.0f, 0, 0, 1, {product, 4}}};
    if (def == kMaterialDef) return &rows[0];
    if (def == kProductDef) return &rows[1];
    return nullptr;
}

bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((pixel >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
        if (a - b > 12 || b - a > 12) return false;
    }
    return true;
}
uint32_t Channel(uint32_t c, uint32_t shift) { return c >> shift & 0xFF; }
// The warning colour of a short material as it reaches the back buffer (blended at edges).
bool Warning(uint32_t c) { return Channel(c, 16) >= 0xC0 && Channel(c, 8) < 0x80 && Channel(c, 0) < 0x80; }

class VnMakingWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        std::string art;
        char line[200];
        const struct { uint32_t file, w, h, colour; } files[] = {
            {kGmItemImageBackgroundFile, 128, 128, 0xFF3070D0}, {kGmItemImageFrameFile, 128, 128, 0x00000000},
            {kGmItemImageDigitsFile, 128, 64, 0x00000000},      {kGmItemImageKeyFile, 128, 128, 0x00000000},
            {kGmItemImageWaitFile, 64, 64, 0xFF808080},         {5001, 64, 64, 0xFF3070D0},
            {kGmGoldIconFile, 64, 32, 0xFFE0E0E0},              {kVnSkillPointIconFile, 16, 16, 0xFFFFFFFF},
        };
        for (const auto& f : files) {
            std::snprintf(line, sizeof line, "texture %u %u %u ARGB8888\n  fill %08X\nend\n", f.file, f.w, f.h, f.colour);
            art += line;
        }
        // The element sheet: 41 cells of 16 x 16, cells 38 and 40 in colours of their own.
        art += "texture " + std::to_string(kVnElementIconFile) + " 128 128 ARGB8888\n  cells 16 16";
        for (uint32_t c = 0; c <= 40; ++c) {
            const uint32_t rgb = c == 40 ? kCell40 : c == 38 ? kCell38 : kOtherCells;
            std::snprintf(line, sizeof line, " FF%06X", rgb);
            art += line;
        }
        art += "\nend\n";
        UiArtWriteFiles(art);
        BindClientUi();
        itemfeed::Player(4, 40);
        itemfeed::Inventory(kInventory);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 0, kBag0, 10);
        itemfeed::SetGold(kInventory, 100, 0);
        vendorfeed::Controlled(true);
        ItemCliSetDefinitionSource(&Definitions);
        VnPageSetProc(kVnPageCraft, &VnCraftProc, &VnCraftAcceptRecord);
        VnPageSetProc(kVnPageCollect, &VnCollectProc, &VnCollectAcceptRecord);
    }
    void TearDown() override {
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        VnPageSetProc(kVnPageCraft, nullptr);
        VnPageSetProc(kVnPageCollect, nullptr);
        ItemCliSetDefinitionSource(nullptr);
        vendorfeed::Controlled(false);
        UiGameWindowFixture::TearDown();
    }
    std::string StringSource() const override {
        return UiGameWindowFixture::StringSource() +
               "4 %num1%\n765 Gold\n766 Platinum\n967 Done\n968 Collect\n969 %num1% more %str1%\n970 Accept\n"
               "972 Craft\n973 %str1%\n974 %str1% %num1%\n975 Pick\n1043 Gold\n2506 %num1% %str1%\n";
    }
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
        const std::wstring path = m_dir.Path(L"vendor.fnt");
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
    uint32_t CountIn(const UiGamePicture& p, FrameId f, F test) {
        uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Pixels(f, &x1, &y1, &x2, &y2);
        return p.Count(x1, y1, x2, y2, test);
    }
    void Settle() {
        Advance(0.1f);
        PumpTexts();
        Advance(0.1f);
    }

    HvTempDir m_dir;
    FrameId m_vendor = 0;
};

TEST_F(VnMakingWindowTest, ShortMaterialShowsItsAmountInTheWarningColourBesideItsIcon) {
    UseBlockFont();
    if (HasFatalFailure()) return;
    vendorfeed::Described(kProduct, 2, 0, kProductDef, 1, 0, 1);
    vendorfeed::Described(kStack, 11, 0x80000, kMaterialDef, 0, 0, 2);
    itemfeed::Place(kInventory, kStack, kBag0, 0);
    m_vendor = CreateAt(&VnFrameProc, kVendorRect, 0, 72, 0, L"Vendor");
    ASSERT_NE(m_vendor, 0u);
    const uint32_t products[1] = {kProduct};
    const VnCraftRecord record{{kVnPageCraft, 5, 0, 1}, 1.0f, 1, products};
    const FrameId page = VnFrameAddPage(m_vendor, &record.head);
    ASSERT_NE(page, 0u);
    // The detail where the page's form puts it.
    const FrameId detail = FrameGetChild(page, kVnCraftChildDetail);
    ASSERT_NE(detail, 0u);
    FrameSetRect(detail, FramePoint{10, 300}, FrameSize{560, 155});
    Settle();
    ASSERT_TRUE(FrameIsShown(detail));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, kVnCraftChildBtnCraft))) << "2 of 5";
    const UiGamePicture p = Cleared();
    // The 16 x 16 icon at the window's scale.
    EXPECT_GE(CountIn(p, detail, [](uint32_t c) { return Near(c, kCell40); }), 20u) << "element 38 draws cell 40";
    EXPECT_EQ(CountIn(p, detail, [](uint32_t c) { return Near(c, kCell38); }), 0u);
    EXPECT_GE(CountIn(p, detail, Warning), 5u) << "the amount needed in the warning colour";
    // Enough material: the amount is no longer in the warning colour.
    itemfeed::Quantity(kStack, 6);
    Settle();
    const UiGamePicture q = Cleared();
    EXPECT_EQ(CountIn(q, detail, Warning), 0u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, kVnCraftChildBtnCraft)));
}

TEST_F(VnMakingWindowTest, UnmetRequirementShowsTheShortfallLine) {
    UseBlockFont();
    if (HasFatalFailure()) return;
    vendorfeed::Described(kSample, 14, 0x80000, 1498, 0, kKey, 10);
    vendorfeed::Item(kReward, 15, 0);
    vendorfeed::Described(701, 14, 0x80000, 1498, 0, kKey, 6);
    itemfeed::Place(kInventory, 701, kBag0, 0);
    m_vendor = CreateAt(&VnFrameProc, kVendorRect, 0, 72, 0, L"Vendor");
    ASSERT_NE(m_vendor, 0u);
    const uint32_t rewards[1] = {kReward};
    const std::wstring words = TextEncode(968);
    const VnCollectRecord record{{kVnPageCollect, 5, 0, 1}, 1.0f, 1, rewards, words.c_str(), kSample};
    const FrameId page = VnFrameAddPage(m_vendor, &record.head);
    ASSERT_NE(page, 0u);
    Settle();
    const FrameId shortfall = FrameGetChild(page, kVnCollectChildShortfall);
    ASSERT_NE(shortfall, 0u);
    ASSERT_TRUE(FrameIsShown(shortfall));
    const UiGamePicture p = Cleared();
    EXPECT_GE(CountIn(p, shortfall, [](uint32_t c) { return (c & 0xFFFFFF) != (kClear & 0xFFFFFF); }), 20u)
        << "the line is drawn";
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, kVnCollectChildBtnAccept)));
    vendorfeed::Described(702, 14, 0x80000, 1498, 0, kKey, 4);
    itemfeed::Place(kInventory, 702, kBag0, 1);
    Settle();
    EXPECT_FALSE(FrameIsShown(shortfall)) << "10 carried";
}

} // namespace
