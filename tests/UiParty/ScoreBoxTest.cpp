// The score boxes and the score summary: slot placement by the list's place on the screen, the
// boxes made from the mission service's score messages (label, extra line, icon cells, the
// mission timer on the driven clock, the highlight on a changed label, slots beyond the six) and
// the summary's two sides or one message line with its highlights.
#include "tests/UiParty/ScoreSupport.h"

#include "Base/rtl/Array.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Const/ConstItem.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Party/ScoreBox.h"
#include "Ui/Party/ScoreSummary.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_score_box_test {

namespace {

// The highlight frames created, by parent and child id.
struct Flash {
    FrameId parent;
    uint32_t childId;
    float size;
};
std::vector<Flash> g_flashes;

intptr_t RecordingFlashProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        const intptr_t* arg = reinterpret_cast<const intptr_t*>(wparam);
        const float size = arg && *arg ? *reinterpret_cast<const float*>(*arg) : -1.0f;
        g_flashes.push_back(Flash{FrameGetParent(msg->frame), FrameGetChildId(msg->frame), size});
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

std::wstring TextOf(FrameId text) {
    Array<wchar_t> out;
    CtlTextGetText(text, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

Color32 ColourOf(FrameId text) {
    Color32 c = 0;
    FrameSend(text, 71, 0, reinterpret_cast<intptr_t>(&c));
    return c;
}

std::wstring Source(FrameId text) {
    Array<wchar_t> out;
    CtlTextGetSource(text, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

class ScoreBoxTest : public ScoreHarness {
public:
    void SetUp() override {
        ScoreHarness::SetUp();
        g_flashes.clear();
        ScoreSetHighlightProc(&RecordingFlashProc);
    }
    void TearDown() override {
        ScoreSetHighlightProc(nullptr);
        ScoreHarness::TearDown();
    }
    FrameId List() {
        const FrameId f = CreateAt(&ScoreBoxListProc, FrameRect{279, 0, 745, 208}, 0, 0, 0, L"ScoreBoxes");
        Step(0.016f);
        return f;
    }
};

TEST_F(ScoreBoxTest, SlotsGrowAwayFromTheNearestEdge) {
    const float w = 466, h = 208, c = w / 2;
    struct Case {
        uint32_t slot, flags;
        float x, y;
    } cases[] = {
        {1, 0, c - 233, h - 100}, {0, 0, c - 75, h - 100}, {2, 0, c + 83, h - 100}, {4, 0, c - 154, h - 100},
        {5, 0, c + 4, h - 100},   {3, 0, c - 75, h - 208}, // the second line below the first
        {0, kScoreBoxListLow, c - 75, 0}, {3, kScoreBoxListLow, c - 75, 108},
        {1, kScoreBoxListTall, 0, 316 / 2.0f - 158}, {3, kScoreBoxListTall, 158, 316 / 2.0f - 50},
        {5, kScoreBoxListTall | kScoreBoxListRight, 308 - 150, 316 / 2.0f + 4},
        {3, kScoreBoxListTall | kScoreBoxListRight, 308 - 150 - 158, 316 / 2.0f - 50},
    };
    for (const Case& k : cases) {
        const bool tall = k.flags & kScoreBoxListTall;
        const FramePoint p = ScoreBoxSlotOrigin(k.slot, k.flags, tall ? 308 : w, tall ? 316 : h);
        EXPECT_FLOAT_EQ(p.x, k.x) << k.slot << " " << k.flags;
        EXPECT_FLOAT_EQ(p.y, k.y) << k.slot << " " << k.flags;
    }
    struct Place {
        FramePoint centre;
        FrameSize list;
        uint32_t flags;
    } places[] = {
        {{512, 700}, {466, 208}, 0},
        {{512, 384}, {466, 208}, 0}, // at half the height: the first line at the top
        {{512, 383}, {466, 208}, kScoreBoxListLow},
        {{900, 100}, {308, 316}, kScoreBoxListRight | kScoreBoxListLow | kScoreBoxListTall},
    };
    for (const Place& p : places)
        EXPECT_EQ(ScoreBoxListFlags(p.centre, p.list, FrameSize{1024, 768}), p.flags) << p.centre.x << " " << p.centre.y;
    for (uint32_t cell = 0; cell <= 40; ++cell) {
        const bool none = cell == 11 || cell == 12 || cell == 13 || cell == 15 || cell >= 18;
        EXPECT_EQ(ScoreBoxIconShown(cell), none ? 0u : 1u) << cell;
    }
}

TEST_F(ScoreBoxTest, ListPlacesItsBoxesAndAnswersItsSize) {
    const FrameId list = List();
    FrameSize size{};
    size = FrameCalcSize(list, FrameSize{800, 300});
    EXPECT_FLOAT_EQ(size.w, 466);
    EXPECT_FLOAT_EQ(size.h, 208);
    size = FrameCalcSize(list, FrameSize{300, 800});
    EXPECT_FLOAT_EQ(size.w, 308);
    EXPECT_FLOAT_EQ(size.h, 316);
    for (uint32_t slot : {0u, 3u}) Box(slot, 0, 0, L"", 0, L"Banners", 0xFFFFFFFFu, 2, 1);
    Step(0.016f);
    // The list's centre is in the lower half: the first line at the bottom, the second above it.
    FramePoint at{};
    FrameGetGeometry(FrameGetChild(list, 0), &at, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(at.x, 233 - 75);
    EXPECT_FLOAT_EQ(at.y, 0);
    FrameGetGeometry(FrameGetChild(list, 3), &at, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(at.y, 108);
    // Moved to the upper half, the first line goes to the top.
    FrameSetRect(list, FramePoint{279, 500}, FrameSize{466, 208});
    Step(0.016f);
    Step(0.016f);
    FrameGetGeometry(FrameGetChild(list, 0), &at, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(at.y, 208 - 100);
    FrameGetGeometry(FrameGetChild(list, 3), &at, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(at.y, 0);
    RemoveBox(3);
    EXPECT_EQ(FrameGetChild(list, 3), 0u);
    EXPECT_NE(FrameGetChild(list, 0), 0u);
}

TEST_F(ScoreBoxTest, BoxContentFromTheScoreMessage) {
    const FrameId list = List();
    Box(0, kScoreBoxLabelStyle10, 0, L"Relics held", 0xFF00FF00u, L"3 / 5", 0xFFFF0000u, 4, 2);
    const FrameId box = FrameGetChild(list, 0);
    ASSERT_NE(box, 0u);
    const FrameId label = FrameGetChild(box, kScoreBoxChildLabel), extra = FrameGetChild(box, kScoreBoxChildExtra);
    ASSERT_NE(label, 0u);
    ASSERT_NE(extra, 0u);
    Step(0.016f);
    EXPECT_EQ(TextOf(label), L"3 / 5");
    EXPECT_EQ(TextOf(extra), L"Relics held");
    EXPECT_EQ(ColourOf(label), 0xFFFF0000u);
    EXPECT_EQ(ColourOf(extra), 0xFF00FF00u);
    EXPECT_EQ(FrameGetTextStyle(label), 10u);
    EXPECT_EQ(FrameGetChild(box, kScoreBoxChildTimer), 0u);
    EXPECT_TRUE(g_flashes.empty()) << "a box being created does not highlight";
    // Icon cells: shown, excluded and outside the sheet; the team colour 0 leaves it untinted.
    struct Cell {
        uint32_t cell, team;
        bool icon;
    } cells[] = {{4, 2, true}, {11, 1, false}, {17, 0, true}, {15, 3, false}, {18, 1, false}, {0, 9, true},
                 {255, 1, false}};
    for (const Cell& c : cells) {
        Box(0, 0, 0, L"", 0, L"3 / 5", 0xFFFF0000u, c.cell, c.team);
        EXPECT_EQ(FrameGetChild(box, kScoreBoxChildIcon) != 0, c.icon) << c.cell;
    }
    EXPECT_EQ(FrameGetChild(box, 0), 0u);
    EXPECT_EQ(FrameGetChild(box, kScoreBoxChildExtra), 0u) << "an empty extra line is removed";
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(box, kScoreBoxChildLabel)), 0u);
    EXPECT_TRUE(g_flashes.empty()) << "an unchanged label does not highlight";
    // A new label highlights, with twice the label's font height.
    Box(0, 0, 0, L"", 0, L"4 / 5", 0xFFFF0000u, 4, 2);
    ASSERT_EQ(g_flashes.size(), 1u);
    EXPECT_EQ(g_flashes[0].parent, box);
    EXPECT_EQ(g_flashes[0].childId, kScoreBoxChildHighlight);
    EXPECT_GT(g_flashes[0].size, 0.0f);
    EXPECT_NE(FrameGetChild(box, kScoreBoxChildHighlight), 0u);
    // An empty label removes it; slots beyond the six are logged and dropped.
    Box(0, 0, 0, L"", 0, L"", 0, 4, 2);
    EXPECT_EQ(FrameGetChild(box, kScoreBoxChildLabel), 0u);
    Box(6, 0, 0, L"", 0, L"Lost", 0, 1, 1);
    Box(200, 0, 0, L"", 0, L"Lost", 0, 1, 1);
    EXPECT_EQ(FrameGetChild(list, 6), 0u);
    EXPECT_EQ(Problems(L"ScoreBox"), 2u);
}

// The clock text a timer shows: minutes and seconds below an hour, hours, minutes and seconds
// from an hour on, each at least two digits.
std::wstring ClockText(uint32_t seconds) {
    wchar_t h[16], m[16], s[16];
    std::swprintf(h, 16, L"%02u", seconds / 3600);
    std::swprintf(m, 16, L"%02u", seconds % 3600 / 60);
    std::swprintf(s, 16, L"%02u", seconds % 60);
    if (seconds < 3600) return TextEncodeParams(31896, 8u, m, 9u, s, kTextParamEnd);
    return TextEncodeParams(31895, 7u, h, 8u, m, 9u, s, kTextParamEnd);
}

TEST_F(ScoreBoxTest, TimerShowsTheMissionTime) {
    const FrameId list = List();
    // A limit of one hour and two seconds: the time left, with hours until it drops below one.
    Box(1, kScoreBoxTimer, 3602000u, L"", 0, L"Time left", 0xFFFFFFFFu, 3, 1);
    const FrameId box = FrameGetChild(list, 1);
    ASSERT_NE(box, 0u);
    const FrameId timer = FrameGetChild(box, kScoreBoxChildTimer);
    ASSERT_NE(timer, 0u);
    auto shown = [&] { return MissionCliGetScoreTime(1) / 1000; };
    EXPECT_EQ(Source(timer), ClockText(3602));
    std::set<uint32_t> seen;
    for (uint32_t ms : {0u, 1500u, 1000u, 599000u, 3000000u, 5000000u}) {
        Clock(ms);
        Advance(0.6f);
        seen.insert(shown());
        // The box shows the time of its last half-second tick: this second or the one before.
        const std::wstring text = Source(timer);
        EXPECT_TRUE(text == ClockText(shown()) || text == ClockText(shown() + 1)) << shown();
    }
    EXPECT_TRUE(seen.count(0)) << "a timer past its limit shows 0";
    EXPECT_GE(*seen.rbegin(), 3600u) << "a time from an hour on was shown";
    EXPECT_NE(seen.lower_bound(3000), seen.lower_bound(3600)) << "a time below the hour was shown";
    EXPECT_GT(seen.size(), 4u);
    // The hour's edge and the largest timers: the clock's own digits, no unit word.
    EXPECT_EQ(std::wstring(ConstTimeFormatHms(3599)), ClockText(3599));
    EXPECT_EQ(std::wstring(ConstTimeFormatHms(3600)), ClockText(3600));
    EXPECT_EQ(std::wstring(ConstTimeFormatHms(0xFFFFFFFFu / 1000)), ClockText(0xFFFFFFFFu / 1000));
    // Without the timer flag the timer goes.
    Box(1, 0, 0, L"", 0, L"Time left", 0xFFFFFFFFu, 3, 1);
    EXPECT_EQ(FrameGetChild(box, kScoreBoxChildTimer), 0u);
}

// ---- The summary -----------------------------------------------------------------------------------

TEST_F(ScoreBoxTest, SummarySidesAndMessageLine) {
    const ScoreSummaryRecord sides{1, L"Vell 12", 2, L"Ostmark 9"};
    const FrameId s = CreateAt(&ScoreSummaryProc, FrameRect{100, 100, 500, 160}, 0x100, 100,
                               reinterpret_cast<intptr_t>(&sides), L"Summary");
    Step(0.016f);
    const FrameId a = FrameGetChild(s, kScoreSummaryChildA), b = FrameGetChild(s, kScoreSummaryChildB);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(TextOf(a), L"Vell 12");
    EXPECT_EQ(TextOf(b), L"Ostmark 9");
    EXPECT_EQ(ColourOf(a), ConstColorGetTeamColor2(1));
    EXPECT_EQ(ColourOf(b), ConstColorGetTeamColor2(2));
    EXPECT_EQ(FrameGetTextStyle(a), 10u);
    EXPECT_TRUE(g_flashes.empty()) << "the first texts are never highlighted";
    // Side A on the left half, side B on the right.
    FramePoint pa{}, pb{};
    FrameSize sa{}, sb{};
    FrameGetGeometry(a, &pa, &sa, nullptr, nullptr);
    FrameGetGeometry(b, &pb, &sb, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pa.x, 0);
    EXPECT_FLOAT_EQ(pb.x, 200);
    EXPECT_FLOAT_EQ(sa.w, 200);
    // Only side B changed: its highlight near its right end.
    const ScoreSummaryRecord next{1, L"Vell 12", 2, L"Ostmark 10"};
    FrameSend(s, 70, reinterpret_cast<intptr_t>(&next), 0);
    ASSERT_EQ(g_flashes.size(), 1u);
    EXPECT_EQ(g_flashes[0].childId, kScoreSummaryChildFlashB);
    EXPECT_FLOAT_EQ(g_flashes[0].size, 2 * std::max(24.0f, sb.h));
    Step(0.016f);
    FramePoint pf{};
    FrameGetGeometry(FrameGetChild(s, kScoreSummaryChildFlashB), &pf, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pf.x, pb.x + sb.w - 12);
    EXPECT_FLOAT_EQ(pf.y, pb.y + sb.h / 2);
    // A missing text keeps the side's text and never highlights.
    const ScoreSummaryRecord missing{1, nullptr, 2, L"Ostmark 10"};
    FrameSend(s, 70, reinterpret_cast<intptr_t>(&missing), 0);
    EXPECT_EQ(g_flashes.size(), 1u);
    EXPECT_EQ(TextOf(a), L"Vell 12");
    // Colours 0 and 0: text A alone, in white; both sides go.
    const ScoreSummaryRecord message{0, L"The match is over", 0, L"ignored"};
    FrameSend(s, 70, reinterpret_cast<intptr_t>(&message), 0);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(s, kScoreSummaryChildA), 0u);
    EXPECT_EQ(FrameGetChild(s, kScoreSummaryChildB), 0u);
    const FrameId line = FrameGetChild(s, kScoreSummaryChildMessage);
    ASSERT_NE(line, 0u);
    EXPECT_EQ(TextOf(line), L"The match is over");
    EXPECT_EQ(ColourOf(line), 0xFFFFFFFFu);
    EXPECT_EQ(FrameGetTextStyle(line), 8u);
    EXPECT_EQ(g_flashes.size(), 1u);
    // Null texts from the server are taken as missing.
    const ScoreSummaryRecord empty{0, nullptr, 0, nullptr};
    FrameSend(s, 70, reinterpret_cast<intptr_t>(&empty), 0);
    Step(0.016f);
    EXPECT_EQ(TextOf(line), L"");
}

} // namespace

} // namespace uiparty_score_box_test
