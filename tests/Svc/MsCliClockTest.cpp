// The mission clock, the progress bars, the announcements and the team-coloured mission events.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstItem.h"
#include "Text/TextApi.h"

#include <cmath>
#include <limits>

using namespace svctest;

namespace {

// Drives the mission client with hand-built server messages and checks both what it broadcasts and
// what its query functions answer. SvcMsg collects the fields in wire order and Deliver hands them
// over, while the recorder set up in SetUp keeps a note of each watched broadcast. Time moves only
// through TimeAdvance for the clock and MissionCliAdvanceProgress for the bars, so the expected
// values are exact. The helpers wrap the messages that create a clock or a bar, and the
// mission-event fixture further down builds on the same recorder.
class MsCliClockTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        Rec().Watch(kUiClockRemoved);
        // The number is how many words a note keeps. For a clock these are bits 0 and 1 of its
        // flags, and the callback adds the caption.
        Rec().Watch(kUiClockChanged, 2, [](intptr_t first, intptr_t, SvcNote& n) {
            n.text = reinterpret_cast<const MsCliClockNotice*>(first)->caption;
        });
        for (uint32_t c : {kUiProgressBarCreated, kUiProgressBarRemoved, kUiProgressBarChanged}) Rec().Watch(c, 1);
        Rec().Watch(kUiMissionChatLine, 0, [](intptr_t first, intptr_t, SvcNote& n) {
            const auto* l = reinterpret_cast<const MsCliChatLine*>(first);
            n.text = l->text;
            // The second text is kept as raw bytes, in the same form that Bytes builds for
            // expectations. The word none stands for a null pointer, so an absent second text can
            // be told from an empty one.
            n.bytes = l->second ? std::string(reinterpret_cast<const char*>(l->second),
                                              std::wcslen(l->second) * sizeof(wchar_t))
                                : std::string("none");
            n.words = {l->zero, l->colour};
            // Runs for every chat line that any test here causes, so a wrong value fails even
            // where a test looks only at the text.
            EXPECT_EQ(l->value, -1.0f);
        });
        Rec().Watch(kUiAnnouncement, 0, [](intptr_t first, intptr_t, SvcNote& n) {
            n.text = *reinterpret_cast<const wchar_t* const*>(first);
        });
    }
    static int Clock(const std::wstring& caption, uint32_t flags, uint32_t elapsed, uint32_t limit) {
        // Bit 1 of the flags makes the clock count down from the limit. Times are in milliseconds.
        return SvcMsg(390).Str(caption).U(flags).U(elapsed).U(limit).Deliver();
    }
    static int Bar(uint32_t index, float rate, float fraction, const std::wstring& t1 = L"Gate",
                   const std::wstring& t2 = L"") {
        // The fixed 0xFE is read back as a signed byte: 254 - 256 = -2. An empty text is stored as
        // no text, so the default second text reads back as null.
        return SvcMsg(418).U(index).Str(t1).Str(t2).U(0xFE).F(rate).F(fraction).U(0xFF112233).U(0xFF445566).Deliver();
    }
    static uint32_t ClockTime() {
        // A start value that no test expects, so an output left unwritten can't pass for a real
        // time.
        uint32_t t = 0xDEAD;
        EXPECT_EQ(MissionCliGetClockTime(&t), 1);
        return t;
    }
    static std::string Bytes(const wchar_t* coded) {
        return std::string(reinterpret_cast<const char*>(coded), std::wcslen(coded) * sizeof(wchar_t));
    }
};

TEST_F(MsCliClockTest, CountDownClockReportsWhatRemainsNeverBelowZero) {
    uint32_t t = 5;
    EXPECT_EQ(MissionCliGetClockTime(&t), 0);
    // Without a clock the query answers 0 and also clears the output, which held 5.
    EXPECT_EQ(t, 0u);
    ASSERT_EQ(Clock(L"Hold the gate", 2, 59000, 60000), 1);
    ASSERT_EQ(Rec().Count(kUiClockChanged), 1u);
    EXPECT_EQ(Rec().Last(kUiClockChanged).words, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Rec().Last(kUiClockChanged).text, L"Hold the gate");
    // A count-down clock answers limit minus elapsed: 60000 - 59000 = 1000. After the next 999 and
    // 1 it is at zero and has to stay there, since an unsigned difference would otherwise wrap to
    // a huge number.
    EXPECT_EQ(ClockTime(), 1000u);
    TimeAdvance(999);
    EXPECT_EQ(ClockTime(), 1u);
    TimeAdvance(1);
    EXPECT_EQ(ClockTime(), 0u);
    TimeAdvance(50000);
    EXPECT_EQ(ClockTime(), 0u);
    // A new clock removes the old one first.
    ASSERT_EQ(Clock(L"Up", 1, 500, 0), 1);
    EXPECT_EQ(Rec().Count(kUiClockRemoved), 1u);
    // The note before the last one must be the removal, which proves that it went out ahead of the
    // new clock's change broadcast.
    EXPECT_EQ(Rec().Notes()[Rec().Notes().size() - 2].code, uint32_t(kUiClockRemoved));
    EXPECT_EQ(ClockTime(), 500u);
    TimeAdvance(250);
    EXPECT_EQ(ClockTime(), 750u);
}

TEST_F(MsCliClockTest, CorrectionsNeverMoveARunningClockForward) {
    ASSERT_EQ(Clock(L"Run", 0, 10000, 0), 1);
    // Drops the note made by creating the clock, so the counts below cover corrections only.
    Rec().Clear();
    struct Case {
        uint32_t elapsed;
        bool broadcast;
        uint32_t after;
    } cases[] = {{12000, false, 10000}, {10000, false, 10000}, {8000, true, 8000}, {9000, false, 8000}};
    // No time passes inside the loop, so each case starts from the value the one before left. Only
    // 8000 is below the current 10000 and gets through. The later 9000 would be a step forward
    // from 8000 and is ignored without a broadcast.
    for (const Case& c : cases) {
        const size_t before = Rec().Count(kUiClockChanged);
        EXPECT_EQ(SvcMsg(389).U(c.elapsed).Deliver(), 1);
        EXPECT_EQ(Rec().Count(kUiClockChanged) - before, c.broadcast ? 1u : 0u) << c.elapsed;
        EXPECT_EQ(ClockTime(), c.after) << c.elapsed;
    }
    // Stopped: 391 without a broadcast; 389 takes a different value only.
    EXPECT_EQ(SvcMsg(391).U(7000).Deliver(), 1);
    // A stopped clock must ignore the passing of time, so 7000 is still the answer after another
    // 5000.
    TimeAdvance(5000);
    EXPECT_EQ(ClockTime(), 7000u);
    const size_t before = Rec().Count(kUiClockChanged);
    EXPECT_EQ(SvcMsg(389).U(7000).Deliver(), 1);
    EXPECT_EQ(Rec().Count(kUiClockChanged), before);
    // 9000 is higher than 7000, which a running clock would refuse. Once stopped, the clock takes
    // a new value in either direction.
    EXPECT_EQ(SvcMsg(389).U(9000).Deliver(), 1);
    EXPECT_EQ(Rec().Count(kUiClockChanged), before + 1);
    EXPECT_EQ(ClockTime(), 9000u);
    // 392 replaces the caption and bit 0.
    EXPECT_EQ(SvcMsg(392).Str(L"Last stand").U(5).Deliver(), 1);
    // Flags 5 has bit 0 set and bit 1 clear, which gives the words 1 and 0.
    EXPECT_EQ(Rec().Last(kUiClockChanged).words, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Rec().Last(kUiClockChanged).text, L"Last stand");
    // 388 removes it; without a clock every clock message does nothing.
    EXPECT_EQ(SvcMsg(388).Deliver(), 1);
    EXPECT_EQ(Rec().Count(kUiClockRemoved), 1u);
    Rec().Clear();
    for (uint32_t code : {388u, 389u, 391u})
        EXPECT_EQ((code == 388 ? SvcMsg(388) : SvcMsg(code).U(1)).Deliver(), 1);
    EXPECT_EQ(SvcMsg(392).Str(L"x").U(1).Deliver(), 1);
    EXPECT_TRUE(Rec().Notes().empty());
    uint32_t t = 3;
    EXPECT_EQ(MissionCliGetClockTime(&t), 0);
}

TEST_F(MsCliClockTest, BarsAdvanceAndClamp) {
    ASSERT_EQ(Bar(3, 0.5f, 0.9f, L"Gate", L""), 1);
    ASSERT_EQ(Bar(0, -2.0f, 0.5f), 1);
    // A rate that is not a number turns the sum into one as well, and ordinary comparisons against
    // 0 and 1 would let that through. The bar has to end at 0 instead.
    ASSERT_EQ(Bar(7, std::numeric_limits<float>::quiet_NaN(), 0.5f), 1);
    EXPECT_EQ(Rec().Count(kUiProgressBarCreated), 3u);
    MsCliProgressBarInfo info{};
    ASSERT_EQ(MissionCliGetProgressBar(3, &info), 1);
    EXPECT_EQ(info.index, 3u);
    EXPECT_EQ(std::wstring(info.text1), L"Gate");
    EXPECT_EQ(info.text2, nullptr);
    EXPECT_EQ(info.value, -2);
    EXPECT_EQ(info.colour1, 0xFF112233u);
    EXPECT_EQ(info.colour2, 0xFF445566u);
    // One second at each rate: bar 3 goes to 0.9 + 0.5 = 1.4 and is held at 1, bar 0 goes to 0.5 -
    // 2 = -1.5 and is held at 0.
    MissionCliAdvanceProgress(1.0f);
    struct Case {
        uint32_t index;
        float fraction;
    } cases[] = {{3, 1.0f}, {0, 0.0f}, {7, 0.0f}};
    for (const Case& c : cases) {
        ASSERT_EQ(MissionCliGetProgressBar(c.index, &info), 1);
        EXPECT_EQ(info.fraction, c.fraction) << c.index;
    }
    // Missing bars answer 0 with a zeroed record.
    info.index = 9;
    EXPECT_EQ(MissionCliGetProgressBar(5, &info), 0);
    EXPECT_EQ(info.index, 0u);
    EXPECT_EQ(info.text1, nullptr);
    // 420 and 421 change, 419 removes.
    EXPECT_EQ(SvcMsg(420).U(3).U(5).F(0.25f).F(0.5f).U(1).U(2).Deliver(), 1);
    ASSERT_EQ(MissionCliGetProgressBar(3, &info), 1);
    EXPECT_EQ(info.value, 5);
    EXPECT_EQ(info.fraction, 0.5f);
    EXPECT_EQ(info.colour2, 2u);
    EXPECT_EQ(SvcMsg(421).U(3).Str(L"").Str(L"Keep").Deliver(), 1);
    ASSERT_EQ(MissionCliGetProgressBar(3, &info), 1);
    EXPECT_EQ(info.text1, nullptr);
    EXPECT_EQ(std::wstring(info.text2), L"Keep");
    EXPECT_EQ(Rec().Count(kUiProgressBarChanged), 2u);
    EXPECT_EQ(SvcMsg(419).U(3).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiProgressBarRemoved).words, (std::vector<uint32_t>{3}));
    EXPECT_EQ(MissionCliGetProgressBar(3, &info), 0);
    MissionCliAdvanceProgress(0.1f); // the removed bar is out of the creation list too
    ASSERT_EQ(MissionCliGetProgressBar(0, &info), 1);
    EXPECT_EQ(info.fraction, 0.0f);
}

TEST_F(MsCliClockTest, BarMessagesThatBreakTheRulesAreLoggedAndDropped) {
    SvcLog log;
    ASSERT_EQ(Bar(4, 0.1f, 0.2f, L"First"), 1);
    // Forgets the creation of bar 4, so that the empty recorder below proves that none of the bad
    // messages was broadcast.
    Rec().Clear();
    EXPECT_EQ(Bar(32, 0.1f, 0.2f), 1);
    EXPECT_EQ(Bar(255, 0.1f, 0.2f), 1);
    // An index already in use keeps its bar: the second creation is refused, and the text read at
    // the end is still the first one.
    EXPECT_EQ(Bar(4, 0.3f, 0.4f, L"Second"), 1);
    EXPECT_EQ(SvcMsg(419).U(9).Deliver(), 1);
    EXPECT_EQ(SvcMsg(420).U(9).U(1).F(0).F(0).U(0).U(0).Deliver(), 1);
    // Index 31 is the last one in range, so this message fails for the missing bar and not for its
    // number.
    EXPECT_EQ(SvcMsg(421).U(31).Str(L"a").Str(L"b").Deliver(), 1);
    EXPECT_TRUE(Rec().Notes().empty());
    // The three problems are the indices 32 and 255 and the repeated index 4.
    EXPECT_EQ(log.Problems(L"MissionBarCreate"), 3u);
    EXPECT_EQ(log.Problems(L"MissionBarRemove"), 1u);
    EXPECT_EQ(log.Problems(L"MissionBarValues"), 1u);
    EXPECT_EQ(log.Problems(L"MissionBarTexts"), 1u);
    MsCliProgressBarInfo info{};
    ASSERT_EQ(MissionCliGetProgressBar(4, &info), 1);
    EXPECT_EQ(std::wstring(info.text1), L"First");
    // The disconnect reset empties clock, bars and announcement.
    ASSERT_EQ(Clock(L"c", 0, 0, 0), 1);
    // Leaves a piece collected but not sent, so the reset has something to discard.
    ASSERT_EQ(SvcMsg(433).Str(L"half").Deliver(), 1);
    MsCliContextReset(MsCliCtx());
    EXPECT_EQ(MissionCliGetProgressBar(4, &info), 0);
    uint32_t t = 0;
    EXPECT_EQ(MissionCliGetClockTime(&t), 0);
    EXPECT_TRUE(MsCliCtx()->announcement.empty());
}

TEST_F(MsCliClockTest, AnnouncementsCollectPiecesAndGoOutWhole) {
    ASSERT_EQ(SvcMsg(433).Str(L"The keep ").Deliver(), 1);
    ASSERT_EQ(SvcMsg(433).Str(L"has fallen").Deliver(), 1);
    // Message 383 sends the joined pieces as one chat line, green for 1 and red for 0. It also
    // empties the collection, which is why the next line reads only Lost.
    ASSERT_EQ(SvcMsg(383).U(1).Deliver(), 1);
    ASSERT_EQ(Rec().Count(kUiMissionChatLine), 1u);
    EXPECT_EQ(Rec().Last(kUiMissionChatLine).text, L"The keep has fallen");
    EXPECT_EQ(Rec().Last(kUiMissionChatLine).bytes, "none");
    EXPECT_EQ(Rec().Last(kUiMissionChatLine).words, (std::vector<uint32_t>{0, 0xFF00FF00u}));
    ASSERT_EQ(SvcMsg(433).Str(L"Lost").Deliver(), 1);
    ASSERT_EQ(SvcMsg(383).U(0).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiMissionChatLine).text, L"Lost");
    EXPECT_EQ(Rec().Last(kUiMissionChatLine).words[1], 0xFFFF0000u);
    ASSERT_EQ(SvcMsg(433).Str(L"Dialog").Deliver(), 1);
    ASSERT_EQ(SvcMsg(384).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiAnnouncement).text, L"Dialog");
    // A second send with nothing collected still broadcasts, but with an empty text. This shows
    // that the first send used up the pieces.
    ASSERT_EQ(SvcMsg(384).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiAnnouncement).text, L"");
    // Above the cap a piece is logged and dropped; what was collected stays.
    SvcLog log;
    const std::wstring piece(121, L'x');
    for (uint32_t i = 0; i < 40; ++i) SvcMsg(433).Str(piece).Deliver();
    EXPECT_LT(MsCliCtx()->announcement.size(), size_t(kMsCliAnnouncementMaxUnits));
    // The 40 pieces come to 4840 units, more than the cap lets in. A length that divides by 121
    // means each piece was taken whole or not at all, with none cut to fit.
    EXPECT_EQ(MsCliCtx()->announcement.size() % 121, 0u);
    EXPECT_GE(log.Problems(L"MissionAnnouncement"), 1u);
    ASSERT_EQ(SvcMsg(383).U(1).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiMissionChatLine).text.size() % 121, 0u);
}

// ---- Mission events --------------------------------------------------------------------------------

class MsCliEventTest : public MsCliClockTest {
protected:
    void SetUp() override {
        // Runs first because it installs the chat-line watch that Lines and Line read.
        MsCliClockTest::SetUp();
        MsCliCtx()->instanceType = 1;
        // Teams: key 0xA1 (team 2) holds party 12, key 0xB2 (team 5) holds party 40; the
        // local player's party is 12 (own party via 468/461/469 and 436).
        SvcMsg(431).U(12).U(0xA1).U(0).U(2).U(0).Str(L"Vell").Deliver();
        SvcMsg(431).U(40).U(0xB2).U(0).U(5).U(0).Str(L"Ostmark").Deliver();
        SvcMsg(431).U(41).U(0xC3).U(0).U(0).U(0).Str(L"Plain").Deliver();
        SvcMsg(468).U(12).Deliver();
        SvcMsg(469).U(12).Deliver();
        SvcMsg(436).U(12).U(1).Deliver();
    }
    size_t Lines() { return Rec().Count(kUiMissionChatLine); }
    const SvcNote& Line() { return Rec().Last(kUiMissionChatLine); }
    void Observe(bool on) {
        // Changes the observing bit alone and leaves the other play flags as they were.
        uint32_t& f = MsCliCtx()->playFlags;
        f = on ? (f | kMsCliPlayObserving) : (f & ~kMsCliPlayObserving);
    }
};

TEST_F(MsCliEventTest, EventTextsAndColoursByTeam) {
    const CodedString t5 = TextEncode(ConstColorGetTeamName(5));
    const std::wstring team5(t5);
    // Each row pairs an event with a team key. For a player, the own team and the others get
    // different texts and mostly red or green; an observer gets the team's colour or white, and
    // often a text that names the team. Event 2 shows all three: 2630 in green for the own key,
    // 2631 in red for the other, and 2632 with the name of team 5 when observing.
    struct Case {
        uint32_t event, key;
        bool observing;
        TextId text; // 0: nothing shown
        bool named;
        uint32_t colour;
    } cases[] = {
        {0, 0xA1, false, 2628, false, 0xFFFF0000u}, {0, 0xB2, false, 0, false, 0},
        {0, 0xB2, true, 0, false, 0},              {2, 0xA1, false, 2630, false, 0xFF00FF00u},
        {2, 0xB2, false, 2631, false, 0xFFFF0000u}, {2, 0xB2, true, 2632, true, ConstColorGetTeamColor2(5)},
        {4, 0xB2, false, 2638, true, 0xFFFF0000u}, {4, 0xA1, true, 2636, false, ConstColorGetTeamColor2(2)},
        {6, 0xA1, false, 2639, false, 0xFFFF0000u}, {6, 0xB2, false, 0, false, 0},
        {7, 0xB2, false, 2641, false, 0xFFFFFFFFu}, {11, 0xA1, false, 54746, false, 0xFFFF0000u},
        {11, 0xB2, false, 54745, false, 0xFF00FF00u}, {11, 0xB2, true, 54747, true, 0xFFFFFFFFu},
        {13, 0xA1, false, 0, false, 0},            {18, 0xA1, false, 0, false, 0},
        {3, 0xD4, false, 0, false, 0}, // a key no team entry has
        {2, 0xC3, true, 2632, true, 0xFF00FF00u},  // team 0: the team-name text 3, green
    };
    for (const Case& c : cases) {
        Observe(c.observing);
        // Counted before each delivery, because the notes of earlier rows stay in the recorder.
        const size_t before = Lines();
        EXPECT_EQ(SvcMsg(402).U(c.event).U(c.key).Deliver(), 1);
        if (c.text == 0) {
            EXPECT_EQ(Lines(), before) << c.event << " " << c.key;
            continue;
        }
        ASSERT_EQ(Lines(), before + 1) << c.event << " " << c.key;
        // Used only by the rows that name a team. Key 0xC3 belongs to team 0, which takes text 3
        // instead of a name from the team table.
        const TextId teamText = c.key == 0xC3 ? 3 : c.key == 0xB2 ? ConstColorGetTeamName(5) : ConstColorGetTeamName(2);
        const std::wstring expected =
            c.named ? std::wstring(TextEncodeParams(c.text, uint32_t(kTextParamCoded1), TextEncode(teamText),
                                                    uint32_t(kTextParamEnd)))
                    : std::wstring(TextEncode(c.text));
        EXPECT_EQ(Line().text, expected) << c.event << " " << c.key;
        EXPECT_EQ(Line().words[1], c.colour) << c.event << " " << c.key;
    }
    (void)team5;
}

TEST_F(MsCliEventTest, SecondTextsOfEvents14To17) {
    // Stores the event value 42, which the second text of event 17 shows further down.
    SvcMsg(393).U(42).Deliver();
    EXPECT_EQ(SvcMsg(402).U(14).U(0xB2).Deliver(), 1);
    EXPECT_EQ(Line().bytes, Bytes(TextEncode(2653)));
    // Map type 0 (no map): no second text for the own team.
    EXPECT_EQ(SvcMsg(402).U(16).U(0xA1).Deliver(), 1);
    EXPECT_EQ(Line().text, std::wstring(TextEncode(2648)));
    EXPECT_EQ(Line().bytes, "none");
    // In a map of another type the own team's line carries 2652 with the event value.
    for (uint32_t map = 0; map < 877; ++map) {
        // The map type is looked up from this id, so leaving the loop early keeps the matching map
        // in the context for the events that follow.
        MsCliCtx()->mapId = map;
        const uint32_t type = MissionCliGetMapType();
        if (type != 0 && type != 3 && type != 16) break;
    }
    EXPECT_EQ(SvcMsg(402).U(17).U(0xA1).Deliver(), 1);
    EXPECT_EQ(Line().text, std::wstring(TextEncode(2650)));
    EXPECT_EQ(Line().bytes,
              Bytes(TextEncodeParams(2652, uint32_t(kTextParamNum1), 42u, uint32_t(kTextParamEnd))));
    const size_t lines = Lines();
    // Keeps the same map and value and changes only the key, so the silence is due to the team.
    EXPECT_EQ(SvcMsg(402).U(17).U(0xB2).Deliver(), 1); // other team: nothing
    EXPECT_EQ(Lines(), lines);
    // Key 0: no entry, not own; not observing -> red and the other-team text.
    EXPECT_EQ(SvcMsg(402).U(2).U(0).Deliver(), 1);
    EXPECT_EQ(Line().text, std::wstring(TextEncode(2631)));
    EXPECT_EQ(Line().words[1], 0xFFFF0000u);
}

} // namespace
