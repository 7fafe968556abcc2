// The mission selection window on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h), opened on the offer that the loopback game server sends (the
// party service's message 473: two maps, two modes) as the in-game view opens it from the
// offer's notice: the random row first, then the two maps; the selected map row draws the
// selection highlight (art built by the uiart tool's builder) and the other rows do not.
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDef.h"
#include "Ui/Social/GmSelectMission.h"

#include "tests/support/UiGameWindow.h"

#include "Ui/Social/GmSocialTest.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_select_mission_window_test {

namespace {

constexpr Color32 kSmwClear = 0xFF102030u;
constexpr uint32_t kSmwSelected = 0xFFDF60F2; // image 1 of the selection highlight: selected
constexpr uint32_t kSmwMapA = 12, kSmwMapB = 31;

uint32_t SmwDistance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u})
        d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

// Stands where the in-game view is: opens the window from the party service's offer notice.
FrameId g_smwWindow = 0;
intptr_t SmwViewProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == kUiPartyOptions) {
        if (g_smwWindow && FrameIsValid(g_smwWindow)) FrameDestroy(g_smwWindow);
        g_smwWindow = FrameCreate(msg->frame, 0, 60, &GmSelectMissionProc, wp, L"SelectMission");
        FrameSetRect(g_smwWindow, FramePoint{0, -260}, FrameSize{320, 500});
        return 0;
    }
    if (msg->frame && msg->code >= kCtlMsgFirst) return 0;
    return FrameDefaultProc(msg, wp, lp);
}

class GmSelectMissionWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override {
        return UiGameWindowFixture::StringSource() +
               "24 Cancel\n31436 Accept\n837 Mode\n838 Any mode\n839 A mode is drawn\n840 A map is drawn\n"
               "841 Any map\n9001 Skirmish\n9002 Short fights\n9003 Siege\n9004 Long walls\n" +
               MapTexts();
    }
    static std::string MapTexts() {
        std::string s;
        for (uint32_t map : {kSmwMapA, kSmwMapB}) {
            const ConstMissionRow* row = ConstMissionGet(map);
            s += std::to_string(row->name) + " Map name " + std::to_string(map) + "\n";
            s += std::to_string(row->description) + " Map story " + std::to_string(map) + "\n";
        }
        return s;
    }
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        m_ready = true;
        g_smwWindow = 0;
        std::string art;
        const uint32_t colours[3] = {0xFF4782B2, kSmwSelected, 0xFFB26547};
        const uint32_t ids[3] = {122679, 122681, 122683};
        char line[160];
        for (uint32_t i = 0; i < 3; ++i) {
            std::snprintf(line, sizeof line, "texture %u 16 16 ARGB8888\n  fill %08X\n  border 2 %08X\nend\n", ids[i],
                          colours[i], colours[i]);
            art += line;
        }
        UiArtStore(art, &m_art, &m_textures);
    }
    void TearDown() override {
        if (m_ready && m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
        g_smwWindow = 0;
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        if (m_ready) PartyCliReset();
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kSmwClear);
        return Shot();
    }
    static FrameSize Screen() { return FrameGetScreenSize(); }
    static uint32_t Column(float x) {
        return std::min(uint32_t(std::max(0.0f, x) * kUiGameWindowWidth / Screen().w), kUiGameWindowWidth - 1);
    }
    static uint32_t Row(float y) {
        const float row = float(kUiGameWindowHeight) - 1 - y * kUiGameWindowHeight / Screen().h;
        return uint32_t(std::clamp(row, 0.0f, float(kUiGameWindowHeight - 1)));
    }
    // Pixels of the highlight's colour along a row's left edge (its on-screen part, less the
    // edges where a neighbour's highlight, drawn 2 units outside its row, may reach in a pixel).
    static uint32_t HighlightAlongEdge(const UiGamePicture& p, FrameId row) {
        const struct FrameRect r = FrameGetFrameRect(row);
        const float top = std::min(r.y2 - 8, Screen().h - 1), bottom = std::max(r.y1 + 8, 0.0f);
        if (top <= bottom) return 0;
        return p.Count(Column(r.x1), Row(top), Column(r.x1 + 3) + 1, Row(bottom) + 1,
                       [](uint32_t c) { return SmwDistance(c, kSmwSelected & 0xFFFFFFu) <= 16; });
    }

    std::map<uint32_t, UiArtColours> m_art;
    std::vector<HGrTexture> m_textures;
    FrameId m_view = 0;
    bool m_ready = false;
};

TEST_F(GmSelectMissionWindowTest, TheOfferedMapsFollowTheRandomRowAndTheSelectedRowIsHighlighted) {
    if (HasFatalFailure()) return;
    m_view = CreateAt(&SmwViewProc, {0, 0, Screen().w, Screen().h}, 0, 0, 0, L"View");
    ASSERT_NE(m_view, 0u);
    FrameSubscribe(m_view, kUiPartyOptions);
    const std::string offer = GamePeerMessage(473)
                                  .U16(2)
                                  .U16(uint16_t(kSmwMapA))
                                  .U16(uint16_t(kSmwMapB))
                                  .U8(2)
                                  .U32(40)
                                  .U32(9001)
                                  .U32(9002)
                                  .U32(41)
                                  .U32(9003)
                                  .U32(9004)
                                  .Bytes();
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Send, offer}})) << gamePeer.Error();
    ASSERT_TRUE(Pump([] { return g_smwWindow != 0; })) << gamePeer.Error();
    const FrameId window = g_smwWindow;
    const FrameId list = GmSelectMissionGetList(window);
    ASSERT_NE(list, 0u);
    std::vector<uint32_t> ids;
    for (FrameId r = FrameGetFirstChild(list); r; r = FrameGetNextChild(r)) ids.push_back(FrameGetChildId(r));
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, kSmwMapA, kSmwMapB}));

    CtlSend88(list, kSmwMapA);
    Step(0.016f);
    PumpTexts();
    const UiGamePicture p = Cleared();
    const FrameId selected = FrameFindChild(list, kSmwMapA);
    EXPECT_GT(HighlightAlongEdge(p, selected), 20u) << "the selected row draws its highlight";
    for (uint32_t other : {0u, kSmwMapB})
        EXPECT_EQ(HighlightAlongEdge(p, FrameFindChild(list, other)), 0u) << "row " << other;

    // Another row selected: the highlight moves with it.
    CtlSend88(list, 0);
    const UiGamePicture q = Cleared();
    EXPECT_GT(HighlightAlongEdge(q, FrameFindChild(list, 0)), 20u);
    EXPECT_EQ(HighlightAlongEdge(q, selected), 0u);
}

} // namespace

} // namespace uisocial_gm_select_mission_window_test
