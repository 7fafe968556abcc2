// The attributes window drawn through the whole stack on a Direct3D 9 window, over art the uiart
// tool's builder makes and a block font made by the fnt tool's encoder: on the titles page a
// title in tenths at 2567 points fills its bar to the end while one at a quarter of its rank
// fills only the bar's first quarter; and the attribute list draws an increase button the points
// allow in its enabled cell and one they do not in its disabled cell.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Base/rtl/Prop.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Skill/AttribFrame.h"
#include "Ui/Skill/AttribHooks.h"
#include "Ui/Skill/AttribList.h"
#include "Ui/Skill/AttribTitles.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/UiSocial/window/BlockFont.h"
// Last: it brings in the platform headers.
#include "Ui/Skill/GmCtlTest.h"
#include "tests/Svc/SvcKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_attrib_window_test {

using svctest::SvcMsg;

using UiRect = struct FrameRect;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kAgent = 52, kPlayer = 3;
constexpr uint32_t kBarFill = 0xFF20B0F0u;
constexpr uint32_t kIncEnabled = 0xFF20C020u, kIncDisabled = 0xFFC02020u;

// The title bar's row (colour type 6): its left texels the fill, its right ones the empty part
// (the bar stretches the first column up to the fill's edge and the last beyond it); the bar's
// frame clear; the attribute buttons' eight cells: decrease normal, hover, pressed, disabled,
// then the same for increase.
std::string Art() {
    char bar[200];
    std::snprintf(bar, sizeof bar, "texture %u 16 16 ARGB8888\n  fill FF101010\n  rect 0 0 8 16 %08X\nend\n",
                  kUiProgressStatusTextures[6], kBarFill);
    std::string s = bar;
    s += "texture 205438 16 16 ARGB8888\n  fill 00000000\nend\n";
    char buttons[300];
    std::snprintf(buttons, sizeof buttons,
                  "texture %u 128 64 ARGB8888\n  fill FF000000\n  cells 32 32 FF404040 FF505050 FF606060 FF707070 "
                  "%08X FF2060A0 FF2080C0 %08X\nend\n",
                  kAttribArtFile, kIncEnabled, kIncDisabled);
    return s + buttons;
}

const AttribHooks kHooks = {
    [](uint32_t, uint32_t) { return 1; },
    [](uint32_t, uint32_t) { return 1; },
    [](uint32_t) { return 1; },
    [] { return 1; },
    [](uint32_t, uint32_t* p, uint32_t* s) {
        *p = 2;
        *s = 0;
    },
    nullptr,
};

class AttribWindowTest : public Dx9StackWindow<UiSkillHarness, kWidth, kHeight> {
protected:
    std::string StringSource() const override {
        return "language 0\n1 .\n4 %num1%\n27539 Factions\n27540 Titles\n61659 Summary\n"
               "33145 %num1%.%num2%\n31262 %num1% / %num2%\n776 %num1% XP\n5101 Lore %str1%\n";
    }
    void SetUp() override {
        Dx9StackWindow::SetUp();
        if (HasFatalFailure()) return;
        UseBlockFont(m_fontDir);
        if (HasFatalFailure()) return;
        UiArtWriteFiles(Art());
        ASSERT_TRUE(UiSkillPreloadTextures({kUiProgressStatusTextures[6], 205438, kAttribArtFile}, &m_textures));
        SvcTestRegisterTablesAgain();
        AttribSetHooks(&kHooks);
        AttribFrameTestResetPage();
        m_previousChar = PropGet(PropSlotCharacter);
        m_previousMission = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->mapId = kConstMissionNone;
        MsCliCtx()->playerNumber = kPlayer;
        CharCliPlayerAt(kPlayer, "test");
        m_scale = float(kWidth) / FrameGetScreenSize().w;
        m_ready = true;
    }
    void TearDown() override {
        if (m_ready) {
            FrameDestroyChildren(Parent());
            Step(0.016f);
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, m_previousChar);
            PropSet(PropSlotMission, m_previousMission);
            MissionCliContextDestroy(m_mission);
            AttribSetHooks(nullptr);
            AttribFrameTestResetPage();
        }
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
        const int ix = std::clamp(int(x * m_scale), 0, int(kWidth) - 1), iy = std::clamp(int(y * m_scale), 0, int(kHeight) - 1);
        return px[size_t(kHeight - 1 - iy) * kWidth + size_t(ix)];
    }
    // The share of a root rectangle's column band [fx1, fx2] (fractions of its width), at its
    // middle row, that is near the colour.
    float Share(const std::vector<uint32_t>& px, UiRect r, float fx1, float fx2, uint32_t colour) const {
        const float y = (r.y1 + r.y2) / 2, w = r.x2 - r.x1;
        uint32_t n = 0, hit = 0;
        for (float x = r.x1 + w * fx1; x < r.x1 + w * fx2; x += 1.0f / m_scale) {
            ++n;
            hit += UiSkillNear(At(px, x, y), colour, 24) ? 1 : 0;
        }
        return n ? float(hit) / float(n) : 0.0f;
    }

    HvTempDir m_fontDir;
    std::vector<HGrTexture> m_textures;
    void* m_previousChar = nullptr;
    void* m_previousMission = nullptr;
    void* m_mission = nullptr;
    float m_scale = 1.0f;
    bool m_ready = false;
};

} // namespace

TEST_F(AttribWindowTest, TheTitlesPageFillsAFullAndAPartBar) {
    const std::wstring label(TextEncode(5101));
    for (uint32_t r = 1; r <= 3; ++r)
        ASSERT_EQ(SvcMsg(244).U(r).U(0).U(r * 100).Str(std::wstring(TextEncode(5200 + r))).Deliver(), 1);
    // Title 1 in tenths at 2567 points (full); title 2 at 150 of the 100 to 300 rank (a quarter).
    ASSERT_EQ(SvcMsg(247).U(1).U(1).U(2567).U(2).U(200).U(3).U(300).U(1).U(0).Str(label).Str(label).Deliver(), 1);
    ASSERT_EQ(SvcMsg(247).U(2).U(0).U(150).U(1).U(100).U(3).U(300).U(1).U(0).Str(label).Str(label).Deliver(), 1);
    const FrameId window = CreateAt(&AttribFrameProc, UiRect{40, 20, 440, 460}, 0, 8);
    const FrameId pages = FrameGetChild(window, kAttribFrameChildPages);
    ASSERT_NE(pages, 0u);
    CtlSend77(pages, kAttribPageTitles);
    Step(0.016f);
    Step(0.016f);
    const FrameId page = CtlQuery74(pages, kAttribPageTitles) ? FrameId(CtlQuery74(pages, kAttribPageTitles)) : 0;
    ASSERT_NE(page, 0u);
    const FrameId list = CtlViewGetContent(FrameGetChild(page, 0));
    const FrameId full = FrameGetChild(FrameGetChild(list, 1), kAttribTitleChildBar);
    const FrameId part = FrameGetChild(FrameGetChild(list, 2), kAttribTitleChildBar);
    ASSERT_TRUE(full && part);
    const std::vector<uint32_t> px = Shot();
    const UiRect fr = FrameGetClientRect(full), pr = FrameGetClientRect(part);
    ASSERT_GT(fr.x2 - fr.x1, 40.0f);
    EXPECT_GT(Share(px, fr, 0.05f, 0.2f, kBarFill), 0.8f) << "full bar, start";
    EXPECT_GT(Share(px, fr, 0.8f, 0.95f, kBarFill), 0.8f) << "full bar, end";
    EXPECT_GT(Share(px, pr, 0.05f, 0.2f, kBarFill), 0.8f) << "part bar, start";
    EXPECT_LT(Share(px, pr, 0.35f, 0.95f, kBarFill), 0.05f) << "part bar, beyond its quarter";
}

TEST_F(AttribWindowTest, TheIncreaseButtonDrawsItsEnabledAndDisabledCells) {
    CharCliAttribOnCreate(kAgent, 0, 0);
    CharCliAttribRecord* r = CharCliAttribFind(kAgent, nullptr);
    ASSERT_NE(r, nullptr);
    r->entries[1] = CharCliAttribEntry{1, 3, 3, 1, 2};
    r->entries[2] = CharCliAttribEntry{2, 3, 3, 1, 9};
    r->listed = {1, 2};
    r->unspent = 5;
    const FrameId list = CreateAt(&AttribListProc, UiRect{100, 100, 420, 300}, 0, 5);
    FrameSend(list, kAttribListMsgAgent, kAgent, 0);
    Step(0.016f);
    Step(0.016f);
    const FrameId rows = CtlViewGetContent(FrameGetChild(list, 0));
    const FrameId enabled = FrameGetChild(FrameGetChild(FrameGetChild(rows, 1), kAttribRowBtnInc), 0);
    const FrameId disabled = FrameGetChild(FrameGetChild(FrameGetChild(rows, 2), kAttribRowBtnInc), 0);
    ASSERT_TRUE(enabled && disabled);
    ASSERT_TRUE(FrameIsEnabled(enabled));
    ASSERT_FALSE(FrameIsEnabled(disabled));
    const std::vector<uint32_t> px = Shot();
    // A corner of each button's square, clear of its label.
    const UiRect e = FrameGetClientRect(enabled), d = FrameGetClientRect(disabled);
    const float cx = (e.x1 + e.x2) / 2, cy = (e.y1 + e.y2) / 2, dx = (d.x1 + d.x2) / 2, dy = (d.y1 + d.y2) / 2;
    EXPECT_TRUE(UiSkillNear(At(px, cx - 13, cy + 13), kIncEnabled, 24)) << std::hex << At(px, cx - 13, cy + 13);
    EXPECT_TRUE(UiSkillNear(At(px, dx - 13, dy + 13), kIncDisabled, 24)) << std::hex << At(px, dx - 13, dy + 13);
}

} // namespace uiskill_attrib_window_test
