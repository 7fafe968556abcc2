// The HUD's action strip drawn through the whole stack on a Direct3D 9 window over art the uiart
// tool's builder makes: the skill bar's background around its slots, the slots' icons, a slot
// recharging with three quarters of its icon darkened, the health bar filled to half its length
// in its colour, the weapon bar's active set over its frame art; the warm-up bar, the skill
// monitor and the bundle button are drawn with them.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Game/GmSkMonitor.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmBundle.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmSkWarmup.h"
#include "Ui/Skill/GmWeaponBar.h"
#include "Ui/UiIcon.h"
#include "Ui/UiNeighbours.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "UiSkillSupport.h"
#include "tests/Svc/SvcKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_sk_bar_window_test {

namespace {

// (the platform headers name a function FrameRect)
using UiRect = struct FrameRect;

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kOwnAgent = 40, kOwnPlayer = 4;
constexpr uint32_t kBarArt = 0xFF806040u, kHealthFill = 0xFF30C030u, kSetFrame = 0xFFC0C0C0u, kSetRim = 0xFF404040u;

std::string StripArt() {
    return "texture 143021 64 64 ARGB8888\n  fill FF806040\nend\n"
           "texture 205431 16 16 ARGB8888\n  fill FF30C030\n  rect 8 0 8 16 00000000\nend\n"
           "texture 205437 32 32 ARGB8888\n  fill 00000000\nend\n"
           "texture 144758 128 64 ARGB8888\n  fill FFC0C0C0\n  rect 0 0 64 4 FF404040\n  rect 0 0 4 64 FF404040\n"
           "  rect 64 0 64 64 00000000\nend\n"
           "texture 143032 64 64 ARGB8888\n  fill 00000000\nend\n";
}

uint32_t g_flagsOn = 1;
GmSkLinks g_links{};
// An item's icon: the texture of its model file.
HGrTexture ItemIconOfModel(const ItemCliLook* look) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(look ? look->model : 0, name);
    return GrTextureCreateFromFile(name, 0x30);
}

class GmSkBarWindowTest : public Dx9StackWindow<UiSkillHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        UiArtWriteFiles(StripArt());
        std::vector<uint32_t> ids = {265556, 143021, 205431, 205437, 144758, 143032};
        for (uint32_t i = 0; i < 8; ++i) ids.push_back(1001 + i);
        ASSERT_TRUE(UiSkillPreloadTextures(ids, &m_textures));
        m_scale = float(kWidth) / FrameGetScreenSize().w;
        SvcTestRegisterTablesAgain();
        g_links = GmSkBoundLinks();
        g_links.PrefFlag = [](uint32_t flag) -> uint32_t { return flag >= 13 && flag <= 16 ? g_flagsOn : 0; };
        g_links.PrefNumber = [](uint32_t) { return 0u; };
        g_links.SignalKeyHeld = [] { return 0u; };
        GmSkTestSetLinks(&g_links);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->maskA = MsCliCtx()->maskC = MsCliCtx()->maskD = 0x7FFFFFFFu;
        MsCliCtx()->instanceType = 1;
        MsCliCtx()->playerNumber = kOwnPlayer;
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        SvcTestSetSendHook(&svctest::SvcRecordSend);
    }
    void TearDown() override {
        FrameDestroyChildren(Parent());
        if (ItemCliContext* ctx = ItemCliGetContext()) ItemCliInventoryDestroyAll(ctx);
        SvcTestSetSendHook(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        PropSet(PropSlotMission, nullptr);
        MissionCliContextDestroy(m_mission);
        GmSkTestSetLinks(nullptr);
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
    uint32_t At(const std::vector<uint32_t>& px, float x, float y) const {
        const int ix = int(x * m_scale), iy = int(y * m_scale);
        return px[size_t(kHeight - 1 - iy) * kWidth + size_t(ix)];
    }
    // The items' icons for the weapon bar: the item service's lookup and a model's icon, with the
    // own agent's inventory; EndItemIcons undoes it.
    void UseItemIcons() {
        m_neighbours = UiNeighbours{};
        m_neighbours.version = kUiNeighboursVersion;
        m_neighbours.ItemCliGetItemInfo = &ItemCliFindItemInfo;
        m_neighbours.ItemIconTexture = &ItemIconOfModel;
        UiNeighboursSet(&m_neighbours);
        ItemCliInventoryCreate(kOwnAgent, 0);
    }
    static void EndItemIcons() {
        UiIconCacheClear(&UiIconItemCache());
        UiNeighboursSet(nullptr);
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance) { return UiSkillNear(a, b, tolerance); }
    static uint32_t Shaded(uint32_t c) { return UiSkillShaded(c); }
    std::vector<HGrTexture> m_textures;
    float m_scale = 1.0f;
    void* m_mission = nullptr;
    UiNeighbours m_neighbours{};
};

} // namespace

TEST_F(GmSkBarWindowTest, SkillBarHealthBarAndWeaponBarByPixels) {
    // The character's bar: skills 1 to 8, whose icons are the kit's eight colours.
    std::string skills, copies(32, '\0');
    for (uint32_t s = 1; s <= 8; ++s) skills.append(reinterpret_cast<const char*>(&s), 4);
    ASSERT_EQ(svctest::SvcMsg(219).U(kOwnAgent).List(skills).List(copies).U(1).Deliver(), 1);
    // The skill bar in the bottom centre: eight slots of 40 in one row.
    const UiRect barRect{160, 20, 480, 60};
    const FrameId bar = CreateAt(&SkillBarProc, barRect, 0xC000, 101);
    FrameSend(bar, 71, kOwnAgent, 0);
    // The health bar above it, at half its length (the row's left texels fill, its right ones
    // stand for the empty rest); the energy bar beside it (nothing known).
    AgentViewSetLevel(kOwnAgent, 20);
    AgentViewSetBarValue(kOwnAgent, 1, 0.5f);
    const UiRect healthRect{160, 80, 320, 100};
    const FrameId health = CreateAt(&GmAgentStatusProc, healthRect, 0xA2000, 109);
    FrameSend(health, 70, kOwnAgent, 0);
    const FrameId energy = CreateAt(&GmAgentStatusProc, UiRect{330, 80, 480, 100}, 0x92000, 108);
    FrameSend(energy, 70, kOwnAgent, 0);
    // The weapon bar with set 0 active, the warm-up bar, the monitor and the bundle button.
    ItemCliInventoryCreate(kOwnAgent, 0);
    const UiRect weaponRect{500, 20, 600, 120};
    const FrameId weapons = CreateAt(&GmWeaponBarProc, weaponRect, 0, 113);
    const FrameId warm = CreateAt(&GmSkWarmupProc, UiRect{160, 120, 480, 140}, 0, 104);
    const FrameId monitor = CreateAt(&GmSkMonitorProc, UiRect{300, 300, 340, 340}, 0, 102);
    const FrameId bundle = CreateAt(&GmBundleProc, UiRect{260, 200, 380, 230}, 0, 11);
    Step(0.016f);
    // Slot 2 recharging: 6 of 8 seconds to go.
    const struct {
        uint32_t agent, skill, copy;
        float remaining, total;
    } recharge{kOwnAgent, 3, 0, 6.0f, 8.0f};
    FrameBroadcast(0x1000005D, reinterpret_cast<intptr_t>(&recharge), 0);
    uint32_t warming[4] = {kOwnAgent, 4, 0, 0};
    const float seconds = 3.0f;
    std::memcpy(&warming[2], &seconds, 4);
    std::memcpy(&warming[3], &seconds, 4);
    FrameBroadcast(0x10000027, reinterpret_cast<intptr_t>(warming), 0);
    Step(0.001f);
    ASSERT_TRUE(FrameIsValid(warm) && FrameIsValid(monitor) && FrameIsValid(bundle));
    EXPECT_NE(FrameGetFirstChild(warm), 0u) << "the warm-up shows its line";
    EXPECT_NE(FrameGetFirstChild(monitor), 0u) << "the monitor holds the agent's line";
    const std::vector<uint32_t> px = Shot();

    // The bar's art reaches beyond the slots: left of slot 0 and below the row.
    EXPECT_TRUE(Near(At(px, barRect.x1 - 8, 40), kBarArt, 16)) << std::hex << At(px, barRect.x1 - 8, 40);
    EXPECT_TRUE(Near(At(px, 320, barRect.y1 - 5), kBarArt, 16)) << std::hex << At(px, 320, barRect.y1 - 5);
    // The icons in their slots, in slot order.
    for (uint32_t i : {0u, 1u, 3u, 7u}) {
        const float cx = barRect.x1 + 40.0f * float(i) + 20.0f;
        EXPECT_TRUE(Near(At(px, cx, 40), kSkIconColours[i], 24)) << i << std::hex << " " << At(px, cx, 40);
    }
    // The recharging slot: three quarters of its icon darkened.
    uint32_t dark = 0, lit = 0, all = 0;
    for (float y = 26; y < 54; y += 1)
        for (float x = barRect.x1 + 86; x < barRect.x1 + 114; x += 1) {
            const uint32_t p = At(px, x, y);
            ++all;
            if (Near(p, Shaded(kSkIconColours[2]), 24)) ++dark;
            else if (Near(p, kSkIconColours[2], 24)) ++lit;
        }
    EXPECT_GT(dark + lit, all * 9 / 10) << "icon or shaded icon";
    EXPECT_NEAR(float(dark) / float(all), 0.75f, 0.08f);
    // The health bar: its colour up to half its length, not beyond.
    const float midY = (healthRect.y1 + healthRect.y2) / 2;
    EXPECT_TRUE(Near(At(px, healthRect.x1 + 20, midY), kHealthFill, 16)) << std::hex << At(px, healthRect.x1 + 20, midY);
    EXPECT_TRUE(Near(At(px, healthRect.x1 + 70, midY), kHealthFill, 16)) << std::hex << At(px, healthRect.x1 + 70, midY);
    EXPECT_FALSE(Near(At(px, healthRect.x1 + 90, midY), kHealthFill, 40)) << std::hex << At(px, healthRect.x1 + 90, midY);
    EXPECT_FALSE(Near(At(px, healthRect.x2 - 10, midY), kHealthFill, 40)) << std::hex << At(px, healthRect.x2 - 10, midY);
    // The weapon bar: the active set (set 0, full size) shows the frame half of its art over
    // its square: the frame's face in the middle, its rim (the art's top and left texels) only
    // along the square's top and left edges.
    const FrameId set0 = FrameGetChildByName(weapons, L"Slot1");
    ASSERT_NE(set0, 0u);
    const auto r0 = FrameGetFrameRect(set0);
    const float cx = (r0.x1 + r0.x2) / 2, cy = (r0.y1 + r0.y2) / 2, edge = r0.x2 - r0.x1;
    EXPECT_TRUE(Near(At(px, cx, cy), kSetFrame, 16)) << std::hex << At(px, cx, cy);
    EXPECT_TRUE(Near(At(px, r0.x1 + edge * 0.9f, r0.y1 + edge * 0.1f), kSetFrame, 16))
        << std::hex << At(px, r0.x1 + edge * 0.9f, r0.y1 + edge * 0.1f);
    EXPECT_TRUE(Near(At(px, r0.x1 + edge * 0.03f, cy), kSetRim, 16)) << std::hex << At(px, r0.x1 + edge * 0.03f, cy);
    EXPECT_TRUE(Near(At(px, cx, r0.y2 - edge * 0.03f), kSetRim, 16)) << std::hex << At(px, cx, r0.y2 - edge * 0.03f);
}

// A set's frame, its glow, its items' icons and its key label stand on content layers of their
// own, in that order (the renderer orders the quads of one layer by its own keys, whatever order
// they came in): the set's weapon shows over the set's frame.
TEST_F(GmSkBarWindowTest, AWeaponSetShowsItsWeaponOverItsFrame) {
    constexpr uint32_t kIcon = 0xFF2050E0u, kModel = 5001, kWeapon = 91;
    UiArtWriteFiles("texture 5001 64 64 ARGB8888\n  fill FF2050E0\nend\n");
    ASSERT_TRUE(UiSkillPreloadTextures({kModel}, &m_textures));
    UseItemIcons();
    ASSERT_NE(ItemCliItemSetInfo(ItemCliGetContext(), kWeapon, kModel, 2, 0, 0, 0, 0, 0, 5, nullptr), nullptr);
    ASSERT_EQ(svctest::SvcMsg(330).U(kOwnAgent).U(0).U(kWeapon).U(0).Deliver(), 1);
    const FrameId weapons = CreateAt(&GmWeaponBarProc, UiRect{500, 20, 600, 120}, 0, 113);
    Step(0.016f);
    const std::vector<uint32_t> px = Shot();
    const FrameId set0 = FrameGetChildByName(weapons, L"Slot1");
    ASSERT_NE(set0, 0u);
    const HGrModel* models = nullptr;
    EXPECT_EQ(FrameGetLayerModels(set0, 0, &models), 1u) << "the frame";
    EXPECT_EQ(FrameGetLayerModels(set0, 1, &models), 1u) << "the glow";
    EXPECT_EQ(FrameGetLayerModels(set0, 2, &models), 0u) << "no off-hand";
    EXPECT_EQ(FrameGetLayerModels(set0, 3, &models), 1u) << "the weapon's icon";
    EXPECT_EQ(FrameGetLayerModels(set0, 9, &models), 1u) << "the key label";
    const auto r0 = FrameGetFrameRect(set0);
    const uint32_t middle = At(px, (r0.x1 + r0.x2) / 2, (r0.y1 + r0.y2) / 2);
    EXPECT_TRUE(Near(middle, kIcon, 16)) << std::hex << middle;
    EndItemIcons();
}

// A set holding a weapon and an off-hand draws the off-hand's icon first and the weapon's over
// it, whichever of the two icons the renderer's own keys would take first: materials of both
// icons are kept through both cases, so their keys stay as they are, and the cases swap the two
// items' places in the set.
TEST_F(GmSkBarWindowTest, ASetsWeaponShowsOverItsOffHand) {
    constexpr uint32_t kColours[2] = {0xFF2050E0u, 0xFFE0A020u}, kModels[2] = {5001, 5002}, kItems[2] = {91, 92};
    UiArtWriteFiles("texture 5001 64 64 ARGB8888\n  fill FF2050E0\nend\n"
                    "texture 5002 64 64 ARGB8888\n  fill FFE0A020\nend\n");
    ASSERT_TRUE(UiSkillPreloadTextures({kModels[0], kModels[1]}, &m_textures));
    std::vector<HGrMaterial> held;
    for (uint32_t model : kModels) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(model, name);
        const HGrTexture icon = GrTextureCreateFromFile(name, 0x30);
        const uint32_t op = 7, flags = 2432;
        held.push_back(GrMaterialCreate(1, &icon, &op, &flags, nullptr, nullptr, 992, 11));
        GrTextureClose(icon);
    }
    UseItemIcons();
    for (uint32_t i = 0; i < 2; ++i)
        ASSERT_NE(ItemCliItemSetInfo(ItemCliGetContext(), kItems[i], kModels[i], 2, 0, 0, 0, 0, 0, 5, nullptr), nullptr);
    for (uint32_t weapon : {0u, 1u}) {
        const uint32_t offhand = 1 - weapon;
        ASSERT_EQ(svctest::SvcMsg(330).U(kOwnAgent).U(0).U(kItems[weapon]).U(kItems[offhand]).Deliver(), 1);
        const FrameId weapons = CreateAt(&GmWeaponBarProc, UiRect{500, 20, 600, 120}, 0, 113);
        Step(0.016f);
        const std::vector<uint32_t> px = Shot();
        const FrameId set0 = FrameGetChildByName(weapons, L"Slot1");
        ASSERT_NE(set0, 0u);
        const auto r0 = FrameGetFrameRect(set0);
        const uint32_t middle = At(px, (r0.x1 + r0.x2) / 2, (r0.y1 + r0.y2) / 2);
        EXPECT_TRUE(Near(middle, kColours[weapon], 16)) << "weapon " << kItems[weapon] << std::hex << " shows " << middle;
        FrameDestroy(weapons);
    }
    for (HGrMaterial m : held) GrMaterialClose(m);
    EndItemIcons();
}

// A hovered slot's glow and the plain borders of usable slots are drawn as a doubled product with
// the icon below: over art whose middle is the neutral grey (as the local world's overlays are),
// every icon keeps its colour, the hovered one included; only the rims change. (Art that is clear
// or missing there, whose stand-in is clear black, blackens the icon.)
TEST_F(GmSkBarWindowTest, AHoveredSlotLeavesTheOtherIconsAsTheyAre) {
    UiArtWriteFiles("texture 144753 64 64 ARGB8888\n  fill FF808080\n  rect 0 0 64 6 C0FFFFFF\nend\n"
                    "texture 143776 64 64 ARGB8888\n  fill FF808080\n  rect 0 0 64 2 FF101010\nend\n");
    ASSERT_TRUE(UiSkillPreloadTextures({144753, 143776}, &m_textures));
    std::string skills, copies(32, '\0');
    for (uint32_t s = 1; s <= 8; ++s) skills.append(reinterpret_cast<const char*>(&s), 4);
    ASSERT_EQ(svctest::SvcMsg(219).U(kOwnAgent).List(skills).List(copies).U(1).Deliver(), 1);
    const UiRect barRect{160, 20, 480, 60};
    const FrameId bar = CreateAt(&SkillBarProc, barRect, 0xC000, 101);
    FrameSend(bar, 71, kOwnAgent, 0);
    Step(0.016f);
    for (uint32_t hovered : {0u, 3u}) {
        // The slot's highlight on its image, as its hover sends it.
        const FrameId image = FrameGetChild(FrameGetChild(bar, hovered), 2);
        ASSERT_NE(image, 0u);
        FrameSend(image, 81, 1, 0);
        Step(0.016f);
        const std::vector<uint32_t> px = Shot();
        for (uint32_t i = 0; i < 8; ++i) {
            const float cx = barRect.x1 + 40.0f * float(i) + 20.0f;
            EXPECT_TRUE(Near(At(px, cx, 40), kSkIconColours[i], 24))
                << "hovering " << hovered << ", slot " << i << std::hex << " shows " << At(px, cx, 40);
        }
        FrameSend(image, 81, 0, 0);
        Step(0.016f);
    }
}

} // namespace uiskill_gm_sk_bar_window_test
