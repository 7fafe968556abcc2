// The battle guide window on the recording parent, with the battle list, the battle session and
// the tournament slots delivered through the party and mission services' handlers
// (BattleFeed.cpp, PartyFeed.cpp) and the requests it sends (171, 160) captured: the sort table,
// the rows' order and texts, the start button's rules, the remembered type and names, the choice,
// the withdrawal, the details broadcast, the confirmation of a tournament battle and the server
// data it refuses.
#include "tests/support/UiHarness.h"

#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Party/PtBattleGuide.h"
#include "Ui/Party/PtTest.h"
#include "tests/UiParty/BattleFeed.h"
#include "tests/UiParty/PartyFeed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_pt_battle_guide_test {

namespace pf = partyfeed;
namespace bf = battlefeed;

namespace {

constexpr uint32_t kBattleListChanged = 0x10000113;

std::vector<uint32_t>& ShownEvents() {
    static std::vector<uint32_t> s;
    return s;
}
// Hears the details button's broadcast.
intptr_t BattleEventListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) FrameSubscribe(msg->frame, kPtBattleMsgShowEvent);
    if (msg->code == kPtBattleMsgShowEvent) {
        if (const auto* key = reinterpret_cast<const uint32_t*>(wparam)) ShownEvents().push_back(*key);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class PtBattleGuideTest : public UiHarness {
public:
    std::string StringSource() const override { return "language 0\n8 %str1%\n25 Yes\n26 No\n"; }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PtBattleRememberReset();
        ShownEvents().clear();
        StartIn(4);
    }
    void TearDown() override {
        FrameDestroyChildren(parent);
        bf::Reset();
        pf::Finish();
        PtBattleRememberReset();
        UiHarness::TearDown();
    }

    // An outpost of the map type with the own party (leader) and a pending battle selection.
    void StartIn(uint32_t mapType) {
        const uint32_t map = pf::FindMap(mapType);
        ASSERT_LT(map, 877u) << mapType;
        pf::Start(map);
        bf::Reset();
        pf::BuildParty(1, {pf::kOwnPlayer}, true);
        pf::SetLeader(true);
        bf::SessionStart();
        pf::ClearSent();
    }

    FrameId Open() {
        const FrameId w = CreateAt(&PartyBattleProc, FrameRect{20, 20, 520, 460});
        Step(0.02f);
        return w;
    }
    static FrameId List(FrameId w) { return PtBattleGuideRead(w).list; }
    static std::vector<uint32_t> Rows(FrameId w) {
        std::vector<uint32_t> out;
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindFrame(List(w), kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(List(w), kCtlFrameListFindNext, id, &row, &id))
            out.push_back(id);
        return out;
    }
    static FrameId Row(FrameId w, uint32_t id) {
        FrameId row = 0;
        uint32_t found = 0;
        for (CtlFrameListFindFrame(List(w), kCtlFrameListFindFirst, 0, &row, &found); row;
             CtlFrameListFindFrame(List(w), kCtlFrameListFindNext, found, &row, &found))
            if (found == id) return row;
        return 0;
    }
    // The row asks to be selected (its notification 7), and a double press adds 8.
    void Select(FrameId w, uint32_t id, bool twice = false) {
        const FrameId row = Row(w, id);
        ASSERT_NE(row, 0u) << id;
        FrameNotify(row, 7, 0, 0);
        if (twice) FrameNotify(row, 8, 0, 0);
        Step(0.02f);
    }
    static FrameId C(FrameId w, uint32_t child) { return FrameGetChild(w, child); }
    // Types the name into the emptied box; an empty name is the box emptied (its change told as
    // the box tells one).
    void SetName(FrameId w, const std::wstring& name) {
        const FrameId edit = C(w, kPtBattleChildName);
        CtlEditSetText(edit, L"");
        if (name.empty()) {
            FrameNotify(edit, kCtlEditNotifyChanged, 0, 0);
        } else {
            FrameSetFocus(edit);
            TypeText(name);
        }
        Step(0.02f);
    }
    static std::wstring EditText(FrameId w) {
        wchar_t buffer[64] = {};
        CtlEditGetText(C(w, kPtBattleChildName), 64, buffer);
        return buffer;
    }
    static std::vector<std::vector<uint32_t>> SentOf(uint32_t code) {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& r : pf::Sent())
            if (!r.empty() && r[0] == code) out.push_back(r);
        return out;
    }
    // The text of a request 171: its words after the slot, as units.
    static std::wstring NameOf171(const std::vector<uint32_t>& r) {
        std::wstring s;
        for (size_t i = 2; i < r.size(); ++i)
            for (uint32_t half : {r[i] & 0xFFFFu, r[i] >> 16}) {
                if (half == 0) return s;
                s.push_back(wchar_t(half));
            }
        return s;
    }
    void BattlesChanged() {
        Broadcast(kBattleListChanged, nullptr);
        Step(0.02f);
    }
};

TEST_F(PtBattleGuideTest, SortTableAndTheLineForTypesItDoesNotHandle) {
    const uint32_t expected[] = {2, 3, 5, 4, 7, 6, 0, 1};
    for (uint32_t type = 0; type < 8; ++type) EXPECT_EQ(PtBattleSortCode(type, true), expected[type]) << type;
    EXPECT_EQ(LogCount(L"not being handled"), 0u);
    EXPECT_EQ(PtBattleSortCode(9, true), 0u);
    EXPECT_EQ(LogCount(L"Battle type 9 is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!"), 1u);
    EXPECT_EQ(PtBattleSortCode(10, false), 0u);
    EXPECT_EQ(LogCount(L"not being handled"), 1u);
}

// Rows by sort code, then name; types 8 and 9 are not offered; a type the table lacks sorts
// first with one log line and is shown by its name; the list follows 0x10000113, keeping the
// selection while its battle stays.
TEST_F(PtBattleGuideTest, RowsAreSortedByKindThenNameAndFollowTheBattleList) {
    bf::Battle(1, 4, L"Ironvale");   // code 7
    bf::Battle(2, 0, L"Ridge");      // code 2
    bf::Battle(3, 3, L"Named");      // code 4
    bf::Battle(4, 0, L"Amber");      // code 2, before Ridge
    bf::Battle(5, 8, L"Hidden");     // never a row
    bf::Battle(6, 9, L"Also hidden");
    bf::Battle(7, 12, L"Stranger");  // unknown: code 0
    const FrameId w = Open();
    EXPECT_EQ(Rows(w), (std::vector<uint32_t>{7, 4, 2, 3, 1}));
    EXPECT_EQ(LogCount(L"Battle type 12 is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!"), 1u);
    EXPECT_EQ(LogCount(L"Battle type 9 is not being handled"), 0u);

    Select(w, 2);
    EXPECT_EQ(PtBattleGuideRead(w).selected, 2u);
    bf::Battle(8, 5, L"Late");       // code 6: between 3 and 1
    bf::BattleRemove(4);
    Step(0.02f);
    EXPECT_EQ(Rows(w), (std::vector<uint32_t>{7, 2, 3, 8, 1}));
    EXPECT_EQ(PtBattleGuideRead(w).selected, 2u);
    // The unknown type is not told again while its row stays.
    EXPECT_EQ(LogCount(L"Battle type 12 is not"), 1u);
    bf::BattleRemove(2);
    Step(0.02f);
    EXPECT_EQ(PtBattleGuideRead(w).selected, 0u);
    EXPECT_EQ(PtBattleRememberedType(), uint32_t(kPtBattleTypeNone));
    // A battle replaced in its slot takes its new place; one replaced by a type not offered goes.
    bf::Battle(1, 0, L"Aaron");
    Step(0.02f);
    EXPECT_EQ(Rows(w), (std::vector<uint32_t>{7, 1, 3, 8}));
    bf::Battle(3, 9, L"Gone");
    Step(0.02f);
    EXPECT_EQ(Rows(w), (std::vector<uint32_t>{7, 1, 8}));
}

// What a row shows, by type and outpost map type: text ids and image cell; tournament types read
// their event record.
TEST_F(PtBattleGuideTest, RowTextsByTypeAndMapType) {
    bf::Tournament(40, 7001, 3, 8, 0);
    const MissionCliEventRecord* e = MissionCliGetEventRecord(40);
    ASSERT_NE(e, nullptr);
    const std::wstring schedule = MissionCliTournScheduleText(MissionCliTournFindEvent(40));
    PartyCliBattle b{};
    const wchar_t name[] = L"Ashfall";
    std::copy(name, name + 8, b.name);
    b.value1 = 6;
    b.eventId = 40;
    auto str = [&](TextId id) {
        return std::wstring(TextEncodeParams(id, uint32_t(kTextParamStr1), L"Ashfall", uint32_t(kTextParamEnd)));
    };
    struct Case {
        uint32_t type, mapType;
        std::wstring title, description;
        uint32_t image;
    } cases[] = {
        {0, 4, TextEncode(59785), TextEncode(59786), 1},
        {0, 15, TextEncode(59787), TextEncode(59788), 1},
        {1, 15, TextEncode(59892), TextEncode(59893), 0},
        {2, 4, str(59807), str(59808), 0},
        {2, 15, str(59811), str(59812), 0},
        {3, 4, TextEncode(59805), TextEncode(59806), 0},
        {3, 15, TextEncode(59809), TextEncode(59810), 0},
        {4, 4, str(59791),
         TextEncodeParams(59792, uint32_t(kTextParamStr1), L"Ashfall", uint32_t(kTextParamNum1), 6u, uint32_t(kTextParamEnd)),
         0},
        {4, 15, str(59874),
         TextEncodeParams(59875, uint32_t(kTextParamStr1), L"Ashfall", uint32_t(kTextParamNum1), 6u, uint32_t(kTextParamEnd)),
         0},
        {5, 4, TextEncode(59789), TextEncode(59790), 0},
        {5, 15, TextEncode(59872), TextEncode(59873), 0},
        {6, 4, TextEncodeParams(59795, uint32_t(kTextParamCoded1), TextEncode(7001), uint32_t(kTextParamEnd)),
         TextEncodeParams(59796, uint32_t(kTextParamNum1), 8u, 2u, 3u, uint32_t(kTextParamCoded1), schedule.c_str(),
                          uint32_t(kTextParamEnd)),
         2},
        {6, 15, TextEncodeParams(59801, uint32_t(kTextParamCoded1), TextEncode(7001), uint32_t(kTextParamEnd)),
         TextEncodeParams(59802, uint32_t(kTextParamNum1), 8u, 2u, 3u, uint32_t(kTextParamCoded1), schedule.c_str(),
                          uint32_t(kTextParamEnd)),
         2},
        {7, 4, TextEncodeParams(59797, uint32_t(kTextParamCoded1), TextEncode(7001), uint32_t(kTextParamEnd)),
         TextEncode(59798), 3},
        {7, 15, TextEncodeParams(59803, uint32_t(kTextParamCoded1), TextEncode(7001), uint32_t(kTextParamEnd)),
         TextEncode(59804), 3},
        {10, 4, TextEncode(63135), TextEncode(63136), 2},
        {10, 15, TextEncode(63137), TextEncode(63138), 2},
        {13, 4, str(8), TextEncodeParams(8, uint32_t(kTextParamStr1), L"", uint32_t(kTextParamEnd)), 0},
    };
    for (const Case& c : cases) {
        b.type = c.type;
        PtBattleRowTexts t;
        ASSERT_TRUE(PtBattleDescribe(b, c.mapType, &t)) << c.type << " " << c.mapType;
        EXPECT_EQ(t.title, c.title) << c.type << " " << c.mapType;
        EXPECT_EQ(t.description, c.description) << c.type << " " << c.mapType;
        EXPECT_EQ(t.image, c.image) << c.type << " " << c.mapType;
    }
    EXPECT_EQ(LogCount(L"unknown type 13"), 1u);
}

// Rows the window cannot show are logged and left out, never asserted: type 1 in map type 4, a
// tournament battle without its event record, any battle on a map that is no battle outpost.
TEST_F(PtBattleGuideTest, BattlesItCannotShowAreLoggedAndLeftOut) {
    PartyCliBattle b{};
    PtBattleRowTexts t;
    const struct {
        uint32_t type, mapType, eventId;
        const wchar_t* line;
    } refused[] = {
        {1, 4, 0, L"type 1 is not offered"},
        {6, 4, 77, L"event 77 has no record"},
        {7, 15, 78, L"event 78 has no record"},
        {0, 9, 0, L"no battle outpost"},
    };
    for (const auto& c : refused) {
        b.type = c.type;
        b.eventId = c.eventId;
        EXPECT_FALSE(PtBattleDescribe(b, c.mapType, &t)) << c.type;
        EXPECT_EQ(LogCount(c.line), 1u) << c.type;
    }
    // In the window: the type 1 battle of map type 4 has no row; the others stay.
    bf::Battle(1, 1, L"Old");
    bf::Battle(2, 0, L"Fine");
    const FrameId w = Open();
    EXPECT_EQ(Rows(w), (std::vector<uint32_t>{2}));
    FrameDestroy(w);
    // Not a battle outpost: logged, no rows, the window still opens and closes.
    pf::SetInstance(1);
    const FrameId elsewhere = Open();
    EXPECT_TRUE(Rows(elsewhere).empty());
    EXPECT_EQ(LogCount(L"is no battle outpost; no battles are listed"), 1u);
    FrameDestroy(elsewhere);
    // A map whose type is no outpost's: no name length to give the box, and still no fault.
    pf::SetInstance(0);
    StartIn(0);
    const FrameId plain = Open();
    EXPECT_TRUE(Rows(plain).empty());
    EXPECT_EQ(LogCount(L"is no battle outpost; no battles are listed"), 2u);
}

// The start button by the selected type; type 3 needs a typed name; hint and name box only for
// type 3; the details button for types 6 to 10.
TEST_F(PtBattleGuideTest, StartButtonHintAndDetailsFollowTheSelection) {
    const struct {
        uint32_t type;
        bool named;
        uint32_t tournament, label, enabled;
    } rules[] = {
        {kPtBattleTypeNone, false, 0, 59780, 0}, {0, false, 0, 59871, 1}, {1, false, 0, 59871, 1},
        {2, false, 0, 59871, 1}, {4, false, 0, 59871, 1}, {3, false, 0, 63140, 0}, {3, true, 0, 63140, 1},
        {5, false, 0, 63140, 1}, {6, false, 0, 59783, 1}, {7, false, 0, 59784, 1}, {7, false, 1, 59784, 0},
        {10, false, 0, 59783, 0}, {12, false, 0, 59780, 0},
    };
    for (const auto& r : rules) {
        const PtBattleStartState s = PtBattleStartFor(r.type, r.named, r.tournament);
        EXPECT_EQ(s.label, r.label) << r.type;
        EXPECT_EQ(s.enabled, r.enabled) << r.type << " " << r.named << " " << r.tournament;
    }

    bf::Tournament(50, 7002, 1, 2, 0);
    bf::Register(50, 9);
    bf::Battle(1, 3, L"Named");
    bf::Battle(2, 7, L"Cup", 0, 50);
    bf::Battle(3, 0, L"Plain");
    const FrameId w = Open();
    ASSERT_EQ(Rows(w).size(), 3u);
    EXPECT_FALSE(Enabled(C(w, kPtBattleChildStart)));
    Select(w, 1);
    EXPECT_TRUE(Shown(C(w, kPtBattleChildName)));
    EXPECT_TRUE(Shown(C(w, kPtBattleChildHint)));
    EXPECT_FALSE(Shown(C(w, kPtBattleChildDetails)));
    EXPECT_FALSE(Enabled(C(w, kPtBattleChildStart)));
    // Pressing Enter in an empty name box starts nothing.
    FrameNotify(C(w, kPtBattleChildName), kCtlEditNotifyEnter, 0, 0);
    EXPECT_TRUE(SentOf(171).empty());
    SetName(w, L"Vale Cup");
    EXPECT_TRUE(Enabled(C(w, kPtBattleChildStart)));
    SetName(w, L"");
    EXPECT_FALSE(Enabled(C(w, kPtBattleChildStart)));
    Select(w, 2);
    EXPECT_FALSE(Shown(C(w, kPtBattleChildName)));
    EXPECT_FALSE(Shown(C(w, kPtBattleChildHint)));
    EXPECT_TRUE(Shown(C(w, kPtBattleChildDetails)));
    EXPECT_TRUE(Enabled(C(w, kPtBattleChildStart)));
    Select(w, 3);
    EXPECT_FALSE(Shown(C(w, kPtBattleChildDetails)));
    EXPECT_TRUE(Enabled(C(w, kPtBattleChildStart)));
}

// Choosing sends 171 with the battle id and the typed name (cut to the box's length), once;
// reopening reselects the last type and restores the name of this map type.
TEST_F(PtBattleGuideTest, ChoiceSendsTheBattleAndTheNameAndIsRemembered) {
    bf::Battle(1, 0, L"Plain");
    bf::Battle(2, 3, L"Named");
    FrameId w = Open();
    EXPECT_EQ(PtBattleGuideRead(w).selected, 0u);
    Select(w, 2);
    SetName(w, L"Guild of the Long Road and Its Many Friends"); // 43 units
    EXPECT_EQ(PtBattleRememberedType(), 3u);
    FrameDestroy(w);
    Step(0.02f);
    EXPECT_TRUE(SentOf(171).empty());

    w = Open();
    EXPECT_EQ(PtBattleGuideRead(w).selected, 2u);
    // The box holds 31 units and its buffer's terminator, and capitalises words as it is styled to.
    EXPECT_EQ(EditText(w), L"Guild Of The Long Road And Its ");
    CtlCmd70(C(w, kPtBattleChildStart));
    Step(0.02f);
    const auto sent = SentOf(171);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], 2u);
    EXPECT_EQ(NameOf171(sent[0]), L"Guild Of The Long Road And Its ");
    // The window closed after the choice and did not withdraw it.
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_TRUE(SentOf(160).empty());

    // A battle without a name: the empty name, by a double press on its row (a fresh session:
    // the service holds one travel request at a time).
    pf::Finish();
    StartIn(4);
    bf::Battle(1, 0, L"Plain");
    bf::Battle(2, 3, L"Named");
    w = Open();
    Select(w, 1, true);
    const auto plain = SentOf(171);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0][1], 1u);
    EXPECT_EQ(NameOf171(plain[0]), L"");
    EXPECT_TRUE(SentOf(160).empty());
}

// The name is kept per outpost map type: the box of map type 15 holds 20 units.
TEST_F(PtBattleGuideTest, NamesAreKeptPerOutpostMapType) {
    bf::Battle(2, 3, L"Named");
    FrameId w = Open();
    Select(w, 2);
    SetName(w, L"Arena name");
    FrameDestroy(w);
    pf::Finish();
    StartIn(15);
    bf::Battle(2, 3, L"Named");
    w = Open();
    EXPECT_EQ(EditText(w), L"");
    SetName(w, L"A name longer than twenty units");
    EXPECT_EQ(PtBattleRememberedName(15), L"A Name Longer Than ");
    FrameDestroy(w);
    w = Open();
    EXPECT_EQ(EditText(w), L"A Name Longer Than ");
    EXPECT_EQ(PtBattleRememberedName(4), L"Arena Name");
}

// Closing by the close box withdraws (160) while a selection is pending; cancel withdraws once
// and closes; without a pending selection nothing is sent.
TEST_F(PtBattleGuideTest, ClosingWithdrawsOnlyAPendingSelection) {
    bf::Battle(1, 0, L"Plain");
    FrameId w = Open();
    EXPECT_EQ(FrameClose(w), 1u);
    EXPECT_EQ(SentOf(160).size(), 1u);
    EXPECT_TRUE(SentOf(171).empty());

    // The server ends that session and the leader asks for another.
    bf::SessionEnd();
    bf::SessionStart();
    bf::Battle(1, 0, L"Plain");
    pf::ClearSent();
    w = Open();
    CtlCmd70(C(w, kPtBattleChildCancel));
    Step(0.02f);
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_EQ(SentOf(160).size(), 1u);

    // The session ended: closing sends nothing.
    bf::SessionEnd();
    pf::ClearSent();
    w = Open();
    EXPECT_EQ(FrameClose(w), 1u);
    EXPECT_TRUE(pf::Sent().empty());
}

// Details broadcasts 0x10000186 with the selected battle's event key and sends nothing.
TEST_F(PtBattleGuideTest, DetailsShowTheEventAndSendNothing) {
    bf::Tournament(60, 7003, 1, 2, 0);
    bf::Battle(3, 6, L"Open cup", 0, 60);
    bf::Battle(4, 10, L"Showcase", 0, 0);
    const FrameId listener = Create(&BattleEventListenerProc);
    const FrameId w = Open();
    // Type 6 notes no change itself: the list follows the next 0x10000113.
    BattlesChanged();
    ASSERT_EQ(Rows(w), (std::vector<uint32_t>{3, 4}));
    Select(w, 3);
    CtlCmd70(C(w, kPtBattleChildDetails));
    Step(0.02f);
    EXPECT_EQ(ShownEvents(), (std::vector<uint32_t>{60}));
    EXPECT_TRUE(pf::Sent().empty());
    EXPECT_TRUE(FrameIsValid(w));
    Select(w, 4);
    EXPECT_TRUE(Shown(C(w, kPtBattleChildDetails)));
    EXPECT_FALSE(Enabled(C(w, kPtBattleChildStart)));
    FrameDestroy(listener);
}

// A type 7 battle asks first: the dialog carries the event key; confirming sends 171 with an
// empty name; the dialog goes when 0x10000113 drops its battle; a confirmation for a battle no
// longer listed is logged and sends nothing; a tournament still registering cannot start.
TEST_F(PtBattleGuideTest, TournamentBattleIsConfirmedFirst) {
    bf::Tournament(70, 7004, 1, 2, 0);
    bf::Register(70, 3);
    bf::Battle(5, 7, L"Final", 0, 70);
    bf::Battle(6, 0, L"Plain");
    FrameId w = Open();
    Select(w, 5);
    CtlCmd70(C(w, kPtBattleChildStart));
    Step(0.02f);
    FrameId dialog = C(w, kPtBattleChildConfirm);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(FrameGetUserValue(dialog), 70);
    EXPECT_TRUE(pf::Sent().empty());
    // Another 0x10000113 that keeps the battle keeps the dialog.
    BattlesChanged();
    EXPECT_EQ(C(w, kPtBattleChildConfirm), dialog);
    FrameNotify(dialog, 11, 0, 0);
    Step(0.02f);
    auto sent = SentOf(171);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], 5u);
    EXPECT_EQ(NameOf171(sent[0]), L"");
    EXPECT_FALSE(FrameIsValid(w));

    pf::ClearSent();
    w = Open();
    Select(w, 5);
    CtlCmd70(C(w, kPtBattleChildStart));
    Step(0.02f);
    ASSERT_NE(C(w, kPtBattleChildConfirm), 0u);
    bf::BattleRemove(5);
    Step(0.02f);
    EXPECT_EQ(C(w, kPtBattleChildConfirm), 0u);
    EXPECT_EQ(Rows(w), (std::vector<uint32_t>{6}));

    // A dialog whose battle went without a notification: confirming only logs.
    bf::Battle(5, 7, L"Final", 0, 70);
    Step(0.02f);
    Select(w, 5);
    CtlCmd70(C(w, kPtBattleChildStart));
    Step(0.02f);
    dialog = C(w, kPtBattleChildConfirm);
    ASSERT_NE(dialog, 0u);
    FrameSetUserValue(dialog, 71); // a key no listed battle has
    FrameNotify(dialog, 11, 0, 0);
    Step(0.02f);
    EXPECT_TRUE(SentOf(171).empty());
    EXPECT_EQ(LogCount(L"confirmed event 71 belongs to no listed battle"), 1u);
    EXPECT_TRUE(FrameIsValid(w));
    FrameDestroy(w);

    // Registration still running (state 1): the start stays off.
    bf::Tournament(70, 7004, 1, 2, 1);
    w = Open();
    Select(w, 5);
    EXPECT_FALSE(Enabled(C(w, kPtBattleChildStart)));
}

// A battle name filling its whole field arrives bounded; the mouse selects a row.
TEST_F(PtBattleGuideTest, FullWidthNameIsBoundedAndTheMouseSelects) {
    bf::BattleFullName(9, 2, L'x');
    const PartyCliBattle* b = PartyCliGetBattle(9);
    ASSERT_NE(b, nullptr);
    PtBattleRowTexts t;
    ASSERT_TRUE(PtBattleDescribe(*b, 4, &t));
    const std::wstring name(b->name, wcsnlen(b->name, 32));
    EXPECT_LE(name.size(), 32u);
    EXPECT_EQ(t.title, std::wstring(TextEncodeParams(59807, uint32_t(kTextParamStr1), name.c_str(), uint32_t(kTextParamEnd))));
    const FrameId w = Open();
    ASSERT_EQ(Rows(w), (std::vector<uint32_t>{9}));
    ClickOn(Row(w, 9));
    Step(0.02f);
    EXPECT_EQ(PtBattleGuideRead(w).selected, 9u);
    EXPECT_EQ(PtBattleRememberedType(), 2u);
}

} // namespace

} // namespace uiparty_pt_battle_guide_test
