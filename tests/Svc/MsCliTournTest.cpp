// Automated tournaments: the double-buffered slot tables, registrations, brackets, the bracket
// request and the notice.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/SvcTest.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ms_cli_tourn_test {

namespace {

// The send hook is a plain function without access to the test object, so the sent records are
// gathered in this function-local static, one vector of words for each record.
std::vector<std::vector<uint32_t>>& Sent() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
int RecordSend(uint32_t size, const void* record) {
    const auto* w = static_cast<const uint32_t*>(record);
    // The size is in bytes, hence the division by 4. The words are copied because the hook gets
    // only a pointer to the record. The 1 returned below reports it as sent.
    Sent().emplace_back(w, w + size / 4);
    return 1;
}

// Each test starts with an empty send record and with the four tournament broadcasts watched. The
// helpers build the long messages from the few fields a test cares about and fill the others with
// distinct numbers, so that a misplaced field shows.
class MsCliTournTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        // The static list outlives each test and would otherwise still hold the records of the
        // previous one.
        Sent().clear();
        SvcTestSetSendHook(&RecordSend);
        Rec().Watch(kUiTournamentChanged);
        Rec().Watch(kUiTournamentSlotChanged);
        Rec().Watch(kUiTournamentBracket, 2);
        Rec().Watch(kUiTournamentNotice, 0, [](intptr_t first, intptr_t, SvcNote& n) {
            const auto* r = reinterpret_cast<const MsCliTournNotice*>(first);
            n.words = {r->icon, r->slot, r->secondsLeft};
            // A withdrawn notice has a null text. It is recorded as a visible word, so it can be
            // told from an empty text.
            n.text = r->text ? r->text : L"(null)";
        });
    }
    void TearDown() override {
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }
    // A slot: kind, elapsed seconds, duration, schedule format and numbers, notice type.
    static int Slot(uint32_t code, uint32_t id, uint32_t kind, uint32_t elapsed = 0, uint32_t duration = 600,
                    uint32_t noticeType = 1) {
        SvcMsg m(code);
        // The name text is 5000 plus the id, so slot 3 can be recognised by 5003. Elapsed and
        // duration are the third and the sixth of the six 32-bit fields.
        m.U(id).U(kind).U(5000 + id).U(4).U(elapsed).U(6).U(7).U(duration);
        m.U(9).U(10).U(3).U(2).U(4); // schedule: third 3, format 2, fifth 4
        m.U(14).U(15).U(16).U(17).U(18).U(19).U(20).U(21).U(22).U(noticeType);
        return m.Deliver();
    }
    static int Register(uint32_t slot, uint32_t value, uint32_t state, const std::wstring& name = L"Brin") {
        return SvcMsg(378).U(slot).U(value).U(state).Str(name).Deliver();
    }
    static int Result(uint32_t f1, const std::wstring& name) {
        SvcMsg m(381);
        m.U(f1).Str(name).Str(L"TAGS").U(65535);
        // Fields 5 to 14 carry their own number as their value. Fields 15 and 16 get 150 and 160
        // instead.
        for (uint32_t i = 5; i <= 14; ++i) m.U(i);
        m.U(150).U(160).U(17).U(18).U(19).U(20);
        return m.Deliver();
    }
    static void MapType(uint32_t type) {
        // A map whose constant record has the type: found by search.
        for (uint32_t map = 0; map < 877; ++map) {
            // The type query reads the current map, so the search has to set each id in turn. The
            // matching map stays set when the function returns, which is the effect the tests
            // want.
            MsCliCtx()->mapId = map;
            if (MissionCliGetMapType() == type) return;
        }
        MsCliCtx()->mapId = kMsCliMapNone;
        ADD_FAILURE() << "no map of type " << type;
    }
};

// Outside a list a slot goes into the shown table and is broadcast at once. Between 372 and 373
// the changes go to the other table, and 373 shows it in one step. Here slots 5 and 9 are added, 9
// is replaced with kind 3 and 5 removed, so 9 alone appears.
TEST_F(MsCliTournTest, ListIsReceivedBehindTheShownOne) {
    ASSERT_EQ(Slot(374, 3, 2), 1);
    EXPECT_EQ(Rec().Count(kUiTournamentSlotChanged), 1u);
    EXPECT_EQ(MissionCliGetTournamentSlotCount(), 1u);
    const MsCliTournSlot* s = MissionCliTournFindEvent(3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nameText, 5003u);
    // The stored order differs from the order sent: the duration is the sixth number of its group
    // but sits at index 2. The pair below is reversed too, 21 before 20.
    EXPECT_EQ(s->values6[2], 600u);
    EXPECT_EQ(s->pair[0], 21u);
    EXPECT_EQ(s->pair[1], 20u);
    EXPECT_EQ(s->noticeType, 1u);
    Rec().Clear();
    ASSERT_EQ(SvcMsg(372).Deliver(), 1);
    ASSERT_EQ(Slot(374, 5, 2), 1);
    ASSERT_EQ(Slot(374, 9, 2), 1);
    ASSERT_EQ(Slot(377, 9, 3), 1);
    ASSERT_EQ(SvcMsg(376).U(9).Deliver(), 1);
    ASSERT_EQ(SvcMsg(375).U(5).Deliver(), 1);
    // The windows still see the old list; no slot broadcast yet.
    EXPECT_NE(MissionCliTournFindEvent(3), nullptr);
    EXPECT_EQ(MissionCliTournFindEvent(9), nullptr);
    EXPECT_EQ(Rec().Count(kUiTournamentSlotChanged), 0u);
    ASSERT_EQ(SvcMsg(373).Deliver(), 1);
    EXPECT_EQ(Rec().Count(kUiTournamentChanged), 1u);
    EXPECT_EQ(Rec().Count(kUiTournamentSlotChanged), 1u);
    EXPECT_EQ(MissionCliTournFindEvent(3), nullptr);
    ASSERT_NE(MissionCliTournFindEvent(9), nullptr);
    EXPECT_EQ(MissionCliTournFindEvent(9)->kind, 3u);
    EXPECT_EQ(MissionCliGetTournamentSlotCount(), 1u);
    uint32_t cursor = 0;
    EXPECT_EQ(MissionCliNextTournamentSlot(&cursor), MissionCliTournFindEvent(9));
    // The cursor holds the next id to look at, so after slot 9 it is 10 and the following call
    // finds nothing.
    EXPECT_EQ(cursor, 10u);
    EXPECT_EQ(MissionCliNextTournamentSlot(&cursor), nullptr);
}

// The battle guide's event record follows the shown table: its name text, the schedule's two
// numbers and the tournament's state, for a slot as received, replaced and removed; none for key
// 0 or an unknown key.
TEST_F(MsCliTournTest, EventRecordOfTheShownSlot) {
    EXPECT_EQ(MissionCliGetEventRecord(0), nullptr);
    EXPECT_EQ(MissionCliGetEventRecord(4), nullptr);
    ASSERT_EQ(Slot(374, 4, 2), 1);
    const MissionCliEventRecord* e = MissionCliGetEventRecord(4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nameText, 5004u);
    // The two numbers are the third and the fifth byte of the schedule, 3 and 4. The tournament
    // state, 20, is the same field that the slot keeps as pair[1].
    EXPECT_EQ(e->number1, 3u);
    EXPECT_EQ(e->number2, 4u);
    EXPECT_EQ(e->tournament, 20u);
    EXPECT_EQ(MissionCliGetEventRecord(0), nullptr);
    EXPECT_EQ(MissionCliGetEventRecord(5), nullptr);
    // A key beyond the table must give null and must not be used as an index.
    EXPECT_EQ(MissionCliGetEventRecord(kMsCliTournSlotMax + 7), nullptr);
    // A new list replaces the record only when it is shown.
    ASSERT_EQ(SvcMsg(372).Deliver(), 1);
    SvcMsg m(374);
    m.U(4).U(2).U(7777).U(4).U(0).U(6).U(7).U(600).U(9).U(10).U(11).U(2).U(12);
    m.U(14).U(15).U(16).U(17).U(18).U(19).U(1).U(21).U(22).U(1);
    ASSERT_EQ(m.Deliver(), 1);
    EXPECT_EQ(MissionCliGetEventRecord(4)->nameText, 5004u);
    ASSERT_EQ(SvcMsg(373).Deliver(), 1);
    e = MissionCliGetEventRecord(4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nameText, 7777u);
    EXPECT_EQ(e->number1, 11u);
    EXPECT_EQ(e->number2, 12u);
    EXPECT_EQ(e->tournament, 1u);
    // No list is open any more, so the removal acts on the shown table straight away.
    ASSERT_EQ(SvcMsg(375).U(4).Deliver(), 1);
    EXPECT_EQ(MissionCliGetEventRecord(4), nullptr);
}

TEST_F(MsCliTournTest, ProtocolBreaksAreLoggedAndDropped) {
    SvcLog log;
    ASSERT_EQ(Slot(374, 2, 2), 1);
    EXPECT_EQ(SvcMsg(373).Deliver(), 1); // no list begun
    // This opens a list whose filling table is empty. Slot 2 stays in the shown one, which is why
    // the remove, the clear and the replace that follow don't find it.
    EXPECT_EQ(SvcMsg(372).Deliver(), 1);
    EXPECT_EQ(SvcMsg(372).Deliver(), 1); // already receiving
    EXPECT_EQ(SvcMsg(375).U(2).Deliver(), 1); // not in the filling table
    EXPECT_EQ(SvcMsg(376).U(2).Deliver(), 1);
    EXPECT_EQ(Slot(377, 2, 1), 1);
    EXPECT_EQ(Slot(374, kMsCliTournSlotMax, 1), 1); // above the cap
    EXPECT_EQ(log.Problems(L"MissionTournListEnd"), 1u);
    EXPECT_EQ(log.Problems(L"MissionTournListBegin"), 1u);
    EXPECT_EQ(log.Problems(L"MissionTournSlotRemove"), 1u);
    EXPECT_EQ(log.Problems(L"MissionTournBracketsClear"), 1u);
    EXPECT_EQ(log.Problems(L"MissionTournSlotReplace"), 1u);
    EXPECT_EQ(log.Problems(L"MissionTournSlot"), 3u); // remove and replace share the prefix, plus the cap
    EXPECT_NE(MissionCliTournFindEvent(2), nullptr);
    // The second begin was dropped but the first list is still open, so this end is valid. It
    // shows the empty table, and slot 2 disappears.
    ASSERT_EQ(SvcMsg(373).Deliver(), 1);
    EXPECT_EQ(MissionCliGetTournamentSlotCount(), 0u);
}

TEST_F(MsCliTournTest, RegistrationsAndBrackets) {
    ASSERT_EQ(Slot(374, 4, 2), 1);
    ASSERT_EQ(Register(4, 11, 2, L"Brin Tallow"), 1);
    ASSERT_EQ(Register(4, 12, 2), 1);
    // With several registrations for a slot the query answers the first. Once 11 is removed, 12
    // moves up.
    EXPECT_EQ(MissionCliTournGetRegistration(4), 11u);
    ASSERT_EQ(SvcMsg(379).U(4).U(11).Deliver(), 1);
    EXPECT_EQ(MissionCliTournGetRegistration(4), 12u);
    Rec().Clear();
    ASSERT_EQ(SvcMsg(379).U(4).U(99).Deliver(), 1); // none matches
    // A removal that matches nothing changes nothing, so the windows are not told to refresh.
    EXPECT_EQ(Rec().Count(kUiTournamentChanged), 0u);
    ASSERT_EQ(SvcMsg(380).U(4).U(13).U(1).Str(L"Sefa").Deliver(), 1);
    EXPECT_EQ(MissionCliTournGetRegistration(4), 13u);
    EXPECT_EQ(Rec().Count(kUiTournamentChanged), 1u);
    // Results wait for their bracket.
    ASSERT_EQ(Result(1, L"Wardens"), 1);
    ASSERT_EQ(Result(2, L"Hands"), 1);
    ASSERT_EQ(SvcMsg(382).U(4).U(2).U(7).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiTournamentBracket).words, (std::vector<uint32_t>{4, 2}));
    ASSERT_EQ(MissionCliGetBracketSize(4, 2), 2u);
    const MsCliTournResult* r = MissionCliGetBracketEntry(4, 2, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::wstring(r->name), L"Hands");
    EXPECT_EQ(std::wstring(r->tag), L"TAGS");
    // The helper sends 65535, which is read as a signed 16-bit number.
    EXPECT_EQ(r->field4, -1);
    EXPECT_EQ(r->field16, 160u);
    EXPECT_EQ(r->field15, 150u);
    EXPECT_EQ(r->position, 2u);
    EXPECT_EQ(MissionCliGetBracketEntry(4, 2, 2), nullptr);
    EXPECT_EQ(MissionCliGetBracketSize(4, 1), 0u);
    // A bracket for an unknown slot drops the pending results.
    ASSERT_EQ(Result(3, L"Lost"), 1);
    // If the pending results survived the unknown slot, "Lost" would turn up in bracket 3 of slot
    // 4 with the next message.
    ASSERT_EQ(SvcMsg(382).U(77).U(0).U(1).Deliver(), 1);
    ASSERT_EQ(SvcMsg(382).U(4).U(3).U(1).Deliver(), 1);
    EXPECT_EQ(MissionCliGetBracketSize(4, 3), 0u);
}

TEST_F(MsCliTournTest, BracketRequestTimingRules) {
    ASSERT_EQ(Slot(374, 4, 2), 1);
    EXPECT_EQ(MissionCliRequestBracket(8, 0), 0); // not a shown slot
    ASSERT_EQ(SvcMsg(382).U(4).U(1).U(9).Deliver(), 1);
    struct Step {
        uint32_t advance;
        int sent;
        uint32_t version;
    } steps[] = {{0, 0, 0}, {1999, 0, 0}, {1, 1, 9}, {1000, 0, 0}, {61000, 1, 0}};
    for (const Step& s : steps) {
        TimeAdvance(s.advance);
        Sent().clear();
        EXPECT_EQ(MissionCliRequestBracket(4, 1), s.sent) << s.advance;
        if (s.sent) {
            ASSERT_EQ(Sent().size(), 1u);
            EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{157, 4, 1, s.version}));
        } else {
            EXPECT_TRUE(Sent().empty()) << s.advance;
        }
    }
    // A missing bracket is asked for with version 0, once within 2 s.
    Sent().clear();
    // There is no received bracket to wait for, so the first request goes out at once.
    EXPECT_EQ(MissionCliRequestBracket(4, 6), 1);
    EXPECT_EQ(MissionCliRequestBracket(4, 6), 0);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{157, 4, 6, 0}));
    // Without a connection nothing is recorded: the next call tries again.
    SvcTestSetSendHook([](uint32_t, const void*) { return 0; });
    // If the failed attempt were recorded, the 2 s rule would block the retry below.
    EXPECT_EQ(MissionCliRequestBracket(4, 7), 0);
    SvcTestSetSendHook(&RecordSend);
    EXPECT_EQ(MissionCliRequestBracket(4, 7), 1);
}

TEST_F(MsCliTournTest, NoticeOfTheSoonestRegisteredSlot) {
    MapType(15);
    // Kind 1 counts only in type 4; kind 0 and 2 in type 15.
    ASSERT_EQ(Slot(374, 1, 1, 0, 100), 1);
    ASSERT_EQ(Slot(374, 2, 2, 0, 500), 1);
    ASSERT_EQ(Slot(374, 3, 0, 0, 300, 3), 1);
    EXPECT_EQ(Rec().Count(kUiTournamentNotice), 0u); // no registrations
    ASSERT_EQ(Register(1, 1, 1), 1);
    EXPECT_EQ(Rec().Count(kUiTournamentNotice), 0u);
    ASSERT_EQ(Register(2, 1, 4), 1);
    ASSERT_EQ(Rec().Count(kUiTournamentNotice), 1u);
    // The words are icon, slot and seconds left. Slot 2 has all of its 500 seconds because no time
    // has passed yet.
    EXPECT_EQ(Rec().Last(kUiTournamentNotice).words, (std::vector<uint32_t>{4, 2, 500}));
    EXPECT_EQ(Rec().Last(kUiTournamentNotice).text,
              std::wstring(TextEncodeParams(59884, uint32_t(kTextParamCoded1), TextEncode(5002),
                                            uint32_t(kTextParamEnd))));
    TimeAdvance(50000);
    ASSERT_EQ(Register(3, 1, 9), 1);
    // After 50 s slot 3 has 300 - 50 = 250 seconds left and slot 2 has 450, so the notice moves to
    // slot 3.
    EXPECT_EQ(Rec().Last(kUiTournamentNotice).words, (std::vector<uint32_t>{4, 3, 250}));
    // A state that does not qualify, then removal of the registrations: withdrawn once.
    ASSERT_EQ(SvcMsg(379).U(3).U(0).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiTournamentNotice).words, (std::vector<uint32_t>{4, 2, 450}));
    ASSERT_EQ(SvcMsg(380).U(2).U(1).U(3).Str(L"x").Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiTournamentNotice).text, L"(null)");
    EXPECT_EQ(Rec().Last(kUiTournamentNotice).words, (std::vector<uint32_t>{0, 0, 0}));
    const size_t n = Rec().Count(kUiTournamentNotice);
    ASSERT_EQ(SvcMsg(379).U(2).U(0).Deliver(), 1);
    // The notice is already withdrawn, so a second empty one must not be sent.
    EXPECT_EQ(Rec().Count(kUiTournamentNotice), n);
    // In a map of type 4, kind 1 counts; past its end 0 seconds are left.
    MapType(4);
    TimeAdvance(100000);
    // Neither the new map nor the passing time triggers anything here, so the update is called
    // directly. Slot 1 lasts 100 s and 150 have passed, which must give 0 and not a wrapped
    // number.
    MissionCliTournUpdate();
    EXPECT_EQ(Rec().Last(kUiTournamentNotice).words, (std::vector<uint32_t>{4, 1, 0}));
}

TEST_F(MsCliTournTest, CapsAndReset) {
    SvcLog log;
    ASSERT_EQ(Slot(374, 1, 2), 1);
    // One more than the cap is sent. The extra one is dropped with a single logged problem, and
    // those already stored remain.
    for (uint32_t i = 0; i < kMsCliTournRegistrationMax + 1; ++i) Register(1, i + 1, 2);
    EXPECT_EQ(MsCliCtx()->tournRegistrations.size(), size_t(kMsCliTournRegistrationMax));
    for (uint32_t i = 0; i < kMsCliTournResultMax + 1; ++i) Result(i, L"r");
    EXPECT_EQ(MsCliCtx()->tournResults.size(), size_t(kMsCliTournResultMax));
    // Bracket numbers start at 0, so the maximum itself is the first one refused.
    EXPECT_EQ(SvcMsg(382).U(1).U(kMsCliTournBracketMax).U(1).Deliver(), 1);
    EXPECT_EQ(log.Problems(L"MissionTournRegister"), 1u);
    EXPECT_EQ(log.Problems(L"MissionTournResult"), 1u);
    EXPECT_EQ(log.Problems(L"MissionTournBracket"), 1u);
    // The list is left open on purpose: the reset has to join the shown and filling pointers
    // again, even in the middle of a list.
    ASSERT_EQ(SvcMsg(372).Deliver(), 1);
    MsCliContextReset(MsCliCtx());
    EXPECT_EQ(MissionCliGetTournamentSlotCount(), 0u);
    EXPECT_EQ(MsCliCtx()->tournShown, MsCliCtx()->tournFilling);
    EXPECT_TRUE(MsCliCtx()->tournRegistrations.empty());
    EXPECT_EQ(SvcMsg(372).Deliver(), 1);
    EXPECT_EQ(SvcMsg(373).Deliver(), 1);
}

} // namespace

} // namespace svc_ms_cli_tourn_test
