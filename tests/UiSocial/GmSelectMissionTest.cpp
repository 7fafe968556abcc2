// The mission selection window in the UI harness over an offer as the party service keeps it:
// the random row first with its own texts, then the offered maps in order (ids the map table
// does not know, id 0 and repeats left out and logged); accepting reports {map, mode} once and
// closes the window; random draws stay within the offer and reach every entry with a seeded
// generator; a double press accepts at once; an offer without maps or modes leaves only cancel.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Random.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Social/GmSelectMission.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

constexpr uint32_t kSmMapA = 12, kSmMapB = 31;

// The window's parent: keeps the choice words while the notification's record lives.
std::vector<std::vector<uint32_t>> g_smChoices;
intptr_t SmHolderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        if (n && n->code == kGmSelMissionNotifyChosen) {
            const auto* c = reinterpret_cast<const GmSelectMissionChoice*>(n->wparam);
            g_smChoices.push_back(c ? std::vector<uint32_t>{c->mapId, c->modeValue} : std::vector<uint32_t>{});
        }
    }
    return FrameDefaultProc(msg, wp, lp);
}

class GmSelectMissionTest : public UiHarness {
public:
    std::string StringSource() const override {
        std::string s = "language 0\n24 Cancel\n31436 Accept\n836 Choose a battle\n837 Mode\n838 Any mode\n"
                        "839 A mode is drawn\n840 A map is drawn\n841 Any map\n"
                        "9001 Skirmish\n9002 Short fights\n9003 Siege\n9004 Long walls\n9005 Relay\n9006 Pass it on\n";
        for (uint32_t map : {kSmMapA, kSmMapB}) {
            const ConstMissionRow* row = ConstMissionGet(map);
            s += std::to_string(row->name) + " Map name " + std::to_string(map) + "\n";
            s += std::to_string(row->description) + " Map story " + std::to_string(map) + "\n";
        }
        return s;
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        m_offer.list = {kSmMapA, kSmMapB};
        m_offer.triples = {{{40, 9001, 9002}}, {{41, 9003, 9004}}, {{42, 9005, 9006}}};
    }
    void TearDown() override {
        if (m_holder && FrameIsValid(m_holder)) FrameDestroy(m_holder);
        UiHarness::TearDown();
    }

    FrameId Open(const MissionSelectOffer* offer) {
        g_smChoices.clear();
        if (!m_holder) m_holder = CreateAt(&SmHolderProc, FrameRect{100, 100, 600, 700}, 0, 59, 0, L"Holder");
        const MissionSelectOffer* notice[1] = {offer};
        m_window =
            FrameCreate(m_holder, 0, 60, &GmSelectMissionProc, reinterpret_cast<intptr_t>(notice), L"SelectMission");
        FrameSetRect(m_window, FramePoint{0, 0}, FrameSize{500, 600});
        PumpTexts();
        Step(0.016f);
        return m_window;
    }
    FrameId Open() { return Open(&m_offer); }
    FrameId List() const { return GmSelectMissionGetList(m_window); }
    FrameId Row(uint32_t id) const { return FrameFindChild(List(), id); }
    FrameId Modes() const { return FrameGetChild(m_window, kGmSelMissionChildModes); }
    FrameId Drop() const { return FrameGetChild(Modes(), kGmSelMissionModeChildList); }

    static std::wstring Plain(FrameId f) {
        Array<wchar_t> out;
        CtlTextGetText(f, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    static std::wstring Marked(FrameId view) {
        Array<wchar_t> out;
        CtlTextMlGetText(CtlViewGetContent(view), &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    std::wstring RowName(uint32_t id) const { return Plain(FrameGetChild(Row(id), kGmSelMissionRowChildName)); }
    std::wstring RowStory(uint32_t id) const {
        return Marked(FrameGetChild(Row(id), kGmSelMissionRowChildDescription));
    }
    uint32_t GmCtlSelectionFlagsOf(uint32_t id) const {
        return GmCtlSelectionFlags(FrameGetChild(Row(id), kGmSelMissionRowChildHighlight));
    }
    // Chooses a drop-list item as the player does: the list's selection, then its notification.
    void ChooseMode(int32_t item) {
        FrameSend(Drop(), 81, item, 0);
        FrameNotify(Drop(), 6, item, 0);
        PumpTexts();
    }
    static std::vector<std::vector<uint32_t>> Choices() { return g_smChoices; }

    MissionSelectOffer m_offer;
    FrameId m_holder = 0;
    FrameId m_window = 0;
};

TEST_F(GmSelectMissionTest, TheRandomRowComesFirstThenTheOfferedMapsWithTheirTexts) {
    Open();
    std::vector<uint32_t> ids;
    for (FrameId r = FrameGetFirstChild(List()); r; r = FrameGetNextChild(r)) ids.push_back(FrameGetChildId(r));
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, kSmMapA, kSmMapB}));
    EXPECT_EQ(RowName(0), L"Any map");
    EXPECT_EQ(RowStory(0), L"A map is drawn");
    EXPECT_EQ(RowName(kSmMapB), L"Map name 31");
    EXPECT_EQ(RowStory(kSmMapB), L"Map story 31");

    // The mode panel: item 0 "any mode" selected with its description, the map name empty.
    EXPECT_EQ(CtlDropListGetCount(Drop()), 4u);
    EXPECT_EQ(CtlDropListGetSel(Drop()), 0);
    wchar_t item[32] = {};
    CtlDropListGetItemText(Drop(), 2, 32, item);
    EXPECT_STREQ(item, L"Siege");
    EXPECT_EQ(Marked(FrameGetChild(Modes(), kGmSelMissionModeChildDescription)), L"A mode is drawn");
    const FrameId mapName = FrameGetChild(Modes(), kGmSelMissionModeChildMapName);
    EXPECT_EQ(Plain(mapName), L"");

    // Selecting rows names the map in the mode panel; the random row as "any map". The rows'
    // highlights follow the selection.
    CtlSend88(List(), kSmMapA);
    PumpTexts();
    EXPECT_EQ(Plain(mapName), L"Map name 12");
    ClickOn(Row(0));
    PumpTexts();
    EXPECT_EQ(Plain(mapName), L"Any map");
    EXPECT_EQ(GmCtlSelectionFlagsOf(kSmMapA), 0u);
    EXPECT_NE(GmCtlSelectionFlagsOf(0) & 2u, 0u);

    // Choosing a mode shows its description; back to item 0 shows the random text.
    ChooseMode(3);
    EXPECT_EQ(Marked(FrameGetChild(Modes(), kGmSelMissionModeChildDescription)), L"Pass it on");
    ChooseMode(0);
    EXPECT_EQ(Marked(FrameGetChild(Modes(), kGmSelMissionModeChildDescription)), L"A mode is drawn");
}

TEST_F(GmSelectMissionTest, AcceptReportsTheChosenMapAndModeOnceAndCloses) {
    struct Case {
        uint32_t row;
        int32_t item;
        uint32_t map, mode;
    } cases[] = {{kSmMapA, 1, kSmMapA, 40}, {kSmMapB, 3, kSmMapB, 42}, {kSmMapB, 2, kSmMapB, 41}};
    for (const Case& c : cases) {
        Open();
        CtlSend88(List(), c.row);
        ChooseMode(c.item);
        ClickOn(FrameGetChild(m_window, kGmSelMissionChildAccept));
        EXPECT_EQ(Choices(), (std::vector<std::vector<uint32_t>>{{c.map, c.mode}})) << c.row << " " << c.item;
        EXPECT_FALSE(FrameIsValid(m_window)) << "accepting closes the window";
    }
    // Cancel closes without a choice.
    Open();
    const FrameId w = m_window;
    CtlSend88(List(), kSmMapA);
    ClickOn(FrameGetChild(w, kGmSelMissionChildCancel));
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_TRUE(Choices().empty());
}

TEST_F(GmSelectMissionTest, RandomDrawsStayWithinTheOfferAndReachEveryEntry) {
    RandomSeed(20261216, 169);
    std::set<uint32_t> maps, modes;
    for (int i = 0; i < 60; ++i) {
        Open();
        // The first pair selects the random row; the rest accept with nothing selected, which
        // takes the random row too.
        if (i % 2 == 0) CtlSend88(List(), 0);
        ClickOn(FrameGetChild(m_window, kGmSelMissionChildAccept));
        const auto choices = Choices();
        ASSERT_EQ(choices.size(), 1u);
        maps.insert(choices[0][0]);
        modes.insert(choices[0][1]);
    }
    EXPECT_EQ(maps, (std::set<uint32_t>{kSmMapA, kSmMapB}));
    EXPECT_EQ(modes, (std::set<uint32_t>{40, 41, 42}));
}

TEST_F(GmSelectMissionTest, ADoublePressOnAMapRowAcceptsWithTheCurrentMode) {
    Open();
    ChooseMode(2);
    const FrameId row = Row(kSmMapB);
    HoverOn(row);
    Press(0, 1);
    Release(0);
    EXPECT_EQ(Choices(), (std::vector<std::vector<uint32_t>>{{kSmMapB, 41}}));
    EXPECT_FALSE(FrameIsValid(m_window));
}

// A window made narrow leaves the drop list, then the mode panel and the map list, no room: they
// are hidden, not handed a width of 0 (which reads as "their own width" and spread them from the
// window to the screen's right edge), and come back when the window is wide again.
TEST_F(GmSelectMissionTest, ChildrenWithoutRoomAreHiddenNotSpreadOverTheScreen) {
    Open();
    const FrameId view = FrameGetChild(m_window, kGmSelMissionChildMaps);
    struct Case {
        float width;
        bool drop, panels;
    };
    const Case cases[] = {{500, true, true}, {40, false, true}, {0.5f, false, true}, {500, true, true}};
    for (const Case& c : cases) {
        FrameSetRect(m_window, FramePoint{0, 0}, FrameSize{c.width, 600});
        Step(0.016f);
        const FrameRect window = FrameGetFrameRect(m_window);
        EXPECT_EQ(FrameIsShown(Drop()) != 0, c.drop) << c.width;
        EXPECT_EQ(FrameIsShown(Modes()) != 0, c.panels) << c.width;
        EXPECT_EQ(FrameIsShown(view) != 0, c.panels) << c.width;
        for (const FrameId f : {Drop(), Modes(), view}) {
            if (FrameIsShown(f)) {
                EXPECT_LE(FrameGetFrameRect(f).x2, window.x2 + 0.5f) << c.width;
            }
        }
    }
}

TEST_F(GmSelectMissionTest, AnOfferWithoutMapsOrModesLeavesOnlyCancel) {
    MissionSelectOffer noMaps;
    noMaps.list = {0, 877, 5000};
    noMaps.triples = {{{40, 9001, 9002}}};
    MissionSelectOffer noModes;
    noModes.list = {kSmMapA};
    MissionSelectOffer twice;
    twice.list = {kSmMapA, 0, kSmMapA, 900, kSmMapB};
    twice.triples = {{{40, 9001, 9002}}};
    struct Case {
        const MissionSelectOffer* offer;
        uint32_t maps;
        bool acceptable;
    } cases[] = {{&noMaps, 0, false}, {&noModes, 1, false}, {nullptr, 0, false}, {&twice, 2, true}};
    for (const Case& c : cases) {
        const size_t logged = LogCount(L"offer");
        Open(c.offer);
        const FrameId w = m_window;
        EXPECT_EQ(GmSelectMissionGetMapCount(w), c.maps);
        EXPECT_EQ(Enabled(FrameGetChild(w, kGmSelMissionChildAccept)), c.acceptable ? 1u : 0u);
        EXPECT_GT(LogCount(L"offer"), logged) << "the odd offer is logged";
        // A press that reaches the accept button anyway does nothing.
        FrameNotify(FrameGetChild(w, kGmSelMissionChildAccept), 6, 0, 0);
        EXPECT_EQ(Choices().size(), c.acceptable ? 1u : 0u);
        if (FrameIsValid(w)) {
            ClickOn(FrameGetChild(w, kGmSelMissionChildCancel));
            EXPECT_FALSE(FrameIsValid(w));
        }
    }
    EXPECT_EQ(GmSelectMissionGetMap(0, 0), 0u);
}

} // namespace
