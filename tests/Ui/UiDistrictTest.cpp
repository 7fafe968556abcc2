// The district selector and chooser: the region tables, the chooser of a login territory with
// one region, waits for district counts that end on an answer or a failure, the reported
// district when a language has none, "other district" with its chooser, travel mode with its
// confirmation, the international alternative from the preferences, and territories without
// a region.
#include "tests/Ui/UiArtHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlDropList.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/UiDistrictCountsContext.h"
#include "Ui/UiMsg.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"

#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ui_ui_district_test {

namespace {

struct World {
    int32_t login = 0;
    int32_t territory = 0;
    uint32_t map = 877;
    uint32_t language = 0;
    int32_t district = 0;
    std::vector<std::vector<uint32_t>> requests; // {kind, map, territory}
    std::vector<DistrictChoice> reported;        // notification 6 of a selector
    std::vector<std::pair<uint32_t, DistrictChoice>> chooser; // notifications 70 and 72 of a chooser
    uint32_t chooserCancels = 0;
    std::vector<DistrictChoice> travels;         // kUiMsgTravelDistrict
};
World* s_world = nullptr;

// The host of the controls: copies what they report (the records live only during the call).
intptr_t HostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (s_world && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        const auto* c = reinterpret_cast<const DistrictChoice*>(n->wparam);
        if (n->code == 6 && c && FrameHasProc(n->sender, &UiDistrictSelectorProc)) s_world->reported.push_back(*c);
        if ((n->code == 70 || n->code == 72) && c && FrameHasProc(n->sender, &UiDistrictChooserProc))
            s_world->chooser.emplace_back(n->code, *c);
        if (n->code == 71 && FrameHasProc(n->sender, &UiDistrictChooserProc)) ++s_world->chooserCancels;
    }
    if (s_world && msg->code == kUiMsgTravelDistrict && wparam)
        s_world->travels.push_back(*reinterpret_cast<const DistrictChoice*>(wparam));
    return FrameDefaultProc(msg, wparam, lparam);
}

struct Item {
    uint32_t kind;
    int32_t territory;
    uint32_t language;
    uint32_t district;
    bool operator==(const Item& o) const {
        return kind == o.kind && territory == o.territory && language == o.language && district == o.district;
    }
};

std::vector<Item> Items(FrameId list) {
    std::vector<Item> out;
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
        Item it{};
        UiDistrictItemDecode(CtlDropListGetItemData(list, int32_t(i)), &it.kind, &it.territory, &it.language,
                             &it.district);
        out.push_back(it);
    }
    return out;
}

std::vector<uint32_t> Values(FrameId list) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) out.push_back(CtlDropListGetItemData(list, int32_t(i)));
    return out;
}

uint32_t Selected(FrameId list) {
    const int32_t sel = CtlDropListGetSel(list);
    return sel < 0 ? 0xFFFFFFFFu : CtlDropListGetItemData(list, sel);
}

int32_t IndexOf(FrameId list, const Item& wanted) {
    const std::vector<Item> items = Items(list);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == wanted) return int32_t(i);
    return -1;
}

int32_t IndexOfValue(FrameId list, uint32_t value) {
    const std::vector<uint32_t> values = Values(list);
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return int32_t(i);
    return -1;
}

// The answer of the account server for district counts (a failure when result is not 0).
void Answer(int32_t result, uint32_t map, int32_t territory, std::vector<uint32_t> counts) {
    uint32_t words[16] = {};
    std::memcpy(&words[0], &result, 4);
    words[1] = 3;
    words[2] = map;
    std::memcpy(&words[3], &territory, 4);
    for (size_t i = 0; i < counts.size() && i < 11; ++i) {
        words[5 + i] = counts[i];
        words[4] += counts[i];
    }
    UiDistrictCountsOnAnswer(words, sizeof words);
}

class UiDistrictTest : public UiArtHarness {
public:
    void SetUp() override {
        UiArtHarness::SetUp();
        if (HasFatalFailure()) return;
        s_world = &m_world;
        UiTestHooks h{};
        h.loginTerritory = [] { return s_world->login; };
        h.territory = [] { return s_world->territory; };
        h.accountConnectionUp = [] { return true; };
        h.requestDistrictCounts = [](uint32_t kind, uint32_t map, uint32_t territory) {
            s_world->requests.push_back({kind, map, territory});
        };
        UiTestSetHooks(&h);
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.MissionCliDistrictKind = [](uint32_t, uint32_t) { return 3u; };
        t.MissionCliGetMapId = [] { return s_world->map; };
        t.MissionCliGetDistrictLanguage = [] { return s_world->language; };
        t.MissionCliGetDistrictNumber = [] { return s_world->district; };
        UiNeighboursSet(&t);
        UiDistrictCountsCreate();
        m_host = CreateAt(&HostProc, FrameRect{0, 0, 1024, 768}, 0, 5);
        FrameSubscribe(m_host, kUiMsgTravelDistrict);
    }
    void TearDown() override {
        if (m_host) FrameDestroy(m_host);
        UiDistrictCountsDestroy();
        UiNeighboursSet(nullptr);
        UiTestSetHooks(nullptr);
        s_world = nullptr;
        UiArtHarness::TearDown();
    }

    FrameId Selector(uint32_t style, DistrictChoice c) {
        const FrameId s = CreateAt(&UiDistrictSelectorProc, FrameRect{10, 10, 310, 40}, style, 1, 0, nullptr, m_host);
        FrameSend(s, 70, reinterpret_cast<intptr_t>(&c), 0);
        Draw();
        return s;
    }
    FrameId Chooser(DistrictChoice c) {
        const FrameId ch = CreateAt(&UiDistrictChooserProc, FrameRect{100, 100, 500, 300}, 0x10, 2, 0, nullptr, m_host);
        FrameSend(ch, 70, reinterpret_cast<intptr_t>(&c), 0);
        Draw();
        return ch;
    }
    // The player picks item i of a drop-down list.
    static void Pick(FrameId list, int32_t i) {
        ASSERT_GE(i, 0);
        FrameSend(list, 81, i, 0);
        FrameNotify(list, 6, i, 0);
    }
    // The player opens a drop-down list.
    static void OpenByUser(FrameId list) {
        FrameSend(list, 79, 0, 0);
        FrameNotify(list, 8, 0, 0);
    }

    World m_world;
    FrameId m_host = 0;
};

TEST_F(UiDistrictTest, RegionTablesAndItemValues) {
    struct Row {
        int32_t territory;
        uint32_t region;
        uint32_t text;
        uint32_t ownOf4; // the territory's own language for language 4
    };
    const Row rows[] = {
        {0, 0, 68161, 4}, {1, 3, 68162, 1}, {2, 4, 68163, 4}, {3, 3, 68162, 6},    {4, 3, 68162, 8},
        {5, 2, 68162, 7}, {6, 1, 68162, 7}, {-2, 5, 68164, 4}, {7, 6, 100298, 4}, {9, 6, 100298, 4},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(UiDistrictTerritoryRegion(r.territory), r.region) << r.territory;
        EXPECT_EQ(UiDistrictRegionText(r.region), r.text) << r.territory;
        EXPECT_EQ(UiDistrictOwnLanguage(r.territory, 4), r.ownOf4) << r.territory;
        // Back from the region with the territory's own language.
        if (r.region != 6) {
            EXPECT_EQ(UiDistrictRegionTerritory(r.region, UiDistrictOwnLanguage(r.territory, 4)), r.territory);
        }
    }
    EXPECT_EQ(UiDistrictRegionTerritory(3, 0), 7); // region 3 with a language of none of its territories
    for (int32_t t : {0, 5, 6, -2}) {
        for (uint32_t kind : {0u, 2u, 3u}) {
            uint32_t k, l, d;
            int32_t tt;
            UiDistrictItemDecode(UiDistrictItemValue(kind, t, 10, 4095), &k, &tt, &l, &d);
            EXPECT_EQ(k, kind);
            EXPECT_EQ(tt, t);
            EXPECT_EQ(l, 10u);
            EXPECT_EQ(d, 4095u);
        }
    }
}

TEST_F(UiDistrictTest, LoginTerritoryWithOneRegionLeavesOnlyTheDistrictListUsable) {
    m_world.login = 5;
    m_world.territory = 5;
    const FrameId ch = Chooser(DistrictChoice{100, 5, 0, 0});
    const FrameId districts = FrameGetChild(ch, 2), languages = FrameGetChild(ch, 3), regions = FrameGetChild(ch, 4);
    EXPECT_EQ(Values(regions), std::vector<uint32_t>{2});
    EXPECT_EQ(UiDistrictRegionText(2), 68162u);
    EXPECT_EQ(Values(languages), std::vector<uint32_t>{7});
    EXPECT_FALSE(FrameIsEnabled(regions));
    EXPECT_FALSE(FrameIsEnabled(languages));
    EXPECT_TRUE(FrameIsEnabled(districts));
    EXPECT_EQ(Values(districts), (std::vector<uint32_t>{0, 1}));
    // OK reports the whole selection.
    FrameNotify(FrameGetChild(ch, 0), 6, 0, 0);
    ASSERT_EQ(m_world.chooser.size(), 1u);
    EXPECT_EQ(m_world.chooser[0].first, 70u);
    // The district language of territory 5 is 0 (its list shows its own language, 7).
    EXPECT_EQ(m_world.chooser[0].second, (DistrictChoice{100, 5, 0, 0}));
}

TEST_F(UiDistrictTest, ChooserOffersTheAllowedRegionsAndTheLanguagesOfTheChosenOne) {
    m_world.login = 0;
    m_world.territory = 2;
    const FrameId ch = Chooser(DistrictChoice{100, 2, 4, 2});
    const FrameId districts = FrameGetChild(ch, 2), languages = FrameGetChild(ch, 3), regions = FrameGetChild(ch, 4);
    // Territories 0-4 and -2 in the order 0, 4, 3, 5 (regions 1 and 2 belong to other logins).
    EXPECT_EQ(Values(regions), (std::vector<uint32_t>{0, 4, 3, 5}));
    EXPECT_EQ(Selected(regions), 4u);
    EXPECT_EQ(Values(languages), (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
    EXPECT_EQ(Selected(languages), 4u);
    // The wanted district 2 is above the one district known: offered as well, and selected.
    EXPECT_EQ(Values(districts), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Selected(districts), 2u);
    // Region 3 (territories 1, 3, 4 by language): their own languages.
    Pick(regions, IndexOfValue(regions, 3));
    EXPECT_EQ(Values(languages), (std::vector<uint32_t>{1, 6, 8}));
    ASSERT_FALSE(m_world.chooser.empty());
    EXPECT_EQ(m_world.chooser.back().first, 72u);
    EXPECT_EQ(m_world.chooser.back().second, (DistrictChoice{100, 1, 0, 0}));
    Pick(languages, IndexOfValue(languages, 8));
    EXPECT_EQ(m_world.chooser.back().second, (DistrictChoice{100, 4, 0, 0}));
    // International: one language item, the language list hidden.
    Pick(regions, IndexOfValue(regions, 5));
    EXPECT_EQ(Values(languages), std::vector<uint32_t>{0});
    EXPECT_FALSE(FrameIsVisible(languages));
    EXPECT_EQ(m_world.chooser.back().second, (DistrictChoice{100, -2, 0, 0}));
    // Cancel.
    FrameNotify(FrameGetChild(ch, 1), 6, 0, 0);
    EXPECT_EQ(m_world.chooserCancels, 1u);
}

// Opening the district list of a map never asked: it closes, asks, and opens again by itself
// when the counts arrive -- or fail (the lists are usable again, the counts unknown).
TEST_F(UiDistrictTest, ChooserWaitsForCountsUntilTheyArriveOrFail) {
    struct Case {
        int32_t result;
        std::vector<uint32_t> districts;
    };
    const Case cases[] = {{0, {0, 1, 2, 3}}, {5, {0, 1}}};
    uint32_t map = 100;
    for (const Case& c : cases) {
        m_world.requests.clear();
        const FrameId ch = Chooser(DistrictChoice{map, 2, 0, 0});
        const FrameId districts = FrameGetChild(ch, 2), regions = FrameGetChild(ch, 4);
        OpenByUser(districts);
        EXPECT_FALSE(CtlDropListIsOpen(districts)) << c.result;
        ASSERT_EQ(m_world.requests.size(), 1u) << c.result;
        EXPECT_EQ(m_world.requests[0], (std::vector<uint32_t>{3, map, 2}));
        EXPECT_FALSE(FrameIsEnabled(districts));
        EXPECT_FALSE(FrameIsEnabled(regions));
        // Counts of another map change nothing.
        Answer(0, map + 1, 2, {9});
        EXPECT_FALSE(FrameIsEnabled(districts));
        Answer(c.result, map, 2, {3});
        EXPECT_TRUE(FrameIsEnabled(districts)) << c.result;
        EXPECT_TRUE(FrameIsEnabled(regions)) << c.result;
        EXPECT_TRUE(CtlDropListIsOpen(districts)) << c.result;
        EXPECT_EQ(Values(districts), c.districts) << c.result;
        FrameDestroy(ch);
        ++map;
    }
}

TEST_F(UiDistrictTest, SelectorListsTheChoiceItsDistrictsAndTheAlternatives) {
    m_world.login = 0;
    m_world.territory = 2;
    UiDistrictCountsRequest(100, 2);
    Answer(0, 100, 2, {2, 0, 0, 0, 3});
    const FrameId s = Selector(0, DistrictChoice{100, 2, 4, 0});
    const FrameId list = FrameGetChild(s, 0);
    const std::vector<Item> expected = {
        {0, 2, 4, 0}, {3, 2, 4, 1}, {3, 2, 4, 2}, {3, 2, 4, 3}, // the choice, its three districts
        {0, 2, 0, 0},                                           // English of the same territory
        {0, -2, 0, 0},                                          // international
        {2, 7, 18, 0},                                          // other district
    };
    EXPECT_EQ(Items(list), expected);
    EXPECT_EQ(CtlDropListGetSel(list), 0);
    EXPECT_TRUE(FrameIsEnabled(list));
    // Picking a numbered district reports it.
    Pick(list, 2);
    ASSERT_EQ(m_world.reported.size(), 1u);
    EXPECT_EQ(m_world.reported[0], (DistrictChoice{100, 2, 4, 2}));
}

// Known counts of 0 districts for the chosen language report district 0 (any).
TEST_F(UiDistrictTest, NoDistrictOfTheLanguageReportsAnyDistrict) {
    m_world.login = 0;
    UiDistrictCountsRequest(100, 2);
    Answer(0, 100, 2, {4, 0, 0, 0, 0});
    const FrameId s = Selector(0, DistrictChoice{100, 2, 4, 0});
    const FrameId list = FrameGetChild(s, 0);
    Pick(list, IndexOf(list, Item{3, 2, 4, 1}));
    ASSERT_EQ(m_world.reported.size(), 1u);
    EXPECT_EQ(m_world.reported[0], (DistrictChoice{100, 2, 4, 0}));
    // Counts unknown (a failed answer): the district chosen is reported as it is.
    UiDistrictCountsRequest(101, 2);
    Answer(7, 101, 2, {});
    FrameId other = Selector(0, DistrictChoice{101, 2, 4, 0});
    const FrameId list2 = FrameGetChild(other, 0);
    Pick(list2, IndexOf(list2, Item{3, 2, 4, 1}));
    ASSERT_EQ(m_world.reported.size(), 2u);
    EXPECT_EQ(m_world.reported[1], (DistrictChoice{101, 2, 4, 1}));
}

TEST_F(UiDistrictTest, SelectorWaitsForCountsUntilTheyArriveOrFail) {
    m_world.login = 0;
    uint32_t map = 100;
    for (int32_t result : {0, 3}) {
        m_world.requests.clear();
        const FrameId s = Selector(0, DistrictChoice{map, 0, 0, 0});
        const FrameId list = FrameGetChild(s, 0);
        OpenByUser(list);
        EXPECT_FALSE(CtlDropListIsOpen(list));
        ASSERT_EQ(m_world.requests.size(), 1u);
        EXPECT_EQ(m_world.requests[0], (std::vector<uint32_t>{3, map, 0}));
        EXPECT_FALSE(FrameIsEnabled(list));
        Answer(0, map, 2, {5}); // another territory
        EXPECT_FALSE(FrameIsEnabled(list));
        Answer(result, map, 0, {2});
        EXPECT_TRUE(FrameIsEnabled(list)) << result;
        EXPECT_TRUE(CtlDropListIsOpen(list)) << result;
        EXPECT_EQ(IndexOf(list, Item{3, 0, 0, 2}) >= 0, result == 0) << result;
        // Open again: fresh counts (or the failed entry) are not asked for a second time.
        FrameSend(list, 73, 0, 0);
        OpenByUser(list);
        EXPECT_TRUE(CtlDropListIsOpen(list));
        EXPECT_EQ(m_world.requests.size(), 1u);
        FrameDestroy(s);
        ++map;
    }
}

TEST_F(UiDistrictTest, OtherDistrictOpensTheChooserAndCancelReappliesTheChoice) {
    m_world.login = 0;
    m_world.territory = 0;
    const DistrictChoice choice{100, 0, 0, 0};
    enum End { kCancel, kClosed, kOk };
    for (End end : {kCancel, kClosed, kOk}) {
        m_world.reported.clear();
        const FrameId s = Selector(0, choice);
        const FrameId list = FrameGetChild(s, 0);
        Pick(list, IndexOf(list, Item{2, 7, 18, 0}));
        const FrameId ch = FrameGetChild(s, 1);
        ASSERT_TRUE(FrameIsValid(ch)) << end;
        EXPECT_TRUE(FrameHasProc(ch, &UiDistrictChooserProc));
        EXPECT_FALSE(FrameIsEnabled(list)) << end;
        // The chooser starts from the choice; a change there is applied to the list.
        const FrameId regions = FrameGetChild(ch, 4);
        EXPECT_EQ(Selected(regions), 0u);
        Pick(regions, IndexOfValue(regions, 4));
        EXPECT_GE(IndexOf(list, Item{0, 2, 0, 0}), 0);
        EXPECT_EQ(Items(list)[size_t(CtlDropListGetSel(list))], (Item{0, 2, 0, 0}));
        if (end == kCancel) FrameNotify(FrameGetChild(ch, 1), 6, 0, 0);
        else if (end == kClosed) FrameDestroy(ch);
        else FrameNotify(FrameGetChild(ch, 0), 6, 0, 0);
        EXPECT_FALSE(FrameIsValid(ch)) << end;
        EXPECT_TRUE(FrameIsEnabled(list)) << end;
        if (end == kOk) {
            ASSERT_EQ(m_world.reported.size(), 1u);
            EXPECT_EQ(m_world.reported[0], (DistrictChoice{100, 2, 0, 0}));
        } else {
            EXPECT_TRUE(m_world.reported.empty()) << end;
            EXPECT_EQ(Items(list)[size_t(CtlDropListGetSel(list))], (Item{0, 0, 0, 0})) << end;
        }
        FrameDestroy(s);
    }
}

TEST_F(UiDistrictTest, TravelModeConfirmsAndIgnoresTheCurrentDistrict) {
    m_world.login = 0;
    m_world.territory = 0;
    m_world.map = 100;
    m_world.language = 0;
    m_world.district = 1;
    const FrameId s = Selector(kUiDistrictSelectorStyleTravel, DistrictChoice{100, 0, 0, 1});
    const FrameId list = FrameGetChild(s, 0);
    // The district the player is in: nothing happens.
    Pick(list, IndexOf(list, Item{3, 0, 0, 1}));
    EXPECT_FALSE(FrameGetChild(s, 2));
    EXPECT_TRUE(m_world.travels.empty());
    EXPECT_TRUE(FrameIsEnabled(list));
    // Any district of the same language: confirmation first; "no" travels nowhere.
    Pick(list, IndexOf(list, Item{0, 0, 0, 0}));
    FrameId dialog = FrameGetChild(s, 2);
    ASSERT_TRUE(FrameIsValid(dialog));
    EXPECT_FALSE(FrameIsEnabled(list));
    ASSERT_TRUE(FrameIsValid(FrameGetChild(dialog, 4)));
    ASSERT_TRUE(FrameIsValid(FrameGetChild(dialog, 6)));
    FrameNotify(FrameGetChild(dialog, 4), 6, 0, 0); // "no"
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_TRUE(m_world.travels.empty());
    EXPECT_TRUE(FrameIsEnabled(list));
    // "yes" travels to the choice and waits for the outcome.
    const int32_t international = IndexOf(list, Item{0, -2, 0, 0});
    Pick(list, international);
    dialog = FrameGetChild(s, 2);
    ASSERT_TRUE(FrameIsValid(dialog));
    FrameNotify(FrameGetChild(dialog, 6), 6, 0, 0); // "yes"
    EXPECT_FALSE(FrameIsValid(dialog));
    ASSERT_EQ(m_world.travels.size(), 1u);
    EXPECT_EQ(m_world.travels[0], (DistrictChoice{100, -2, 0, 0}));
    EXPECT_FALSE(FrameIsEnabled(list));
    // The "Game" frame's travel dialog ended without travel: usable again, the choice back.
    FrameBroadcast(kUiMsgTravelDeclined, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_EQ(Items(list)[size_t(CtlDropListGetSel(list))], (Item{3, 0, 0, 1}));
    // A party that stops being active ends the wait as well; an active one does not.
    Pick(list, international);
    FrameNotify(FrameGetChild(FrameGetChild(s, 2), 6), 6, 0, 0);
    ASSERT_EQ(m_world.travels.size(), 2u);
    const uint32_t active[1] = {1}, inactive[1] = {0};
    FrameBroadcast(kUiPartyActivity, reinterpret_cast<intptr_t>(active), 0);
    EXPECT_FALSE(FrameIsEnabled(list));
    FrameBroadcast(kUiPartyActivity, reinterpret_cast<intptr_t>(inactive), 0);
    EXPECT_TRUE(FrameIsEnabled(list));
}

TEST_F(UiDistrictTest, InternationalChoiceOffersTheLastOtherDistrictOrTheLoginTerritory) {
    m_world.login = 0;
    struct Case {
        uint32_t language, territory; // preferences 5 and 6
        Item offered;
    };
    const Case cases[] = {
        {4, 2, {0, 2, 4, 0}},  // a valid last district
        {4, 0, {0, 0, 0, 0}},  // language 4 is not one of territory 0: the login territory
        {0, 7, {0, 0, 0, 0}},  // no territory
        {12, 2, {0, 0, 0, 0}}, // no such language
    };
    for (const Case& c : cases) {
        PrSetNumber(5, c.language);
        PrSetNumber(6, c.territory);
        ASSERT_EQ(PrGetNumber(5), c.language);
        ASSERT_EQ(PrGetNumber(6), c.territory);
        const FrameId s = Selector(0, DistrictChoice{100, -2, 0, 0});
        EXPECT_GE(IndexOf(FrameGetChild(s, 0), c.offered), 0) << c.language << " " << c.territory;
        FrameDestroy(s);
    }
}

// Territories the region table does not know (from the login reply or the connection) are
// logged and treated as no region; nothing asserts.
TEST_F(UiDistrictTest, TerritoriesWithoutRegionAreLoggedNotAsserted) {
    // The current territory unknown: the chooser offers what the login allows.
    m_world.login = 0;
    m_world.territory = 11;
    FrameId ch = Chooser(DistrictChoice{100, 9, 0, 0});
    EXPECT_EQ(Values(FrameGetChild(ch, 4)), (std::vector<uint32_t>{0, 4, 3, 5}));
    EXPECT_NE(Selected(FrameGetChild(ch, 4)), 0xFFFFFFFFu);
    EXPECT_GT(LogCount(L"has no region"), 0u);
    FrameDestroy(ch);
    // The login territory unknown: no region is allowed; OK reports nothing.
    m_world.login = 12;
    ch = Chooser(DistrictChoice{100, 0, 0, 0});
    EXPECT_EQ(CtlDropListGetCount(FrameGetChild(ch, 4)), 0u);
    EXPECT_EQ(CtlDropListGetCount(FrameGetChild(ch, 2)), 0u);
    FrameNotify(FrameGetChild(ch, 0), 6, 0, 0);
    EXPECT_TRUE(m_world.chooser.empty());
    FrameDestroy(ch);
    // A selector given a territory without region lists it by its language and offers no
    // alternative of the unknown login territory.
    const FrameId s = Selector(0, DistrictChoice{100, 9, 0, 0});
    const FrameId list = FrameGetChild(s, 0);
    ASSERT_GT(CtlDropListGetCount(list), 0u);
    EXPECT_EQ(Items(list)[0], (Item{0, 9, 0, 0}));
    EXPECT_EQ(IndexOf(list, Item{2, 7, 18, 0}), -1);
}

// Layout: the buttons side by side along the lower edge, the lists in one row above them; the
// language list takes no room while hidden.
TEST_F(UiDistrictTest, ChooserLayout) {
    m_world.login = 0;
    const FrameId ch = Chooser(DistrictChoice{100, 2, 4, 0});
    const FrameRect ok = FrameGetFrameRect(FrameGetChild(ch, 0)), cancel = FrameGetFrameRect(FrameGetChild(ch, 1));
    const FrameRect districts = FrameGetFrameRect(FrameGetChild(ch, 2));
    const FrameRect languages = FrameGetFrameRect(FrameGetChild(ch, 3));
    const FrameRect regions = FrameGetFrameRect(FrameGetChild(ch, 4));
    auto overlapX = [](FrameRect a, FrameRect b) { return a.x1 < b.x2 - 0.5f && b.x1 < a.x2 - 0.5f; };
    auto overlapY = [](FrameRect a, FrameRect b) { return a.y1 < b.y2 - 0.5f && b.y1 < a.y2 - 0.5f; };
    for (FrameRect r : {ok, cancel, districts, languages, regions}) {
        EXPECT_GT(r.x2 - r.x1, 1.0f) << RectText(r);
        EXPECT_GT(r.y2 - r.y1, 1.0f) << RectText(r);
    }
    EXPECT_FALSE(overlapX(ok, cancel));
    EXPECT_GT(cancel.x2, ok.x2); // cancel outermost on the right
    for (FrameRect list : {districts, languages, regions}) {
        EXPECT_FALSE(overlapY(list, ok)) << RectText(list);
        EXPECT_TRUE(overlapY(list, districts)) << RectText(list);
    }
    EXPECT_FALSE(overlapX(districts, languages));
    EXPECT_FALSE(overlapX(languages, regions));
    EXPECT_FALSE(overlapX(districts, regions));
    // International: the language list is hidden; the region list takes its room.
    const FrameId regionList = FrameGetChild(ch, 4);
    Pick(regionList, IndexOfValue(regionList, 5));
    Draw();
    const FrameRect wider = FrameGetFrameRect(regionList);
    EXPECT_GT(wider.x2 - wider.x1, regions.x2 - regions.x1 + 1.0f);
}

} // namespace

} // namespace ui_ui_district_test
