// The skill controls drawn through the whole stack on a Direct3D 9 window, over the tool-made art
// of the test kit: a row of skill images shows each icon's colour in its (transparent) border,
// recharge clocks at a quarter and at three quarters darken three quarters and one quarter of
// their icons, and the selection highlight shows its three images for hovered, selected and both;
// the tooltips, the item image, and the colour picker, status dots, effect pop and stat field
// follow below.
#include "Ui/Game/GmCharStat.h"
#include "Ui/Game/GmCharStatTest.h"
#include "Ui/Skill/GmAgentStatusDot.h"
#include "Ui/Skill/GmCtlColorPick.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"
#include "Ui/Skill/GmEffectFloater.h"

#include "Const/ConstItem.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Img/ImgAdj.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "UiSkillSupport.h"
#include "Ui/UiIcon.h"
#include "Ui/UiNeighbours.h"
#include "tests/UiAccount/UiAccountSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_ctl_sk_window_test {

namespace {

constexpr uint32_t kWidth = 400, kHeight = 300;

class GmCtlSkWindowTest : public Dx9StackWindow<UiSkillHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        // The file system reads the archive on its workers: the art is loaded before the first
        // drawing, and the handles keep it in the renderer's cache.
        std::vector<uint32_t> ids = {265556, 265559, 122679, 122681, 122683};
        for (uint32_t i = 0; i < 8; ++i) ids.push_back(1001 + i);
        Preload(ids);
        m_scale = float(kWidth) / FrameGetScreenSize().w;
    }
    // Loads the files' textures and keeps them until the test ends.
    void Preload(const std::vector<uint32_t>& ids) {
        const size_t first = m_textures.size();
        for (uint32_t id : ids) {
            wchar_t name[kFilePackedNameSize];
            FileIdToName(id, name);
            m_textures.push_back(GrTextureCreateFromFile(name, 0x30));
            m_textures.push_back(GrTextureCreateFromFile(name, 16));
            m_textures.push_back(GrTextureCreateFromFile(name, 48));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        size_t ready = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            GrTextureUpdate();
            ready = 0;
            for (size_t i = first; i < m_textures.size(); ++i) ready += GrTextureIsReady(m_textures[i]) ? 1 : 0;
            if (ready == m_textures.size() - first) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(ready, m_textures.size() - first) << "textures still loading";
    }
    void TearDown() override {
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        UiSkillHarness::TearDown();
    }
    std::vector<uint32_t> Shot() {
        FrameLayoutPass();
        FrameContentPass(0.016f);
        FrameCacheDraw(0.016f);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // The pixels of a frame's rectangle (units from the screen's lower-left), inset by `inset`
    // units.
    std::vector<uint32_t> Area(const std::vector<uint32_t>& px, FrameRect r, float inset) const {
        std::vector<uint32_t> out;
        const int x1 = int((r.x1 + inset) * m_scale), x2 = int((r.x2 - inset) * m_scale);
        const int y1 = int((r.y1 + inset) * m_scale), y2 = int((r.y2 - inset) * m_scale);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) out.push_back(px[size_t(kHeight - 1 - y) * kWidth + size_t(x)]);
        return out;
    }
    uint32_t Centre(const std::vector<uint32_t>& px, FrameRect r) const {
        const int x = int((r.x1 + r.x2) / 2 * m_scale), y = int((r.y1 + r.y2) / 2 * m_scale);
        return px[size_t(kHeight - 1 - y) * kWidth + size_t(x)];
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
        return true;
    }
    // The colour under black at alpha 160.
    static uint32_t Shaded(uint32_t c) {
        uint32_t out = 0xFF000000u;
        for (int s = 0; s < 24; s += 8) out |= uint32_t(((c >> s) & 0xFF) * 95 / 255) << s;
        return out;
    }
    FrameId Place(FrameProc proc, FrameRect r, uint32_t style = 0) {
        return CreateAt(proc, r, style);
    }
    std::vector<HGrTexture> m_textures;
    float m_scale = 1.0f;
};

} // namespace

TEST_F(GmCtlSkWindowTest, IconsClocksAndHighlightsByPixels) {
    const FrameRect slots[4] = {{20, 150, 84, 214}, {100, 150, 164, 214}, {180, 150, 244, 214}, {260, 150, 324, 214}};
    FrameId images[4];
    for (uint32_t i = 0; i < 4; ++i) {
        images[i] = Place(&GmCtlSkImageProc, slots[i]);
        FrameSend(images[i], 87, i + 1, 0);
    }
    const GmCtlSkTimes quarter{6.0f, 8.0f}, threeQuarters{2.0f, 8.0f};
    FrameSend(images[1], 84, reinterpret_cast<intptr_t>(&quarter), 0);
    FrameSend(images[2], 84, reinterpret_cast<intptr_t>(&threeQuarters), 0);
    const FrameRect marks[3] = {{20, 40, 100, 80}, {120, 40, 200, 80}, {220, 40, 300, 80}};
    FrameId highlights[3];
    for (uint32_t i = 0; i < 3; ++i) highlights[i] = Place(&GmCtlSelectionProc, marks[i]);
    FrameSend(highlights[0], 70, 1, 0); // hovered: image 0
    FrameSend(highlights[1], 71, 1, 0); // selected: image 1
    FrameSend(highlights[2], 70, 1, 0); // both: image 2
    FrameSend(highlights[2], 71, 1, 0);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();

    // The icons show their own colours (the placeholder nowhere).
    for (uint32_t i : {0u, 3u})
        EXPECT_TRUE(Near(Centre(px, slots[i]), kSkIconColours[i], 24)) << i << std::hex << " " << Centre(px, slots[i]);
    // The clocks darken the part still to sweep: three quarters of the icon at a quarter of the
    // time, one quarter at three quarters.
    const struct { uint32_t slot; float share; } clocks[] = {{1, 0.75f}, {2, 0.25f}};
    for (const auto& c : clocks) {
        const std::vector<uint32_t> area = Area(px, slots[c.slot], 8.0f);
        uint32_t dark = 0, lit = 0;
        for (uint32_t p : area) {
            if (Near(p, Shaded(kSkIconColours[c.slot]), 24)) ++dark;
            else if (Near(p, kSkIconColours[c.slot], 24)) ++lit;
        }
        ASSERT_FALSE(area.empty());
        EXPECT_GT(dark + lit, area.size() * 9 / 10) << c.slot << ": icon or shaded icon";
        EXPECT_NEAR(float(dark) / float(area.size()), c.share, 0.08f) << c.slot;
    }
    // The three highlight images.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(Near(Centre(px, marks[i]), kSkHighlightColours[i], 16))
            << i << std::hex << " " << Centre(px, marks[i]);
}

} // namespace uiskill_gm_ctl_sk_window_test

// ---- Tooltips --------------------------------------------------------------------------------------
// A skill tooltip and an item tooltip over the tooltip background (a solid 32 x 32 texture) with
// the stat icon sheet (eleven 16 x 16 cells of distinct colours): the background fills the
// tooltip, the recharge and activation boxes show their cells, and the item tooltip's right
// edge stays within 400 units (and the window's margins) of its left.
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstSkill.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Skill/GmCtlSkStat.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipItem.h"
#include "Ui/Skill/GmTipSkill.h"

namespace uiskill_gm_ctl_sk_window_test {

namespace {

constexpr uint32_t kTipBackground = 0xFF284060;
constexpr uint32_t kStatCells[11] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
                                     0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF800080};

class GmTipWindowTest : public GmCtlSkWindowTest {
protected:
    std::string StringSource() const override {
        return "language 0\n1 .\n4 %num1%\n8 %str1%\n877 %str1% (%str2%)\n"
               "20000 Ember Ward\n20003 Wards the caster.\n34036 Spell\n";
    }
    void SetUp() override {
        GmCtlSkWindowTest::SetUp();
        if (HasFatalFailure()) return;
        char line[64];
        std::string art = "texture 143005 32 32 ARGB8888\n  fill FF284060\nend\ntexture 9131 128 32 ARGB8888\n  cells 16 16";
        for (uint32_t c : kStatCells) {
            std::snprintf(line, sizeof line, " %08X", c);
            art += line;
        }
        art += "\nend\n";
        UiArtWriteFiles(art);
        for (uint32_t id : {143005u, 9131u}) {
            wchar_t name[kFilePackedNameSize];
            FileIdToName(id, name);
            for (uint32_t flags : {0u, 16u, 18u, 0x30u, 48u})
                m_textures.push_back(GrTextureCreateFromFile(name, flags));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            GrTextureUpdate();
            size_t ready = 0;
            for (HGrTexture t : m_textures) ready += GrTextureIsReady(t) ? 1 : 0;
            if (ready == m_textures.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_row = *ConstSkillGet(1);
        m_row.name = 20000;
        m_row.description = m_row.description2 = 20003;
        m_row.type = 1;
        m_row.attribute = 51;
        m_row.title = 48;
        m_row.value56 = 0;
        m_row.bytes52[0] = m_row.bytes52[1] = 0;
        m_row.costs[3] = 0;
        m_row.third[0] = 0;
        m_row.value76 = 12;
        m_row.float60 = 2.5f;
        GmCtlTestSetSkillRows(&m_row, 1);
        m_links = GmSkBoundLinks();
        m_links.PrefFlag = [](uint32_t) { return 1u; };
        m_links.PrefNumber = [](uint32_t) { return 0u; };
        GmSkTestSetLinks(&m_links);
    }
    void TearDown() override {
        GmSkTestSetLinks(nullptr);
        GmCtlTestSetSkillRows(nullptr, 0);
        GmCtlSkWindowTest::TearDown();
    }
    ConstSkillRow m_row{};
    GmSkLinks m_links{};
};

} // namespace

TEST_F(GmTipWindowTest, SkillAndItemTooltipsByPixels) {
    const GmTipSkillData data{1, 0, kGmTipSkillModeRange, 0, 0};
    const FrameId tip = Create(&GmTipSkillProc, 0, 1, reinterpret_cast<intptr_t>(&data));
    PumpTexts();
    const FrameSize wanted = FrameCalcSize(tip, FrameSize{1000, 1000});
    FrameSetRect(tip, FramePoint{40, 500}, wanted);
    // An item with a name far longer than 400 units.
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ItemCliItemSetInfo(ctx, 77, 100, 2, 1, 2, 0, 0, 0, 5, nullptr), nullptr);
    const std::wstring longName(200, L'm');
    const std::wstring coded = TextEncodeParams(8, 7u, longName.c_str(), 0u);
    ItemCliItemSetName(ctx, 77, 0, 1, coded.c_str(), 0, nullptr);
    const GmTipItemRecord record{77, 0};
    const FrameId itemTip = Create(&GmTipItemProc, 0, 2, reinterpret_cast<intptr_t>(&record));
    PumpTexts();
    const FrameSize itemSize = FrameCalcSize(itemTip, FrameSize{600, 400});
    FrameSetRect(itemTip, FramePoint{20, 60}, itemSize);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();
    const FrameRect box = FrameGetFrameRect(tip);
    // The background under the tooltip, away from its texts: the lower-right corner area.
    const FrameRect corner{box.x2 - 6, box.y1 + 1, box.x2 - 2, box.y1 + 3};
    EXPECT_TRUE(Near(Centre(px, corner), kTipBackground, 24)) << std::hex << Centre(px, corner);
    // The recharge (cell 3) and activation (cell 2) boxes' icons.
    for (auto [kind, cell] : {std::pair<uint32_t, uint32_t>{6, 3}, {5, 2}}) {
        const FrameId stat = FrameGetChild(tip, kind);
        ASSERT_NE(stat, 0u) << kind;
        const FrameRect icon = FrameGetFrameRect(FrameGetChild(stat, kGmCtlSkStatChildIcon));
        EXPECT_TRUE(Near(Centre(px, icon), kStatCells[cell], 40)) << kind << std::hex << " " << Centre(px, icon);
    }
    // The item tooltip: at most 400 units plus the window's margins, its background to its
    // right edge and not beyond.
    const FrameRect itemBox = FrameGetFrameRect(itemTip);
    const FrameMargins m = FrameGetMargins(itemTip);
    EXPECT_LE(itemBox.x2 - itemBox.x1, 400.0f + m.left + m.right + 0.01f);
    EXPECT_GT(itemBox.x2 - itemBox.x1, 300.0f);
    const FrameRect inside{itemBox.x2 - 5, itemBox.y1 + 1, itemBox.x2 - 3, itemBox.y1 + 3};
    const FrameRect outside{itemBox.x2 + 3, itemBox.y1 + 1, itemBox.x2 + 5, itemBox.y1 + 3};
    EXPECT_TRUE(Near(Centre(px, inside), kTipBackground, 24)) << std::hex << Centre(px, inside);
    EXPECT_FALSE(Near(Centre(px, outside), kTipBackground, 24)) << std::hex << Centre(px, outside);
}

// ---- Item image -------------------------------------------------------------------------------------
// An item image over a tool-made icon (a blue block on a transparent field) with quantity 250 and
// a rare item's flag: the icon shows its colour (below the digits), the background cell beside it the rarity tint
// (its cell 0 is white), and the three digit slots the colours of digits 2, 5 and 0 (each cell of
// the digit sheet has a block of its own colour at its left).

namespace {

constexpr uint32_t kItemIcon = 0xFF2050E0;
constexpr uint32_t kDigitColours[10] = {0xFFE03030, 0xFF30E030, 0xFFE0E030, 0xFF30E0E0, 0xFFE030E0,
                                        0xFFF09030, 0xFF9030F0, 0xFF30F090, 0xFF909090, 0xFFF0F0F0};

HGrTexture ItemIconOfLook(const ItemCliLook* look) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(look ? look->model : 0, name);
    return GrTextureCreateFromFile(name, 0x30);
}

class GmCtlItemWindowTest : public GmCtlSkWindowTest {
protected:
    void SetUp() override {
        GmCtlSkWindowTest::SetUp();
        if (HasFatalFailure()) return;
        std::string art = "texture 108152 128 128 ARGB8888\n  fill 00000000\n  rect 0 0 52 64 FFFFFFFF\nend\n"
                          "texture 108154 128 128 ARGB8888\n  fill 00000000\nend\n"
                          "texture 5001 64 64 ARGB8888\n  fill 00000000\n  rect 8 24 24 32 FF2050E0\nend\n"
                          "texture 107278 128 64 ARGB8888\n  fill 00000000\n";
        char line[96];
        for (uint32_t d = 0; d < 10; ++d) {
            std::snprintf(line, sizeof line, "  rect %u %u 10 16 %08X\n", 20 * (d % 6) + 1, 20 * (d / 6) + 2,
                          kDigitColours[d]);
            art += line;
        }
        art += "end\n";
        for (uint32_t id : {143031u, 197730u, 337391u, 257172u})
            art += "texture " + std::to_string(id) + " 32 32 ARGB8888\n  fill 00000000\nend\n";
        UiArtWriteFiles(art);
        Preload({108152, 108154, 5001, 107278, 143031, 197730, 337391, 257172});
        prefs = std::make_unique<PrefsOnTempFile>();
        PrSetFlag(88, 1);
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.ItemCliGetItemInfo = &ItemCliFindItemInfo;
        t.ItemIconTexture = &ItemIconOfLook;
        UiNeighboursSet(&t);
    }
    void TearDown() override {
        UiIconCacheClear(&UiIconItemCache());
        UiNeighboursSet(nullptr);
        GmCtlSkWindowTest::TearDown();
        prefs.reset();
    }
    // The pixel at a fraction of the image's drawn square (side = height x 1.1111112) from its
    // lower-left corner.
    uint32_t At(const std::vector<uint32_t>& px, FrameRect r, float fx, float fy) const {
        const float side = (r.y2 - r.y1) * 1.1111112f;
        const FrameRect p{r.x1 + fx * side, r.y1 + fy * side, r.x1 + fx * side, r.y1 + fy * side};
        return Centre(px, p);
    }
    std::unique_ptr<PrefsOnTempFile> prefs;
};

} // namespace

TEST_F(GmCtlItemWindowTest, IconDigitsAndRarityTintByPixels) {
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ItemCliItemSetInfo(ctx, 91, 5001, 2, 1, 2, 0, 0, 0x10, 5, nullptr), nullptr);
    const std::wstring coded = TextEncodeParams(8, 7u, L"Ember Shard", 0u);
    ItemCliItemSetName(ctx, 91, 0, 250, coded.c_str(), 0, nullptr);
    const FrameRect r{100, 100, 190, 190};
    const GmCtlItemImageCreate create{kGmItemImageQuantity, 0, 91, 0};
    const FrameId f = CreateAt(&GmCtlItemImageProc, r, 0, 1, reinterpret_cast<intptr_t>(&create));
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();
    // The icon block: texels 8-32 across, 24-56 down: 0.125-0.5 of the side across, 0.125-0.625 up.
    EXPECT_TRUE(Near(At(px, r, 0.3f, 0.3f), kItemIcon, 24)) << std::hex << At(px, r, 0.3f, 0.3f);
    // The background beside the block: white cell 0 tinted green (flag 0x10, preference on).
    EXPECT_TRUE(Near(At(px, r, 0.04f, 0.3f), 0xFF00FF00u, 24)) << std::hex << At(px, r, 0.04f, 0.3f);
    // Digits 2, 5 and 0 in slots 0-2 (slot x at 12/64 of the side each, the quads 0.625-0.9375 high).
    const uint32_t digits[3] = {2, 5, 0};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t p = At(px, r, 0.1875f * i + 0.06f, 0.78f);
        EXPECT_TRUE(Near(p, kDigitColours[digits[i]], 24)) << i << std::hex << " " << p;
    }
    // No fourth digit: the tinted background shows in slot 3's own part.
    EXPECT_TRUE(Near(At(px, r, 0.1875f * 3 + 0.06f, 0.78f), 0xFF00FF00u, 24)) << std::hex << At(px, r, 0.1875f * 3 + 0.06f, 0.78f);
    EXPECT_EQ(GmCtlItemImageRead(f).digitCount, 3u);
}

// ---- Colour picker, status dots, effect floater, stat field ------------------------------------

namespace {

constexpr uint32_t kPickFrame = 0xFF3050F0u, kPickHighlight = 0xFFF0D020u;
constexpr uint32_t kPickBase = 0xFFB57152u; // exact in 5:6:5, as the swatches' DXT3 keeps it
constexpr uint32_t kDotColours[4] = {0xFFE02020u, 0xFF20E020u, 0xFF2020E0u, 0xFFE0E020u};
constexpr uint32_t kMarkerColours[3] = {0xFFE020E0u, 0xFF20E0E0u, 0xFFF0F0F0u};
constexpr uint32_t kFloaterColour = 0xFF40C070u;
const uint32_t kPickValues[7] = {0x15, 0x35, 0x55, 0x75, 0x95, 0xB5, 0xD5};

// The base colour tinted by a colour-table value, as the renderer adjusts it.
uint32_t Tinted(uint32_t value) {
    ConstColorAdjust a{};
    ConstColorGetRecord(value, &a);
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    if (a.brightness != 0.0f || a.contrast != 1.0f) ImgAdjMatrixBrightnessContrast(&m, a.brightness, a.contrast);
    if (a.hue != 0.0f || a.saturation != 1.0f || a.value != 1.0f) ImgAdjMatrixHueSaturation(&m, a.hue, a.saturation, a.value);
    uint32_t texels[16];
    std::fill(texels, texels + 16, kPickBase);
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(texels)};
    ImgAdjApply(levels, ImgFormat::Argb8888, ImgSize{4, 4}, 1, &m);
    return texels[0];
}

std::string Border(uint32_t x, uint32_t colour) {
    char line[200];
    std::snprintf(line, sizeof line, "  rect %u 0 32 3 %08X\n  rect %u 29 32 3 %08X\n  rect %u 0 3 32 %08X\n  rect %u 0 3 32 %08X\n",
                  x, colour, x, colour, x, colour, x + 29, colour);
    return line;
}

class GmPickWindowTest : public GmCtlSkWindowTest {
protected:
    std::string StringSource() const override {
        return "language 0\n1 .\n2 ;\n3 ?\n4 %num1%\n768 Level\n769 Your level.\n772 Attribute points\n"
               "707 Level %num1% of it\n";
    }
    void SetUp() override {
        GmCtlSkWindowTest::SetUp();
        if (HasFatalFailure()) return;
        char line[160];
        std::string art = "texture 175123 128 32 ARGB8888\n  fill 00000000\n" + Border(0, kPickFrame) +
                          Border(64, kPickHighlight);
        std::snprintf(line, sizeof line, "  rect 96 0 32 32 %08X\nend\n", kPickBase);
        art += line;
        art += "texture 164397 64 64 ARGB8888\n  fill 00000000\nend\n";
        std::snprintf(line, sizeof line, "texture 143004 32 32 ARGB8888\n  cells 16 16 %08X %08X %08X %08X\nend\n",
                      kDotColours[0], kDotColours[1], kDotColours[2], kDotColours[3]);
        art += line;
        std::snprintf(line, sizeof line, "texture 164481 32 32 ARGB8888\n  cells 16 16 %08X %08X %08X FF000000\nend\n",
                      kMarkerColours[0], kMarkerColours[1], kMarkerColours[2]);
        art += line;
        UiArtWriteFiles(art);
        Preload({175123, 164397, 143004, 164481});
    }
    void TearDown() override {
        GmAgentStatusDotTestSetLinks(nullptr);
        GmCharStatTestSetLinks(nullptr);
        GmCtlSkWindowTest::TearDown();
    }
    uint32_t At(const std::vector<uint32_t>& px, float x, float y) const { return Centre(px, FrameRect{x, y, x, y}); }
};

intptr_t PlainProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return FrameDefaultProc(msg, wparam, lparam); }

} // namespace

TEST_F(GmPickWindowTest, SwatchesDotsFloaterAndStatFieldByPixels) {
    // Seven swatches in two rows of 80-unit cells, swatch 5 selected and swatch 2 hovered.
    const GmCtlColorPickCreate pick{kPickValues, kGmColorPickTableColours, 0, 7, 2, 5};
    const FrameId picker = CreateAt(&GmCtlColorPickProc, FrameRect{10, 130, 330, 290}, 0, 1, reinterpret_cast<intptr_t>(&pick));
    // A row of status dots: every dot and condition marker 2.
    static const GmAgentStatusDotLinks links = {[](AgentId) { return 1u; }, [](AgentId) { return kAgentViewCharacter; },
                                                [](AgentId) { return 0x8882u; }, [](AgentId) { return 2u; }};
    GmAgentStatusDotTestSetLinks(&links);
    const GmAgentStatusDotCreate dotsArg{12};
    CreateAt(&GmAgentStatusDotProc, FrameRect{10, 100, 150, 116}, 0, 2, reinterpret_cast<intptr_t>(&dotsArg));
    // The stat field.
    static const GmCharStatLinks stats = {[](uint32_t) { return 21; }, nullptr, nullptr, nullptr, nullptr};
    GmCharStatTestSetLinks(&stats);
    const uint32_t level = 9;
    const FrameId stat = CreateAt(&GmCharStatProc, FrameRect{10, 60, 200, 84}, 0, 4, reinterpret_cast<intptr_t>(&level));
    PumpTexts();
    // The pointer rests on swatch 2 while the swatches settle.
    Step(0.016f);
    const FrameId hovered = FrameGetChild(picker, 2);
    HoverOn(hovered);
    Advance(0.5f, 0.016f);
    // An effect pop over a 40-unit entry, at its largest: 0.2 s in, four times the entry at full
    // opacity.
    const FrameId entry = CreateAt(&PlainProc, FrameRect{250, 20, 290, 60}, 0, 3);
    const HGrMaterial solid = GrMaterialCreateSolid(&kFloaterColour, 0x3E0, 0);
    const float quad[4] = {0, 0, 1, 1}, origin[2] = {0, 0}, one[2] = {1, 1};
    const HGrModel model = GmCtlSkImageCreateQuadModel(quad, solid, origin, one);
    const FrameId floater = GmEffectStartFloater(entry, 1, model, FrameRect{0, 0, 1, 1}, 0);
    GrModelClose(model);
    GrMaterialClose(solid);
    const float tick[2] = {0.2f, 0.2f};
    FrameMsgSend(floater, kFrameMsgTimeTick, reinterpret_cast<intptr_t>(tick), 0);
    Step(0.0f);
    const std::vector<uint32_t> px = Shot();

    for (uint32_t i = 0; i < 7; ++i) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(picker, i));
        const uint32_t expected = Tinted(kPickValues[i]), got = Centre(px, r);
        EXPECT_TRUE(Near(got, expected, 24)) << i << std::hex << " " << got << " for " << expected;
    }
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < 7; ++i) distinct += Near(Tinted(kPickValues[i]), kPickBase, 24) ? 0 : 1;
    EXPECT_GE(distinct, 5u) << "the values tint the base";
    // Selected and hovered: the highlight frame at full size; a swatch at rest: its frame at 0.85.
    for (uint32_t i : {5u, 2u}) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(picker, i));
        const uint32_t edge = At(px, r.x1 + 2.5f, (r.y1 + r.y2) / 2);
        EXPECT_TRUE(Near(edge, kPickHighlight, 24)) << i << std::hex << " " << edge;
    }
    const FrameRect rest = FrameGetFrameRect(FrameGetChild(picker, 0));
    EXPECT_TRUE(Near(At(px, rest.x1 + 9.0f, (rest.y1 + rest.y2) / 2), kPickFrame, 24))
        << std::hex << At(px, rest.x1 + 9.0f, (rest.y1 + rest.y2) / 2);
    EXPECT_FALSE(Near(At(px, rest.x1 + 2.0f, (rest.y1 + rest.y2) / 2), kPickFrame, 24)) << "outside the shrunk swatch";
    // The dots from the right edge: marker cell 1, then dots 1 to 4.
    const uint32_t row[5] = {kMarkerColours[1], kDotColours[0], kDotColours[1], kDotColours[2], kDotColours[3]};
    for (uint32_t i = 0; i < 5; ++i) {
        const float x = 150.0f - 16.0f * float(i) - 8.0f;
        EXPECT_TRUE(Near(At(px, x, 108), row[i], 24)) << i << std::hex << " " << At(px, x, 108);
    }
    // The pop covers four times the entry about its centre (270, 40): 190 to 350 across.
    EXPECT_TRUE(Near(At(px, 200, 40), kFloaterColour, 24)) << std::hex << At(px, 200, 40);
    EXPECT_TRUE(Near(At(px, 340, 40), kFloaterColour, 24)) << std::hex << At(px, 340, 40);
    EXPECT_FALSE(Near(At(px, 180, 40), kFloaterColour, 24));
    // The stat field draws its label and number: text pixels in its line.
    const std::vector<uint32_t> field = Area(px, FrameGetFrameRect(stat), 0);
    const uint32_t background = At(px, 380, 290);
    EXPECT_GT(std::count_if(field.begin(), field.end(), [&](uint32_t p) { return !Near(p, background, 40); }), 20);
}

} // namespace uiskill_gm_ctl_sk_window_test

// ---- Skill list -----------------------------------------------------------------------------------
// A compact skill list of 30 entries in 44-unit cells: 26 skills without cost in the first group,
// drawn in a centred grid with each icon's colour at its cell, and four energy skills in a second,
// closed group that draws nothing below its header.
#include "Base/rtl/Prop.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Ui/Skill/GmCtlSkList.h"

namespace uiskill_gm_ctl_sk_window_test {

namespace {

class GmCtlSkListWindowTest : public GmCtlSkWindowTest {
protected:
    void SetUp() override {
        GmCtlSkWindowTest::SetUp();
        if (HasFatalFailure()) return;
        m_sk = GmSkBoundLinks();
        m_sk.PrefFlag = [](uint32_t) { return 0u; };
        m_sk.PrefNumber = [](uint32_t n) { return n == kSkListPrefView ? 1u : 0u; };
        GmSkTestSetLinks(&m_sk);
        for (uint32_t i = 0; i < 8; ++i) {
            m_rows[i] = *ConstSkillGet(i + 1);
            m_rows[i].value56 = 0;
            m_rows[i].bytes52[0] = i < 4 ? 0 : 1; // skills 5-8 cost energy
        }
        GmCtlTestSetSkillRows(m_rows, 8);
        m_ownCharacter = PropGet(PropSlotCharacter) == nullptr;
        if (m_ownCharacter) PropSet(PropSlotCharacter, CharCliContextCreate());
    }
    void TearDown() override {
        GmCtlTestSetSkillRows(nullptr, 0);
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        GmCtlSkWindowTest::TearDown();
        GmSkTestSetLinks(nullptr);
    }
    ConstSkillRow m_rows[8];
    GmSkLinks m_sk{};
    bool m_ownCharacter = false;
};

} // namespace

TEST_F(GmCtlSkListWindowTest, CompactGridAndClosedGroupByPixels) {
    const float w = FrameGetScreenSize().w, h = FrameGetScreenSize().h;
    const FrameId list = Place(&GmCtlSkListProc, FrameRect{0, 0, w, h}, kSkListStyleCompact);
    const PrNotifyRecord grouping{kSkListPrefGrouping, 2}; // by cost
    FrameBroadcast(kPrNotifyNumber, reinterpret_cast<intptr_t>(&grouping), 0);
    for (uint32_t i = 0; i < 26; ++i) {
        const SkListEntry e{1 + i % 4, 0};
        FrameSend(list, 71, reinterpret_cast<intptr_t>(&e), 0);
    }
    for (uint32_t s = 5; s <= 8; ++s) {
        const SkListEntry e{s, 0};
        FrameSend(list, 71, reinterpret_cast<intptr_t>(&e), 0);
    }
    const FrameId groups = GmCtlSkListGroups(list);
    const FrameId open = FrameGetChild(groups, 0);
    const FrameId closed = FrameGetChild(groups, 0x20000u + ConstSkillGetThreshold(1));
    ASSERT_NE(open, 0u);
    ASSERT_NE(closed, 0u);
    FrameSend(closed, 83, 0, 0);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();

    // The open group's entries: a grid of 44-unit cells, centred, each showing its skill's icon.
    const FrameId entries = FrameGetChild(open, 1);
    const FrameRect area = FrameGetFrameRect(entries);
    const SkListGridShape shape = SkListGridCompute(26, area.x2 - area.x1, 44);
    // A list as wide as the screen lays its group's entries out side by side, many to a row.
    EXPECT_GE(shape.columns, 10u) << "entries' area " << area.x2 - area.x1 << " wide";
    std::vector<float> columns;
    uint32_t seen = 0, probed = 0;
    FrameId row = 0;
    uint32_t id = 0;
    CtlFrameListFindFrame(entries, kCtlFrameListFindFirst, 0, &row, &id);
    while (row) {
        SkListEntry e{0, 0};
        FrameSend(row, 73, reinterpret_cast<intptr_t>(&e), 0);
        const FrameRect r = FrameGetFrameRect(row);
        EXPECT_NEAR(r.x2 - r.x1, 44.0f, 0.5f);
        const float column = (r.x1 - area.x1 - shape.margin) / 44.0f;
        EXPECT_NEAR(column, std::round(column), 0.02f) << "entry " << id;
        if (std::find(columns.begin(), columns.end(), std::round(column)) == columns.end())
            columns.push_back(std::round(column));
        if (r.y1 >= 0 && r.y2 <= h) {
            EXPECT_TRUE(Near(Centre(px, r), kSkIconColours[e.skill - 1], 24))
                << "entry " << id << std::hex << " " << Centre(px, r);
            ++probed;
        }
        ++seen;
        CtlFrameListFindFrame(entries, kCtlFrameListFindNext, id, &row, &id);
    }
    EXPECT_EQ(seen, 26u);
    EXPECT_GE(probed, 8u) << "rows of icons inside the window";
    EXPECT_EQ(columns.size(), shape.columns);
    // The closed group: its entries hidden, and no icon colour in the strip below its header.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(closed, 1)));
    const FrameRect header = FrameGetFrameRect(FrameGetChild(closed, kSkListGroupChildHeader));
    ASSERT_GT(header.y1, 44.0f) << "room below the closed group";
    {
        const std::vector<uint32_t> below = Area(px, FrameRect{header.x1, header.y1 - 44, header.x2, header.y1}, 1.0f);
        uint32_t icons = 0;
        for (uint32_t p : below)
            for (uint32_t s = 4; s < 8; ++s) icons += Near(p, kSkIconColours[s], 24) ? 1 : 0;
        EXPECT_EQ(icons, 0u);
    }
}

} // namespace uiskill_gm_ctl_sk_window_test
