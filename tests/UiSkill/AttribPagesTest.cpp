// The attributes window's pages in the UI harness over the character service fed through its own
// messages (titles 247, ranks 244, points 234/239, counters 235-238, the named-value record 49-51)
// and the mission service's state: the titles page (bars and labels, the order, the check box and
// its requests, rows added in place, tooltips), the factions page (rows by world and totals, bars
// against the caps) and the summary page (heading, text line and stat values).
#include "Engine/Frames/FrTest.h"
#include "tests/UiSkill/UiSkillSupport.h"

#include "Base/rtl/Prop.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Skill/GmProgress.h"
#include "Ui/Skill/AttribFrame.h"
#include "Ui/Skill/AttribHooks.h"
#include "Ui/Skill/AttribSummary.h"
#include "Ui/Skill/AttribTitles.h"
// Last: it brings in the platform headers.
#include "Ui/Skill/GmCtlTest.h"
#include "tests/Svc/SvcKit.h"

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_attrib_pages_test {

using svctest::SvcMsg;

using UiRect = struct FrameRect;

namespace {

// The mission context names this number as the own player and the character service holds a player
// under it. The two must agree for the check boxes to follow that player's title.
constexpr uint32_t kPlayer = 6;
// Text ids for the delivered messages. The name of rank r is text kRankNames + r, so rank 9 is
// named by text 5209.
constexpr TextId kLabel = 5101, kDescription = 5102, kRankNames = 5200;

// The log is 64 bits wide so that -1 for hiding cannot be confused with any 32-bit title id. The
// two professions are what the stub reports when the window asks for them.
struct Requests {
    std::vector<int64_t> titles; // the title shown, -1 for hidden
    int result = 1;
    uint32_t primary = 0, secondary = 0;
};
Requests& R() {
    static Requests r;
    return r;
}

// Positional like the struct, so the order of the entries matters. Showing logs the title's id and
// hiding logs -1, both before the result is returned, so a refused request still lengthens the
// log.
const AttribHooks kHooks = {
    [](uint32_t, uint32_t) { return 1; },
    [](uint32_t, uint32_t) { return 1; },
    [](uint32_t title) {
        R().titles.push_back(title);
        return R().result;
    },
    [] {
        R().titles.push_back(-1);
        return R().result;
    },
    [](uint32_t, uint32_t* p, uint32_t* s) {
        *p = R().primary;
        *s = R().secondary;
    },
    nullptr,
};

std::wstring Coded(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }
// Reads plain text controls; MlOf below does the same for the multi-line ones, which have their
// own getter. The tests must pick the one that fits the control.
std::wstring TextOf(FrameId f) {
    Array<wchar_t> out;
    CtlTextGetSource(f, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}
std::wstring MlOf(FrameId f) {
    Array<wchar_t> out;
    CtlTextMlGetSource(f, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

// The fields stand in the order in which Title() sends them, except that it puts a constant 1
// before the last. Flag 1 marks points counted in tenths and flag 2 a label that includes the next
// threshold; a highest rank has next 0 and all bits set in nextPoints.
struct TitleDef {
    uint32_t id, flags, points, rank, rankStart, next, nextPoints, lowest;
};

// Fixture that feeds the character service through its own message handlers, so the pages react to
// the same notices as in play. Only the mission state, the player's title value and the hooks'
// answers are written directly.
class AttribPagesTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        SvcTestRegisterTablesAgain();
        R() = Requests{};
        AttribSetHooks(&kHooks);
        // Saved before the slots are overwritten, for TearDown to put back.
        m_previousChar = PropGet(PropSlotCharacter);
        m_previousMission = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->mapId = kConstMissionNone;
        // Has to follow the installation of the mission context, since it writes into it.
        MsCliCtx()->playerNumber = kPlayer;
        // Called for its effect; the tests later go through the player's record without a null
        // check.
        CharCliPlayerAt(kPlayer, "test");
        // Ranks 1 to 9: rank r is worth r x 100 points; rank 8 has no points.
        for (uint32_t r = 1; r <= 9; ++r) Rank(r, 0, r == 8 ? 0 : r * 100);
    }
    void TearDown() override {
        // The pages are torn down and one step is run while the contexts still stand; only then
        // are the contexts destroyed and the old pointers restored.
        FrameDestroyChildren(Parent());
        Step(0.016f);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        PropSet(PropSlotMission, m_previousMission);
        MissionCliContextDestroy(m_mission);
        AttribSetHooks(nullptr);
        UiSkillHarness::TearDown();
    }
    static void Rank(uint32_t rank, uint32_t flags, uint32_t points) {
        // A fatal assertion in a helper ends the helper alone: the failure is recorded, but the
        // calling test goes on.
        ASSERT_EQ(SvcMsg(244).U(rank).U(flags).U(points).Str(std::wstring(TextEncode(kRankNames + rank))).Deliver(), 1);
    }
    // Delivering an id a second time updates that title, which is how the tests move a title while
    // a page is open. The label can be replaced to try text that is not validly encoded.
    static void Title(const TitleDef& t, const std::wstring& label = std::wstring(TextEncode(kLabel))) {
        ASSERT_EQ(SvcMsg(247)
                      .U(t.id).U(t.flags).U(t.points).U(t.rank).U(t.rankStart).U(t.next).U(t.nextPoints).U(1).U(t.lowest)
                      .Str(label).Str(std::wstring(TextEncode(kDescription)))
                      .Deliver(),
                  1);
    }
    // Creates the page from the service's present state, so everything that should show at the
    // start has to be delivered first.
    FrameId Page(FrameProc proc) {
        const FrameId page = CreateAt(proc, UiRect{100, 100, 500, 600}, 0, 1);
        Step(0.016f);
        return page;
    }
    static FrameId ListOf(FrameId page) { return CtlViewGetContent(FrameGetChild(page, 0)); }
    // Walks the frame list in its sorted order, which is not the same thing as the order of
    // creation. With shownOnly, hidden rows are passed over but still serve as the starting point
    // for the next search.
    static std::vector<uint32_t> Order(FrameId page, bool shownOnly = false) {
        std::vector<uint32_t> ids;
        const FrameId list = ListOf(page);
        FrameId row = 0;
        uint32_t id = 0;
        CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id);
        while (row) {
            if (!shownOnly || FrameIsShown(row)) ids.push_back(id);
            // Cleared before each search so that a search that finds nothing leaves 0 and ends the
            // loop.
            FrameId next = 0;
            CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &next, &id);
            row = next;
        }
        return ids;
    }
    // A row's child id is the title's id on the titles page and the faction's type on the factions
    // page.
    static FrameId RowOf(FrameId page, uint32_t id) { return FrameGetChild(ListOf(page), id); }

    void* m_previousChar = nullptr;
    void* m_previousMission = nullptr;
    void* m_mission = nullptr;
};

} // namespace

TEST_F(AttribPagesTest, TitleBarsAndLabelsByFlagsAndRanks) {
    const std::wstring label(TextEncode(kLabel));
    // Places the encoded points text into the label as its first coded parameter, the form in
    // which the page is expected to build it.
    auto withLabel = [&](const wchar_t* p) { return Coded(TextEncodeCoded(label.c_str(), kTextParamCoded1, p, kTextParamEnd)); };
    // The bar runs from the rank's start to the next threshold: 150 points between 100 and 300
    // make 50 of 200. Points outside are held to the ends, so 50 gives 0 and 700 gives 200.
    // Without a usable next rank the bar is full at 1 of 1. In tenths 2567 is written as 256 and
    // 7, and being past 300 it fills the bar at 1000.
    const struct {
        const char* what;
        TitleDef t;
        uint32_t maximum, value;
        std::wstring label;
    } cases[] = {
        {"tenths", {1, 1, 2567, 2, 200, 3, 300, 0}, 1000, 1000,
         withLabel(TextEncodeParams(33145, kTextParamNum1, 256u, kTextParamNum1 + 1, 7u, kTextParamEnd))},
        {"within the rank", {1, 0, 150, 1, 100, 3, 300, 0}, 200, 50,
         withLabel(TextEncodeParams(4, kTextParamNum1, 150u, kTextParamEnd))},
        {"points and next threshold", {1, 2, 150, 1, 100, 3, 300, 0}, 200, 50,
         withLabel(TextEncodeParams(32924, kTextParamNum1, 150u, kTextParamNum1 + 1, 300u, kTextParamEnd))},
        {"highest rank", {1, 2, 900, 9, 900, 0, 0xFFFFFFFFu, 0}, 1, 1,
         withLabel(TextEncodeParams(32924, kTextParamNum1, 900u, kTextParamNum1 + 1, 900u, kTextParamEnd))},
        {"no record of the next rank", {1, 0, 950, 9, 900, 40, 1200, 0}, 1, 1,
         withLabel(TextEncodeParams(4, kTextParamNum1, 950u, kTextParamEnd))},
        {"points below the rank", {1, 0, 50, 1, 100, 3, 300, 0}, 200, 0,
         withLabel(TextEncodeParams(4, kTextParamNum1, 50u, kTextParamEnd))},
        {"points above the next rank", {1, 0, 700, 1, 100, 3, 300, 0}, 200, 200,
         withLabel(TextEncodeParams(4, kTextParamNum1, 700u, kTextParamEnd))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses title 1, so each delivery replaces the last and no other title can
        // disturb the row.
        Title(c.t);
        const CharCliTitleTrack* t = CharCliGetTitleTrack(1);
        ASSERT_NE(t, nullptr);
        // The progress is checked as a plain calculation first and then on the row's bar, which
        // tells a wrong calculation from a bar that was not given it.
        const AttribProgress p = AttribTitleProgress(*t);
        EXPECT_EQ(p.maximum, c.maximum);
        EXPECT_EQ(p.value, c.value);
        EXPECT_EQ(Coded(AttribTitleLabel(1)), c.label);
        // The row's bar shows the same.
        const FrameId page = Page(&AttribTitlesPageProc);
        const FrameId bar = FrameGetChild(RowOf(page, 1), kAttribTitleChildBar);
        ASSERT_NE(bar, 0u);
        EXPECT_EQ(CtlGet71(bar), c.maximum);
        EXPECT_EQ(CtlGet70(bar), c.value);
        FrameDestroy(page);
    }
    // A label that is no valid coded text is left out (logged): the points alone.
    const size_t logged = LogCount(L"no valid text");
    Title({1, 0, 150, 1, 100, 3, 300, 0}, L"\xFFFFnot");
    EXPECT_EQ(Coded(AttribTitleLabel(1)), Coded(TextEncodeParams(4, kTextParamNum1, 150u, kTextParamEnd)));
    EXPECT_GT(LogCount(L"no valid text"), logged);
}

TEST_F(AttribPagesTest, TitlesSortTopRanksFirstThenByKindRankPointsAndProgress) {
    Title({10, 0, 150, 1, 100, 3, 300, 0});                // rank 100, 50 of 200
    Title({11, 0, 250, 2, 200, 3, 300, 0});                // rank 200, 50 of 100
    Title({12, 1, 400, 3, 300, 4, 400, 0});                // tenths after the plain ones
    Title({13, 0, 5, 8, 0, 1, 100, 0});                    // a rank without points: last
    Title({14, 0, 900, 9, 900, 0, 0xFFFFFFFFu, 0});        // the highest rank: first
    Title({15, 0, 180, 1, 100, 3, 300, 0});                // rank 100, 80 of 200: before 10
    Title({16, 0, 0, 1, 100, 3, 300, 0});                  // no points: no row
    const FrameId page = Page(&AttribTitlesPageProc);
    // Titles 15 and 10 share a rank, and 80 points into it beat 50. Title 11 precedes both because
    // its rank is worth 200 against their 100. Title 12 comes after them although its rank is
    // worth 300, as titles in tenths follow the plain ones.
    EXPECT_EQ(Order(page), (std::vector<uint32_t>{14, 11, 15, 10, 12, 13}));
    // The top row's bar is full at 1 of 1.
    const FrameId top = FrameGetChild(RowOf(page, 14), kAttribTitleChildBar);
    EXPECT_EQ(CtlGet71(top), 1u);
    EXPECT_EQ(CtlGet70(top), 1u);
    // The first and last shown rows know it: no divider under the last.
    EXPECT_EQ(FrameGetChild(RowOf(page, 13), kAttribTitleChildDivider), 0u);
    EXPECT_NE(FrameGetChild(RowOf(page, 14), kAttribTitleChildDivider), 0u);
    // A new title with points while the page is open: its row in sorted place; a title that
    // moves re-sorts.
    Title({16, 0, 290, 2, 200, 3, 300, 0});
    EXPECT_EQ(Order(page), (std::vector<uint32_t>{14, 16, 11, 15, 10, 12, 13}));
    // Title 13 jumps from last place to the highest rank, where its 950 points put it ahead of the
    // 900 of title 14.
    Title({13, 0, 950, 9, 900, 0, 0xFFFFFFFFu, 0});
    EXPECT_EQ(Order(page).front(), 13u);
    // The divider belongs to the position and not to the title: 13 gains one on leaving the end,
    // and 12 loses its own on becoming last.
    EXPECT_NE(FrameGetChild(RowOf(page, 13), kAttribTitleChildDivider), 0u);
    EXPECT_EQ(FrameGetChild(RowOf(page, 12), kAttribTitleChildDivider), 0u);
}

TEST_F(AttribPagesTest, TheCheckBoxDisplaysAndHidesTheTitle) {
    Title({20, 0, 150, 1, 100, 3, 300, 0});
    Title({21, 0, 150, 1, 100, 3, 300, 2}); // below its lowest displayable rank
    // The player's value is matched with the title's rank, here 1. It is set before the page is
    // built so that the box starts checked.
    CharCliPlayerAt(kPlayer, "test")->titleValue = 1;
    const FrameId page = Page(&AttribTitlesPageProc);
    const FrameId box = FrameGetChild(RowOf(page, 20), kAttribTitleChildBox);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(RowOf(page, 21), kAttribTitleChildBox)));
    ASSERT_TRUE(FrameIsShown(box));
    EXPECT_EQ(CtlGet72(box), 1u) << "the player shows this title's rank";
    // The box is checked, so this click asks to hide the title and logs -1; the next one asks to
    // show it and logs its id, 20.
    ClickOn(box);
    Step(0.016f);
    EXPECT_EQ(R().titles, (std::vector<int64_t>{-1}));
    EXPECT_EQ(CtlGet72(box), 0u);
    ClickOn(box);
    Step(0.016f);
    EXPECT_EQ(R().titles, (std::vector<int64_t>{-1, 20}));
    EXPECT_EQ(CtlGet72(box), 1u);
    // A click elsewhere on the row presses the box too.
    ClickOn(FrameGetChild(RowOf(page, 20), kAttribTitleChildRank));
    Step(0.016f);
    EXPECT_EQ(R().titles.size(), 3u);
    // A request that did not leave puts the box back.
    R().result = 0;
    // The state is read here because the click on the row has just toggled it. The request below
    // is tried and logged as the fourth, but the box must end where it began.
    const uint32_t before = CtlGet72(box);
    ClickOn(box);
    Step(0.016f);
    EXPECT_EQ(R().titles.size(), 4u);
    EXPECT_EQ(CtlGet72(box), before);
    // The player's displayed title changing elsewhere refreshes the box.
    CharCliPlayerAt(kPlayer, "test")->titleValue = 1;
    // The value was written straight into the player's record, which the open page cannot notice.
    // The broadcast, with the player and the value, makes it read the record again.
    const uint32_t note[2] = {kPlayer, 1};
    Broadcast(kUiCharPlayerTitle, note);
    EXPECT_EQ(CtlGet72(box), 1u);
}

TEST_F(AttribPagesTest, TitleTooltipsNameTheNextRankOrTheTopAndTheLowestDisplayable) {
    const CharCliPlayerData* d = CharCliGetPlayerData(kPlayer);
    ASSERT_NE(d, nullptr);
    const uint32_t sex = CharCliUnpackAppearanceField(6, d->appearance);
    auto rank = [&](uint32_t r) { return std::wstring(TextEncode(kRankNames + r)); };
    (void)sex;
    // At the top: text 27531 with the rank's name and the title's name.
    Title({2, 0, 900, 9, 900, 0, 0xFFFFFFFFu, 0});
    // The title's name is expected from the constant table and not from the label sent in the
    // message.
    EXPECT_EQ(Coded(AttribTitleTipText(2)),
              Coded(TextEncodeParams(27531, kTextParamCoded1, rank(9).c_str(), kTextParamCoded1 + 1,
                                     TextEncode(ConstTitleGet(2)->name), kTextParamEnd)));
    // Below: the description with the next rank and its points; below the lowest displayable rank
    // the hint naming that rank follows.
    Title({3, 0, 150, 1, 100, 3, 300, 2});
    const std::wstring next = Coded(TextEncodeCoded(std::wstring(TextEncode(kDescription)).c_str(), kTextParamCoded1,
                                                    rank(3).c_str(), kTextParamCoded1 + 1,
                                                    TextEncodeParams(4, kTextParamNum1, 300u, kTextParamEnd), kTextParamEnd));
    EXPECT_EQ(Coded(AttribTitleTipText(3)),
              Coded(TextAppendParams(TextAppend(next.c_str(), 7), 32619, kTextParamCoded1, rank(2).c_str(), kTextParamEnd)));
    // With the lowest displayable rank lowered to 1 the title qualifies, and the same tooltip
    // comes without the hint.
    Title({3, 0, 150, 1, 100, 3, 300, 1});
    EXPECT_EQ(Coded(AttribTitleTipText(3)), next);
    // A next rank without a record reads as the top.
    Title({4, 0, 150, 1, 100, 40, 300, 0});
    // Rank 40 was never delivered, so the text has to name the current rank 1. Only that name is
    // looked for, not the whole text.
    EXPECT_NE(Coded(AttribTitleTipText(4)).find(rank(1)), std::wstring::npos);
    // Hovering the row shows that text in its tooltip.
    const FrameId page = Page(&AttribTitlesPageProc);
    HoverOn(RowOf(page, 3));
    // The tooltip does not open at once; time has to pass with the pointer resting on the row.
    // Title 3 was last delivered without the need for a hint, so its text is the bare description.
    Advance(1.5f);
    const FrameId tip = FrameGetTooltipFrame();
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(MlOf(FrameGetChild(tip, 0)), next);
}

TEST_F(AttribPagesTest, FactionRowsShowByWorldAndTotalsWithTypeTwoFirst) {
    // The maps are picked by their group from the constant data, so the test does not depend on
    // particular map ids.
    uint32_t world2 = kConstMissionNone, other = kConstMissionNone;
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        if (ConstMissionGet(m)->group == 2 && world2 == kConstMissionNone) world2 = m;
        if (ConstMissionGet(m)->group == 0 && other == kConstMissionNone) other = m;
    }
    ASSERT_NE(world2, kConstMissionNone);
    // Type 2 shows in every case. The other three join it when the map is in group 2 or when one
    // of the three totals is non-zero; each total-only case uses a map of another group so that
    // the map cannot be the cause.
    const struct {
        const char* what;
        uint32_t map;
        int32_t total2, total4, total6;
        std::vector<uint32_t> shown;
    } cases[] = {
        {"world 2, no totals", world2, 0, 0, 0, {2, 0, 1, 3}},
        {"no map, no totals", kConstMissionNone, 0, 0, 0, {2}},
        {"another world, no totals", other, 0, 0, 0, {2}},
        {"a total of type 0", other, 5, 0, 0, {2, 0, 1, 3}},
        {"a total of type 3", other, 0, 0, 9, {2, 0, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MsCliCtx()->mapId = c.map;
        SvcMsg m(234);
        // Message 234 carries fifteen values in a fixed order. The totals of interest sit at
        // positions 2, 4 and 6 counted from 0, and all others are sent as 0.
        for (uint32_t k = 0; k < 15; ++k) m.U(k == 2 ? c.total2 : k == 4 ? c.total4 : k == 6 ? c.total6 : 0);
        ASSERT_EQ(m.Deliver(), 1);
        const FrameId page = Page(&AttribFactionsPageProc);
        EXPECT_EQ(Order(page, true), c.shown);
        // The full order is checked as well: hidden rows remain in the list, and type 2 leads it
        // whether the others show or not.
        EXPECT_EQ(Order(page).front(), 2u);
        FrameDestroy(page);
    }
    // A total that turns non-zero while the page is open shows the rows (kind 6 as 2 and 4).
    MsCliCtx()->mapId = other;
    // The last case left a total of 9 behind, and without this reset the rows would be showing
    // already.
    ASSERT_EQ(SvcMsg(234).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).Deliver(), 1);
    const FrameId page = Page(&AttribFactionsPageProc);
    EXPECT_EQ(Order(page, true), (std::vector<uint32_t>{2}));
    // Raises kind 6 alone. The page is not rebuilt, so the hidden rows must appear through the
    // notice and the short advance after it.
    ASSERT_EQ(SvcMsg(239).U(6).U(3).Deliver(), 1);
    Advance(0.1f);
    EXPECT_EQ(Order(page, true), (std::vector<uint32_t>{2, 0, 1, 3}));
}

TEST_F(AttribPagesTest, FactionBarsShowPointsAgainstTheirCaps) {
    // Counting from 0, position 1 holds the points of type 0, position 3 those of type 1 and
    // position 11 those of type 2. Messages 235 and 236 then set the caps of types 0 and 1.
    ASSERT_EQ(SvcMsg(234).U(0).U(1200).U(0).U(40).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(7).U(0).U(0).U(0).Deliver(), 1);
    ASSERT_EQ(SvcMsg(235).U(5000).Deliver(), 1);
    ASSERT_EQ(SvcMsg(236).U(30).Deliver(), 1);
    const FrameId page = Page(&AttribFactionsPageProc);
    // Points are held to the cap: type 1 has 40 but shows 30 of 30. Type 2 has 7 points and no cap
    // yet, so its bar stands at 0 of 0.
    const struct {
        uint32_t type, value, maximum;
    } cases[] = {{0, 1200, 5000}, {1, 30, 30}, {2, 0, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        const FrameId bar = FrameGetChild(RowOf(page, c.type), kAttribFactionChildBar);
        ASSERT_NE(bar, 0u);
        EXPECT_EQ(CtlGet71(bar), c.maximum) << c.type;
        EXPECT_EQ(CtlGet70(bar), c.value) << c.type;
    }
    EXPECT_EQ(TextOf(FrameGetChild(RowOf(page, 0), kAttribFactionChildName)), Coded(TextEncode(ConstCharGetCampaignName(0))));
    // A cap notice refreshes its own type's bar.
    ASSERT_EQ(SvcMsg(237).U(900).Deliver(), 1);
    EXPECT_EQ(CtlGet71(FrameGetChild(RowOf(page, 2), kAttribFactionChildBar)), 900u);
    EXPECT_EQ(CtlGet70(FrameGetChild(RowOf(page, 2), kAttribFactionChildBar)), 7u);
    EXPECT_EQ(Coded(AttribFactionTipText(3)), Coded(TextEncodeParams(95124, kTextParamNum1, 0u, kTextParamEnd)));
    // Type 4 has no row on the page, and its tooltip falls back to text 3.
    EXPECT_EQ(Coded(AttribFactionTipText(4)), Coded(TextEncode(3)));
}

TEST_F(AttribPagesTest, TheSummaryPageFollowsTheNamedValueRecord) {
    // The page is built before any record exists, so the first checks cover the empty state and
    // the later ones show the open page following each message.
    const FrameId page = Page(&AttribSummaryPageProc);
    const FrameId heading = FrameGetChild(page, kAttribSummaryChildHeading);
    const FrameId line = FrameGetChild(page, kAttribSummaryChildText);
    const FrameId group = FrameGetChild(page, kAttribSummaryChildGroup);
    ASSERT_TRUE(heading && line && group);
    EXPECT_TRUE(FrameIsShown(heading));
    EXPECT_EQ(MlOf(heading), Coded(TextEncode(59946)));
    EXPECT_FALSE(FrameIsShown(line));
    EXPECT_EQ(TextOf(FrameGetChild(group, 0)), Coded(TextEncode(68600)));
    const FrameId stat = FrameGetChild(FrameGetChild(group, 1), 2);
    ASSERT_NE(stat, 0u);
    // A stat line wraps its controls in one child, and the value is child 1 inside that.
    const FrameId value = FrameGetChild(FrameGetChild(stat, 0), 1);
    EXPECT_EQ(TextOf(value), L"") << "no record: no value";
    // A record with an empty text keeps the line hidden; type 2 shows value 6, also when 0.
    ASSERT_EQ(SvcMsg(49).Str(L"").U(1).U(2).U(3).U(0).U(5).U(0).Deliver(), 1);
    EXPECT_FALSE(FrameIsShown(line));
    EXPECT_EQ(TextOf(value), Coded(TextEncodeParams(4, kTextParamNum1, 0u, kTextParamEnd)));
    // Changes the text alone. Once it is no longer empty the line appears, with the text placed
    // into text 59947.
    ASSERT_EQ(SvcMsg(50).Str(L"Harrowmere").Deliver(), 1);
    EXPECT_TRUE(FrameIsShown(line));
    EXPECT_EQ(MlOf(line), Coded(TextEncodeParams(59947, kTextParamStr1, L"Harrowmere", kTextParamEnd)));
    // Changes the six values and leaves the text as it was; the sixth, 77, reaches the open page
    // without a rebuild.
    ASSERT_EQ(SvcMsg(51).U(1).U(2).U(3).U(4).U(5).U(77).Deliver(), 1);
    EXPECT_EQ(TextOf(value), Coded(TextEncodeParams(4, kTextParamNum1, 77u, kTextParamEnd)));
    // Stat type 3 (value 4) shows text 63456 in place of a 0.
    const CharCliNamedValues* r = CharCliGetNamedValues();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(AttribStatValue(*r, 3), 4u);
    const intptr_t type3 = 3;
    // The stat type goes in as the creation parameter. The line is made on its own, outside the
    // page, and still follows the record.
    const FrameId alone = CreateAt(&AttribStatLineProc, UiRect{0, 0, 200, 20}, 0, 9, type3);
    const FrameId value3 = FrameGetChild(FrameGetChild(alone, 0), 1);
    EXPECT_EQ(TextOf(value3), Coded(TextEncodeParams(4, kTextParamNum1, 4u, kTextParamEnd)));
    // The fourth value becomes 0 while the sixth is 6, so the replacement text also proves that
    // type 3 reads the fourth.
    ASSERT_EQ(SvcMsg(51).U(1).U(2).U(3).U(0).U(5).U(6).Deliver(), 1);
    EXPECT_EQ(TextOf(value3), Coded(TextEncode(63456)));
}

namespace {
// A global because the spy is a plain frame procedure and has no fixture to write to; the test
// clears it just before it counts.
uint32_t g_valueSets = 0;
// Counts each message 72 that reaches the bar and passes it on, so the bar still takes the value.
intptr_t ValueSpy(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == 72) ++g_valueSets;
    return FrameDefaultProc(msg, wparam, lparam);
}
} // namespace

TEST_F(AttribPagesTest, TheWindowReopensOnThePageThatShowedWhenItClosed) {
    // The remembered page outlives its window, so it is cleared at the start to be independent of
    // earlier tests and again at the end to leave nothing for later ones.
    AttribFrameTestResetPage();
    const FrameId first = CreateAt(&AttribFrameProc, UiRect{100, 100, 520, 640}, 0, 8);
    Step(0.016f);
    const FrameId pages = FrameGetChild(first, kAttribFrameChildPages);
    ASSERT_NE(pages, 0u);
    EXPECT_EQ(CtlGet73(pages), uint32_t(kAttribPageFactions)) << "a new process opens the factions page";
    // The player clicks the titles tab (a tab's child id is the complement of its page's).
    const FrameId titlesTab = FrameGetChild(pages, ~uint32_t(kAttribPageTitles));
    ASSERT_NE(titlesTab, 0u);
    ClickOn(titlesTab);
    Step(0.016f);
    ASSERT_EQ(CtlGet73(pages), uint32_t(kAttribPageTitles));
    FrameDestroy(first);
    // Read after the first window is gone, so it is not that window's own state; the second window
    // then has to open from this value.
    EXPECT_EQ(AttribFrameRememberedPage(), uint32_t(kAttribPageTitles));
    const FrameId second = CreateAt(&AttribFrameProc, UiRect{100, 100, 520, 640}, 0, 8);
    Step(0.016f);
    EXPECT_EQ(CtlGet73(FrameGetChild(second, kAttribFrameChildPages)), uint32_t(kAttribPageTitles));
    AttribFrameTestResetPage();
}

TEST_F(AttribPagesTest, TheProfessionLineNamesOneOrBothProfessions) {
    // A single profession is shown by its plain name and two are joined by text 767. An empty
    // expectation means a hidden line, which covers both no profession and the number 14.
    const struct {
        uint32_t primary, secondary;
        std::wstring text; // empty: hidden
    } cases[] = {
        {3, 0, std::wstring(TextEncode(ConstCharGetProfessionName(3)))},
        {3, 5,
         std::wstring(TextEncodeParams(767, kTextParamCoded1, TextEncode(ConstCharGetProfessionName(3)),
                                       kTextParamCoded1 + 1, TextEncode(ConstCharGetProfessionName(5)), kTextParamEnd))},
        {0, 0, L""},
        {14, 0, L""}, // beyond the table: logged, as none
    };
    for (const auto& c : cases) {
        // The window asks the hook for the professions while it is being built, so the answers
        // have to be in place before it is created.
        R().primary = c.primary;
        R().secondary = c.secondary;
        const FrameId w = CreateAt(&AttribFrameProc, UiRect{100, 100, 520, 640}, 0, 8);
        const FrameId line = FrameGetChild(w, kAttribFrameChildProfession);
        ASSERT_NE(line, 0u);
        EXPECT_EQ(FrameIsShown(line) != 0, !c.text.empty()) << c.primary << "/" << c.secondary;
        if (!c.text.empty()) {
            EXPECT_EQ(TextOf(line), c.text) << c.primary << "/" << c.secondary;
        }
        FrameDestroy(w);
    }
    // A third argument of 1 selects the abbreviations, joined by the same text as the full names.
    EXPECT_EQ(Coded(AttribProfessionText(3, 5, 1)),
              Coded(TextEncodeParams(767, kTextParamCoded1, TextEncode(ConstCharGetProfessionAbbrev(3)),
                                     kTextParamCoded1 + 1, TextEncode(ConstCharGetProfessionAbbrev(5)), kTextParamEnd)));
}

TEST_F(AttribPagesTest, TheExperienceBarFollowsOnlyExperience) {
    // Position 0 is the experience, 1500, and position 9 is a separate kind of points that matters
    // only to the tooltip at the end.
    ASSERT_EQ(SvcMsg(234).U(1500).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(3).U(0).U(0).U(0).U(0).U(0).Deliver(), 1);
    uint32_t low = 0, high = 0, maximum = 0, value = 0;
    CharCliGetLevelBounds(1500, &low, &high);
    // The expected bar comes from the same helpers for level bounds and progress, so this checks
    // that the window passes the right numbers on, not the arithmetic itself.
    GmLevelProgressValues(1500, low, high, &maximum, &value);
    const FrameId w = CreateAt(&AttribFrameProc, UiRect{100, 100, 520, 640}, 0, 8);
    const FrameId bar = FrameGetChild(FrameGetChild(w, kAttribFrameChildXp), 0);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(CtlGet71(bar), maximum);
    EXPECT_EQ(CtlGet70(bar), value);
    // The spy is attached after the bar has received its first value, and the count is cleared, so
    // only later updates are counted.
    FramePushProc(bar, &ValueSpy, 0);
    g_valueSets = 0;
    for (intptr_t kind : {1, 9, 13, 14}) FrameBroadcast(kUiCharPoints, kind, 0);
    EXPECT_EQ(g_valueSets, 0u) << "other point kinds leave the bar alone";
    // Kind 0 is the experience. Exactly one update is expected, so a bar that is set twice for one
    // notice fails as well.
    FrameBroadcast(kUiCharPoints, 0, 0);
    EXPECT_EQ(g_valueSets, 1u);
    EXPECT_EQ(Coded(AttribXpTipText()), Coded(TextEncodeParams(774, kTextParamNum1, high - 1500, kTextParamEnd)));
    // The experience has not moved, so the remaining amount stays high - 1500; the points of kind
    // 9 only switch the tooltip from text 774 to 775.
    ASSERT_EQ(SvcMsg(239).U(9).U(17).Deliver(), 1);
    Advance(0.1f);
    EXPECT_EQ(Coded(AttribXpTipText()), Coded(TextEncodeParams(775, kTextParamNum1, high - 1500, kTextParamEnd)));
}

} // namespace uiskill_attrib_pages_test
