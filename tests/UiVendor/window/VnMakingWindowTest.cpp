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

#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstGameTypes.h"
#include "Const/ConstMap.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Vendor/VnCollect.h"
#include "Ui/Vendor/VnCraft.h"
#include "Ui/Vendor/VnCustomize.h"
#include "Ui/Vendor/VnLearnSkill.h"
#include "Ui/Vendor/VnPlayerInventory.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_making_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr uint32_t kInventory = 7, kBag0 = 100;
constexpr uint32_t kCell40 = 0xFF00FF, kCell38 = 0x00FFFF, kOtherCells = 0x606060;
constexpr struct FrameRect kVendorRect{20, 20, 620, 620};
constexpr uint32_t kProductDef = 300, kProduct = 900, kStack = 31;
constexpr uint32_t kSample = 600, kReward = 610, kKey = 4242;

// The product's recipe needs 5 of element 38; the materials name element 38 in modifier 592.
const ConstItemDefRow* Definitions(uint32_t def) {
    static const uint32_t product[] = {38, 5, 0, 0};
    static const ConstItemDefRow rows[] = {{1.0f, 0, 0, 1, {product, 4}}};
    return def == kProductDef ? &rows[0] : nullptr;
}
const std::vector<uint32_t> kElement38 = {itemfeed::Modifier(592, 38)};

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
        VnPageSetProc(kVnPageCustomize, nullptr);
        VnPageSetProc(kVnPageLearnSkill, nullptr);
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
    vendorfeed::Described(kStack, 11, 0x80000, 1498, 0, 0, 2, kElement38);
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

// A vendor transaction as the game server reads it: kind, gold and item ids each way; message 83
// adds one quantity byte per item after each item list.
std::string Deal(uint16_t code, uint8_t kind, uint32_t gold1, std::initializer_list<uint32_t> items1,
                 std::initializer_list<uint8_t> q1, uint32_t gold2, std::initializer_list<uint32_t> items2,
                 std::initializer_list<uint8_t> q2) {
    GamePeerMessage m(uint16_t(code | 0x8000));
    m.U8(kind).U32(gold1).U16(uint16_t(items1.size()));
    for (uint32_t i : items1) m.U32(i);
    if (code == 83) {
        m.U16(uint16_t(q1.size()));
        for (uint8_t q : q1) m.U8(q);
    }
    m.U32(gold2).U16(uint16_t(items2.size()));
    for (uint32_t i : items2) m.U32(i);
    if (code == 83) {
        m.U16(uint16_t(q2.size()));
        for (uint8_t q : q2) m.U8(q);
    }
    return m.Bytes();
}

// Each page's request on the loopback game server, pressed on the page as the player does: a
// craft of one product from whole stacks (83: the stacks, whose quantity bytes are 1 each as
// the request's encoding writes a list given without quantities, and the product with its
// quantity), a collector's exact give (83 with the part of the last stack), a customisation (80)
// and a skill learned (65 with the dialog value).
TEST_F(VnMakingWindowTest, PagesRequestsReachTheGameServerAsBytes) {
    if (HasFatalFailure()) return;
    constexpr uint32_t kTunic = 820, kSkill = 102;
    const std::string deals[4] = {
        Deal(83, kVnPageCraft, 0, {32, 31}, {1, 1}, 0, {kProduct}, {1}),
        Deal(83, kVnPageCollect, 0, {702, 703, 701}, {3, 5, 2}, 0, {kReward}, {1}),
        Deal(80, kVnPageCustomize, 250, {kTunic}, {}, 0, {}, {}),
        GamePeerMessage(uint16_t(65 | 0x8000)).U32(kSkill | kVnLearnDialogTag).Bytes(),
    };
    std::vector<AuthPeerStep> steps;
    for (const std::string& d : deals) steps.push_back({AuthPeerStep::Expect, "", uint32_t(d.size())});
    ASSERT_TRUE(ConnectGame(steps)) << gamePeer.Error();
    const size_t opening = GamePeer::Opening().size();
    const auto arrived = [&](size_t n) {
        return Pump([&] { return gamePeer.StepsDone() >= opening + n || !gamePeer.Error().empty(); }, 5000) &&
               gamePeer.StepsDone() >= opening + n;
    };
    PrLoad();
    vendorfeed::MapId(kConstMissionCount);
    vendorfeed::Points(13, 1);
    vendorfeed::Points(14, 1);
    VnPageSetProc(kVnPageCustomize, &VnCustomizeProc);
    VnPageSetProc(kVnPageLearnSkill, &VnLearnSkillPageProc, &VnLearnSkillAcceptRecord);
    // Materials of element 38: stacks of 4, 2 and 9; one product needs 5 (the 2 and the 4).
    vendorfeed::Described(kProduct, 2, 0, kProductDef, 1, 0, 1);
    const uint32_t materials[][2] = {{31, 4}, {32, 2}, {33, 9}};
    uint32_t slot = 0;
    for (const auto& m : materials) {
        vendorfeed::Described(m[0], 11, 0x80000, 1498, 0, 0, m[1], kElement38);
        itemfeed::Place(kInventory, m[0], kBag0, slot++);
    }
    // Collector: 10 wanted, stacks of 6, 3 and 5.
    vendorfeed::Described(kSample, 14, 0x80000, 1498, 0, kKey, 10);
    vendorfeed::Item(kReward, 15, 0);
    const uint32_t matching[][2] = {{701, 6}, {702, 3}, {703, 5}};
    for (const auto& m : matching) {
        vendorfeed::Described(m[0], 14, 0x80000, 1498, 0, kKey, m[1]);
        itemfeed::Place(kInventory, m[0], kBag0, slot++);
    }
    // A single item of a customisable kind.
    vendorfeed::Described(kTunic, 2, kVnCustomizeFlagKind, 1498, 0, 0, 1);
    itemfeed::Place(kInventory, kTunic, kBag0, slot++);
    itemfeed::SetGold(kInventory, 1000, 0);

    m_vendor = CreateAt(&VnFrameProc, kVendorRect, 0, 72, 0, L"Vendor");
    ASSERT_NE(m_vendor, 0u);
    const uint32_t products[1] = {kProduct}, rewards[1] = {kReward};
    const VnCraftRecord craft{{kVnPageCraft, 5, 0, 1}, 1.0f, 1, products};
    const std::wstring words = TextEncode(968);
    const VnCollectRecord collect{{kVnPageCollect, 5, 0, 1}, 1.0f, 1, rewards, words.c_str(), kSample};
    const VnPageRecord customize{kVnPageCustomize, 5, 250, 1};
    const uint32_t skills[2] = {kSkill, 0};
    const VnLearnSkillRecord learn{{kVnPageLearnSkill, 5, 0, 1}, 1, skills};
    const FrameId craftPage = VnFrameAddPage(m_vendor, &craft.head);
    const FrameId collectPage = VnFrameAddPage(m_vendor, &collect.head);
    const FrameId customizePage = VnFrameAddPage(m_vendor, &customize);
    const FrameId learnPage = VnFrameAddPage(m_vendor, &learn.head);
    ASSERT_TRUE(craftPage && collectPage && customizePage && learnPage);
    Advance(0.1f);

    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(craftPage, kVnCraftChildBtnCraft))) << "5 of element 38 carried";
    FrameNotify(FrameGetChild(craftPage, kVnCraftChildBtnCraft), 6, 0, 0);
    Advance(0.1f);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(craftPage, kVnCraftChildBtnCraft))) << "sent: pending";
    Advance(0.1f);
    EXPECT_TRUE(arrived(1)) << "the craft";
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(collectPage, kVnCollectChildBtnAccept))) << "10 carried, a reward chosen";
    FrameNotify(FrameGetChild(collectPage, kVnCollectChildBtnAccept), 6, 0, 0);
    Advance(0.1f);
    EXPECT_TRUE(arrived(2)) << "the give";
    FrameId row = 0;
    FrameSend(FrameGetChild(customizePage, kVnCustomizeChildInventory), kVnInvMsgRowOf, intptr_t(kTunic),
              reinterpret_cast<intptr_t>(&row));
    ASSERT_NE(row, 0u) << "the tunic is listed";
    FrameNotify(row, kVnItemNotifyClick, 0, 0);
    Advance(0.1f);
    FrameNotify(FrameGetChild(customizePage, kVnCustomizeChildBtnCustomize), 6, 0, 0);
    Advance(0.1f);
    EXPECT_TRUE(arrived(3)) << "the customisation";
    const FrameId list = FrameGetChild(learnPage, kVnLearnChildList);
    FrameSend(list, 76, intptr_t(kSkill), 0);
    FrameNotify(list, 8, 0, 0);
    Advance(0.1f);
    FrameNotify(FrameGetChild(learnPage, kVnLearnChildBtnAccept), 6, 0, 0);
    Advance(0.1f);

    EXPECT_TRUE(arrived(4)) << "the skill";
    VnPageSetProc(kVnPageCustomize, nullptr);
    VnPageSetProc(kVnPageLearnSkill, nullptr);
    PrUnload();
    // The requests in the order pressed, each as the server deciphered it.
    std::string want;
    for (const std::string& d : deals) want += d;
    const std::string got = gamePeer.Received();
    ASSERT_GE(got.size(), want.size()) << gamePeer.Error() << "\n" << nettest::Hex(got);
    EXPECT_EQ(nettest::Hex(got.substr(got.size() - want.size())), nettest::Hex(want));
}

} // namespace

} // namespace uivendor_vn_making_window_test
