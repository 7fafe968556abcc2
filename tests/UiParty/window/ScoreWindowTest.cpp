// The score windows on the whole drawing stack (Direct3D 9 in a window, tests/support/
// UiGameWindow.h): the chart's graph draws each team's line in its team colour over its dark
// background, and a hidden team's line goes; the score boxes draw their icons from the icon
// sheet (made by the uiart tool's builder), tinted by their team colours. Samples and boxes come
// from a loopback game server through the services' handlers.
#include "Engine/Frames/FrTest.h"
#include "tests/support/UiGameWindow.h"

#include "Const/ConstItem.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/ScoreBox.h"
#include "Ui/Party/ScoreChart.h"
#include "Ui/Party/ScoreGraph.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_score_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u}) d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

// c over under at alpha a (0-255), per channel.
uint32_t Over(uint32_t c, uint32_t under, uint32_t a) {
    uint32_t out = 0;
    for (uint32_t s : {0u, 8u, 16u}) {
        const uint32_t v = ((c >> s & 0xFF) * a + (under >> s & 0xFF) * (255 - a) + 127) / 255;
        out |= v << s;
    }
    return out;
}

// The game server's score chart: columns 1 and 2 of n samples each (score value messages of at
// most 64 values, then the table message).
std::string ChartMessages(uint32_t n, uint32_t (*value)(uint32_t column, uint32_t row)) {
    std::vector<uint32_t> values;
    for (uint32_t c = 1; c <= 2; ++c)
        for (uint32_t r = 0; r < n; ++r)
            for (uint32_t k = 0; k < 3; ++k) values.push_back(value(c, r));
    std::string bytes;
    for (size_t at = 0; at < values.size(); at += 64) {
        const size_t count = std::min<size_t>(64, values.size() - at);
        GamePeerMessage m(192);
        m.U16(uint16_t(count));
        for (size_t i = 0; i < count; ++i) m.U32(values[at + i]);
        bytes += m.Bytes();
    }
    return bytes + GamePeerMessage(194).U32(n).U32(0x6).Bytes();
}

// A score box message without texts: slot, icon cell and team colour.
std::string BoxMessage(uint8_t slot, uint8_t icon, uint8_t team) {
    return GamePeerMessage(424).U8(slot).U8(0).U32(0).Text(u"").U32(0).Text(u"").U32(0).U8(icon).U8(team).Bytes();
}

class ScoreWindowTest : public UiGameWindowFixture {
protected:
    // The server's messages sent once the connection is keyed; true once `arrived` holds.
    template <class F>
    bool Serve(const std::string& messages, F arrived) {
        return ConnectGame({{AuthPeerStep::Send, messages}}) && Pump(arrived);
    }
    void TearDown() override {
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    // The screen in UI units, and the pixel of a point of it (UI units are y-up).
    static FrameSize Screen() { return FrameGetScreenSize(); }
    static uint32_t Column(float x) { return uint32_t(x * kWidth / Screen().w); }
    static uint32_t Row(float y) { return kHeight - 1 - uint32_t(y * kHeight / Screen().h); }
    // The pixel nearest to a colour within two rows of (x, y).
    static uint32_t Nearest(const UiGamePicture& p, uint32_t x, uint32_t y, uint32_t colour) {
        uint32_t best = p.At(x, y);
        for (uint32_t r = y - 2; r <= y + 2; ++r)
            if (Distance(p.At(x, r), colour) < Distance(best, colour)) best = p.At(x, r);
        return best;
    }

    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
};

// Two teams over 40 samples: each line in its team colour at the height of its value, the dark
// background around and past the lines' end.
TEST_F(ScoreWindowTest, TheGraphDrawsEachTeamsLine) {
    const FrameSize screen = Screen();
    const FrameId chart = CreateAt(&ScoreChartProc, {0, 0, screen.w, screen.h}, 0, 59, 0, L"ScoreChart");
    ASSERT_NE(chart, 0u);
    const FrameId graph = FrameGetChildByName(chart, L"History");
    ASSERT_NE(graph, 0u);
    FrameSetRect(graph, FramePoint{0, 0}, screen);
    Step(0.016f);
    ASSERT_TRUE(Serve(ChartMessages(40, [](uint32_t c, uint32_t r) { return c == 1 ? 100u : 220u + r % 2; }),
                      [] { return CharCliCtx()->scoreTables.value == 40; }))
        << gamePeer.Error();
    ASSERT_EQ(ScoreHistoryGraphOf(graph)->TeamCount(), 2u);
    Step(0.016f);
    const uint32_t background = Over(0, kClear & 0xFFFFFFu, 192);
    const uint32_t x = Column(ScoreGraphSampleX(20));
    struct Probe {
        uint32_t team, value;
    } probes[] = {{1, 100}, {2, 220}};
    UiGamePicture p = Cleared();
    for (const Probe& pr : probes) {
        const uint32_t want = Over(ConstColorGetTeamColor(pr.team) & 0xFFFFFFu, background, 192);
        const uint32_t got = Nearest(p, x, Row(ScoreGraphValueY(pr.value, screen.h)), want);
        EXPECT_LE(Distance(got, want), 10u) << "team " << pr.team << std::hex << ": " << got << " for " << want;
    }
    EXPECT_LE(Distance(p.At(Column(400), Row(100)), background), 6u) << "past the lines' end";
    EXPECT_LE(Distance(p.At(x, Row(ScoreGraphValueY(160, screen.h))), background), 6u) << "between the lines";
    // Team 2 hidden: its line goes, team 1's stays.
    const ScoreGraphShowTeam hide{1, 0};
    FrameSend(chart, kScoreGraphMsgShowTeam, reinterpret_cast<intptr_t>(&hide), 0);
    Step(0.016f);
    p = Cleared();
    const uint32_t blue = Over(ConstColorGetTeamColor(1) & 0xFFFFFFu, background, 192);
    const uint32_t red = Over(ConstColorGetTeamColor(2) & 0xFFFFFFu, background, 192);
    EXPECT_GE(Distance(Nearest(p, x, Row(ScoreGraphValueY(220, screen.h)), red), red), 100u);
    EXPECT_LE(Distance(Nearest(p, x, Row(ScoreGraphValueY(100, screen.h)), blue), blue), 10u);
}

// Three boxes with the same icon cell: untinted (team colour 0) it shows the sheet's colour, team
// 2's tint leaves it close to that, team 1's turns it to another hue.
TEST_F(ScoreWindowTest, TheBoxesDrawTheirTintedIcons) {
    UiArtStore("texture 332780 512 128 ARGB8888\n  fill FF000000\n  cells 52 52 FF000000 FFC04040 FF40C040\nend\n",
               &art, &textures);
    if (HasFatalFailure()) return;
    const FrameSize screen = Screen();
    const FrameId list = CreateAt(&ScoreBoxListProc, {0, 0, screen.w, screen.h}, 0, 0, 0, L"ScoreBoxes");
    ASSERT_NE(list, 0u);
    Step(0.016f);
    // Slots 4, 0 and 5 stand side by side on the first line, at the top of the list.
    ASSERT_TRUE(Serve(BoxMessage(4, 1, 0) + BoxMessage(0, 1, 2) + BoxMessage(5, 1, 1),
                      [list] { return FrameGetChild(list, 5) != 0; }))
        << gamePeer.Error();
    Step(0.016f);
    Step(0.016f);
    const float c = screen.w / 2.0f;
    const uint32_t y = Row(screen.h - 100 + 26);
    auto centre = [&](const UiGamePicture& p, float slotX) { return p.At(Column(c + slotX + 75), y); };
    const UiGamePicture p = Cleared();
    const uint32_t plain = centre(p, -154), team2 = centre(p, -75), team1 = centre(p, 4);
    EXPECT_LE(Distance(plain, 0xC04040u), 8u) << std::hex << plain;
    EXPECT_LE(Distance(team2, 0xC04040u), 24u) << std::hex << team2;
    EXPECT_GE(Distance(team1, 0xC04040u), 40u) << std::hex << team1;
    EXPECT_GE(Distance(team1, kClear & 0xFFFFFFu), 40u) << std::hex << team1;
    // Beside the icons the picture stays clear.
    EXPECT_EQ(p.At(2, 2), kClear & 0xFFFFFFu);
}

} // namespace

} // namespace uiparty_score_window_test
