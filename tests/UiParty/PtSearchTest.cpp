// The party search window and its parties list on the recording parent, with listings, requests
// and the own party delivered through the party service's handlers (PartyFeed.cpp) and the
// requests the window sends (177-181) captured: groups, filter, order, colours, the header's
// counts, the remembered collapse, the buttons' rules, the listing controls and the tabs.
#include "tests/support/UiHarness.h"

#include "Client/Svc/SvcTest.h"
#include "Core/LangApi.h"
#include "Core/PrApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Party/PtSearch.h"
#include "Ui/Party/PtSearchList.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "tests/UiParty/PartyFeed.h"
#include "tests/support/HvFiles.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_pt_search_test {

namespace pf = partyfeed;

namespace {

// A map where parties may search: not type 4, parties above 1, search word not 1; and one of
// type 4.
uint32_t FindSearchMap(bool allowed) {
    // Walks the missions in id order, skipping ids without a row, and returns the first that
    // qualifies. The 877 after the loop means none was found; the callers assert a result below
    // 877, so a table without such a map fails the test at once instead of running it on a wrong
    // map.
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        const ConstMissionRow* r = ConstMissionGet(m);
        if (!r) continue;
        const bool ok = r->type != 4 && r->partyMax > 2 && r->word8 != 1;
        if (allowed ? ok : (r->type == 4 && r->partyMax > 1)) return m;
    }
    return 877;
}

// Fixture for the tests below. SetUp puts the player on a searchable map in district 3, language
// 1, territory 0; the helpers deliver listings through the feed, open the list alone or the whole
// window, and read back what they show. A test that needs another territory, map or leadership
// sets it after SetUp, usually before it opens the frame.
class PtSearchTest : public UiHarness {
public:
    // Builds the text table the harness loads, one "id text" line per entry. Texts whose
    // parameters a test reads back keep their placeholders, such as "(%num1% of %num2%)" in 57885;
    // every other text is just "T" and its id, so the tests depend on no real wording.
    std::string StringSource() const override {
        std::string s = "language 0\n8 %str1%\n40 Close\n1222 %str1% %str2%\n825 %str1%\n"
                        "57736 %str1%\n57884 %str1% (%num1%)\n57885 %str1% (%num1% of %num2%)\n";
        // Every other text the window shows, as its id.
        std::vector<uint32_t> ids = {47766, 47767, 47768, 47769, 57782, 57784, 57785, 57786, 57833, 705,   826,
                                     52271, 57787, 57788, 52272, 57789, 57790, 52273, 57791, 57792, 57761, 52269,
                                     57762, 52270, 57778, 57776, 57775, 64898, 64057, 64056, 57770, 57771, 57772,
                                     57316, 52140, 52139, 52138, 1219,  57768, 57765, 1220,  1210,  1209,  1211,
                                     39926, 77606, 57829, 53637, 52135, 57318, 57317, 57764, 57769, 57766, 57767};
        // Rows show profession abbreviations and language names, whose ids come from the tables,
        // so they are asked for here and not written out. Languages 1, 7 and 9 are the ones the
        // listings in these tests use.
        for (uint32_t p = 1; p <= 10; ++p) ids.push_back(ConstCharGetProfessionAbbrev(p));
        for (uint32_t l : {1u, 7u, 9u}) {
            ids.push_back(LangGetNameId(l));
            ids.push_back(LangGetAltNameId(l));
        }
        // Seeded with the ids already written out above, so the loop adds no second line for them.
        // Ids may also repeat in the gathered list, since table lookups can return one twice;
        // insert().second lets only the first through, and ids at or above kTextIdCount are
        // dropped.
        std::set<uint32_t> seen = {8, 40, 1222, 825, 57736, 57884, 57885};
        for (uint32_t id : ids)
            if (id < kTextIdCount && seen.insert(id).second) s += std::to_string(id) + " T" + std::to_string(id) + "\n";
        return s;
    }
    // Brings up the harness first, then preferences, the party service's feed and the settings
    // that outlive a window: the territory, the remembered tab and the chat filter. Resetting
    // these keeps one test's choice, such as the heroes tab, from deciding how the next test's
    // window opens.
    void SetUp() override {
        UiHarness::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this one has to stop by
        // itself before it builds on a harness that did not start.
        if (HasFatalFailure()) return;
        PrLoad();
        m_map = FindSearchMap(true);
        ASSERT_LT(m_map, 877u);
        pf::Start(m_map);
        pf::SetDistrict(3, 1);
        GcSetTerritory(0);
        PtSearchSetRememberedTab(0);
        // The chat code's user folder is this test's temporary one, so a ChatFilter.ini written
        // there by a test is the one in force and no real user file plays a part.
        ChatTestSetUserDir(m_dir.Root().c_str());
        ChatFilterTestReset();
    }
    void TearDown() override {
        // The frames go first, while the feed and the preferences they may still use while closing
        // are up. The rest is then taken down, and the harness last.
        FrameDestroyChildren(parent);
        ChatTestSetUserDir(nullptr);
        ChatFilterTestReset();
        GcSetTerritory(0);
        pf::Finish();
        PrUnload();
        UiHarness::TearDown();
    }

    // The own party (player 5, leader) listed as entry 1 of kind 1.
    void OwnListed(const std::wstring& description = L"Bring snacks") {
        // The order matters: the party exists before it is listed, and entry 1 is delivered before
        // SearchOwn(1) names it as the own listing. Language 1 and district 3 equal the player's
        // own, so neither the language filter nor the district rules set this listing apart.
        pf::BuildParty(1, {pf::kOwnPlayer}, true);
        pf::SetLeader(true);
        pf::SearchListing own{1, 1};
        own.description = description;
        own.language = 1;
        own.district = 3;
        pf::SearchEntry(own);
        pf::SearchOwn(1);
    }
    // The defaults match the player's language and district, so a test states only the property it
    // is about. With equal request states the sort key decides a row's place, lower first.
    static pf::SearchListing Listing(uint32_t id, uint32_t kind, uint32_t language = 1, uint32_t sortKey = 0) {
        pf::SearchListing l{id, kind};
        l.language = language;
        l.sortKey = sortKey;
        l.district = 3;
        return l;
    }

    FrameId OpenList() {
        // The list alone, without the window around it, for tests of groups, rows and selection.
        // One step of 0.02 follows so that the tests read a frame that has been through an update.
        const FrameId list = CreateAt(&PtSearchListProc, FrameRect{0, 0, 600, 400});
        Step(0.02f);
        return list;
    }
    FrameId OpenWindow() {
        const FrameId w = CreateAt(&PtSearchProc, FrameRect{20, 20, 720, 560});
        Step(0.02f);
        return w;
    }
    static uint32_t Selected(FrameId list) {
        // The list writes the id through the pointer in wparam. Starting at 0 makes "nothing
        // selected" and an unanswered message read the same.
        uint32_t s = 0;
        FrameSend(list, kPtSearchListMsgSelected, reinterpret_cast<intptr_t>(&s), 0);
        return s;
    }
    // The shown rows of a group, top to bottom.
    static std::vector<uint32_t> Order(FrameId group) {
        // Walks only the shown rows, so rows hidden by the filter are missing from the result.
        // Each search continues from the id of the row before it and the loop ends when the search
        // leaves row at 0.
        std::vector<uint32_t> out;
        const FrameId rows = PtSearchGroupRows(group);
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindShownFrame(rows, kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindShownFrame(rows, kCtlFrameListFindNext, id, &row, &id))
            out.push_back(id);
        return out;
    }
    std::wstring HeaderText(FrameId group) {
        // The texts are pumped before the header is asked, so that a count changed by the last
        // listing is already in the string. An empty answer becomes an empty string, because the
        // array may then have no data to build one from.
        PumpTexts();
        Array<wchar_t> text;
        FrameSend(FrameGetChild(group, kPtSearchGroupChildHeader), 71, 0, reinterpret_cast<intptr_t>(&text));
        return text.Count() ? std::wstring(text.Data()) : std::wstring();
    }
    // The first word of a captured request is its code and the rest its arguments: {179, 2} is
    // request 179 for listing 2.
    static size_t CountSent(uint32_t code) {
        size_t n = 0;
        for (const auto& r : pf::Sent())
            if (!r.empty() && r[0] == code) ++n;
        return n;
    }

    // Stays at the "none found" value until SetUp picks a map, so a use before that would not pass
    // for a valid choice.
    uint32_t m_map = 877;
    HvTempDir m_dir;
};

// Only the fields the size rule reads: valueD holds the listing's member count and valueE its
// second count. The rest stays zero.
PartySearchEntry MakeEntry(uint32_t id, uint32_t members, uint32_t second) {
    PartySearchEntry e{};
    e.id = id;
    e.valueD = members;
    e.valueE = second;
    return e;
}

TEST_F(PtSearchTest, SizeTextFollowsTheFitAndTheSecondCount) {
    // Listing 1 has to be the own one for the last case: 8 and 8 make 16, twice the maximum, and
    // still give the "fits" text because the id is the own listing's.
    OwnListed();
    // The sum of own and members is compared with max. With own 2 and max 8, 3 members make 5 and
    // fit, 6 make exactly 8 and 7 make 9, one too many. A second count above 0 moves each of these
    // three results to another text, and tip picks between two variants of it.
    struct Case {
        uint32_t id, own, members, max, second;
        bool tip;
        TextId expected;
    } cases[] = {
        {2, 2, 3, 8, 0, false, 52271}, // fits
        {2, 2, 6, 8, 0, false, 52272}, // fills the map's maximum exactly
        {2, 2, 7, 8, 0, false, 52273}, // too large
        {2, 2, 3, 8, 4, true, 57787},  // second count, tooltip column
        {2, 2, 3, 8, 4, false, 57788}, // second count, row column
        {2, 2, 6, 8, 4, true, 57789},  {2, 2, 6, 8, 4, false, 57790}, {2, 2, 7, 8, 4, false, 57792},
        {2, 2, 7, 8, 4, true, 57791},  {1, 8, 8, 8, 0, false, 52271}, // the own listing always fits
    };
    for (const Case& c : cases) {
        const PartySearchEntry e = MakeEntry(c.id, c.members, c.second);
        EXPECT_EQ(PtSearchSizeTextId(e, c.own, c.max, c.tip), c.expected)
            << "id " << c.id << " own " << c.own << " members " << c.members << " second " << c.second;
    }
}

TEST_F(PtSearchTest, SmallRulesByTable) {
    // The request state holds two bits: 1 for a request received, 2 for one sent, 3 for both. A
    // lower rank stands higher in the group, so both ways comes first, then sent, then received,
    // then none.
    const struct { uint32_t state, rank; } ranks[] = {{3, 0}, {2, 1}, {1, 2}, {0, 3}};
    for (auto r : ranks) EXPECT_EQ(PtSearchRequestRank(r.state), r.rank) << r.state;
    // The arguments are whether the row is the own listing and whether it is selected. All four
    // combinations differ, so the own listing stays recognisable even while selected.
    EXPECT_EQ(PtSearchRowColour(true, false), 0xFFA0A0A0u);
    EXPECT_EQ(PtSearchRowColour(false, false), 0xFFF0F0F0u);
    EXPECT_EQ(PtSearchRowColour(true, true), 0xFFB4B4B4u);
    EXPECT_EQ(PtSearchRowColour(false, true), 0xFFFFEAB8u);
    // Indexed by kind: kinds 0 to 4 each have a flag that remembers their collapse, with kind 4 on
    // flag 38. Kind 5 is one past the end and must give 0 and a log line, which the next check
    // looks for.
    const uint32_t prefs[6] = {39, 40, 41, 42, 38, 0};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(PtSearchKindPref(k), prefs[k]) << k;
    EXPECT_GE(LogCount(L"kind 5 has no group"), 1u);

    // A start tab that is enabled is kept; otherwise the first enabled one from the left is taken,
    // so start 2 with {1, 1, 0} gives 0. With none enabled the start comes back unchanged, and a
    // start outside the range, 7, falls back like a disabled one.
    const struct {
        uint32_t start, enabled[3], expected;
    } tabs[] = {{0, {1, 1, 1}, 0}, {0, {0, 1, 1}, 1}, {0, {0, 0, 1}, 2},
                {2, {1, 1, 0}, 0}, {1, {0, 0, 0}, 1}, {7, {0, 1, 0}, 1}};
    for (auto t : tabs) EXPECT_EQ(PtSearchPickTab(t.start, t.enabled), t.expected) << t.start;

    // Button bits: bit 0 child 1 ... bit 8 child 9; the close button and the others have none.
    const uint32_t bits[10] = {1u << 2, 1u << 0, 1u << 1, 1u << 3, 0, 1u << 4, 1u << 5, 1u << 6, 1u << 7, 1u << 8};
    for (uint32_t c = 0; c < 10; ++c) EXPECT_EQ(PtSearchButtonBit(c), bits[c]) << c;
    EXPECT_EQ(PtSearchButtonBit(13), 0u);
}

TEST_F(PtSearchTest, FixedWidthFieldsAreReadBoundedAndShownCut) {
    // Straight from a record without terminators: cut at the width, never read past.
    PartySearchEntry e{};
    // Every element is filled, so neither field holds a terminator and only the width passed to
    // PtSearchField can end the read. valueF is nonzero, so a read past the name would bring in
    // visible extra characters.
    for (wchar_t& c : e.text) c = L'd';
    for (wchar_t& c : e.name) c = L'n';
    e.valueF = 0x4141; // the word after the name stays out of it
    EXPECT_EQ(PtSearchField(e.text, 32), std::wstring(32, L'd'));
    EXPECT_EQ(PtSearchField(e.name, 20), std::wstring(20, L'n'));
    // A missing field reads as empty text, so callers need no null check of their own.
    EXPECT_EQ(PtSearchField(nullptr, 20), L"");

    // Through the service with both fields filled to their width: a row and a tooltip show them
    // without fault.
    pf::BuildParty(1, {pf::kOwnPlayer}, true);
    pf::SearchEntryFullWidth(Listing(4, 0), L'x', L'L');
    const PartySearchEntry* got = PartyCliGetSearchEntry(4);
    ASSERT_NE(got, nullptr);
    // Only the upper bound is checked here, since what matters after the trip through the service
    // is that nothing beyond the width appears.
    EXPECT_LE(PtSearchField(got->text, 32).size(), 32u);
    EXPECT_LE(PtSearchField(got->name, 20).size(), 20u);
    const FrameId list = OpenList();
    const FrameId row = PtSearchGroupRow(PtSearchListGroup(list, 0), 4);
    ASSERT_NE(row, 0u);
    const uint32_t id = 4;
    // The tooltip is the row's own procedure created with another style. It takes the listing's id
    // by address, which is why id is a named variable and not a literal.
    const FrameId tip = Create(&PtSearchRowProc, kPtSearchRowStyleTooltip, 0, reinterpret_cast<intptr_t>(&id));
    ASSERT_NE(tip, 0u);
    PumpTexts();
    EXPECT_TRUE(Shown(FrameGetChild(tip, kPtSearchRowChildDescription)));
    EXPECT_FALSE(FrameGetChild(tip, kPtSearchRowChildHighlight)) << "a tooltip has no highlight";
}

TEST_F(PtSearchTest, GroupsShowOnlyWithRowsAndTheFirstShownRowIsSelected) {
    // First a list with no listings at all: the five groups exist but are hidden and the selection
    // is 0. It is destroyed before listings arrive, so the second list is built with them already
    // in the service and not by later notifications.
    const FrameId empty = OpenList();
    for (uint32_t k = 0; k < 5; ++k) EXPECT_FALSE(Shown(PtSearchListGroup(empty, k))) << k;
    EXPECT_EQ(Selected(empty), 0u);
    FrameDestroy(empty);

    pf::SearchEntry(Listing(7, 3));
    // Ids and sort keys run in opposite directions, 5 with key 9 and 6 with key 4, so an order by
    // id or by arrival would not pass for an order by sort key.
    pf::SearchEntry(Listing(5, 2, 1, 9));
    pf::SearchEntry(Listing(6, 2, 1, 4));
    const FrameId list = OpenList();
    EXPECT_FALSE(Shown(PtSearchListGroup(list, 0)));
    EXPECT_TRUE(Shown(PtSearchListGroup(list, 2)));
    EXPECT_TRUE(Shown(PtSearchListGroup(list, 3)));
    EXPECT_EQ(Order(PtSearchListGroup(list, 2)), (std::vector<uint32_t>{6, 5})) << "by sort key";
    EXPECT_EQ(Selected(list), 6u) << "kinds in numeric order: kind 2's first row";

    // A listing added later goes to its group and shows it; a removal empties and hides it.
    pf::SearchEntry(Listing(8, 0));
    EXPECT_TRUE(Shown(PtSearchListGroup(list, 0)));
    pf::SearchRemove(8);
    EXPECT_FALSE(Shown(PtSearchListGroup(list, 0)));
    // Removing the selected listing clears the selection and says so.
    ClearNotices();
    // The notices were cleared just before, so whatever is found now comes from this removal. The
    // selection goes to 0 and does not move on to listing 5, which is still shown.
    pf::SearchRemove(6);
    EXPECT_EQ(Selected(list), 0u);
    // The assertion guards back() on the next line, which must not be called on an empty vector.
    ASSERT_FALSE(NoticesOf(kPtSearchNotifySelected, list).empty());
    EXPECT_EQ(NoticesOf(kPtSearchNotifySelected, list).back().wparam, 0);
}

// A group's header is measured as the frame system measures it (it answers no size query of its
// own): the group holds its header above its rows, and the groups stack without overlapping. A
// group measured by the header's own answer (none) was as tall as its rows, and its header stood
// over the rows of the group above.
TEST_F(PtSearchTest, EachGroupHoldsItsHeaderAboveItsRows) {
    // The header's size comes from its form, as the content gives it.
    const std::wstring path = m_dir.Path(L"header-form.txt");
    // Gives the header a default height of 20. Without a form to take the size from, the height
    // checks below would have nothing to measure.
    const std::wstring text = L"[UiCtlGroupHeader]\r\nDefSize=300,20\r\nCheckOpen=2,2,16,16,LT\r\nTxtName=22,1,276,18,LRT\r\n";
    std::string bytes = "\xFF\xFE"; // UTF-16, little-endian
    // Writes each character as two bytes, low byte first, to match the byte order mark. This is
    // enough because the text holds only characters that fit one UTF-16 unit.
    for (wchar_t c : text) bytes += {char(c & 0xFF), char((c >> 8) & 0xFF)};
    ASSERT_TRUE(HvWriteFile(path, bytes));
    ASSERT_EQ(FrameFormLoad(path.c_str()), 1u);
    pf::SearchEntry(Listing(5, 1));
    pf::SearchEntry(Listing(6, 1, 1, 1));
    pf::SearchEntry(Listing(7, 0));
    pf::SearchEntry(Listing(8, 0, 1, 1));
    const FrameId list = OpenList();
    PumpTexts();
    Step(0.02f);
    std::vector<FrameRect> groups;
    // Kind 1 is visited first because its group stands on top, so groups[0] is the upper one and
    // groups[1] the lower. The display order differs from the numeric order of the kinds.
    for (uint32_t kind : {1u, 0u}) {
        SCOPED_TRACE(kind);
        const FrameId group = PtSearchListGroup(list, kind);
        ASSERT_TRUE(Shown(group));
        const FrameRect g = FrameGetFrameRect(group), h = FrameGetFrameRect(FrameGetChild(group, kPtSearchGroupChildHeader));
        const FrameRect rows = FrameGetFrameRect(PtSearchGroupRows(group));
        EXPECT_GT(h.y2 - h.y1, 0.0f) << "the header has a height";
        EXPECT_GE(h.y1, g.y1);
        EXPECT_LE(h.y2, g.y2) << "the header lies inside its group";
        EXPECT_GE(rows.y1, g.y1);
        // The vertical coordinate grows upwards: y2 is a frame's top edge and y1 its bottom. "Rows
        // below the header" therefore means that the rows' top is at or under the header's bottom.
        EXPECT_LE(rows.y2, h.y1) << "the rows lie below the header";
        // Together with the bounds above this leaves no gap and no overlap: the group is exactly
        // as tall as its header and rows together.
        EXPECT_FLOAT_EQ(g.y2 - g.y1, (h.y2 - h.y1) + (rows.y2 - rows.y1));
        groups.push_back(g);
    }
    EXPECT_LE(groups[1].y2, groups[0].y1) << "the second group stands below the first";
}

// A listing in another language is hidden only when three things meet: territory 2, the
// all-languages preference off, and no request in either direction. The table changes one of these
// at a time.
TEST_F(PtSearchTest, OtherLanguagesAreHiddenInTerritoryTwoUntilARequestEitherWay) {
    struct Case {
        int32_t territory;
        uint32_t allLanguages;
        const char* request; // "", "in", "out"
        bool shown;
    } cases[] = {
        {2, 0, "", false}, {2, 0, "in", true}, {2, 0, "out", true}, {2, 1, "", true},
        {0, 0, "", true},  {1, 0, "", true},   {3, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "territory " << c.territory << " request '" << c.request << "'");
        // Every case starts afresh. The old list is destroyed before the service restarts, so it
        // does not react to the new case's listings and no link from the case before is left over.
        FrameDestroyChildren(parent);
        pf::Start(m_map);
        pf::SetDistrict(3, 1);
        GcSetTerritory(c.territory);
        PrSetFlag(kPtSearchPrefAllLanguages, c.allLanguages);
        OwnListed();
        pf::SearchEntry(Listing(2, 0, 7)); // language 7, the player's is 1
        const FrameId list = OpenList();
        const FrameId group = PtSearchListGroup(list, 0);
        // The link arrives after the list is open, so the row must appear through the service's
        // notification and not because the list was built with the request in place.
        if (std::string(c.request) == "in") pf::SearchLink(2, 1);
        if (std::string(c.request) == "out") pf::SearchLink(1, 2);
        EXPECT_EQ(Shown(PtSearchGroupRow(group, 2)) != 0, c.shown);
        EXPECT_EQ(Shown(group) != 0, c.shown) << "a group without shown rows is hidden";
        const PtSearchGroupReadout g = PtSearchGroupRead(group);
        // The filter hides a row but keeps it in the group, so the total stays 1 while visible
        // drops to 0. The header's two numbers rest on this difference.
        EXPECT_EQ(g.total, 1u);
        EXPECT_EQ(g.visible, c.shown ? 1u : 0u);
        if (std::string(c.request) != "") {
            // The request ends: hidden again where the filter applies.
            pf::SearchUnlink(std::string(c.request) == "in" ? 2 : 1, std::string(c.request) == "in" ? 1 : 2);
            EXPECT_EQ(Shown(PtSearchGroupRow(group, 2)) != 0, c.territory != 2);
        }
    }
    PrSetFlag(kPtSearchPrefAllLanguages, 0);
}

TEST_F(PtSearchTest, HeaderCountsTwoNumbersOnlyWhileARowIsHidden) {
    GcSetTerritory(2);
    // The own listing is of kind 1 and so outside the kind 0 group counted here; the numbers below
    // come only from listings 2, 3 and 4.
    OwnListed();
    pf::SearchEntry(Listing(2, 0, 1));
    pf::SearchEntry(Listing(3, 0, 1));
    const FrameId list = OpenList();
    const FrameId group = PtSearchListGroup(list, 0);
    const std::wstring all = HeaderText(group);
    EXPECT_NE(all.find(L"(2)"), std::wstring::npos) << std::string(all.begin(), all.end());
    pf::SearchEntry(Listing(4, 0, 9)); // another language: hidden
    const std::wstring part = HeaderText(group);
    EXPECT_NE(part.find(L"(2 of 3)"), std::wstring::npos) << std::string(part.begin(), part.end());
    // Asking for every language shows it: one number again.
    PrSetFlag(kPtSearchPrefAllLanguages, 1);
    // The preference is set directly and not through the window's box, so the list has to be told
    // to apply the filter again. All three rows then show and the header returns to the
    // single-number text.
    FrameSend(list, kPtSearchListMsgRefilter, 0, 0);
    const std::wstring again = HeaderText(group);
    EXPECT_NE(again.find(L"(3)"), std::wstring::npos) << std::string(again.begin(), again.end());
    PrSetFlag(kPtSearchPrefAllLanguages, 0);
}

TEST_F(PtSearchTest, CollapsingAGroupSurvivesClosingAndReopening) {
    pf::SearchEntry(Listing(2, 4));
    FrameId list = OpenList();
    FrameId group = PtSearchListGroup(list, 4);
    // Expanded is the state with flag 38 at 0. The flag stores the collapse and not the expansion,
    // so a preference never set leaves the group open.
    ASSERT_EQ(PtSearchGroupRead(group).expanded, 1u);
    // The header's expand box: unchecking collapses the group, remembered in flag 38.
    CtlCmd70(FrameGetChild(FrameGetChild(group, kPtSearchGroupChildHeader), 0));
    EXPECT_EQ(PtSearchGroupRead(group).expanded, 0u);
    EXPECT_EQ(PrGetFlag(38), 1u);
    // The list is destroyed completely and a step run before a new one opens, so the collapsed
    // state can only come from the preference and not from the old frame.
    FrameDestroy(list);
    Step(0.02f);
    list = OpenList();
    group = PtSearchListGroup(list, 4);
    EXPECT_EQ(PtSearchGroupRead(group).expanded, 0u) << "still collapsed";
    EXPECT_EQ(PtSearchGroupRead(PtSearchListGroup(list, 0)).expanded, 1u) << "the other kinds keep theirs";
    // A second click on the box of the reopened list must clear the flag again, which shows that
    // the box took over the remembered state and does not start out as checked.
    CtlCmd70(FrameGetChild(FrameGetChild(group, kPtSearchGroupChildHeader), 0));
    EXPECT_EQ(PrGetFlag(38), 0u);
}

TEST_F(PtSearchTest, OwnListingIsGreyAndRowsMoveAtOnceOnRequests) {
    OwnListed();
    pf::SearchEntry(Listing(2, 1, 1, 1));
    pf::SearchEntry(Listing(3, 1, 1, 2));
    pf::SearchEntry(Listing(4, 1, 1, 3));
    const FrameId list = OpenList();
    const FrameId group = PtSearchListGroup(list, 1);
    // No requests yet, so the sort keys 0 to 3 alone give the order. The own listing is first and
    // therefore selected on opening, which is why it has the selected grey on the next line.
    EXPECT_EQ(Order(group), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(PtSearchRowRead(PtSearchGroupRow(group, 1)).colour, 0xFFB4B4B4u) << "the own listing, selected";
    EXPECT_EQ(PtSearchRowRead(PtSearchGroupRow(group, 2)).colour, 0xFFF0F0F0u);
    CtlSend88(PtSearchGroupRows(group), 2);
    EXPECT_EQ(PtSearchRowRead(PtSearchGroupRow(group, 1)).colour, 0xFFA0A0A0u) << "the own listing, greyed";
    EXPECT_EQ(PtSearchRowRead(PtSearchGroupRow(group, 2)).colour, 0xFFFFEAB8u);
    EXPECT_EQ(Selected(list), 2u);

    // Each step moves rows by rank first and sort key second. Listing 4 gets rank 2 against 3 for
    // the others and goes to the top; then 3, asked by the own party, gets rank 1 and passes it;
    // then 4 has both directions, rank 0, and leads again.
    pf::SearchLink(4, 1); // 4 asked the own party
    EXPECT_EQ(Order(group), (std::vector<uint32_t>{4, 1, 2, 3}));
    pf::SearchLink(1, 3); // the own party asked 3
    EXPECT_EQ(Order(group), (std::vector<uint32_t>{3, 4, 1, 2}));
    pf::SearchLink(1, 4); // both ways with 4
    EXPECT_EQ(Order(group), (std::vector<uint32_t>{4, 3, 1, 2}));
    EXPECT_EQ(PtSearchRowRead(PtSearchGroupRow(group, 4)).request, 3u);
    // Without its request listing 3 falls back to its place by sort key, after 2, while 4 keeps
    // the top because its own links are untouched.
    pf::SearchUnlink(1, 3);
    EXPECT_EQ(Order(group), (std::vector<uint32_t>{4, 1, 2, 3}));
}

TEST_F(PtSearchTest, KindChangesMoveRowsAndUnknownKindsAreLoggedNotListed) {
    pf::SearchEntry(Listing(2, 0));
    pf::SearchEntry(Listing(3, 9)); // no such kind
    // Kind 3 is valid, only the professions are not. A bad profession must cost the listing its
    // profession text and a log line, not its row, unlike the unknown kind above.
    auto strange = Listing(5, 3);
    strange.primary = 200; // beyond the profession table
    strange.secondary = 11;
    pf::SearchEntry(strange);
    const FrameId list = OpenList();
    EXPECT_GE(LogCount(L"of kind 9 is shown in no group"), 1u);
    EXPECT_TRUE(PtSearchGroupRow(PtSearchListGroup(list, 3), 5)) << "listed with no profession shown";
    EXPECT_GE(LogCount(L"profession 200 of a listing lies beyond the table"), 1u);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_FALSE(PtSearchGroupRow(PtSearchListGroup(list, k), 3)) << k;
    // The arguments are the listing, its new kind and its flags. The row has to leave group 0,
    // which then hides as it is empty, and appear in group 4, which shows.
    pf::SearchKind(2, 4, 0);
    EXPECT_FALSE(PtSearchGroupRow(PtSearchListGroup(list, 0), 2));
    EXPECT_TRUE(PtSearchGroupRow(PtSearchListGroup(list, 4), 2));
    EXPECT_FALSE(Shown(PtSearchListGroup(list, 0)));
    EXPECT_TRUE(Shown(PtSearchListGroup(list, 4)));
    // A listing that changes to an unknown kind leaves every group.
    pf::SearchKind(2, 7, 0);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_FALSE(PtSearchGroupRow(PtSearchListGroup(list, k), 2)) << k;
}

TEST_F(PtSearchTest, ButtonsFollowTheSelectionAndTheRequests) {
    OwnListed();
    pf::SearchEntry(Listing(2, 1));
    auto big = Listing(3, 1);
    big.members = 40; // never fits
    pf::SearchEntry(big);
    auto distant = Listing(4, 1);
    distant.district = 9;
    pf::SearchEntry(distant);
    // The expected masks are written as child numbers and turned into bits by the lambda below,
    // since children and bits do not run in step. For instance {0, 3, 8, 9} becomes bits 2, 3, 7
    // and 8, which is 0x18C.
    const uint32_t own = 1;
    auto bits = [](std::initializer_list<uint32_t> children) {
        uint32_t m = 0;
        for (uint32_t c : children) m |= PtSearchButtonBit(c);
        return m;
    };
    // A disabled button is still shown: its bit stands in both show and disable, as with the ask
    // button for a party too large. Someone who is not the leader gets no request buttons at all,
    // only whisper and report.
    struct Case {
        const char* what;
        uint32_t selected;
        bool leader;
        int in, out; // link 1 = set
        uint32_t show, disable;
    } cases[] = {
        {"ask", 2, true, 0, 0, bits({5, 8, 9}), 0},
        {"ask, too large", 3, true, 0, 0, bits({5, 8, 9}), bits({5})},
        {"report another district", 4, true, 0, 0, bits({5, 8, 9}), bits({9})},
        {"received", 2, true, 1, 0, bits({0, 3, 8, 9}), 0},
        {"received, too large", 3, true, 1, 0, bits({0, 3, 8, 9}), bits({0})},
        {"sent", 2, true, 0, 1, bits({7, 8, 9}), 0},
        {"both ways", 2, true, 1, 1, bits({8, 9}), 0},
        {"own listing, leader", own, true, 0, 0, bits({8}), bits({8})},
        {"own listing, member", own, false, 0, 0, bits({8}), 0},
        {"not the leader", 2, false, 0, 0, bits({8, 9}), 0},
        {"nothing selected", 0, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        pf::SetLeader(c.leader);
        // Has to come before the links are set: it clears what the previous case left, and after
        // them it would wipe the case's own requests too.
        pf::SearchOwn(1); // clears the links
        if (c.in) pf::SearchLink(c.selected, 1);
        if (c.out) pf::SearchLink(1, c.selected);
        const PtSearchButtons m = PtSearchButtonMasks(kPtSearchTabParties, c.selected, 1);
        EXPECT_EQ(m.show, c.show) << c.what;
        EXPECT_EQ(m.disable, c.disable) << c.what;
    }
    // A selected listing that vanished between notifications, or a hero without a record:
    // logged, no buttons, nothing asserted.
    pf::SearchRemove(2);
    const PtSearchButtons gone = PtSearchButtonMasks(kPtSearchTabParties, 2, 1);
    EXPECT_EQ(gone.show, 0u);
    EXPECT_GE(LogCount(L"listing 2 is gone"), 1u);
    EXPECT_EQ(PtSearchButtonMasks(kPtSearchTabHeroes, 30, 1).show, 0u);
    EXPECT_GE(LogCount(L"hero 30 has no roster record"), 1u);
}

TEST_F(PtSearchTest, TheWindowShowsAndEnablesButtonsAndActs) {
    OwnListed();
    // Its sort key of 0 equals the own listing's, and the check on the first selection below
    // expects the own one to stay ahead of it all the same.
    auto other = Listing(2, 1, 1, 0);
    other.leader = L"Tamsin Roe";
    pf::SearchEntry(other);
    auto big = Listing(3, 1, 1, 1);
    big.members = 40;
    pf::SearchEntry(big);
    const FrameId w = OpenWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(PtSearchRead(w).tab, 0u);
    EXPECT_EQ(PtSearchRead(w).selection[0], 1u) << "the own listing is first";
    EXPECT_TRUE(Shown(Child(kPtSearchChildWhisper, w)));
    EXPECT_FALSE(Enabled(Child(kPtSearchChildWhisper, w))) << "the leader does not whisper himself";
    EXPECT_FALSE(Shown(Child(kPtSearchChildReport, w)));
    EXPECT_TRUE(Shown(Child(kPtSearchChildClose, w)));

    // Select the party that would make the merged party too large: ask shown, disabled.
    const FrameId tab = FrameId(CtlQuery74(Child(kPtSearchChildPages, w), 0));
    const FrameId group = PtSearchListGroup(tab, 1);
    CtlSend88(PtSearchGroupRows(group), 3);
    EXPECT_EQ(PtSearchRead(w).selection[0], 3u);
    EXPECT_TRUE(Shown(Child(kPtSearchChildAsk, w)));
    EXPECT_FALSE(Enabled(Child(kPtSearchChildAsk, w)));

    // The other party: ask sends 179 (the own party is listed); the buttons wait for the server.
    CtlSend88(PtSearchGroupRows(group), 2);
    // An assertion and not an expectation: if the button were disabled the click would send
    // nothing, and back() on the empty record would be undefined.
    ASSERT_TRUE(Enabled(Child(kPtSearchChildAsk, w)));
    pf::ClearSent();
    CtlCmd70(Child(kPtSearchChildAsk, w));
    EXPECT_EQ(pf::Sent().back(), (std::vector<uint32_t>{179, 2}));
    EXPECT_TRUE(Shown(Child(kPtSearchChildAsk, w))) << "unchanged until the service reports the request";
    pf::SearchLink(1, 2);
    EXPECT_FALSE(Shown(Child(kPtSearchChildAsk, w)));
    EXPECT_TRUE(Shown(Child(kPtSearchChildWithdraw, w)));
    CtlCmd70(Child(kPtSearchChildWithdraw, w));
    EXPECT_EQ(pf::Sent().back(), (std::vector<uint32_t>{180, 2}));
    // Now there is a request in each direction. Neither withdraw nor accept is left to offer, so
    // only whisper and report remain.
    pf::SearchLink(2, 1);
    EXPECT_FALSE(Shown(Child(kPtSearchChildWithdraw, w)));
    EXPECT_FALSE(Shown(Child(kPtSearchChildAccept, w)));
    EXPECT_TRUE(Shown(Child(kPtSearchChildWhisper, w)) && Shown(Child(kPtSearchChildReport, w)));

    // Whisper hands the leader's name on.
    struct Catcher {
        // The notice's wparam points to a pointer to the name, hence the double indirection. The
        // name is copied into a string at once, so the check does not depend on how long the
        // sender keeps it.
        static intptr_t Proc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
            if (msg->code == 0x1000008F && wparam) Last() = *reinterpret_cast<const wchar_t* const*>(wparam);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        // A frame procedure is a plain function without an object, so the caught name is kept in a
        // function-local static that the test can reach.
        static std::wstring& Last() {
            static std::wstring s;
            return s;
        }
    };
    const FrameId catcher = Create(&Catcher::Proc);
    FrameSubscribe(catcher, 0x1000008F);
    CtlCmd70(Child(kPtSearchChildWhisper, w));
    EXPECT_EQ(Catcher::Last(), L"Tamsin Roe");
    FrameDestroy(catcher);

    // The close button closes the window and says so.
    CtlCmd70(Child(kPtSearchChildClose, w));
    Step(0.02f);
    // A frame being destroyed may still count as valid for a while, so either state is accepted as
    // closed.
    EXPECT_FALSE(FrameIsValid(w) && !FrameIsDestroying(w));
}

TEST_F(PtSearchTest, ListingSendsOnlyWhatChanged) {
    OwnListed(L"Bring snacks");
    const FrameId w = OpenWindow();
    const FrameId desc = Child(kPtSearchChildDescription, w);
    ASSERT_TRUE(Shown(desc));
    ASSERT_TRUE(Shown(Child(kPtSearchChildListed, w)));
    EXPECT_EQ(CtlGet72(Child(kPtSearchChildListed, w)), 1u) << "checked: the party is listed";
    const FrameId edit = FrameGetChild(desc, kPtSearchDescChildEdit);
    const FrameId kinds = FrameGetChild(desc, kPtSearchDescChildKind);
    // Text and kind are set to exactly what the service has, as the starting point for the
    // "nothing changed" check. The number given to the kind control is a position and not a kind:
    // position 0 is kind 1 and position 2 is kind 0.
    CtlEditSetText(edit, L"Bring snacks");
    CtlSend81(kinds, 0); // kind 1, as listed

    // Unchanged text and kind: nothing.
    pf::ClearSent();
    FrameNotify(edit, kCtlEditNotifyEnter, 0, 0);
    EXPECT_TRUE(pf::Sent().empty());
    // Only the kind: only 181.
    CtlSend81(kinds, 2); // kind 0
    // Notice 6 carries the chosen position, 2, as the control would report a user's choice. The
    // request then holds the kind behind it, 0, and the unchanged text causes no 177.
    FrameNotify(kinds, 6, 2, 0);
    ASSERT_EQ(pf::Sent().size(), 1u);
    EXPECT_EQ(pf::Sent()[0], (std::vector<uint32_t>{181, 0}));
    // Another text: 177 with the text, cut to 32 characters.
    pf::ClearSent();
    CtlEditSetText(edit, L"Heading north");
    FrameNotify(edit, kCtlEditNotifyEnter, 0, 0);
    EXPECT_EQ(CountSent(177), 1u);
    // The return value is the code of the request that was chosen, so 40 characters are sent as a
    // text change and not refused for their length.
    EXPECT_EQ(PtSearchListOwn(std::wstring(40, L'q'), 1, 0), 177u);

    // Not listed, empty description: picking a kind sends nothing.
    pf::SearchOwn(0);
    pf::ClearSent();
    CtlEditSetText(edit, L"");
    CtlSend81(kinds, 1);
    FrameNotify(kinds, 6, 1, 0);
    EXPECT_TRUE(pf::Sent().empty());
    // Unchecking the box while listed asks to be removed.
    pf::SearchOwn(1);
    pf::ClearSent();
    // The box is checked because the party is listed again, so this click unchecks it, and that
    // sends 178, not 177 or 181.
    CtlCmd70(Child(kPtSearchChildListed, w));
    EXPECT_EQ(CountSent(178), 1u);
}

TEST_F(PtSearchTest, ResultCodesResynchroniseTheListingControls) {
    OwnListed(L"Bring snacks");
    const FrameId w = OpenWindow();
    const FrameId desc = Child(kPtSearchChildDescription, w);
    const FrameId edit = FrameGetChild(desc, kPtSearchDescChildEdit);
    CtlEditSetText(edit, L"typed, not sent");
    // The first word of a result record is its code. 61 stands for any result that does not
    // concern the listing: text being typed must survive it.
    const uint32_t other[2] = {61, 0};
    Broadcast(kUiPartyResult, other);
    wchar_t text[40] = {};
    CtlEditGetText(edit, 40, text);
    EXPECT_STREQ(text, L"typed, not sent") << "other codes leave the controls";
    for (uint32_t code : {62u, 72u}) {
        // The unsent text is put back before each code, otherwise the second pass would only find
        // what the first had already restored.
        CtlEditSetText(edit, L"typed, not sent");
        const uint32_t record[2] = {code, 0};
        Broadcast(kUiPartyResult, record);
        CtlEditGetText(edit, 40, text);
        EXPECT_STREQ(text, L"Bring snacks") << code;
        EXPECT_EQ(CtlGet72(Child(kPtSearchChildListed, w)), 1u) << code;
    }
    // The listing vanished (the service dropped it): the box follows, the text stays.
    pf::SearchRemove(1);
    const uint32_t record[2] = {72, 0};
    Broadcast(kUiPartyResult, record);
    EXPECT_EQ(CtlGet72(Child(kPtSearchChildListed, w)), 0u);
}

TEST_F(PtSearchTest, NoSearchOnTypeFourMapsAndTheTabIsRemembered) {
    const uint32_t map4 = FindSearchMap(false);
    ASSERT_LT(map4, 877u);
    pf::SetMap(map4);
    pf::BuildParty(1, {pf::kOwnPlayer}, true);
    pf::SetLeader(true);
    // The hero gives the second tab something to show and so enables it. The tab remembered by
    // SetUp is 0, which is disabled on this map, so the window falls through to tab 1.
    pf::HeroRoster(3, 2);
    FrameId w = OpenWindow();
    EXPECT_EQ(PtSearchRead(w).tab, 1u) << "the heroes tab";
    const FrameId pages = Child(kPtSearchChildPages, w);
    EXPECT_EQ(CtlQuery76(pages, 0), 0u) << "the parties tab is disabled";
    EXPECT_FALSE(Shown(Child(kPtSearchChildListed, w)));
    EXPECT_FALSE(Shown(Child(kPtSearchChildDescription, w)));
    // The tab the window had to fall back to is remembered like one chosen by hand, which is what
    // makes the next opening start on the heroes tab.
    EXPECT_EQ(PtSearchRememberedTab(), 1u);
    FrameDestroy(w);
    Step(0.02f);

    // Back on a map with search and the heroes tab remembered: it opens there again.
    pf::SetMap(m_map);
    w = OpenWindow();
    EXPECT_EQ(PtSearchRead(w).tab, 1u);
    EXPECT_EQ(CtlQuery76(Child(kPtSearchChildPages, w), 0), 1u);
    EXPECT_TRUE(Shown(Child(kPtSearchChildListed, w)));
    // Territory 2 shows the language box; it sets preference 43.
    EXPECT_FALSE(Shown(Child(kPtSearchChildAllLanguages, w)));
    FrameDestroy(w);
    Step(0.02f);
    GcSetTerritory(2);
    // Back to the parties tab, as the openings before left the heroes tab remembered and the
    // language box is checked here together with tab 0.
    PtSearchSetRememberedTab(0);
    w = OpenWindow();
    EXPECT_EQ(PtSearchRead(w).tab, 0u);
    ASSERT_TRUE(Shown(Child(kPtSearchChildAllLanguages, w)));
    CtlCmd70(Child(kPtSearchChildAllLanguages, w));
    EXPECT_EQ(PrGetFlag(kPtSearchPrefAllLanguages), 1u);
    CtlCmd70(Child(kPtSearchChildAllLanguages, w));
    EXPECT_EQ(PrGetFlag(kPtSearchPrefAllLanguages), 0u);
}

TEST_F(PtSearchTest, DescriptionsAreFilteredAndFramedByTheFlag) {
    // Written before any listing exists, so the filter is in place when the first description is
    // shown. The censored word is replaced by as many dashes as it has letters: "murk" becomes
    // "----".
    ASSERT_TRUE(HvWriteFile(m_dir.Path(L"ChatFilter.ini"), "[ChatFilter]\r\nmurk=Censor\r\n"));
    auto l = Listing(2, 0);
    l.description = L"no murk here";
    pf::SearchEntry(l);
    // A description frame shows when there is text or when flag 1 is set. Listing 2 has only text,
    // 3 only the flag and 4 neither, so only 4 starts without one.
    auto framedEmpty = Listing(3, 0);
    framedEmpty.flags = 1;
    pf::SearchEntry(framedEmpty);
    pf::SearchEntry(Listing(4, 0)); // neither text nor flag
    const FrameId list = OpenList();
    const FrameId group = PtSearchListGroup(list, 0);
    PumpTexts();
    const FrameId d2 = FrameGetChild(PtSearchGroupRow(group, 2), kPtSearchRowChildDescription);
    ASSERT_TRUE(Shown(d2));
    Array<wchar_t> shown;
    CtlTextMlGetText(d2, &shown);
    const std::wstring text = shown.Count() ? shown.Data() : L"";
    EXPECT_NE(text.find(L"no ---- here"), std::wstring::npos) << std::string(text.begin(), text.end());
    EXPECT_TRUE(Shown(FrameGetChild(PtSearchGroupRow(group, 3), kPtSearchRowChildDescription))) << "framed, no text";
    EXPECT_FALSE(Shown(FrameGetChild(PtSearchGroupRow(group, 4), kPtSearchRowChildDescription)));
    // The flag turned on later redraws the description.
    pf::SearchKind(4, 0, 1);
    EXPECT_TRUE(Shown(FrameGetChild(PtSearchGroupRow(group, 4), kPtSearchRowChildDescription)));
}

// Counts the window's open and close broadcasts.
struct OpenCloseCounter {
    // Only counts, then passes every message to the default procedure so that the frame behaves
    // like an ordinary one otherwise.
    static intptr_t Proc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == kPtSearchMsgOpened) ++Opened();
        if (msg->code == kPtSearchMsgClosed) ++Closed();
        return FrameDefaultProc(msg, wparam, lparam);
    }
    // The counters are function-local statics because the procedure has no object. They last
    // beyond a test, so a test that reads them sets them to 0 first.
    static int& Opened() {
        static int n = 0;
        return n;
    }
    static int& Closed() {
        static int n = 0;
        return n;
    }
};

TEST_F(PtSearchTest, BroadcastsDefaultActionsAndTheHeroAndHenchmanTabs) {
    OwnListed();
    pf::SearchEntry(Listing(2, 1, 1, 5));
    pf::HeroRoster(3, 2);
    OpenCloseCounter::Opened() = OpenCloseCounter::Closed() = 0;
    // Created and subscribed before the window opens, since the opening broadcast is sent only
    // once and would otherwise be missed.
    const FrameId counter = Create(&OpenCloseCounter::Proc);
    FrameSubscribe(counter, kPtSearchMsgOpened);
    FrameSubscribe(counter, kPtSearchMsgClosed);
    const FrameId w = OpenWindow();
    EXPECT_EQ(OpenCloseCounter::Opened(), 1);
    uint32_t reply = 0;
    // The answer comes back through the pointer: an open window sets it to 1, and with no window
    // to answer it would stay 0.
    Broadcast(kPtSearchMsgQueryOpen, &reply);
    EXPECT_EQ(reply, 1u) << "the party window asks whether the search is open";

    // A double click on a party runs the default action: ask it (the party is listed: 179).
    const FrameId pages = Child(kPtSearchChildPages, w);
    const FrameId group = PtSearchListGroup(FrameId(CtlQuery74(pages, 0)), 1);
    CtlSend88(PtSearchGroupRows(group), 2);
    pf::ClearSent();
    // The row itself sends notice 9, so this checks the whole way from the row through the list to
    // the window, which runs the same action as the ask button.
    FrameNotify(PtSearchGroupRow(group, 2), 9, 0, 0);
    ASSERT_FALSE(pf::Sent().empty());
    EXPECT_EQ(pf::Sent().back(), (std::vector<uint32_t>{179, 2}));

    // The heroes tab: a hero not along shows add (enabled) and remove (disabled).
    EXPECT_EQ(CtlQuery76(pages, kPtSearchTabHeroes), 1u);
    EXPECT_EQ(CtlQuery76(pages, kPtSearchTabHenchmen), 0u) << "no henchman offered here";
    FrameNotify(pages, 6, kPtSearchTabHeroes, 0);
    EXPECT_EQ(PtSearchRead(w).tab, kPtSearchTabHeroes);
    EXPECT_EQ(PtSearchRememberedTab(), kPtSearchTabHeroes);
    EXPECT_FALSE(Shown(Child(kPtSearchChildWhisper, w))) << "the parties' buttons go";
    // The heroes page reports hero 3 with notice 7. Each tab has its own selection, so this one is
    // read from the heroes slot and not from slot 0.
    FrameNotify(FrameId(CtlQuery74(pages, kPtSearchTabHeroes)), 7, 3, 0);
    EXPECT_EQ(PtSearchRead(w).selection[kPtSearchTabHeroes], 3u);
    EXPECT_TRUE(Shown(Child(kPtSearchChildAddHero, w)) && Enabled(Child(kPtSearchChildAddHero, w)));
    EXPECT_TRUE(Shown(Child(kPtSearchChildRemove, w)));
    EXPECT_FALSE(Enabled(Child(kPtSearchChildRemove, w)));
    pf::ClearSent();
    CtlCmd70(Child(kPtSearchChildAddHero, w));
    EXPECT_EQ(pf::Sent().size(), 1u) << "the hero request";

    // A henchman offered later enables its tab.
    pf::Hireable(300);
    EXPECT_EQ(CtlQuery76(pages, kPtSearchTabHenchmen), 1u);

    // Destroyed directly and not through the close button, which shows that the closing broadcast
    // belongs to the window's end and not to the button. The counter is destroyed afterwards so
    // that it can still hear it.
    FrameDestroy(w);
    EXPECT_EQ(OpenCloseCounter::Closed(), 1);
    FrameDestroy(counter);
}

// Both the district number and the language must equal the player's for the "same district" text:
// 3 and 1 do, 4 and 1 or 3 and 5 do not. Territory 2 has its own pair of texts, 57761 and 57762.
TEST_F(PtSearchTest, DistrictTextByDistrictLanguageAndTerritory) {
    OwnListed(); // entry 1 in district 3, language 1: the player's own district
    struct Case {
        uint32_t id, district, language;
        int32_t territory;
        TextId expected;
    } cases[] = {
        {2, 3, 1, 0, 52270}, {2, 3, 1, 2, 57762}, // the player's district
        {2, 4, 1, 0, 52269}, {2, 4, 1, 2, 57761}, // another district number
        {2, 3, 5, 0, 52269}, {2, 3, 5, 2, 57761}, // another language
        {1, 3, 1, 0, 52269}, {1, 3, 1, 2, 57761}, // the own listing: always the first variant
    };
    for (const Case& c : cases) {
        GcSetTerritory(c.territory);
        // Only the three fields the rule reads are filled: the id, mapWord for the district and
        // valueC for the language. Entry 1 has the player's own values but still gets the "other"
        // text, because its id is that of the own listing.
        PartySearchEntry e{};
        e.id = c.id;
        e.mapWord = c.district;
        e.valueC = c.language;
        EXPECT_EQ(PtSearchDistrictTextId(e), c.expected)
            << c.id << " " << c.district << " " << c.language << " " << c.territory;
    }
}

TEST_F(PtSearchTest, TheStatusLineAndTheListingControlsFollowLeadershipAndTheListing) {
    pf::BuildParty(1, {pf::kOwnPlayer}, true);
    // The steps of OwnListed are spelled out here because the test needs them apart: entry 1
    // exists from the start, but leadership and the own listing arrive later, while the window is
    // open.
    pf::SetLeader(false);
    auto own = Listing(1, 1);
    own.description = L"Bring snacks";
    own.leader = L"Orla Venn";
    pf::SearchEntry(own);
    const FrameId w = OpenWindow();
    // Reads the coded source of the line, not the finished text, so text id and parameters are
    // compared directly and no texts have to be pumped first.
    auto status = [&] {
        Array<wchar_t> source;
        CtlTextGetSource(Child(kPtSearchChildStatus, w), &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    };
    auto coded = [](CodedString c) { return std::wstring(c); };
    // Not the leader, not listed: 57318 with the party's leader; no listing controls.
    EXPECT_EQ(status(), coded(TextEncodeParams(57318, uint32_t(kTextParamCoded1), PtPartyGetLeaderName(0),
                                               uint32_t(kTextParamEnd))));
    EXPECT_FALSE(Shown(Child(kPtSearchChildListed, w)));
    EXPECT_FALSE(Shown(Child(kPtSearchChildDescription, w)));
    // Listed: 57317 with the listing's leader and description.
    pf::SearchOwn(1);
    EXPECT_EQ(status(),
              coded(TextEncodeParams(57317, uint32_t(kTextParamStr1), L"Orla Venn", uint32_t(kTextParamStr1 + 1),
                                     L"Bring snacks", uint32_t(kTextParamEnd))));
    // Leadership arrives: 52135 and the listing controls show, checked.
    pf::SetLeader(true);
    // Leadership takes precedence over the listing: the party is still listed, yet the line
    // changes from 57317 to the leader's text.
    EXPECT_EQ(status(), coded(TextEncode(52135)));
    EXPECT_TRUE(Shown(Child(kPtSearchChildListed, w)));
    EXPECT_TRUE(Shown(Child(kPtSearchChildDescription, w)));
    EXPECT_EQ(CtlGet72(Child(kPtSearchChildListed, w)), 1u);
    // The heroes tab always says 57769.
    FrameNotify(Child(kPtSearchChildPages, w), 6, kPtSearchTabHeroes, 0);
    EXPECT_EQ(status(), coded(TextEncode(57769)));
}

} // namespace

} // namespace uiparty_pt_search_test
