// The observer match list: matches of 415 published by 416, the request throttle, the team
// blocks, observing a published match and the caps.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliObserve.h"
#include "Client/Svc/SvcTest.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ms_cli_observe_test {

namespace {

// Delivers hand-built 415 and 416 messages and checks what the client lists, notifies and sends. A
// 415 only adds to a pending list; the next 416 turns that list into the published one, which the
// getters read. Requests go out through a plain function hook that reaches the running test's
// m_sent through this pointer, so it is valid only between SetUp and TearDown.
std::vector<std::vector<uint32_t>>* g_sent = nullptr;

// The size is in bytes but the copy is kept as 32-bit words, so an 8-byte request is stored as two
// entries, such as {148, 77}.
int RecordSend(uint32_t size, const void* record) {
    const auto* w = static_cast<const uint32_t*>(record);
    g_sent->emplace_back(w, w + size / 4);
    return 1;
}

class MsCliObserveTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        g_sent = &m_sent;
        SvcTestSetSendHook(&RecordSend);
        Rec().Watch(kUiMatchListChanged);
    }
    void TearDown() override {
        // The hook is removed first because RecordSend dereferences g_sent unchecked and must not
        // run once the pointer is null.
        SvcTestSetSendHook(nullptr);
        g_sent = nullptr;
        SvcFixture::TearDown();
    }
    static int Match(uint32_t id, uint32_t teams) {
        SvcMsg m(415);
        m.U(id).U(0x1234).U(0x5678).U(1).U(2).U(3).Repeat(teams);
        for (uint32_t t = 0; t < teams; ++t)
            m.U(0x3 - t).U(20 + t).U(30).U(40).U(50).U(60).U(70).U(0xBEEF).U(9).Str(t ? L"Ashen Pact" : L"Tide Keepers");
        return m.Deliver();
    }
    std::vector<std::vector<uint32_t>> m_sent;
};

TEST_F(MsCliObserveTest, MatchesStayPendingUntilPublished) {
    ASSERT_EQ(Match(100, 2), 1);
    ASSERT_EQ(Match(200, 1), 1);
    EXPECT_EQ(MissionCliGetMatchCount(), 0u);
    EXPECT_EQ(MissionCliFindMatch(100), nullptr);
    ASSERT_EQ(SvcMsg(416).Deliver(), 1);
    EXPECT_EQ(Rec().Count(kUiMatchListChanged), 1u);
    ASSERT_EQ(MissionCliGetMatchCount(), 2u);
    const MsCliMatch* a = MissionCliGetMatch(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, MissionCliFindMatch(100));
    EXPECT_EQ(a->id, 100u);
    EXPECT_EQ(a->values16[0], 0x1234u);
    EXPECT_EQ(a->values16[1], 0x5678u);
    EXPECT_EQ(a->values8[2], 3u);
    EXPECT_EQ(a->teamCount, 2u);
    // Bits 0 and 1 of a block's first value become words 1 and 2, behind the value sent second.
    // Team 0 sends 3, giving 1, 1; team 1 sends 2, giving 0, 1.
    const uint32_t first[10] = {20, 1, 1, 30, 40, 50, 60, 70, 0xBEEF, 9};
    const uint32_t second[10] = {21, 0, 1, 30, 40, 50, 60, 70, 0xBEEF, 9};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(a->teams[0].words[i], first[i]) << i;
        EXPECT_EQ(a->teams[1].words[i], second[i]) << i;
    }
    EXPECT_EQ(std::wstring(a->teams[0].name), L"Tide Keepers");
    EXPECT_EQ(std::wstring(a->teams[1].name), L"Ashen Pact");
    // One team: the second block is all zero.
    const MsCliMatch* b = MissionCliGetMatch(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->teamCount, 1u);
    for (uint32_t w : b->teams[1].words)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(b->teams[1].name, nullptr);
    EXPECT_EQ(MissionCliGetMatch(2), nullptr);
    // Received after 416: invisible until the next 416, which replaces the published list.
    ASSERT_EQ(Match(300, 0), 1);
    EXPECT_EQ(MissionCliGetMatchCount(), 2u);
    EXPECT_EQ(MissionCliFindMatch(300), nullptr);
    ASSERT_EQ(SvcMsg(416).Deliver(), 1);
    EXPECT_EQ(MissionCliGetMatchCount(), 1u);
    EXPECT_NE(MissionCliFindMatch(300), nullptr);
    EXPECT_EQ(MissionCliFindMatch(100), nullptr);
    // The disconnect reset frees both lists.
    ASSERT_EQ(Match(400, 0), 1);
    // Here 300 is published and 400 is pending, so each list has an entry to lose.
    MsCliContextReset(MsCliCtx());
    EXPECT_EQ(MissionCliGetMatchCount(), 0u);
    EXPECT_TRUE(MsCliCtx()->observers.pending.empty());
}

TEST_F(MsCliObserveTest, AnIdPublishedTwiceFindsTheFirstMatch) {
    ASSERT_EQ(Match(100, 2), 1);
    ASSERT_EQ(Match(100, 1), 1);
    ASSERT_EQ(SvcMsg(416).Deliver(), 1);
    ASSERT_EQ(MissionCliGetMatchCount(), 2u);
    // Duplicates are not merged: both are counted, and the lookup returns the lower index, the one
    // with two teams.
    EXPECT_EQ(MissionCliFindMatch(100), MissionCliGetMatch(0));
    EXPECT_EQ(MissionCliFindMatch(100)->teamCount, 2u);
}

TEST_F(MsCliObserveTest, ListRequestsAreThrottled) {
    struct Step {
        uint32_t advance;
        size_t sent;
        // A request within 15000 ms of the last one sent still returns 1, but is answered by a
        // local list-changed notification instead of a message. The calls fall 0, 10000, 14999 and
        // 15000 ms after the first send, so only the first and last are sent.
        size_t answered;
    } steps[] = {{0, 1, 0}, {10000, 1, 1}, {4999, 1, 2}, {1, 2, 2}};
    for (const Step& s : steps) {
        TimeAdvance(s.advance);
        EXPECT_EQ(MissionCliRequestMatchList(), 1);
        EXPECT_EQ(m_sent.size(), s.sent) << s.advance;
        EXPECT_EQ(Rec().Count(kUiMatchListChanged), s.answered) << s.advance;
    }
    EXPECT_EQ(m_sent.back(), (std::vector<uint32_t>{150}));
}

TEST_F(MsCliObserveTest, ARequestThatCouldNotLeaveRecordsNoTime) {
    SvcTestSetSendHook(nullptr); // no game connection
    EXPECT_EQ(MissionCliRequestMatchList(), 0);
    // A failed send must leave the throttle unarmed, or the retry below would be answered locally
    // and m_sent would stay empty.
    EXPECT_EQ(MsCliCtx()->observerRequestMs, 0u);
    SvcTestSetSendHook(&RecordSend);
    EXPECT_EQ(MissionCliRequestMatchList(), 1);
    EXPECT_EQ(m_sent.size(), 1u);
}

TEST_F(MsCliObserveTest, ObservingAsksForPublishedMatchesOnly) {
    SvcLog log;
    ASSERT_EQ(Match(77, 1), 1);
    EXPECT_EQ(MissionCliObserveMatch(77), 0); // still pending
    EXPECT_EQ(log.Problems(L"MissionObserveMatch"), 1u);
    ASSERT_EQ(SvcMsg(416).Deliver(), 1);
    EXPECT_EQ(MissionCliObserveMatch(77), 1);
    // A single record shows that the refused call above sent nothing.
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0], (std::vector<uint32_t>{148, 77}));
}

TEST_F(MsCliObserveTest, PendingMatchesAreCapped) {
    SvcLog log;
    for (uint32_t i = 0; i < kMsCliMatchMax; ++i)
        ASSERT_EQ(Match(i, 0), 1);
    EXPECT_EQ(log.Problems(L"table full"), 0u);
    // The handler still returns 1 for a match beyond the cap: it drops the newcomer, logs one
    // problem and keeps the earlier matches.
    EXPECT_EQ(Match(99999, 0), 1);
    EXPECT_EQ(log.Problems(L"table full"), 1u);
    ASSERT_EQ(SvcMsg(416).Deliver(), 1);
    EXPECT_EQ(MissionCliGetMatchCount(), kMsCliMatchMax);
    EXPECT_EQ(MissionCliFindMatch(99999), nullptr);
}

} // namespace

} // namespace svc_ms_cli_observe_test
