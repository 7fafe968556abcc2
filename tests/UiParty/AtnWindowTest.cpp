// The tournament window in the UI harness, on the mission service's tables filled through its
// message handlers (372-382): the list page's rows and selection, the parties page's sections,
// pairs, shades and empty texts, the category memory across a game-view context reset, the
// opening modes, the notifications it follows and broadcasts, and request 157.
#include "tests/support/UiHarness.h"

#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Party/AtnCore.h"
#include "tests/UiParty/AtnTestSupport.h"
#include "Ui/Party/AtnWindows.h"
#include "Ui/Skill/GmMissionStatus.h"
#include "Text/TextApi.h"
// Last: it brings in the platform headers.
#include "Ui/Party/PtTest.h"
#include "tests/Svc/SvcKit.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

using svctest::SvcMsg;

namespace {

// The {slot, bracket} of every request 157 sent.
std::vector<std::pair<uint32_t, uint32_t>> Requests() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& r : svctest::SvcSentRecords())
        if (r.size() >= 3 && r[0] == 157) out.push_back({r[1], r[2]});
    return out;
}

std::vector<uint32_t>& Opened() {
    static std::vector<uint32_t> s;
    return s;
}
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kAtnWindowOpened) {
        Opened().push_back(uint32_t(wp));
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

struct SlotDef {
    uint32_t id;
    uint32_t kind = 1;
    uint32_t elapsed = 0; // seconds before now: the start time
    uint32_t categories = 2;
    uint32_t state = 0;
    uint32_t countA = 4;
    uint32_t countB = 0;
};

struct PartyDef {
    std::wstring name;
    uint32_t partner; // 65535: none
    uint32_t status = 1;
    uint32_t active = 1;
};

class AtnWindowTest : public UiHarness {
protected:
    void SetUp() override {
        AtnTestInstallSortMap();
        UiHarness::SetUp();
        PrLoad();
        m_previous = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        svctest::SvcSentRecords().clear();
        Opened().clear();
        SvcTestSetSendHook(&svctest::SvcRecordSend);
        GmContextCreate();
        AtnContextCreate();
        FrameSubscribe(Create(&ListenerProc, 0, 90), kAtnWindowOpened);
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        GmContextDestroy();
        SvcTestSetSendHook(nullptr);
        PropSet(PropSlotMission, m_previous);
        MissionCliContextDestroy(m_mission);
        PrUnload();
        UiHarness::TearDown();
        PrSetServices(nullptr);
    }

    static void Slot(const SlotDef& d, uint32_t code = 374) {
        SvcMsg m(code);
        m.U(d.id).U(d.kind).U(5000 + d.id).U(kTextIdNone).U(d.elapsed).U(6).U(7).U(600);
        m.U(9).U(10).U(d.countA).U(2).U(d.countB);
        m.U(d.categories).U(15).U(16).U(0).U(18).U(19).U(d.state).U(3).U(22).U(0); // state, then type
        ASSERT_EQ(m.Deliver(), 1);
    }
    static void Remove(uint32_t id) { ASSERT_EQ(SvcMsg(375).U(id).Deliver(), 1); }
    static void Register(uint32_t id, uint32_t category) {
        ASSERT_EQ(SvcMsg(378).U(id).U(category).U(1).Str(L"Brin").Deliver(), 1);
    }
    static void Bracket(uint32_t id, uint32_t category, const std::vector<PartyDef>& parties) {
        for (const PartyDef& p : parties) {
            SvcMsg m(381);
            m.U(1).Str(p.name).Str(L"").U(p.partner);
            for (uint32_t i = 5; i <= 14; ++i) m.U(i);
            m.U(150).U(160).U(0).U(p.active).U(0).U(p.status);
            ASSERT_EQ(m.Deliver(), 1);
        }
        ASSERT_EQ(SvcMsg(382).U(id).U(category).U(1).Deliver(), 1);
    }

    FrameId Open(const uint32_t* agent = nullptr) {
        const struct FrameRect area{0, 0, 600, 700}; // (the platform headers name a function FrameRect)
        m_window = CreateAt(&AtnMainProc, area, 0, 27, reinterpret_cast<intptr_t>(agent));
        Step(0.016f);
        return m_window;
    }
    FrameId OpenAt(uint32_t id) {
        Open();
        FrameSend(m_window, 70, reinterpret_cast<intptr_t>(&id), 0);
        Step(0.016f);
        return m_window;
    }

    FrameId ListPage() const { return FrameGetChild(m_window, kAtnMainChildList); }
    FrameId PartiesPage() const { return FrameGetChild(m_window, kAtnMainChildParties); }
    FrameId Rows() const {
        const FrameId list = FrameGetChild(ListPage(), kAtnSelectChildList);
        return CtlViewGetContent(FrameGetChild(list, kAtnListChildView));
    }
    std::vector<uint32_t> RowIds() const {
        std::vector<uint32_t> ids;
        FrameId row = 0;
        uint32_t id = 0;
        CtlFrameListFindFrame(Rows(), kCtlFrameListFindFirst, 0, &row, &id);
        while (row) {
            ids.push_back(id);
            CtlFrameListFindFrame(Rows(), kCtlFrameListFindNext, id, &row, &id);
        }
        return ids;
    }
    uint32_t Selected() const {
        CtlFrameListSelection sel{};
        CtlFrameListGetSelection(Rows(), &sel);
        return sel.selected ? sel.childId : 0;
    }
    FrameId PartyList() const { return FrameGetChild(PartiesPage(), kAtnPartiesChildList); }
    FrameId Sections() const { return CtlViewGetContent(FrameGetChild(PartyList(), kAtnPartyListChildView)); }
    // Each section's number with the shades of its rows.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> Layout() const {
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
        for (FrameId s = FrameGetFirstChild(Sections()); s; s = FrameGetNextChild(s)) {
            std::vector<uint32_t> shades;
            for (FrameId r = FrameGetFirstChild(FrameGetChild(s, 1)); r; r = FrameGetNextChild(r))
                shades.push_back(AtnPartyEntryShade(r));
            out.push_back({FrameGetChildId(s), shades});
        }
        return out;
    }
    static std::wstring Source(FrameId text) {
        Array<wchar_t> a;
        CtlTextGetSource(text, &a);
        return a.Count() ? std::wstring(a.Data()) : std::wstring();
    }
    uint32_t CategoryShown() const {
        return CtlGet76(FrameGetChild(PartiesPage(), kAtnPartiesChildCategories)) + 1;
    }

    FrameId m_window = 0;
    void* m_mission = nullptr;
    void* m_previous = nullptr;
};

} // namespace

TEST_F(AtnWindowTest, ListRunsByStartThenIdAndFollowsTheService) {
    // 900 started first; 5 and 700 together (id order).
    Slot({.id = 700, .elapsed = 100});
    Slot({.id = 5, .elapsed = 100});
    Slot({.id = 900, .elapsed = 500});
    Open();
    EXPECT_TRUE(Shown(ListPage()));
    EXPECT_FALSE(Shown(PartiesPage()));
    EXPECT_EQ(RowIds(), (std::vector<uint32_t>{900, 5, 700}));
    EXPECT_EQ(Selected(), 900u); // the first rebuild selects the earliest
    EXPECT_TRUE(Enabled(FrameGetChild(ListPage(), kAtnSelectChildOpen)));

    CtlSend88(Rows(), 700);
    Slot({.id = 6, .elapsed = 50});
    EXPECT_EQ(RowIds(), (std::vector<uint32_t>{900, 5, 700, 6}));
    EXPECT_EQ(Selected(), 700u); // a rebuild of a non-empty list keeps the selection

    Remove(900); // the largest id leaves
    EXPECT_EQ(RowIds(), (std::vector<uint32_t>{5, 700, 6}));
    Remove(700); // the selected one leaves: no selection, nothing to open
    EXPECT_EQ(RowIds(), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(Selected(), 0u);
    EXPECT_FALSE(Enabled(FrameGetChild(ListPage(), kAtnSelectChildOpen)));
}

// A row, the details pane and the page's explanation are measured when they are made, before
// their texts are in (here their string files arrive later, as from the downloader); once a text
// is in, the frame around it grows to hold it. It used to keep the size it measured empty: a row
// a sliver of its insets, its name line cut to nothing.
class AtnWindowTextTest : public AtnWindowTest {
protected:
    static bool HasText(FrameId text) {
        Array<wchar_t> out;
        CtlTextGetText(text, &out);
        return out.Count() > 1;
    }
    // Runs the text cache until the texts are in (bounded; the window's other texts are in no
    // string file, so not every request ends).
    static void AwaitTexts(std::initializer_list<FrameId> texts) {
        auto in = [&] { return std::all_of(texts.begin(), texts.end(), &HasText); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!in() && std::chrono::steady_clock::now() < deadline) {
            TextUpdate(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(in());
    }
    static float HeightOf(FrameId f) {
        const struct FrameRect r = FrameGetFrameRect(f);
        return r.y2 - r.y1;
    }
};

TEST_F(AtnWindowTextTest, ARowGrowsToItsNameLineOnceTheTextIsIn) {
    Open();
    Slot({.id = 91});
    Step(0.016f);
    const FrameId row = FrameFindChild(Rows(), 91);
    ASSERT_NE(row, 0u);
    const FrameId text = FrameGetChild(row, 1);
    ClickOn(row); // its tournament shows in the details pane, whose name line waits the same way
    Step(0.016f);
    const FrameId details = FrameGetChild(FrameGetChild(ListPage(), kAtnSelectChildList), kAtnListChildDetails);
    const FrameId name = FrameGetChild(details, 3);
    const FrameId explain = FrameGetChild(ListPage(), kAtnSelectChildExplain);
    ASSERT_NE(name, 0u);
    const float font = FrameGetFontHeight(text);
    ASSERT_GT(font, 0.0f);
    ASSERT_FALSE(HasText(text) || HasText(name) || HasText(explain));
    ASSERT_LT(HeightOf(row), font + 8.0f);

    LoadStrings("language 0\n5091 Ridge Cup\n61756 %str1%, from %str2%\n61774 %num1%/%num2%/%num3%\n"
                "59773 Choose a tournament to see its parties.\n");
    AwaitTexts({text, name, explain});
    Step(0.016f);
    EXPECT_GE(HeightOf(row), font + 8.0f) << "the row holds its name line and its insets";
    EXPECT_GE(HeightOf(text), font) << "the name line is not cut";
    EXPECT_GE(HeightOf(explain), FrameGetFontHeight(explain)) << "the explanation is not cut";
    EXPECT_TRUE(Shown(details));
    EXPECT_GE(HeightOf(name), FrameGetFontHeight(name)) << "the details' name line is not cut";
    EXPECT_GE(HeightOf(details), HeightOf(name));
    Array<wchar_t> line;
    CtlTextGetText(text, &line);
    EXPECT_NE(std::wstring(line.Data()).find(L"Ridge Cup, from "), std::wstring::npos);
}

// The parties page the same way: a party's row and its section, the state line and the details
// pane are laid out before their string files are in, and grow to their texts once they are. (The
// party's own name line is in the string file every client has from the start.)
class AtnPartiesTextTest : public AtnWindowTextTest {
protected:
    std::string StringSource() const override { return UiHarness::StringSource() + "8 %str1%\n"; }
};

TEST_F(AtnPartiesTextTest, APartyRowAndThePagesLinesGrowOnceTheirTextsAreIn) {
    Slot({.id = 93, .countA = 4, .countB = 0}); // rows with their columns
    OpenAt(93);
    Bracket(93, 1, {{L"Ash", 65535}});
    Step(0.016f);
    const FrameId section = FrameGetFirstChild(Sections());
    ASSERT_NE(section, 0u);
    const FrameId row = FrameGetFirstChild(FrameGetChild(section, 1));
    ASSERT_NE(row, 0u);
    const FrameId text = FrameGetChild(row, 0);
    const FrameId state = FrameGetChild(PartiesPage(), kAtnPartiesChildState);
    const FrameId details = FrameGetChild(PartiesPage(), kAtnPartiesChildDetails);
    const FrameId name = FrameGetChild(details, 3);
    ASSERT_NE(name, 0u);
    const float font = FrameGetFontHeight(text);
    ASSERT_GT(font, 0.0f);
    ASSERT_FALSE(HasText(text) || HasText(state) || HasText(name));
    ASSERT_LT(HeightOf(row), font + 8.0f);

    LoadStrings("language 0\n64873 %str1% (in play)\n5093 Fen Cup\n61756 %str1%, from %str2%\n61774 %num1%/%num2%/%num3%\n"
                "59860 Not started yet.\n");
    AwaitTexts({text, state, name});
    Step(0.016f);
    EXPECT_GE(HeightOf(row), font + 8.0f) << "the row holds its name line and its insets";
    EXPECT_GE(HeightOf(text), font) << "the name line is not cut";
    EXPECT_GE(HeightOf(section), HeightOf(row)) << "the section holds its row";
    EXPECT_GE(HeightOf(state), FrameGetFontHeight(state)) << "the state line is not cut";
    EXPECT_TRUE(Shown(details));
    EXPECT_GE(HeightOf(name), FrameGetFontHeight(name)) << "the details' name line is not cut";
    EXPECT_GE(HeightOf(details), HeightOf(name));
    Array<wchar_t> line;
    CtlTextGetText(text, &line);
    EXPECT_EQ(std::wstring(line.Data()), L"Ash (in play)");
}

// A party row is as tall as its texts need at the widths their columns get (plus its insets): a
// name that fits its wide column on one line gives the row one line, however it would wrap in a
// narrower width.
TEST_F(AtnPartiesTextTest, APartyRowIsAsTallAsItsTextsNeedInTheirColumns) {
    Slot({.id = 95, .countA = 4, .countB = 0});
    const struct FrameRect wide{0, 0, 1000, 700};
    m_window = CreateAt(&AtnMainProc, wide, 0, 27, 0);
    uint32_t id = 95;
    FrameSend(m_window, 70, reinterpret_cast<intptr_t>(&id), 0);
    Step(0.016f);
    Bracket(95, 1, {{L"Brightwater Lantern Keepers", 65535}});
    Step(0.016f);
    const FrameId row = FrameGetFirstChild(FrameGetChild(FrameGetFirstChild(Sections()), 1));
    ASSERT_NE(row, 0u);
    const FrameId name = FrameGetChild(row, 0);
    LoadStrings("language 0\n64873 %str1% (in play)\n");
    AwaitTexts({name});
    Step(0.016f);
    const float font = FrameGetFontHeight(name);
    ASSERT_GT(font, 0.0f);
    const struct FrameRect column = FrameGetFrameRect(name);
    ASSERT_GT(column.x2 - column.x1, 400.0f) << "the name column of a window 1000 wide";
    float need = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        const FrameId t = FrameGetChild(row, i);
        if (!Shown(t)) continue;
        const struct FrameRect r = FrameGetFrameRect(t);
        FrameSize size{};
        FrameSizeQuery q{r.x2 - r.x1, 100000.0f, &size};
        FrameMsgSend(t, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
        need = std::max(need, size.h);
    }
    EXPECT_LT(need, 2 * font) << "the name and the columns each take one line";
    EXPECT_FLOAT_EQ(HeightOf(row), need + 8) << "the row's height: its texts' lines at their columns' widths and the insets";
}

TEST_F(AtnWindowTest, PhaseZeroShowsOneFlatSectionWithoutColumns) {
    Slot({.id = 40, .state = 1});
    OpenAt(40);
    Bracket(40, 1, {{L"Ashgrove", 1}, {L"Brightwater", 0}});
    EXPECT_EQ(Layout(), (std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{{0, {4, 4}}}));
    const FrameId section = FrameGetFirstChild(Sections());
    EXPECT_FALSE(Shown(FrameGetChild(section, 0))); // no header
    const FrameId row = FrameGetFirstChild(FrameGetChild(section, 1));
    for (uint32_t i = 1; i < 5; ++i) EXPECT_FALSE(Shown(FrameGetChild(row, i))) << i;
    EXPECT_EQ(CtlViewGetExtra(FrameGetChild(PartyList(), kAtnPartyListChildView)) != 0, true);
    EXPECT_FALSE(Shown(FrameGetChild(PartiesPage(), kAtnPartiesChildOrder)));
}

TEST_F(AtnWindowTest, PhaseTwoPairsThenListsEveryPartyAgainDimmed) {
    Slot({.id = 41, .state = 2, .countA = 4, .countB = 2});
    PrSetNumber(kPrNumAutoTournPartySort, kAtnOrderPaired);
    OpenAt(41);
    // 0-1 and 2-3 pairs, 4 alone; 5 and 6 name each other but are both out (status 5).
    Bracket(41, 1,
            {{L"Ash", 1}, {L"Birch", 0}, {L"Cedar", 3}, {L"Dogwood", 2}, {L"Elm", 65535}, {L"Fir", 6, 5}, {L"Gum", 5, 5}});
    const auto layout = Layout();
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_EQ(layout[0], (std::pair<uint32_t, std::vector<uint32_t>>{1, {0, 1, 2, 3, 4, 4, 4}}));
    EXPECT_EQ(layout[1], (std::pair<uint32_t, std::vector<uint32_t>>{2, {4, 4, 4, 4, 4, 4, 4}}));
    const FrameId second = FrameGetNextChild(FrameGetFirstChild(Sections()));
    EXPECT_TRUE(Shown(FrameGetChild(second, 0))); // its header (the text of phase 2's second section)
    EXPECT_EQ(AtnPartySectionHeaderText(2, 2), 73509u);
    const FrameId dimmed = FrameGetFirstChild(FrameGetChild(second, 1));
    EXPECT_EQ(CtlGet71(FrameGetChild(dimmed, 0)), 0xFFA0A0A0u);
    const FrameId bright = FrameGetFirstChild(FrameGetChild(FrameGetFirstChild(Sections()), 1));
    EXPECT_EQ(CtlGet71(FrameGetChild(bright, 0)), 0xFFF0F0F0u);
    EXPECT_TRUE(Shown(FrameGetChild(bright, 4)));
}

// The order menu opened: each entry's icon is a toggle button made over its order value (the
// button reads the value through the pointer it is given; a bare value was read as an address).
TEST_F(AtnWindowTest, TheOrderMenuListsBothOrdersWithTheirIcons) {
    Slot({.id = 42, .state = 2, .countA = 4, .countB = 2});
    OpenAt(42);
    Bracket(42, 1, {{L"Ash", 1}, {L"Birch", 0}});
    const FrameId menu = FrameGetChild(PartiesPage(), kAtnPartiesChildOrder);
    ASSERT_TRUE(menu && Shown(menu));
    const FrameId button = FrameGetChild(menu, 0);
    ASSERT_TRUE(button);
    FrameNotify(button, 7, 0, 0); // the menu's button pressed: the list opens and is filled
    Step(0.01f);
    const FrameId list = FrameGetChild(menu, 1);
    ASSERT_TRUE(list);
    std::vector<uint32_t> values;
    for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) {
        if (!FrameHasProc(row, &UiDropMenuEntryProc)) continue;
        const FrameId icon = FrameGetChild(row, 0);
        EXPECT_TRUE(icon && FrameHasProc(icon, &AtnSortMenuDrawIcon));
        values.push_back(uint32_t(FrameGetUserData(row)));
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{kAtnOrderFlat, kAtnOrderPaired}));
}

TEST_F(AtnWindowTest, EmptyCategoryShowsItsTextByPhase) {
    struct Case {
        uint32_t state;
        TextId text;
    } cases[] = {{1, 61758}, {2, 61759}};
    for (const Case& c : cases) {
        Slot({.id = 42, .state = c.state, .countA = 4, .countB = 1});
        OpenAt(42);
        Bracket(42, 1, {});
        const FrameId empty = FrameGetChild(PartyList(), kAtnPartyListChildEmpty);
        EXPECT_TRUE(Shown(empty)) << c.state;
        EXPECT_FALSE(Shown(FrameGetChild(PartyList(), kAtnPartyListChildView))) << c.state;
        EXPECT_EQ(Source(CtlViewGetContent(empty)), std::wstring(TextEncode(c.text))) << c.state;
        FrameDestroy(m_window);
        m_window = 0;
    }
}

TEST_F(AtnWindowTest, CategoryRememberedPerTournamentUntilTheViewContextResets) {
    Slot({.id = 300, .categories = 3});
    Register(300, 2);
    OpenAt(300);
    EXPECT_EQ(CategoryShown(), 2u); // the registered one
    FrameNotify(PartiesPage(), 8, 3, 0); // the player picks category 3
    EXPECT_EQ(CategoryShown(), 3u);
    EXPECT_EQ(Requests().back(), (std::pair<uint32_t, uint32_t>{300, 3}));
    FrameDestroy(m_window);
    OpenAt(300);
    EXPECT_EQ(CategoryShown(), 3u); // equal to the count: restored
    FrameDestroy(m_window);
    GmContextReset();
    OpenAt(300);
    EXPECT_EQ(CategoryShown(), 2u);
}

TEST_F(AtnWindowTest, RememberedCategoryAboveTheCountFallsBack) {
    Slot({.id = 301, .categories = 2});
    AtnContextSetCategory(301, 5);
    OpenAt(301);
    EXPECT_EQ(CategoryShown(), 1u); // not registered: 1
    EXPECT_EQ(AtnContextGetCategory(301), 1u);
}

TEST_F(AtnWindowTest, OpeningModesAndTheBackButton) {
    Slot({.id = 50});
    OpenAt(50);
    EXPECT_TRUE(Shown(PartiesPage()));
    EXPECT_FALSE(Shown(FrameGetChild(PartiesPage(), kAtnPartiesChildBack)));
    FrameDestroy(m_window);

    Open();
    EXPECT_TRUE(Shown(ListPage()));
    FrameNotify(ListPage(), 7, 50, 0); // the open button with tournament 50
    EXPECT_TRUE(Shown(PartiesPage()));
    EXPECT_TRUE(Shown(FrameGetChild(PartiesPage(), kAtnPartiesChildBack)));
    FrameNotify(PartiesPage(), 6, 0, 0); // back
    EXPECT_TRUE(Shown(ListPage()));
}

TEST_F(AtnWindowTest, BracketNoticeOfAnotherTournamentOrCategoryChangesNothing) {
    Slot({.id = 60, .state = 2, .countA = 4, .countB = 0});
    Slot({.id = 61, .state = 2});
    OpenAt(60);
    Bracket(60, 1, {{L"Ash", 65535}});
    const FrameId before = FrameGetFirstChild(Sections());
    ASSERT_NE(before, 0u);
    Bracket(61, 1, {{L"Birch", 65535}});
    Bracket(60, 2, {{L"Cedar", 65535}});
    EXPECT_EQ(FrameGetFirstChild(Sections()), before); // not rebuilt
    Bracket(60, 1, {{L"Ash", 65535}, {L"Dogwood", 65535}});
    EXPECT_EQ(Layout(), (std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{{1, {4, 4}}}));
}

TEST_F(AtnWindowTest, BroadcastsWhileOpenAndAnswersTheQuery) {
    Open();
    uint32_t answer = 0;
    const UiMsgAnswerRecord q{0, &answer};
    FrameBroadcast(kAtnWindowQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_EQ(answer, 1u);
    FrameDestroy(m_window);
    m_window = 0;
    EXPECT_EQ(Opened(), (std::vector<uint32_t>{1, 0}));
}

// The mission status panel's tournament button and the real window: the entry asks the window
// (0x10000185) when it makes the button and follows its plain opened/closed value (0x10000187).
TEST_F(AtnWindowTest, AMissionEntrysTournamentButtonFollowsTheWindow) {
    const struct FrameRect area{0, 0, 400, 200};
    const FrameId panel = CreateAt(&GmMissionStatusProc, area, 0, 28);
    Step(0.016f);
    const std::wstring text = TextEncode(1);
    auto entryButton = [&] { return FrameGetChild(FrameGetChild(panel, 2), 2); };
    const MsCliTournNotice notice{text.c_str(), 4, 77, 0}; // flag 4: the tournament button
    FrameBroadcast(kUiTournamentNotice, reinterpret_cast<intptr_t>(&notice), 0);
    ASSERT_NE(entryButton(), 0u);
    EXPECT_TRUE(FrameIsEnabled(entryButton())) << "no window open";

    Open();
    EXPECT_FALSE(FrameIsEnabled(entryButton())) << "the window opened";
    FrameDestroy(m_window);
    m_window = 0;
    EXPECT_TRUE(FrameIsEnabled(entryButton())) << "the window went";

    // An entry made while the window is open asks it and starts disabled.
    Open();
    FrameBroadcast(kUiTournamentNotice, reinterpret_cast<intptr_t>(&notice), 0);
    ASSERT_NE(entryButton(), 0u);
    EXPECT_FALSE(FrameIsEnabled(entryButton())) << "the open window answered the entry's question";
    FrameDestroy(panel);
}

TEST_F(AtnWindowTest, PartiesAreAskedForEveryFiveSecondsWhileThePageIsShown) {
    Slot({.id = 70});
    OpenAt(70);
    const size_t first = Requests().size();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(Requests().back(), (std::pair<uint32_t, uint32_t>{70, 1}));
    Advance(5.2f);
    EXPECT_EQ(Requests().size(), first + 1);
    FrameNotify(PartiesPage(), 6, 0, 0); // back to the list: no more requests
    Advance(10.5f);
    EXPECT_EQ(Requests().size(), first + 1);
}

TEST_F(AtnWindowTest, ShownTournamentLeavingTheServiceReturnsToTheListOrCloses) {
    Slot({.id = 80});
    Open();
    FrameNotify(ListPage(), 7, 80, 0);
    Remove(80);
    EXPECT_TRUE(Shown(ListPage()));
    FrameDestroy(m_window);
    Slot({.id = 81});
    OpenAt(81);
    Remove(81);
    EXPECT_FALSE(FrameIsValid(m_window));
    m_window = 0;
}

TEST_F(AtnWindowTest, TournamentIdFarAboveTheSetAllocatesOneEntry) {
    Slot({.id = 1000, .categories = 2}); // near the service's cap, far above the set's size
    OpenAt(1000);
    EXPECT_EQ(Requests().back(), (std::pair<uint32_t, uint32_t>{1000, 1}));
    FrameDestroy(m_window);
    // An id the service does not hold: one remembered entry, and the window falls back to the
    // tournament list.
    OpenAt(0xFFFFFFF0u);
    ASSERT_TRUE(FrameIsValid(m_window));
    EXPECT_TRUE(Shown(ListPage()));
    FrameNotify(ListPage(), 7, 1000, 0); // from the list, the parties page has its back button
    EXPECT_TRUE(Shown(FrameGetChild(PartiesPage(), kAtnPartiesChildBack)));
    EXPECT_EQ(AtnContextEntryCount(), 2u);
    EXPECT_EQ(AtnContextGetCategory(0xFFFFFFF0u), 1u);
}

TEST_F(AtnWindowTest, DetailsPaneHiddenWhenItWouldTakeMoreThanHalfTheList) {
    Slot({.id = 90});
    Open();
    const FrameId list = FrameGetChild(ListPage(), kAtnSelectChildList);
    const FrameId details = FrameGetChild(list, kAtnListChildDetails);
    FrameLayoutPass();
    EXPECT_TRUE(Shown(details));
    const struct FrameRect pane = FrameGetFrameRect(details), area = FrameGetFrameRect(list);
    EXPECT_LE(pane.y2 - pane.y1, (area.y2 - area.y1) / 2);
    // The window lowered until the pane would need more than half of the list's area.
    const float around = 700 - (area.y2 - area.y1); // the page's lines and buttons
    FrameSetSize(m_window, FrameSize{600, around + 1.5f * (pane.y2 - pane.y1)});
    FrameLayoutPass();
    const struct FrameRect lower = FrameGetFrameRect(list);
    ASSERT_LT(lower.y2 - lower.y1, 2 * (pane.y2 - pane.y1));
    EXPECT_FALSE(Shown(details));
    FrameSetSize(m_window, FrameSize{600, 700});
    FrameLayoutPass();
    EXPECT_TRUE(Shown(details));
}
