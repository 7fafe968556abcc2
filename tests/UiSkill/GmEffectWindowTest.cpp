// The effect monitor and the level bar drawn through the whole stack on a Direct3D 9 window over
// the tool-made art of the test kit: three effect icons and a morale entry in a monitor right of
// the screen's centre stand from its right edge leftwards in their sort order after the morale
// entry; the level bar half way through a level fills its left half.
#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBuff.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Skill/GmProgress.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "UiSkillSupport.h"
#include "tests/Dx9/Dx9StackSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_effect_window_test {

namespace {

constexpr uint32_t kWidth = 400, kHeight = 300;
constexpr uint32_t kAgent = 40;
constexpr uint32_t kLevelFill = 0xFFE0A020, kLevelRest = 0xFF303030;

const GmSkLinks kLinks = {
    [](uint32_t) { return 0u; },   [](uint32_t) { return 0u; }, [] { return 0u; },
    [] { return 0u; },             [](uint32_t) { return 0u; }, [](uint32_t) {},
    [](uint32_t, uint32_t) { return 0u; }, [](uint32_t) { return 0u; }, [] { return 0u; },
};

class GmEffectWindowTest : public Dx9StackWindow<UiSkillHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        // The level bar's art: its colour row as a solid strip, its frame transparent.
        UiArtWriteFiles("texture 205430 16 16 ARGB8888\n  fill FF303030\n  rect 0 0 8 16 FFE0A020\nend\n"
                        "texture 205437 32 32 ARGB8888\n  fill 00000000\nend\n");
        std::vector<uint32_t> ids = {265556, 265559, 205430, 205437};
        for (uint32_t i = 0; i < 8; ++i) ids.push_back(1001 + i);
        ASSERT_TRUE(UiSkillPreloadTextures(ids, &m_textures));
        m_scale = float(kWidth) / FrameGetScreenSize().w;
        GmSkTestSetLinks(&kLinks);
        m_previousChar = PropGet(PropSlotCharacter);
        m_previousMission = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
    }
    void TearDown() override {
        FrameDestroyChildren(Parent());
        Step(0.016f);
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        PropSet(PropSlotMission, m_previousMission);
        MissionCliContextDestroy(m_mission);
        GmSkTestSetLinks(nullptr);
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
    // The pixel at a point in units from the screen's lower-left corner.
    uint32_t At(const std::vector<uint32_t>& px, float x, float y) const {
        const int ix = std::clamp(int(x * m_scale), 0, int(kWidth) - 1), iy = std::clamp(int(y * m_scale), 0, int(kHeight) - 1);
        return px[size_t(kHeight - 1 - iy) * kWidth + size_t(ix)];
    }
    std::vector<HGrTexture> m_textures;
    float m_scale = 1.0f;
    void* m_previousChar = nullptr;
    void* m_previousMission = nullptr;
    void* m_mission = nullptr;
};

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace

TEST_F(GmEffectWindowTest, IconsStandFromTheRightEdgeInSortOrder) {
    CharCliMoraleSet(kAgent, 110);
    for (uint32_t s = 1; s <= 3; ++s) BuffTargetAddTimed(kAgent, s, 1, s, Bits(600.0f));
    // A monitor of 40-unit icons right of the screen's centre.
    const float x1 = FrameGetScreenSize().w * 0.55f;
    const FrameRect at{x1, 150, x1 + 180, 190};
    const FrameId monitor = CreateAt(&GmEffectProc, at, 0, 75);
    const float icon = 40.0f;
    FrameSend(monitor, 71, reinterpret_cast<intptr_t>(&icon), 0);
    Step(0.016f);
    FrameSend(monitor, 70, kAgent, 0);
    Advance(1.0f); // the pops end
    // The expected order: the morale entry first, then the skills by their sort groups (the
    // earlier added first within a group).
    std::vector<uint32_t> skills = {1, 2, 3};
    std::stable_sort(skills.begin(), skills.end(),
                     [](uint32_t a, uint32_t b) { return GmEffectSortGroup(a + 4) < GmEffectSortGroup(b + 4); });
    const auto px = Shot();
    // Square i + 1 from the right edge (the morale entry is square 0): its centre column, in the
    // upper part (off the border and the time bar).
    for (uint32_t i = 0; i < 3; ++i) {
        const float x = at.x2 - icon * float(i + 2) + icon / 2, y = at.y1 + icon * 0.7f;
        EXPECT_TRUE(UiSkillNear(At(px, x, y), kSkIconColours[skills[i] - 1], 40))
            << "square " << i + 1 << " shows " << std::hex << At(px, x, y) << " for skill " << skills[i];
    }
    // The morale entry stands in the first square, with its text.
    const FrameId morale = FrameGetChild(monitor, kGmEffectChildMorale);
    ASSERT_NE(morale, 0u);
    FramePoint pos{};
    FrameGetGeometry(morale, &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, at.x2 - at.x1 - icon);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(morale, 2)));
}

TEST_F(GmEffectWindowTest, LevelBarFillsItsShareOfTheLevel) {
    uint32_t low = 0, high = 0;
    CharCliGetLevelBounds(5000, &low, &high);
    ASSERT_GT(high, low);
    CharCliCtx()->points[0].shown = int32_t(low + (high - low) / 2);
    CharCliCtx()->points[9].shown = 3;
    const FrameRect at{50, 60, 350, 80};
    const FrameId level = CreateAt(&GmLevelProgressProc, at, 0, 79);
    Step(0.016f);
    PumpTexts();
    const auto px = Shot();
    const float y = (at.y1 + at.y2) / 2;
    EXPECT_TRUE(UiSkillNear(At(px, at.x1 + 75, y), kLevelFill, 40)) << std::hex << At(px, at.x1 + 75, y);
    EXPECT_TRUE(UiSkillNear(At(px, at.x2 - 75, y), kLevelRest, 40)) << std::hex << At(px, at.x2 - 75, y);
    (void)level;
}

} // namespace uiskill_gm_effect_window_test
