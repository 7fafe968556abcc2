// Teams and scores of a competitive instance: the team table and its queries, affiliations,
// the messages that break its rules, and scores with their timers and notifications.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsnTeam.h"

#include <cstring>

using namespace svctest;

namespace {

// Wraps the messages the tests send most. The helpers return what Deliver returns, and a message
// that breaks a table rule still gives 1, so a test has to read the log or the queries to learn
// whether it took effect.
class MsnTeamTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        // Has to follow the base set-up. EntriesByKeyAndParty sets it a second time after it
        // resets the context.
        MsCliCtx()->instanceType = 1;
    }
    static int Entry(uint32_t party, uint32_t key, uint32_t flags, uint32_t team, uint32_t region,
                     const std::wstring& name) {
        // The flags decide which affiliation message the party accepts later: 430 needs
        // kMsnTeamPlayer and 432 needs kMsnTeamGuild.
        return SvcMsg(431).U(party).U(key).U(flags).U(team).U(region).Str(name).Deliver();
    }
    static int Player(uint32_t party, uint32_t a, uint32_t b, const std::wstring& name) {
        return SvcMsg(430).U(party).U(a).U(b).Str(name).Deliver();
    }
    static int Guild(uint32_t party, uint32_t a, uint32_t b, const std::wstring& name, const std::wstring& tag) {
        // The seven words between the party and a are the emblem, which AffiliationsAndNames reads
        // back as one block. The two values after it end up where 430 puts its own two.
        return SvcMsg(432).U(party).U(1).U(2).U(3).U(4).U(5).U(0x600).U(7).U(a).U(b).Str(name).Str(tag).Deliver();
    }
    static int Score(uint32_t index, uint32_t flags, uint32_t limit, const std::wstring& t1 = L"Banners",
                     uint32_t v1 = 3) {
        // Text 2 and the last three values are fixed, so a test can expect "Keeps", 4, 5 and 6 in
        // the stored description and vary the rest.
        return SvcMsg(424).U(index).U(flags).U(limit).Str(t1).U(v1).Str(L"Keeps").U(4).U(5).U(6).Deliver();
    }
};

TEST_F(MsnTeamTest, EntriesByKeyAndParty) {
    ASSERT_EQ(Entry(12, 0xA1, 0, 2, 3, L"Vell Company"), 1);
    ASSERT_EQ(Entry(40, 0xB2, 0, 5, 1, L"Ostmark"), 1);
    // Shares key 0xA1 with party 12 but has a lower party id and arrives later. Member 0 of the
    // key is 12 and member 1 is 7, so members come in order of arrival, not of party id.
    ASSERT_EQ(Entry(7, 0xA1, 0, 2, 0xFE, L"Second Vell"), 1);
    EXPECT_EQ(MissionCliGetTeamCount(), 3u);
    // The index n counts among the entries of that key, not over the whole table: 0xB2 has its
    // single entry second in the table, yet finds it at n = 0. Past the last match the answer is
    // party 0.
    struct Case {
        uint32_t key, n, party;
    } cases[] = {{0xA1, 0, 12}, {0xA1, 1, 7}, {0xA1, 2, 0}, {0xB2, 0, 40}, {0xB2, 1, 0}, {0xC3, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MissionCliGetTeamMember(c.key, c.n), c.party) << c.key << " " << c.n;
    EXPECT_EQ(MissionCliIsTeamKey(0xB2), 1u);
    EXPECT_EQ(MissionCliIsTeamKey(0xC3), 0u);
    // The list starts with a 99 to show that the call appends and does not clear. A key held by
    // two entries is listed twice.
    std::vector<uint32_t> keys{99};
    MissionCliGetTeamKeys(&keys);
    EXPECT_EQ(keys, (std::vector<uint32_t>{99, 0xA1, 0xB2, 0xA1}));
    EXPECT_EQ(MissionCliGetPartyTeam(40), 5u);
    EXPECT_EQ(MissionCliGetPartyTeam(41), 0u);
    EXPECT_EQ(MissionCliGetPartyTeam(100000), 0u);
    EXPECT_EQ(MissionCliGetPartyRegion(7), 0xFEu);
    // A party without an entry has region 7, while its team is 0. A caller cannot take region 0 as
    // the sign of a missing entry.
    EXPECT_EQ(MissionCliGetPartyRegion(8), 7u);
    EXPECT_EQ(MissionCliGetPartyRegion(5000), 7u);
    // Party 12 came with flags 0, so it has an entry but no affiliation: a null pointer and the
    // value 0.
    EXPECT_EQ(MissionCliGetPartyAffiliation(12), nullptr);
    EXPECT_EQ(MissionCliGetPartyAffiliationValue(12), 0u);
    // The disconnect reset empties the table.
    MsCliContextReset(MsCliCtx());
    MsCliCtx()->instanceType = 1;
    EXPECT_EQ(MissionCliGetTeamCount(), 0u);
    EXPECT_EQ(MissionCliGetTeamMember(0xA1, 0), 0u);
    // The same party would be dropped as a duplicate if its old entry were still there.
    EXPECT_EQ(Entry(12, 0xA1, 0, 2, 3, L"Vell Company"), 1);
    EXPECT_EQ(MissionCliGetTeamCount(), 1u);
}

TEST_F(MsnTeamTest, AffiliationsAndNames) {
    ASSERT_EQ(Entry(3, 1, kMsnTeamPlayer, 1, 0, L"Plain"), 1);
    // kMsnTeamEmblem comes on top of the guild flag. It does not affect whether 432 is accepted,
    // just whether the emblem can be read: party 4 returns one and party 5, without the flag,
    // returns null.
    ASSERT_EQ(Entry(4, 2, kMsnTeamGuild | kMsnTeamEmblem, 2, 0, L"Plain"), 1);
    ASSERT_EQ(Entry(5, 2, kMsnTeamGuild, 2, 0, L"Plain"), 1);
    ASSERT_EQ(Player(3, 11, 12, L"Anwe Tarro"), 1);
    ASSERT_EQ(Guild(4, 21, 22, L"Lantern Wardens", L"LANT"), 1);
    ASSERT_EQ(Guild(5, 31, 32, L"Quiet Hands", L"QH"), 1);
    EXPECT_EQ(MissionCliGetPartyAffiliationValue(3), 11u);
    EXPECT_EQ(MissionCliGetPartyAffiliationValue2(3), 12u);
    EXPECT_EQ(MissionCliGetPartyAffiliationValue(4), 21u);
    EXPECT_EQ(MissionCliGetPartyAffiliationValue2(5), 32u);
    const uint32_t* emblem = MissionCliGetPartyAffiliation(4);
    ASSERT_NE(emblem, nullptr);
    const uint32_t expect[7] = {1, 2, 3, 4, 5, 0x600, 7};
    // Compares 28 bytes, so the seven words must lie next to each other and in message order.
    EXPECT_EQ(std::memcmp(emblem, expect, sizeof expect), 0);
    EXPECT_EQ(MissionCliGetPartyAffiliation(5), nullptr); // emblem not to be shown
    // A second 430 replaces the values.
    ASSERT_EQ(Player(3, 13, 14, L"Anwe Tarro"), 1);
    EXPECT_EQ(MissionCliGetPartyAffiliationValue(3), 13u);
    // Names: each kind of entry gives a coded text.
    for (uint32_t party : {3u, 4u, 5u, 9u})
        EXPECT_NE(MissionCliGetPartyTeamName(party), nullptr) << party;
}

TEST_F(MsnTeamTest, MessagesBreakingTheTableRulesAreLoggedAndDropped) {
    ASSERT_EQ(Entry(3, 1, kMsnTeamPlayer, 1, 2, L"First"), 1);
    ASSERT_EQ(Entry(4, 1, 0, 1, 2, L"No affiliation"), 1);
    SvcLog log;
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, and the message goes out
        // when the loop calls send, after the problem count has been read.
        int (*send)();
        const wchar_t* logged;
    } cases[] = {
        {"431 for a party that has an entry", [] { return Entry(3, 9, 0, 6, 6, L"Again"); }, L"MissionTeamEntry"},
        {"430 for a missing entry", [] { return Player(8, 1, 1, L"Nobody"); }, L"MissionTeamPlayer"},
        {"430 without the flag", [] { return Player(4, 1, 1, L"Nobody"); }, L"MissionTeamPlayer"},
        {"432 for a missing entry", [] { return Guild(8, 1, 1, L"Nobody", L"N"); }, L"MissionTeamGuild"},
        {"432 without the flag", [] { return Guild(3, 1, 1, L"Nobody", L"N"); }, L"MissionTeamGuild"},
    };
    for (const Case& c : cases) {
        // Counts add up over the cases, and the 430 and 432 breaks log under one name each. The
        // second 430 case therefore goes from 1 to 2, and a test against a fixed 1 would fail.
        const size_t before = log.Problems(c.logged);
        EXPECT_EQ(c.send(), 1) << c.what;
        EXPECT_EQ(log.Problems(c.logged), before + 1) << c.what;
    }
    // The table is as it was.
    EXPECT_EQ(MissionCliGetTeamCount(), 2u);
    // The refused second 431 carried team 6 and region 6, so team 1 and region 2 prove that it
    // changed nothing.
    EXPECT_EQ(MissionCliGetPartyTeam(3), 1u);
    EXPECT_EQ(MissionCliGetPartyRegion(3), 2u);
    EXPECT_EQ(MissionCliGetPartyAffiliationValue(3), 0u);
    EXPECT_EQ(MissionCliGetPartyAffiliationValue(4), 0u);
}

TEST_F(MsnTeamTest, TeamEntriesAreCapped) {
    SvcLog log;
    // Party ids run from 1 and differ, so no entry is refused as a duplicate before the table is
    // full.
    for (uint32_t i = 0; i < kMsnTeamMaxEntries; ++i)
        ASSERT_EQ(Entry(i + 1, i, 0, 1, 0, L"P"), 1);
    EXPECT_EQ(log.Problems(L"table full"), 0u);
    // Uses a key the table already holds. The cap counts entries, so a known key does not help a
    // new party in.
    EXPECT_EQ(Entry(60000, 1, 0, 1, 0, L"Over"), 1);
    EXPECT_EQ(log.Problems(L"table full"), 1u);
    EXPECT_EQ(MissionCliGetTeamCount(), kMsnTeamMaxEntries);
    EXPECT_EQ(MissionCliGetPartyTeam(60000), 0u);
}

TEST_F(MsnTeamTest, TimedScoreCountsDownStopsAndResumes) {
    ASSERT_EQ(Score(2, kMsnScoreTimer, 10000), 1);
    EXPECT_EQ(MissionCliGetScoreTime(2), 10000u);
    TimeAdvance(2500);
    EXPECT_EQ(MissionCliGetScoreTime(2), 7500u);
    // 427 stops the timer and sets the elapsed time, not the time left: 10000 - 4000 = 6000. The
    // 3000 that pass next do not count.
    EXPECT_EQ(SvcMsg(427).U(2).U(4000).Deliver(), 1);
    EXPECT_EQ(MissionCliGetScoreTime(2), 6000u);
    TimeAdvance(3000);
    EXPECT_EQ(MissionCliGetScoreTime(2), 6000u);
    // 426 resumes from the stored 4000. Its second field, 0 here, does not restart the count, or
    // the time would be back at 10000.
    EXPECT_EQ(SvcMsg(426).U(2).U(0).Deliver(), 1);
    EXPECT_EQ(MissionCliGetScoreTime(2), 6000u);
    TimeAdvance(1000);
    EXPECT_EQ(MissionCliGetScoreTime(2), 5000u);
    // A second 426 leaves a running timer alone.
    EXPECT_EQ(SvcMsg(426).U(2).U(0).Deliver(), 1);
    EXPECT_EQ(MissionCliGetScoreTime(2), 5000u);
    TimeAdvance(20000);
    // 5000 were left and 20000 pass; the result stops at 0 and does not wrap round as an unsigned
    // number.
    EXPECT_EQ(MissionCliGetScoreTime(2), 0u);
}

TEST_F(MsnTeamTest, ScoreTimeOfScoresWithoutATimer) {
    ASSERT_EQ(Score(0, 0, 0), 1);
    // With the timer flag and a limit of 0 there is nothing to count down from, so the elapsed
    // time itself is returned.
    ASSERT_EQ(Score(1, kMsnScoreTimer, 0), 1);
    TimeAdvance(1234);
    EXPECT_EQ(MissionCliGetScoreTime(0), 0u);
    EXPECT_EQ(MissionCliGetScoreTime(1), 1234u); // counts up
    EXPECT_EQ(MissionCliGetScoreTime(9), 0u);
    EXPECT_EQ(MissionCliGetScoreTime(255), 0u);
    // 426 and 427 for a score without a timer or beyond the array do nothing.
    for (uint32_t index : {0u, 200u}) {
        EXPECT_EQ(SvcMsg(426).U(index).U(0).Deliver(), 1);
        EXPECT_EQ(SvcMsg(427).U(index).U(7).Deliver(), 1);
    }
    EXPECT_EQ(MissionCliGetScoreTime(0), 0u);
}

TEST_F(MsnTeamTest, ScoreNotificationsCarryTheStoredDescription) {
    const MsnScoreDesc* seen = nullptr;
    std::wstring text1, text2;
    uint32_t index = 99;
    // The texts are copied inside the callback, while the raw pointer is kept to check later that
    // it still leads to the same description.
    Rec().Watch(kUiMissionScore, 0, [&](intptr_t first, intptr_t, SvcNote&) {
        const auto* n = reinterpret_cast<const MsnScoreNotice*>(first);
        index = n->index;
        seen = n->desc;
        text1 = n->desc->text1;
        text2 = n->desc->text2;
    });
    Rec().Watch(kUiMissionScoreRemoved, 1);
    ASSERT_EQ(Score(4, kMsnScoreTimer, 500, L"Relics held", 17), 1);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(text1, L"Relics held");
    EXPECT_EQ(text2, L"Keeps");
    // The pointer stays valid after the message is gone, until the score changes.
    EXPECT_EQ(seen->flags, kMsnScoreTimer | kMsnScoreRunning);
    // Read through the kept pointer, after Deliver has returned.
    EXPECT_EQ(seen->limit, 500u);
    EXPECT_EQ(seen->value1, 17u);
    EXPECT_EQ(seen->value2, 4u);
    EXPECT_EQ(seen->value3, 5u);
    EXPECT_EQ(seen->value4, 6u);
    EXPECT_EQ(std::wstring(seen->text1), L"Relics held");
    // Compares addresses, not characters: the description that was broadcast is the one in the
    // score table.
    EXPECT_EQ(MsCliCtx()->scores.scores[4]->desc.text1, seen->text1);
    // 425 removes it and tells the windows, also for an index that holds none.
    EXPECT_EQ(SvcMsg(425).U(4).Deliver(), 1);
    EXPECT_EQ(SvcMsg(425).U(200).Deliver(), 1);
    ASSERT_EQ(Rec().Count(kUiMissionScoreRemoved), 2u);
    EXPECT_EQ(Rec().Notes().back().words, (std::vector<uint32_t>{200}));
    EXPECT_EQ(MissionCliGetScoreTime(4), 0u);
}

} // namespace
