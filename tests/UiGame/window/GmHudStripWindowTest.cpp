// The view's HUD over the drawn demo map (tests/support/UiGameWindow.h): the services announce the
// map and the player's character, the view makes its HUD parts as the program binds them, and
// the skill bar in the bottom centre shows the character's skills in their tool-made icons over
// its art, one slot recharging with its icon darkened by the sweep, and the health bar above it
// filled in its colour to the character's health.
#include "tests/support/UiGameWindow.h"

#include "Const/ConstKey.h"
#include "Dn/Dn.h"
#include "Engine/AgentView/AvApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkBar.h"
#include "tests/support/UiArtFiles.h"
#include "tests/UiSkill/UiSkillSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_hud_strip_window_test {

namespace {

constexpr uint32_t kPlayer = 1;
constexpr AgentId kAgent = 40;
constexpr uint32_t kMission = 10;
constexpr Vector2 kStart{-800.0f, 0.0f};
constexpr uint32_t kBarArt = 0x806040u, kHealthFill = 0x30C030u;

std::string HudArt() {
    std::string s = UiSkillArt();
    for (uint32_t file : {143021u, 143022u, 143023u, 143024u})
        s += "texture " + std::to_string(file) + " 64 64 ARGB8888\n  fill FF806040\nend\n";
    s += "texture 205431 16 16 ARGB8888\n  fill FF30C030\n  rect 8 0 8 16 00000000\nend\n"
         "texture 205437 32 32 ARGB8888\n  fill 00000000\nend\n";
    return s;
}

class GmHudStripWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DnSetEnabled(0);
        GmCtlTestSetSkillIcons(UiSkillIcons(), 11);
        UiArtWriteFiles(HudArt());
        BindClientUi();
        FrameKeyBindingsSet(kFrameKeyBindingCount, ConstKeyGetDefaults());
        CreateGame();
    }
    void TearDown() override {
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        GmCtlTestSetSkillIcons(nullptr, 0);
        DnSetEnabled(1);
        UiGameWindowFixture::TearDown();
    }
    // A point in UI units (y up) of the picture (pixels, y down).
    static uint32_t At(const UiGamePicture& p, float x, float y) {
        const FrameSize screen = FrameGetScreenSize();
        const uint32_t px = uint32_t(x * float(kWidth) / screen.w), py = uint32_t(y * float(kHeight) / screen.h);
        return p.At(px, kHeight - 1 - py);
    }
    std::vector<HGrTexture> m_textures;
};

} // namespace

TEST_F(GmHudStripWindowTest, SkillBarAndHealthBarOverTheDemoMap) {
    std::vector<uint32_t> ids = {265556, 143021, 143022, 143023, 143024, 205431, 205437};
    for (uint32_t i = 0; i < 8; ++i) ids.push_back(1001 + i);
    ASSERT_TRUE(UiSkillPreloadTextures(ids, &m_textures));
    const UiLoadingArgs loading{kMission, 0, 0};
    Broadcast(kUiMsgLoadingScreen, &loading);
    EnterDemoMap(kPlayer, kMission, kStart.x, kStart.y);
    if (HasFatalFailure()) return;
    AnnouncePlayer(kPlayer, kAgent, kStart.x, kStart.y, Vector2{-1.0f, 0.0f});
    const FrameId view = FrameGetChild(Game(), kUiGameView);
    ASSERT_NE(view, 0u) << "no in-game view";
    Advance(2.0f); // the loading screen fades
    // The character's bar as the server sends it: skills 1 to 8 in the kit's icon colours.
    std::string skills, copies(32, '\0');
    for (uint32_t s = 1; s <= 8; ++s) skills.append(reinterpret_cast<const char*>(&s), 4);
    ASSERT_EQ(svctest::SvcMsg(219).U(uint32_t(kAgent)).List(skills).List(copies).U(1).Deliver(), 1);
    const FrameId bar = FrameGetChild(view, kGmViewChildSkillBar);
    const FrameId health = FrameGetChild(view, kGmViewChildStatHealth);
    ASSERT_TRUE(bar && health) << "the HUD parts are not the bound ones";
    ASSERT_TRUE(FrameHasProc(bar, &SkillBarProc));
    EXPECT_EQ(SkillBarRead(bar).agent, uint32_t(kAgent)) << "the view told the bar its agent";
    // The bottom centre: eight slots of 40; the health bar above, at half the character's health.
    const float x0 = (FrameGetScreenSize().w - 320.0f) / 2;
    FrameSetRect(bar, FramePoint{x0, 24}, FrameSize{320, 40});
    FrameSetRect(health, FramePoint{x0, 88}, FrameSize{320, 24});
    AgentViewSetBarValue(kAgent, 1, 0.5f);
    Advance(0.05f); // the stat bars read the agent view every frame
    // Slot 2 recharging: 6 of 8 seconds to go.
    const struct {
        uint32_t agent, skill, copy;
        float remaining, total;
    } recharge{uint32_t(kAgent), 3, 0, 6.0f, 8.0f};
    FrameBroadcast(0x1000005D, reinterpret_cast<intptr_t>(&recharge), 0);
    const UiGamePicture p = Shot(0.001f);

    // The art around the slots, below the row and left of slot 0.
    EXPECT_TRUE(UiSkillNear(At(p, x0 + 160, 16), kBarArt, 16)) << std::hex << At(p, x0 + 160, 16);
    EXPECT_TRUE(UiSkillNear(At(p, x0 - 10, 44), kBarArt, 16)) << std::hex << At(p, x0 - 10, 44);
    // The icons in slot order.
    for (uint32_t i : {0u, 1u, 4u, 7u})
        EXPECT_TRUE(UiSkillNear(At(p, x0 + 40.0f * float(i) + 20, 44), kSkIconColours[i] & 0xFFFFFFu, 24))
            << i << std::hex << " " << At(p, x0 + 40.0f * float(i) + 20, 44);
    // The recharging slot: three quarters of its icon darkened by the sweep.
    uint32_t dark = 0, lit = 0, all = 0;
    for (float y = 30; y < 58; y += 2)
        for (float x = x0 + 86; x < x0 + 114; x += 2) {
            const uint32_t c = At(p, x, y);
            ++all;
            if (UiSkillNear(c, UiSkillShaded(kSkIconColours[2] & 0xFFFFFFu), 24)) ++dark;
            else if (UiSkillNear(c, kSkIconColours[2] & 0xFFFFFFu, 24)) ++lit;
        }
    EXPECT_GT(dark + lit, all * 8 / 10) << "icon or shaded icon";
    EXPECT_NEAR(float(dark) / float(all), 0.75f, 0.12f);
    // The health bar: its colour to half its length.
    for (float x : {20.0f, 140.0f}) EXPECT_TRUE(UiSkillNear(At(p, x0 + x, 100), kHealthFill, 16)) << x << std::hex << " " << At(p, x0 + x, 100);
    for (float x : {180.0f, 300.0f}) EXPECT_FALSE(UiSkillNear(At(p, x0 + x, 100), kHealthFill, 40)) << x << std::hex << " " << At(p, x0 + x, 100);
}

} // namespace uigame_gm_hud_strip_window_test
