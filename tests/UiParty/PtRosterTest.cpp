// The party helpers as functions over tables, and the party roster, its rows and the hero and
// henchman lists in the UI harness with the party, character and mission services fed through
// their own message handlers (PartyFeed.cpp). The name bars stand on a recording procedure in
// place of the agent status bar, which records what the rows tell them.
#include "Engine/Frames/FrTest.h"
#include "tests/support/UiHarness.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Party/PtHeroLists.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Ui/UiTip.h"
#include "tests/UiParty/PartyFeed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pf = partyfeed;

namespace {

// Copies the text out before the array goes. An array with no elements gives an empty string,
// because its data could not be read as a terminated text.
std::wstring MlSource(FrameId f) {
    Array<wchar_t> out;
    CtlTextMlGetSource(f, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

// What the rows told their name bars: (row's child id, code, word).
struct BarMsg {
    // The row is found through the bar's parent, so one log can hold the bars of players, heroes,
    // henchmen and allies and still tell them apart. The word is the message's wparam cut to 32
    // bits.
    uint32_t row, code, word;
};
// A frame procedure has no place for a test's own state, so the recorder and the tests meet in
// this static log. It outlives each test, which is why SetUp empties it, and tests clear it again
// just before the step whose messages they compare.
std::vector<BarMsg>& BarLog() {
    static std::vector<BarMsg> log;
    return log;
}
// Stands in for the base procedure of the name bars. Codes from kPtNameBarMsgAgent to
// kPtNameBarMsgSelected are logged and go no further; everything else but the size query takes the
// default path.
intptr_t BarRecorder(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kPtNameBarMsgAgent && msg->code <= kPtNameBarMsgSelected) {
        BarLog().push_back(BarMsg{FrameGetChildId(FrameGetParent(msg->frame)), msg->code, uint32_t(wparam)});
        return 0;
    }
    // The bar asks for the full width offered and a fixed height of 18, so the rows around it get
    // a definite layout without the real status bar.
    if (msg->code == kFrameMsgSizeQuery) {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, 18};
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// A map whose parties may hold at least eight members (877 when the table has none).
uint32_t RoomyMap() {
    // Takes the first match in table order. Tests here put up to eight heroes on one player, so a
    // map with small parties would not do; SetUp stops the test when the result is 877.
    for (uint32_t m = 0; m < kConstMissionCount; ++m)
        if (const ConstMissionRow* r = ConstMissionGet(m); r && r->partyMax >= 8) return m;
    return 877;
}

// Fixture for the tests that need frames or the fed services. Its order matters: the services and
// the recording bar stand before the first roster is made, and the frames go before either is
// taken down.
class PtRosterTest : public UiHarness {
public:
    // Each line is a text id and its pattern. Only the first line differs: it names the language
    // the ids belong to.
    std::string StringSource() const override {
        return "language 0\n1 ~\n2 |\n4 %num1%\n8 %str1%\n705 L%num1%\n825 %str1%%num1%\n826 %str1%/%str2%%num1%\n"
               "1221 %num1%\n1222 %str1% %str2%\n50539 Add a hero\n50540 %str1% %str2%\n51862 Pets\n"
               "56559 Allies\n57760 (in party)\n";
    }
    // A fatal failure inside the base SetUp only returns from that function, so it is checked here
    // before anything is built on a harness that did not come up.
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        m_map = RoomyMap();
        ASSERT_LT(m_map, 877u);
        pf::Start(m_map);
        PtNameBarSetBase(&BarRecorder);
        BarLog().clear();
    }
    // The frames are destroyed first, while the party feed and the recorder they were made with
    // still stand. The bar base is then reset so that tests of other fixtures in the same program
    // do not get the recorder.
    void TearDown() override {
        FrameDestroyChildren(parent);
        PtNameBarSetBase(nullptr);
        pf::Finish();
        UiHarness::TearDown();
    }

    // The roster is given the address of m_party, not its value, so the number lives in the
    // fixture, where it outlasts the frame. A second call with another party rewrites the word
    // that the first roster was given. Party 0 stands for the own party: the tests build 31 as
    // their own and find its members in a roster of 0.
    FrameId Roster(uint32_t style, uint32_t party = 0) {
        m_party = party;
        const FrameId r = Create(&PtRosterProc, style, 1, reinterpret_cast<intptr_t>(&m_party), nullptr);
        FrameSetRect(r, FramePoint{100, 100}, FrameSize{300, 500});
        return r;
    }
    // Rows are children of their list, and their child id is the key: a player number, an agent or
    // a party number. An absent row gives 0, which the tests use to show that a row has gone.
    static FrameId RowIn(FrameId roster, uint32_t list, uint32_t key) {
        return FrameFindChild(FrameFindChild(roster, list), key);
    }
    // The record starts out zeroed, so a roster that writes nothing reads as kind 0, not selected,
    // key 0, the same as a roster with no selection.
    static PtSelection SelectionOf(FrameId roster) {
        PtSelection s{};
        FrameSend(roster, kPtRosterMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
        return s;
    }
    // Gives the values in the order they were raised since the test began, not only the latest. A
    // result of {1, 0} therefore means one notice for the first row, one for the last removal and
    // none between.
    static std::vector<intptr_t> CountNotices(FrameId roster) {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(kPtRosterNotifyCount, roster)) out.push_back(n.wparam);
        return out;
    }
    static size_t LogCount(const std::wstring& part) { return HvLogLines::Count(part); }
    // The result has one entry for each slot, with 0 for a free one, so a comparison also proves
    // that no gap lies between the heroes and that nothing follows them.
    static std::vector<uint32_t> Slots(FrameId row) {
        uint32_t s[kPtPlayerHeroSlots];
        PtPlayerRowGetSlots(row, s);
        return std::vector<uint32_t>(s, s + kPtPlayerHeroSlots);
    }
    // The frame list inside a tab list's view.
    static FrameId TabRows(FrameId list) { return FrameFindChild(FrameFindChild(FrameFindChild(list, 0), 0), 0); }
    // Follows the sibling order of the frames, so the result shows the order of the rows as well
    // as which ones exist.
    static std::vector<uint32_t> RowIds(FrameId rows) {
        std::vector<uint32_t> ids;
        for (FrameId r = FrameGetFirstChild(rows); r; r = FrameGetNextChild(r)) ids.push_back(FrameGetChildId(r));
        return ids;
    }
    // The row must exist. The marker child stays in the row and is shown or hidden, so its
    // visibility is what counts, not its presence.
    static bool Marked(FrameId rows, uint32_t id) {
        return FrameIsShown(FrameFindChild(FrameFindChild(rows, id), kPtRowChildMarker)) != 0;
    }

    uint32_t m_map = 877, m_party = 0;
};

} // namespace

// ---- Helpers as functions ----------------------------------------------------------------------

TEST(PtUtil, SearchKindsTextsAndChangeCodes) {
    // The kinds are not in index order: index 2 gives kind 0, and indexes 3 and 4 give 4 and 3.
    // From index 5 on the answer stays 5, which the largest 32-bit index checks at the far end.
    const std::vector<uint32_t> kinds = {1, 2, 0, 4, 3, 5, 5, 5};
    for (uint32_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(PtSearchKindAt(i), kinds[i]) << "index " << i;
    EXPECT_EQ(PtSearchKindAt(0xFFFFFFFFu), 5u);
    const std::vector<std::pair<uint32_t, TextId>> texts = {{0, 57782}, {1, 57784},  {2, 57785}, {3, 57786},
                                                            {4, 57833}, {5, 100298}, {7, 100298}};
    for (const auto& [kind, text] : texts) EXPECT_EQ(PtSearchKindGetText(kind), text) << "kind " << kind;
    // Walks a whole stretch of codes, not just the eight that count, so that a range one too wide
    // is caught at its edges: 0x10000117 and 0x1000011D must both give 0.
    for (uint32_t code = 0x10000110; code <= 0x10000140; ++code) {
        const bool change = (code >= 0x10000118 && code <= 0x1000011C) || code == 0x10000120 || code == 0x10000125 ||
                            code == 0x1000012F;
        EXPECT_EQ(PtIsPartyChangeMsg(code), change ? 1u : 0u) << std::hex << code;
    }
}

TEST(PtUtil, PairsFromTheServerThatDoNotFitAreRefused) {
    HvLogLines log;
    struct Case {
        uint32_t a, b, packed;
    };
    // The first number goes into the upper 16 bits and the second into the lower: 5 and 7 give
    // 0x50007. The largest value accepted is 0xFFFE; 0xFFFF is refused although it would fit into
    // 16 bits.
    const Case cases[] = {{0, 0, 0},       {5, 7, 0x50007}, {0xFFFE, 0xFFFE, 0xFFFEFFFE},
                          {0xFFFF, 1, 0},  {1, 0xFFFF, 0},  {0x10000, 1, 0},
                          {1, 0x123456, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PtPackServerPair(c.a, c.b), c.packed) << c.a << ", " << c.b;
        // A packed 0 can mean a refused pair or the pair 0, 0, so the way back is checked only for
        // other results.
        if (c.packed) {
            uint32_t a = 0, b = 0;
            PtUnpackPair(c.packed, &a, &b);
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
            EXPECT_EQ(PtPackPair(c.a, c.b), c.packed);
        }
    }
    // The pair 0, 0 also packs to 0 but is accepted, so it must not add a line: seven cases, four
    // refusals.
    EXPECT_EQ(HvLogLines::Count(L"does not fit"), 4u) << "one line for each refused pair";
}

TEST(PtUtil, RowStylesNameBarHeightsAssistLabelsAndStatusIcons) {
    // 0x468000 is in every result. 0x1000 is carried over as it is, 0x2000 adds 0x100000 and
    // 0x4000 adds 0x200000, so 0x7000 gives 0x469000 + 0x300000 = 0x769000. 0x8000 changes
    // nothing, since that bit is already in the base value.
    const std::vector<std::pair<uint32_t, uint32_t>> styles = {{0, 0x468000},      {0x1000, 0x469000},
                                                               {0x2000, 0x568000}, {0x4000, 0x668000},
                                                               {0x7000, 0x769000}, {0x8000, 0x468000}};
    for (const auto& [in, out] : styles) EXPECT_EQ(PtRowStyleFor(in), out) << std::hex << in;

    struct Height {
        float base, pixel, want;
    };
    // Each wanted height is a whole number of pixels: 19 at 1.0, 15 x 1.5 = 22.5, 11 x 2.0 = 22,
    // 36 x 0.5 = 18. Above pixel size 1 the bar also grows: 18 is already 12 x 1.5, yet 22.5 is
    // wanted.
    const Height heights[] = {{18, 1.0f, 18}, {18.2f, 1.0f, 19}, {18, 1.5f, 22.5f}, {17, 2.0f, 22}, {18, 0.5f, 18}};
    for (const Height& h : heights)
        EXPECT_FLOAT_EQ(PtNameBarHeight(h.base, h.pixel), h.want) << h.base << " at " << h.pixel;

    struct Label {
        uint32_t state, length, shown;
    };
    // The label needs the marked bit and a length of 1 or 2. The right bit alone does not show it,
    // nor does it hide it when both bits are set, and lengths 0 and 3 hide it even when marked.
    const Label labels[] = {{0, 1, 0},
                            {kPtAssistBitRight, 2, 0},
                            {kPtAssistBitMarked, 1, 1},
                            {kPtAssistBitMarked, 2, 1},
                            {kPtAssistBitMarked | kPtAssistBitRight, 2, 1},
                            {kPtAssistBitMarked, 3, 0},
                            {kPtAssistBitMarked, 0, 0}};
    for (const Label& l : labels)
        EXPECT_EQ(PtAssistLabelShown(l.state, l.length), l.shown) << l.state << "/" << l.length;

    struct Icon {
        uint32_t kind, state, flag, enabled;
        int32_t image;
    };
    // For kinds 4 and 5, state 0 leaves the choice to the flag (19 set, 20 clear), while states 1
    // and 2 fix the image. Their rows carry the opposite flag on purpose, to show that the state
    // wins. State 3 gives -2, a different answer from the -1 of kinds 2 and 3 below.
    const Icon icons[] = {{4, 0, 1, 1, 19}, {4, 0, 0, 1, 20}, {5, 1, 0, 1, 19}, {5, 2, 1, 1, 20}, {4, 3, 0, 1, -2},
                          {1, 0, 0, 1, 2},  {2, 0, 0, 1, 1},  {1, 0, 0, 0, 0},  {2, 1, 0, 1, -1}, {3, 0, 0, 1, -1}};
    for (const Icon& i : icons)
        EXPECT_EQ(PtStatusIconImage(i.kind, i.state, i.flag, i.enabled), i.image) << i.kind << "/" << i.state;
}

TEST_F(PtRosterTest, MapRulesFollowTheMapTypeFlagsAndInstance) {
    struct Case {
        uint32_t type, instance, enter, outpost;
    };
    // Type 15 appears twice because the instance matters to it: entering is allowed in both, but
    // it counts as a battle outpost only with instance 0. Type 0 allows entering without being an
    // outpost, so the two answers do not simply follow each other.
    const Case cases[] = {{15, 0, 1, 1}, {15, 1, 1, 0}, {4, 0, 1, 1},  {0, 0, 1, 0}, {2, 0, 0, 0},
                          {3, 0, 0, 0},  {10, 0, 0, 0}, {13, 0, 0, 0}, {14, 0, 0, 0}};
    for (const Case& c : cases) {
        const uint32_t map = pf::FindMap(c.type, 0, 0x1000000);
        if (map >= 877) continue; // the table has no such map
        pf::SetMap(map);
        pf::SetInstance(c.instance);
        EXPECT_EQ(PtMapAllowsEnter(), c.enter) << "type " << c.type;
        EXPECT_EQ(PtMapIsBattleOutpost(), c.outpost) << "type " << c.type << " instance " << c.instance;
        EXPECT_EQ(PtMapGetMaxPartySize(), ConstMissionGet(map)->partyMax);
    }
    // Type 0 allows entering in the table above, so a type 0 map found through 0x1000000 shows
    // that the flag overrides the type. This check and the next one run only if the map table
    // holds such a map.
    if (const uint32_t closed = pf::FindMap(0, 0x1000000); closed < 877) {
        pf::SetMap(closed);
        EXPECT_EQ(PtMapAllowsEnter(), 0u);
    }
    if (const uint32_t noParty = pf::FindMap(0, 0x80000); noParty < 877) {
        pf::SetMap(noParty);
        EXPECT_EQ(PtMapAllowsParty(), 0u);
    }
    // 877 is the number used here for no map, so the size must come out as 0 without a map row to
    // read.
    pf::SetMap(877);
    EXPECT_EQ(PtMapGetMaxPartySize(), 0u) << "no current map";
}

TEST_F(PtRosterTest, SizesCountUnlistedMembersAndAPartyWithoutPlayersHasNoLeaderName) {
    pf::BuildParty(31, {5, 6}, true);
    pf::AddHero(31, 5, 101, 1);
    pf::AddHenchman(31, 300);
    pf::Unlisted(31, 3);
    // Two players, one hero, one henchman and three unlisted members make 7. Leaving out henchmen
    // takes off only the listed one, so the three unlisted still count: 6.
    EXPECT_EQ(PtPartyGetSize(0), 7u);
    EXPECT_EQ(PtPartyGetSizeWithoutHenchmen(0), 6u);
    EXPECT_EQ(PartyCliGetUnlistedCount(31), 3u);
    pf::BuildParty(40, {}, false);
    // The result is put straight into a string, so the helper has to return an empty text and not
    // a null pointer, both for a party without players and for an unknown one.
    EXPECT_EQ(std::wstring(PtPartyGetLeaderName(40)), L"");
    EXPECT_EQ(std::wstring(PtPartyGetLeaderName(999)), L"") << "a party the service does not know";
}

TEST_F(PtRosterTest, ALeaderNameThatIsNoCodedTextIsLoggedAndLeftUnnamed) {
    // Another player's name is kept as a coded text; the own name is the server's text as it
    // came (message 176), and the party's first player may be the own one.
    pf::BuildParty(31, {6, pf::kOwnPlayer}, true);
    EXPECT_EQ(svctest::SvcMsg(89).U(6).U(0).U(0).U(0).U(0).U(0).Str(L"Aldra Fenn").Deliver(), 1);
    EXPECT_EQ(svctest::SvcMsg(176).Str(L"Edda Thorn").Deliver(), 1);
    const std::wstring other = CharCliGetPlayerName(6);
    // Both preconditions are needed: one name must be a coded text and the other must not, or the
    // two cases below would not take different paths.
    ASSERT_TRUE(TextIsValid(other.c_str()));
    ASSERT_FALSE(TextIsValid(CharCliGetPlayerName(pf::kOwnPlayer)));
    struct Case {
        std::vector<uint32_t> players;
        std::wstring shown;
        size_t logged;
    };
    // The same two players in either order: the party's first player is its leader. With 6 first
    // the coded name is returned; with the own player first the raw name is replaced by an empty
    // text and one line is logged.
    const Case cases[] = {{{6, pf::kOwnPlayer}, other, 0}, {{pf::kOwnPlayer, 6}, L"", 1}};
    for (const Case& c : cases) {
        // Log lines add up over the cases, so each case is judged by the difference.
        const size_t before = HvLogLines::Count(L"no coded text");
        pf::BuildParty(31, c.players, true);
        EXPECT_EQ(std::wstring(PtPartyGetLeaderName(31)), c.shown);
        EXPECT_EQ(HvLogLines::Count(L"no coded text") - before, c.logged);
    }
}

// ---- Roster ------------------------------------------------------------------------------------

TEST_F(PtRosterTest, FirstRowRaisesOneAndLastRemovalZeroOnceDuplicatesAndAbsentRowsLogged) {
    // The roster is made over an empty party, so that the first row arrives while it is already
    // watching. Filling an empty roster raises no notice at all.
    pf::BuildParty(31, {}, true);
    const FrameId roster = Roster(0);
    EXPECT_TRUE(CountNotices(roster).empty());
    pf::AddPlayer(31, 5);
    pf::AddPlayer(31, 6);
    pf::AddHenchman(31, 300);
    // Three rows came in, but only the step from none to one is announced.
    EXPECT_EQ(CountNotices(roster), std::vector<intptr_t>{1});
    EXPECT_EQ(PtRosterGetCount(roster, kPtSelPlayer), 2u);
    EXPECT_EQ(PtRosterGetCount(roster, kPtSelHenchman), 1u);
    EXPECT_EQ(PtRosterGetTotal(roster), 3u);

    // A repeated player is logged and dropped. If it were counted, the total would not come back
    // to 0 after the removals below.
    pf::AddPlayer(31, 5); // the server repeats a player
    EXPECT_EQ(PtRosterGetCount(roster, kPtSelPlayer), 2u);
    EXPECT_EQ(LogCount(L"listed twice"), 1u);

    // The first read covers all the additions so far; the second shows that reading is what clears
    // the flag.
    uint32_t changed = 0;
    FrameSend(roster, kPtRosterMsgChanged, reinterpret_cast<intptr_t>(&changed), 0);
    EXPECT_EQ(changed, 1u);
    FrameSend(roster, kPtRosterMsgChanged, reinterpret_cast<intptr_t>(&changed), 0);
    EXPECT_EQ(changed, 0u) << "read and cleared";

    const uint32_t absent[2] = {0, 77};
    Broadcast(kUiPartyPlayerRemoved, absent);
    EXPECT_EQ(PtRosterGetTotal(roster), 3u);
    EXPECT_EQ(LogCount(L"removed but not listed"), 1u);

    // Player 5 is listed here, but the record names party 12. A handler that looked only at the
    // player number would remove the wrong row.
    const uint32_t other[2] = {12, 5};
    Broadcast(kUiPartyPlayerRemoved, other); // another party's player
    EXPECT_EQ(PtRosterGetTotal(roster), 3u);

    // The total goes from 3 to 2 to 1 to 0, and only the last step may raise the notice with 0.
    pf::ClearHenchmen(31);
    pf::RemovePlayer(31, 6);
    pf::RemovePlayer(31, 5);
    EXPECT_EQ(PtRosterGetTotal(roster), 0u);
    EXPECT_EQ(CountNotices(roster), (std::vector<intptr_t>{1, 0}));
    // Clearing henchmen when none are left must neither take the unsigned count below zero nor
    // announce the empty roster a second time.
    pf::ClearHenchmen(31);
    EXPECT_EQ(PtRosterGetCount(roster, kPtSelHenchman), 0u) << "never below zero";
    EXPECT_EQ(CountNotices(roster), (std::vector<intptr_t>{1, 0}));
}

TEST_F(PtRosterTest, ReceivedInvitationsKeepASelectionAndIgnoreUnknownReasons) {
    // Party 40 gets player 20, party 41 player 21 and party 42 player 22, so no two invitations
    // share a member.
    for (uint32_t p : {40u, 41u, 42u}) pf::BuildParty(p, {p - 20}, false);
    const FrameId roster = Roster(kPtRosterStyleReceived);
    EXPECT_EQ(FrameFindChild(roster, kPtRosterListPlayers), 0u) << "no member lists in received mode";
    for (uint32_t p : {40u, 41u, 42u}) pf::LinkIncoming(p);
    EXPECT_EQ(PtRosterGetCount(roster, kPtSelReceived), 3u);
    PtSelection s = SelectionOf(roster);
    EXPECT_EQ((std::vector<uint32_t>{s.kind, s.selected, s.key}), (std::vector<uint32_t>{4, 1, 40}))
        << "first row selected";

    // The record is {party, reason}. A reason the roster does not know leaves the row in place and
    // is logged, so the count stays at 3.
    const uint32_t reason4[2] = {40, 4};
    Broadcast(kUiPartyListLeft, reason4);
    EXPECT_EQ(PtRosterGetCount(roster, kPtSelReceived), 3u);
    EXPECT_EQ(LogCount(L"reason 4"), 1u);

    const PtSelection pick{kPtSelReceived, 1, 41};
    FrameNotify(RowIn(roster, kPtRosterListReceived, 41), kPtRowNotifyClick, reinterpret_cast<intptr_t>(&pick), 0);
    EXPECT_EQ(SelectionOf(roster).key, 41u);

    // The middle row 41 is selected and goes. The selection moves forward to 42, and when 42, then
    // the last row, goes too, it falls back to 40. Only when the list is empty does the record
    // become all zero.
    pf::UnlinkIncoming(41, false);
    s = SelectionOf(roster);
    EXPECT_EQ(s.key, 42u) << "the next invitation";
    EXPECT_EQ(s.selected, 1u);
    pf::UnlinkIncoming(42, true);
    EXPECT_EQ(SelectionOf(roster).key, 40u) << "the previous one when the last went";
    pf::UnlinkIncoming(40, false);
    s = SelectionOf(roster);
    EXPECT_EQ((std::vector<uint32_t>{s.kind, s.selected, s.key}), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(CountNotices(roster), (std::vector<intptr_t>{1, 0}));
}

TEST_F(PtRosterTest, OneSelectionAcrossListsAndADeselectOfAnotherRowIsIgnored) {
    pf::BuildParty(31, {5, 6}, true);
    pf::AddHenchman(31, 300);
    const FrameId roster = Roster(0);
    const PtSelection player{kPtSelPlayer, 1, 6};
    // The click is raised by the name bar inside the player's row, so the row has to turn it into
    // a selection record of its own. The henchman below is picked with a ready record from the row
    // itself.
    FrameNotify(FrameFindChild(RowIn(roster, kPtRosterListPlayers, 6), kPtPlayerChildName), kPtNameBarNotifyClick, 1,
                0);
    EXPECT_EQ(SelectionOf(roster).key, player.key);
    // Drops what the first selection and the filling of the roster logged, so that exactly the two
    // messages of the change remain: first the old row's 0, then the new row's 1.
    BarLog().clear();
    const PtSelection hench{kPtSelHenchman, 1, 300};
    FrameNotify(RowIn(roster, kPtRosterListHenchmen, 300), kPtRowNotifyClick, reinterpret_cast<intptr_t>(&hench), 0);
    EXPECT_EQ(SelectionOf(roster).kind, uint32_t(kPtSelHenchman));
    // The player's bar was told it lost the selection, the henchman's that it has it.
    ASSERT_EQ(BarLog().size(), 2u);
    EXPECT_EQ((std::vector<uint32_t>{BarLog()[0].row, BarLog()[0].code, BarLog()[0].word}),
              (std::vector<uint32_t>{6, kPtNameBarMsgSelected, 0}));
    EXPECT_EQ((std::vector<uint32_t>{BarLog()[1].row, BarLog()[1].code, BarLog()[1].word}),
              (std::vector<uint32_t>{300, kPtNameBarMsgSelected, 1}));
    // A late deselection of player 6 arrives after the henchman was chosen. The roster compares it
    // with the current selection and ignores it; otherwise it would clear the henchman.
    const PtSelection stale{kPtSelPlayer, 0, 6};
    FrameNotify(RowIn(roster, kPtRosterListPlayers, 6), kPtRowNotifyClick, reinterpret_cast<intptr_t>(&stale), 0);
    EXPECT_EQ(SelectionOf(roster).key, 300u);
    pf::RemoveHenchman(31, 300);
    EXPECT_EQ(SelectionOf(roster).selected, 0u) << "the selected row went";
}

TEST_F(PtRosterTest, EveryRowTellsItsNameBarItsMember) {
    // A player's bar follows the player number; a hero's, henchman's and ally's is told its
    // agent, or it would show no one.
    pf::BuildParty(31, {5}, true);
    pf::AddHero(31, 5, 101, 1);
    pf::AddHenchman(31, 300);
    pf::AddAlly(31, 700);
    // The members are already in the party, so the log from here on holds only what the roster
    // tells the bars while it fills itself.
    BarLog().clear();
    const FrameId roster = Roster(0);
    ASSERT_NE(roster, 0u);
    // Collects every matching word, not just the last. Comparing with a list of one therefore also
    // proves that a bar was told its member exactly once.
    auto told = [](uint32_t row, uint32_t code) {
        std::vector<uint32_t> words;
        for (const BarMsg& m : BarLog())
            if (m.row == row && m.code == code) words.push_back(m.word);
        return words;
    };
    const struct {
        const char* what;
        uint32_t row, code, word;
    } cases[] = {
        {"the player", 5, kPtNameBarMsgPlayer, 5},
        {"the hero", 101 + kPtPlayerHeroChildBase, kPtNameBarMsgAgent, 101},
        {"the henchman", 300, kPtNameBarMsgAgent, 300},
        {"the ally", 700, kPtNameBarMsgAgent, 700},
    };
    for (const auto& c : cases) EXPECT_EQ(told(c.row, c.code), std::vector<uint32_t>{c.word}) << c.what;
    EXPECT_TRUE(told(5, kPtNameBarMsgAgent).empty()) << "a player's bar is not told an agent";
}

TEST_F(PtRosterTest, PetsAndAlliesSortedUnderTheirHeaders) {
    pf::BuildParty(31, {5}, true);
    const FrameId roster = Roster(0);
    EXPECT_FALSE(FrameIsShown(FrameFindChild(roster, kPtRosterHeaderAllies)));
    pf::AddAlly(31, 700);
    EXPECT_NE(RowIn(roster, kPtRosterListAllies, 700), 0u);
    EXPECT_TRUE(FrameIsShown(FrameFindChild(roster, kPtRosterHeaderAllies)));
    // The total stays at 1 for the player, so an ally coming or going can never raise the count
    // notice.
    EXPECT_EQ(PtRosterGetTotal(roster), 1u) << "allies are not counted";
    const uint32_t gone[2] = {0, 700};
    Broadcast(kUiPartyMinionRemoved, gone);
    EXPECT_EQ(RowIn(roster, kPtRosterListAllies, 700), 0u);
    EXPECT_FALSE(FrameIsShown(FrameFindChild(roster, kPtRosterHeaderAllies)));
    // The same removal a second time finds no row. It is logged and leaves the hidden header as it
    // is.
    Broadcast(kUiPartyMinionRemoved, gone);
    EXPECT_EQ(LogCount(L"ally 700 removed but not listed"), 1u);
}

TEST_F(PtRosterTest, EnablingReachesEveryRowAndRowsArriveInTheRostersState) {
    pf::BuildParty(31, {5}, true);
    const FrameId roster = Roster(0);
    FrameEnable(roster, 0);
    EXPECT_FALSE(FrameIsEnabled(RowIn(roster, kPtRosterListPlayers, 5)));
    EXPECT_EQ(FrameGetMouseFlags(FrameFindChild(roster, kPtRosterListPlayers)), 0u);
    // Added while the roster is disabled: a new row has to take over the current state, as the
    // roster passes on a change only to the rows it has at that moment.
    pf::AddHenchman(31, 300);
    EXPECT_FALSE(FrameIsEnabled(RowIn(roster, kPtRosterListHenchmen, 300))) << "a new row follows the roster";
    FrameEnable(roster, 1);
    EXPECT_TRUE(FrameIsEnabled(RowIn(roster, kPtRosterListPlayers, 5)));
    EXPECT_TRUE(FrameIsEnabled(RowIn(roster, kPtRosterListHenchmen, 300)));
    EXPECT_EQ(FrameGetMouseFlags(roster), 17u);
}

TEST_F(PtRosterTest, APetIsListedUnderPetsWithItsNumberAndMovesThereWhenItBecomesOne) {
    pf::BuildParty(31, {5}, true);
    // Hero 1 is active as agent 601 but has no row in the party. The pet's number counts active
    // heroes first, so with one hero the first pet is number 2.
    pf::HeroRoster(1, 1);
    pf::HeroActive(1, 601);
    pf::Pet(710, 5);
    const FrameId roster = Roster(0);
    pf::AddAlly(31, 710);
    pf::AddAlly(31, 711);
    const FrameId pet = RowIn(roster, kPtRosterListPets, 710);
    ASSERT_NE(pet, 0u);
    EXPECT_TRUE(FrameIsShown(FrameFindChild(roster, kPtRosterHeaderPets)));
    EXPECT_EQ(PtTeamAgentRowGetNumber(pet), 2u) << "one hero along, then the first pet";
    EXPECT_TRUE(FrameIsShown(FrameFindChild(pet, kPtTeamAgentChildButton)));
    EXPECT_NE(RowIn(roster, kPtRosterListAllies, 711), 0u);
    EXPECT_FALSE(FrameIsShown(FrameFindChild(RowIn(roster, kPtRosterListAllies, 711), kPtTeamAgentChildButton)));
    // Agent 711 already has a row under the allies. Learning that it is a pet must move that row,
    // and with no ally left the allies' header is hidden again.
    pf::Pet(711, 5); // the ally becomes a pet: its row sorts it again
    EXPECT_EQ(RowIn(roster, kPtRosterListAllies, 711), 0u);
    EXPECT_NE(RowIn(roster, kPtRosterListPets, 711), 0u);
    EXPECT_FALSE(FrameIsShown(FrameFindChild(roster, kPtRosterHeaderAllies)));
}

// ---- Rows --------------------------------------------------------------------------------------

TEST_F(PtRosterTest, HeroSlotsStayWithoutGapsAndServerExcessIsLogged) {
    pf::BuildParty(31, {5, 6}, true);
    for (uint32_t i = 0; i < 4; ++i) pf::AddHero(31, 5, 101 + i, 1 + i);
    const FrameId roster = Roster(0);
    const FrameId row = RowIn(roster, kPtRosterListPlayers, 5);
    EXPECT_EQ(Slots(row), (std::vector<uint32_t>{101, 102, 103, 104, 0, 0, 0}));

    // Agent 102 was in slot 1, so 103 moves from slot 2 to 1 and 104 from 3 to 2. The hero rows
    // must be told their new slot too, not only the array in the player's row.
    pf::RemoveHero(31, 5, 102);
    EXPECT_EQ(Slots(row), (std::vector<uint32_t>{101, 103, 104, 0, 0, 0, 0}));
    EXPECT_EQ(FrameFindChild(row, 102 + kPtPlayerHeroChildBase), 0u);
    EXPECT_EQ(PtHeroRowGetSlot(FrameFindChild(row, 101 + kPtPlayerHeroChildBase)), 0);
    EXPECT_EQ(PtHeroRowGetSlot(FrameFindChild(row, 103 + kPtPlayerHeroChildBase)), 1);
    EXPECT_EQ(PtHeroRowGetSlot(FrameFindChild(row, 104 + kPtPlayerHeroChildBase)), 2);

    // Three heroes are held and five more come, one beyond seven. 110 to 113 fill the slots and
    // 114 is logged and left out.
    for (uint32_t i = 0; i < 5; ++i) pf::AddHero(31, 5, 110 + i, 10 + i);
    EXPECT_EQ(Slots(row), (std::vector<uint32_t>{101, 103, 104, 110, 111, 112, 113}));
    EXPECT_EQ(LogCount(L"beyond the seven hero slots"), 1u);
    pf::AddHero(31, 6, 120, 20); // another player's hero
    EXPECT_EQ(Slots(RowIn(roster, kPtRosterListPlayers, 6))[0], 120u);

    const uint32_t absent[4] = {0, 999, 5, 3};
    Broadcast(kUiPartyHeroRemoved, absent);
    EXPECT_EQ(LogCount(L"removed but not listed"), 1u);
    EXPECT_EQ(Slots(row)[0], 101u);
}

// The commander windows' side of the hero's and the pet's commander buttons: a window answers
// {agent, answer word's address} when open for the agent and announces opening and closing with the
// agent by value; the view opens a hero's commander by the hero id and a pet's by the agent, by value.
namespace {
// Only announcements sent by value are kept here; the queries are answered through their address
// and not recorded.
struct CommanderHeard {
    uint32_t code;
    intptr_t wparam;
};
std::vector<CommanderHeard>& CommandersHeard() {
    static std::vector<CommanderHeard> heard;
    return heard;
}
// Plays the commander windows and the view at once. wparam is an address only in the two query
// cases; in the recorded codes it is a plain number, so the pointer made from it above the switch
// must not be read there.
intptr_t OpenCommandersProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    struct Ask {
        uint32_t agent;
        uint32_t* answer;
    };
    const auto* ask = reinterpret_cast<const Ask*>(wparam);
    switch (msg->code) {
    case 0x10000181: // the hero 101's commander is open
    case 0x100001AB: // the pet 710's
        // For any other agent the answer word is left untouched, so a window must not answer for a
        // commander that is not its own.
        if (ask && ask->answer && ask->agent == (msg->code == 0x10000181 ? 101u : 710u)) *ask->answer = 1;
        return 0;
    case 0x10000196:
    case 0x10000197:
    case 0x100001AC:
        CommandersHeard().push_back({msg->code, wparam});
        return 0;
    default:
        return FrameDefaultProc(msg, wparam, lparam);
    }
}
} // namespace

TEST_F(PtRosterTest, CommanderButtonsFollowTheWindowsByTheAgentTheyAnnounceAndAskTheViewByValue) {
    CommandersHeard().clear();
    const FrameId windows = Create(&OpenCommandersProc, 0, 90);
    // Subscribed before the roster is made, because the rows ask whether their commander is open
    // as they come into being. A later subscriber would miss the question and the buttons would
    // start unchecked.
    for (uint32_t code : {0x10000181u, 0x100001ABu, 0x10000196u, 0x10000197u, 0x100001ACu}) FrameSubscribe(windows, code);
    pf::BuildParty(31, {5}, true);
    pf::HeroRoster(1, 1);
    pf::HeroActive(1, 601);
    pf::AddHero(31, 5, 101, 1);
    pf::Pet(710, 5);
    const FrameId roster = Roster(0);
    pf::AddAlly(31, 710);
    const FrameId hero = FrameFindChild(RowIn(roster, kPtRosterListPlayers, 5), 101 + kPtPlayerHeroChildBase);
    const FrameId pet = RowIn(roster, kPtRosterListPets, 710);
    ASSERT_NE(hero, 0u);
    ASSERT_NE(pet, 0u);
    const FrameId heroButton = FrameFindChild(hero, kPtHeroChildButton), petButton = FrameFindChild(pet, kPtTeamAgentChildButton);
    ASSERT_NE(heroButton, 0u);
    auto checked = [](FrameId button) {
        uint32_t on = 0;
        FrameSend(button, 72, 0, reinterpret_cast<intptr_t>(&on));
        return on;
    };
    EXPECT_EQ(checked(heroButton), 1u) << "the open commander answered through the address";
    EXPECT_EQ(checked(petButton), 1u);

    struct Announce {
        FrameId button;
        uint32_t code, agent, want;
    };
    // The order is part of the test, since each row starts from the state the one before left.
    // Both buttons start checked; closing sets 0, opening for agent 999 must leave 0, and opening
    // for the row's own agent sets 1.
    const Announce announces[] = {
        {heroButton, 0x10000180, 101, 0}, {heroButton, 0x10000182, 999, 0}, {heroButton, 0x10000182, 101, 1},
        {petButton, 0x100001AA, 710, 0},  {petButton, 0x100001AD, 999, 0},  {petButton, 0x100001AD, 710, 1},
    };
    for (const Announce& a : announces) {
        FrameBroadcast(a.code, intptr_t(a.agent), 0);
        EXPECT_EQ(checked(a.button), a.want) << std::hex << a.code << " for agent " << std::dec << a.agent;
    }
    // The pet window's title asks the row for the pet's number.
    uint32_t number = 0;
    // The same layout as the query above: the agent, then the address the number is written to.
    // The check for a value other than 0 rules out a match between two unanswered reads.
    struct {
        uint32_t pet;
        uint32_t* number;
    } ask{710, &number};
    FrameBroadcast(0x100001A3, reinterpret_cast<intptr_t>(&ask), 0);
    EXPECT_EQ(number, PtTeamAgentRowGetNumber(pet));
    EXPECT_NE(number, 0u);

    // On the hero's button, notification 8 becomes 0x10000196 and 7 becomes 0x10000197, both with
    // hero id 1 and not agent 101. The pet has no hero id, so its button sends agent 710.
    FrameNotify(heroButton, 8, 0, 0);
    FrameNotify(heroButton, 7, 0, 0);
    FrameNotify(petButton, 7, 0, 0);
    const std::vector<std::pair<uint32_t, intptr_t>> want = {{0x10000196, 1}, {0x10000197, 1}, {0x100001AC, 710}};
    std::vector<std::pair<uint32_t, intptr_t>> heard;
    for (const CommanderHeard& h : CommandersHeard()) heard.push_back({h.code, h.wparam});
    EXPECT_EQ(heard, want) << "the hero id and the pet agent go to the view by value";
}

TEST_F(PtRosterTest, AHeroSelectionFollowsItsRowAndGoesWithIt) {
    pf::BuildParty(31, {5}, true);
    pf::AddHero(31, 5, 101, 1);
    const FrameId roster = Roster(0);
    const FrameId hero = FrameFindChild(RowIn(roster, kPtRosterListPlayers, 5), 101 + kPtPlayerHeroChildBase);
    FrameNotify(FrameFindChild(hero, kPtHeroChildName), kPtNameBarNotifyClick, 1, 0);
    PtSelection s = SelectionOf(roster);
    // A hero's key holds both its player and its agent: 5 in the upper half and 101 in the lower,
    // 0x50065.
    EXPECT_EQ((std::vector<uint32_t>{s.kind, s.selected, s.key}), (std::vector<uint32_t>{3, 1, PtPackPair(5, 101)}));
    EXPECT_EQ(BarLog().back().row, 101 + kPtPlayerHeroChildBase);
    EXPECT_EQ(BarLog().back().word, 1u);
    pf::RemoveHero(31, 5, 101);
    EXPECT_EQ(SelectionOf(roster).selected, 0u);
}

TEST_F(PtRosterTest, TheAssistButtonFollowsTheCalledTargetAndTheMemberFlag) {
    pf::BuildParty(31, {5, 6}, true);
    const FrameId roster = Roster(0);
    const FrameId row = RowIn(roster, kPtRosterListPlayers, 6);
    const FrameId assist = FrameFindChild(row, kPtPlayerChildAssist);
    EXPECT_FALSE(FrameIsShown(assist));
    pf::Designate(6, 900);
    EXPECT_TRUE(FrameIsShown(assist));
    EXPECT_EQ(PtAssistButtonGetState(assist) & kPtAssistBitMarked, uint32_t(kPtAssistBitMarked));
    // Only one player's call is marked at a time, so the mark leaves player 6. The button stays
    // shown, because 6 still has a called target.
    pf::Designate(5, 901); // another player calls: the mark goes
    EXPECT_EQ(PtAssistButtonGetState(assist) & kPtAssistBitMarked, 0u);
    EXPECT_TRUE(FrameIsShown(assist));
    BarLog().clear();
    // Clearing the flag hides the button and tells the bar kPtNameBarMsgActive. Setting it again
    // must end with the player number, so that the bar follows player 6 once more.
    pf::MemberFlag0(31, 6, false);
    EXPECT_FALSE(FrameIsShown(assist));
    ASSERT_FALSE(BarLog().empty());
    EXPECT_EQ(BarLog().back().code, uint32_t(kPtNameBarMsgActive));
    pf::MemberFlag0(31, 6, true);
    EXPECT_EQ(BarLog().back().code, uint32_t(kPtNameBarMsgPlayer));
    EXPECT_EQ(BarLog().back().word, 6u);
}

TEST_F(PtRosterTest, APartyEntryCountsItsPartyAndHasATooltipFromTwoMembers) {
    pf::BuildParty(40, {20}, false);
    pf::BuildParty(41, {21, 22}, false);
    const FrameId roster = Roster(0);
    pf::LinkOutgoing(40);
    pf::LinkOutgoing(41);
    const FrameId one = RowIn(roster, kPtRosterListSent, 40), two = RowIn(roster, kPtRosterListSent, 41);
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    EXPECT_EQ(std::wstring(PtPartyEntryGetForm(one)), L"PartyEntry-NoCount");
    EXPECT_FALSE(FrameHasTooltip(one));
    EXPECT_FALSE(FrameIsShown(FrameFindChild(one, kPtEntryChildCount)));
    EXPECT_EQ(std::wstring(PtPartyEntryGetForm(two)), L"PartyEntry");
    EXPECT_TRUE(FrameHasTooltip(two));
    // Party 40 goes from one member to three without a new player row. The entry follows the
    // change while it is shown: its form gains the count and the tooltip appears.
    pf::Unlisted(40, 2);
    EXPECT_EQ(std::wstring(PtPartyEntryGetForm(one)), L"PartyEntry");
    EXPECT_TRUE(FrameHasTooltip(one));
}

TEST_F(PtRosterTest, PressingASentInvitationSelectsItAndAsksTheViewToSelectItsLeader) {
    pf::BuildParty(40, {20}, false);
    const FrameId roster = Roster(0);
    pf::LinkOutgoing(40);
    // The harness parent listens for the request to the view, so that it turns up in ControlMsgs
    // and can be counted.
    FrameSubscribe(parent, 0x100000B1);
    const FrameId entry = RowIn(roster, kPtRosterListSent, 40);
    ASSERT_NE(entry, 0u);
    const size_t before = ControlMsgs().size();
    ClickOn(entry);
    const PtSelection s = SelectionOf(roster);
    EXPECT_EQ((std::vector<uint32_t>{s.kind, s.selected, s.key}), (std::vector<uint32_t>{5, 1, 40}));
    size_t presses = 0;
    for (size_t i = before; i < ControlMsgs().size(); ++i) presses += ControlMsgs()[i].code == 0x100000B1u;
    EXPECT_EQ(presses, 1u) << "the leader's player pressed once";
    // The entry can still be selected without a leader. The second count starts from the same
    // point as the first, so it stays at 1 if no further request was made.
    pf::BuildParty(41, {}, false);
    pf::LinkOutgoing(41);
    ClickOn(RowIn(roster, kPtRosterListSent, 41));
    EXPECT_EQ(SelectionOf(roster).key, 41u);
    size_t after = 0;
    for (size_t i = before; i < ControlMsgs().size(); ++i) after += ControlMsgs()[i].code == 0x100000B1u;
    EXPECT_EQ(after, 1u) << "a party without players has no leader to press";
}

TEST_F(PtRosterTest, StatusMenuChoicesAndBadValues) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    struct Case {
        uint32_t value;
        int sent;
        std::vector<std::vector<uint32_t>> records;
    };
    // Value 1 sends request 182 with 1. Value 2 belongs to the menu but would clear a flag that is
    // already clear, so nothing is sent and nothing is logged. 3 and 0 are no menu values, and
    // each logs a line.
    const Case cases[] = {{1, 1, {{182, 1}}}, {2, 0, {}}, {3, 0, {}}, {0, 0, {}}};
    for (const Case& c : cases) {
        pf::ClearSent();
        EXPECT_EQ(PtStatusMenuChoose(c.value), c.sent) << c.value;
        EXPECT_EQ(pf::Sent(), c.records) << c.value;
    }
    EXPECT_EQ(LogCount(L"status menu value"), 2u) << "values 3 and 0";
}

TEST_F(PtRosterTest, TheStatusIconsTooltipNamesTheLocalPlayersStatus) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    const intptr_t kinds[] = {4, 5};
    for (const intptr_t& kind : kinds) {
        // A menu entry holding the icon, as the status menu makes them.
        const FrameId entry = CreateAt(&FrameDefaultProc, FrameRect{100, 100, 300, 123}, 0, 9);
        const FrameId icon = CreateAt(&PtStatusIconProc, FrameRect{0, 0, 23, 23}, 0x1300, 0,
                                      kind, nullptr, entry);
        ASSERT_NE(icon, 0u);
        // The time after hovering lets the tooltip come up, and the time after moving to the
        // parent lets it go, so each call reads a fresh one. A missing tooltip, or one of another
        // kind, gives a dash, which matches no wanted text.
        const auto tipText = [&] {
            HoverOn(entry);
            Advance(1.5f);
            const FrameId tip = FrameGetTooltipFrame();
            std::wstring text = tip && FrameHasProc(tip, &UiTipTextProc) ? MlSource(FrameGetChild(tip, 0)) : L"-";
            HoverOn(parent);
            Advance(0.5f);
            return text;
        };
        const struct {
            bool flag;
            TextId text;
        } cases[] = {{false, 68603}, {true, 65933}, {false, 68603}};
        // Clear, set and clear again, so the text is seen to change in both directions and not
        // just once.
        for (const auto& c : cases) {
            pf::MemberFlag1(31, pf::kOwnPlayer, c.flag);
            // The comparison is between coded texts, so neither id needs a line in the fixture's
            // string source.
            EXPECT_EQ(tipText(), std::wstring(TextEncode(c.text))) << "kind " << kind << " flag " << c.flag;
        }
        FrameDestroy(entry);
    }
}

// ---- Hero and henchman lists -----------------------------------------------------------------

TEST_F(PtRosterTest, HeroListGroupsByProfessionAppendsNewHeroesAndMarksActiveOnes) {
    pf::HeroRoster(1, 3);
    pf::HeroRoster(2, 1);
    pf::HeroRoster(3, 3);
    pf::HeroRoster(5, 2);
    pf::HeroActive(3, 603);
    const FrameId list = Create(&PtSearchHeroListProc, 0, 2, 0, nullptr);
    FrameSetRect(list, FramePoint{0, 0}, FrameSize{300, 200});
    const FrameId rows = TabRows(list);
    // Profession 1 has hero 2, profession 2 has hero 5, and profession 3 has heroes 1 and 3, which
    // stay in the order of their ids.
    EXPECT_EQ(RowIds(rows), (std::vector<uint32_t>{2, 5, 1, 3}));
    EXPECT_TRUE(Marked(rows, 3));
    EXPECT_FALSE(Marked(rows, 1));
    // Hero 4 has profession 1 and would stand beside hero 2 in a fresh list. The open list only
    // appends it, so the rows already there keep their places.
    pf::HeroRoster(4, 1);
    EXPECT_EQ(RowIds(rows), (std::vector<uint32_t>{2, 5, 1, 3, 4})) << "at the end until reopened";
    pf::HeroActive(1, 601);
    EXPECT_TRUE(Marked(rows, 1));
    // The notice carries agent 603, while the rows go by hero id, so the list has to find hero 3
    // from its agent.
    pf::HeroInactive(603);
    EXPECT_FALSE(Marked(rows, 3));
    // The list selects its first row as it fills, and says so.
    uint32_t selected = 99;
    FrameSend(list, kPtListMsgSelected, reinterpret_cast<intptr_t>(&selected), 0);
    EXPECT_EQ(selected, 2u);
    ASSERT_FALSE(NoticesOf(kPtListNotifySelected, list).empty());
    EXPECT_EQ(NoticesOf(kPtListNotifySelected, list).back().wparam, 2);
    EXPECT_EQ(PtRowNameColour(2), kPtRowNameSelected);
}

TEST_F(PtRosterTest, AHenchmanWhoseNameIsNoCodedTextIsListedWithoutIt) {
    // The server's custom name, as it was sent, went into the row as a coded text and the
    // encoder's check stopped the program.
    pf::Hireable(300);
    svctest::SvcMsg(156).U(300).Str(L"Brann").Deliver();
    // Makes sure that the service kept the name exactly as sent; a name coded on the way would not
    // reach the path under test.
    ASSERT_NE(CharCliGetAgentName(300), nullptr);
    ASSERT_EQ(std::wstring(CharCliGetAgentName(300)), L"Brann");
    const FrameId list = Create(&PtSearchHenchmanListProc, 0, 2, 0, nullptr);
    EXPECT_EQ(RowIds(TabRows(list)), (std::vector<uint32_t>{300}));
    EXPECT_EQ(LogCount(L"no coded text"), 1u);
}

TEST_F(PtRosterTest, AHeroWhoseSecondProfessionIsPastTheTableIsListedWithoutIt) {
    // The roster entry's first value (shown as the second profession) is the server's byte; the
    // profession table's read asserted on one past the table.
    svctest::SvcMsg(115).U(7).U(3).U(2).U(0x40).U(0).U(0).U(0).U(0).Deliver();
    // A second, well-formed hero shows that the bad entry costs neither its own row nor the rows
    // of others.
    pf::HeroRoster(8, 2);
    const FrameId list = Create(&PtSearchHeroListProc, 0, 2, 0, nullptr);
    FrameSetRect(list, FramePoint{0, 0}, FrameSize{300, 200});
    const std::vector<uint32_t> ids = RowIds(TabRows(list));
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_GE(LogCount(L"out of range; shown as none"), 1u);
}

TEST_F(PtRosterTest, HenchmanListMarksPartyMembersAndLeavingClearsEveryMarker) {
    pf::Hireable(300);
    pf::Hireable(301);
    pf::BuildParty(31, {5}, true);
    const FrameId list = Create(&PtSearchHenchmanListProc, 0, 2, 0, nullptr);
    const FrameId rows = TabRows(list);
    EXPECT_EQ(RowIds(rows), (std::vector<uint32_t>{300, 301}));
    pf::AddHenchman(31, 300);
    pf::AddHenchman(31, 301);
    EXPECT_TRUE(Marked(rows, 300));
    EXPECT_TRUE(Marked(rows, 301));
    // Party 32 was never built. Henchman 301 keeps its marker from party 31, and clearing party 31
    // must still take away both markers.
    pf::AddHenchman(32, 301); // a party the service does not know: nothing reaches the list
    pf::ClearHenchmen(31);
    EXPECT_FALSE(Marked(rows, 300));
    EXPECT_FALSE(Marked(rows, 301));
    pf::Hireable(300); // offered again while listed
    EXPECT_EQ(RowIds(rows), (std::vector<uint32_t>{300, 301}));
    EXPECT_EQ(LogCount(L"listed twice"), 1u);
    // Agent 302 was never offered, so its withdrawal finds no row and is only logged.
    const uint32_t withdrawn[1] = {302};
    Broadcast(kUiCharHireableRemoved, withdrawn);
    EXPECT_EQ(LogCount(L"has no row"), 1u);
}

TEST_F(PtRosterTest, AddHeroListStartsOnThePromptHidesWithSevenAlongAndSendsOnlyHeroes) {
    pf::BuildParty(31, {pf::kOwnPlayer}, true);
    pf::HeroRoster(1, 2);
    pf::HeroRoster(2, 1, 20, true);
    pf::HeroRoster(3, 1);
    const FrameId add = Create(&PtHeroAddListProc, 0x300, 3, 0, nullptr);
    const FrameId drop = PtHeroAddListGetList(add);
    ASSERT_NE(drop, 0u);
    std::vector<uint32_t> values;
    int32_t count = 0;
    FrameSend(drop, 74, 0, reinterpret_cast<intptr_t>(&count));
    for (int32_t i = 0; i < count; ++i) {
        // The record goes in with the index and comes back with the value of that entry.
        CtlDropListValue v{i, 0};
        FrameSend(drop, 78, reinterpret_cast<intptr_t>(&v), 0);
        values.push_back(v.value);
    }
    // Value 0, the prompt, comes first. The heroes follow by profession: 2 and 3 with profession
    // 1, then 1 with profession 2.
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 2, 3, 1}));
    std::vector<PtHeroAddItem> items;
    PtHeroAddListItems(&items);
    std::vector<uint32_t> enabled;
    for (const PtHeroAddItem& i : items) enabled.push_back(i.enabled);
    // The items leave out the prompt, so there are three of them against four entries in the drop
    // list. Hero 2 is listed but disabled.
    EXPECT_EQ(enabled, (std::vector<uint32_t>{0, 1, 1})) << "the flagged hero 2 cannot be chosen";
    int32_t sel = -2;
    FrameSend(drop, 76, 0, reinterpret_cast<intptr_t>(&sel));
    EXPECT_EQ(sel, 0) << "the prompt";
    EXPECT_TRUE(FrameIsShown(add));

    pf::ClearSent();
    EXPECT_EQ(PtHeroAddChoose(0), 0);
    EXPECT_TRUE(pf::Sent().empty());
    EXPECT_EQ(PtHeroAddChoose(3), 1);
    EXPECT_EQ(pf::Sent(), (std::vector<std::vector<uint32_t>>{{35, 3}}));
    EXPECT_EQ(PtHeroAddChoose(40), 0) << "an id the request cannot carry";

    // Adds seven heroes and makes all of them active, as agents 604 to 610. That fills the seven
    // places, so the list hides although heroes 1 to 3 are still not along.
    for (uint32_t h = 4; h <= 10; ++h) pf::HeroRoster(h, 4);
    for (uint32_t h = 4; h <= 10; ++h) pf::HeroActive(h, 600 + h);
    EXPECT_EQ(PtHeroAddListWanted(), 0u);
    EXPECT_FALSE(FrameIsShown(add)) << "seven heroes along";
    // Agent 610 is hero 10. With six heroes left along there is room for another, and the same
    // frame is shown again without being made anew.
    pf::HeroInactive(610);
    EXPECT_TRUE(FrameIsShown(add));
}
