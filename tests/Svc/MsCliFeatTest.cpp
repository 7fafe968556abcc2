// Feat lists: entries of message 404, completion by 405, the 60-second reuse of a complete
// list by a request, and the caps of the cache.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliFeat.h"
#include "Client/Svc/SvcTest.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ms_cli_feat_test {

namespace {

std::vector<std::vector<uint32_t>>* g_sent = nullptr;

int RecordSend(uint32_t size, const void* record) {
    const auto* w = static_cast<const uint32_t*>(record);
    g_sent->emplace_back(w, w + size / 4);
    return 1;
}

class MsCliFeatTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        g_sent = &m_sent;
        SvcTestSetSendHook(&RecordSend);
        Rec().Watch(kUiMissionFeatsReady, 2);
    }
    void TearDown() override {
        SvcTestSetSendHook(nullptr);
        g_sent = nullptr;
        SvcFixture::TearDown();
    }
    static int Entry(uint32_t list, uint32_t sub, uint32_t index, const std::wstring& text,
                     const std::vector<std::wstring>& strings = {}) {
        SvcMsg m(404);
        m.U(list).U(7).U(sub).U(index).U(index * 10).Str(text).Repeat(uint32_t(strings.size()));
        for (const std::wstring& s : strings)
            m.Str(s);
        return m.Deliver();
    }
    static int Complete(uint32_t list, uint32_t sub) { return SvcMsg(405).U(list).U(sub).Deliver(); }
    std::vector<std::vector<uint32_t>> m_sent;
};

TEST_F(MsCliFeatTest, EntriesHoldTheirTextAndStrings) {
    ASSERT_EQ(Entry(300, 2, 3, L"Walk the Grey Shore", {L"one", L"", L"three"}), 1);
    const MsCliFeatEntry* e = MissionCliGetFeat(300, 2, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->list, 300u);
    EXPECT_EQ(e->page, 7u);
    EXPECT_EQ(e->subList, 2u);
    EXPECT_EQ(e->index, 3u);
    EXPECT_EQ(e->value, 30u);
    EXPECT_EQ(std::wstring(e->text), L"Walk the Grey Shore");
    ASSERT_EQ(e->stringCount, 3u);
    EXPECT_EQ(std::wstring(e->strings[0]), L"one");
    EXPECT_EQ(std::wstring(e->strings[1]), L"");
    EXPECT_EQ(std::wstring(e->strings[2]), L"three");
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(e->strings[i], nullptr);
    // Entries of a list still being received are there; the slots below are empty.
    EXPECT_EQ(MissionCliGetFeat(300, 2, 0), nullptr);
    EXPECT_EQ(MissionCliGetFeat(300, 2, 4), nullptr);
    EXPECT_EQ(MissionCliGetFeat(300, 1, 3), nullptr);
    // The largest entry: eight strings of 19 units.
    ASSERT_EQ(Entry(1, 1, 255, std::wstring(63, L't'), std::vector<std::wstring>(8, std::wstring(19, L's'))), 1);
    e = MissionCliGetFeat(1, 1, 255);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::wstring(e->strings[7]), std::wstring(19, L's'));
}

TEST_F(MsCliFeatTest, CompleteListsAreReusedForSixtySeconds) {
    // Not cached: the request goes out.
    EXPECT_EQ(MissionCliRequestFeats(300, 2), 1);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0], (std::vector<uint32_t>{147, 300, 2}));
    // Cached but not complete: the request goes out.
    ASSERT_EQ(Entry(300, 2, 0, L"a"), 1);
    EXPECT_EQ(MissionCliRequestFeats(300, 2), 1);
    EXPECT_EQ(m_sent.size(), 2u);
    ASSERT_EQ(Complete(300, 2), 1);
    ASSERT_EQ(Rec().Count(kUiMissionFeatsReady), 1u);
    EXPECT_EQ(Rec().Last(kUiMissionFeatsReady).words, (std::vector<uint32_t>{300, 2}));
    struct Step {
        uint32_t advance;
        size_t sent;
        size_t ready;
    } steps[] = {{0, 2, 2}, {59999, 2, 3}, {1, 3, 3}};
    for (const Step& s : steps) {
        TimeAdvance(s.advance);
        EXPECT_EQ(MissionCliRequestFeats(300, 2), 1);
        EXPECT_EQ(m_sent.size(), s.sent) << s.advance;
        EXPECT_EQ(Rec().Count(kUiMissionFeatsReady), s.ready) << s.advance;
    }
}

TEST_F(MsCliFeatTest, ANewTransferReplacesACompleteList) {
    ASSERT_EQ(Entry(5, 0, 0, L"first"), 1);
    ASSERT_EQ(Entry(5, 0, 1, L"second"), 1);
    ASSERT_EQ(Complete(5, 0), 1);
    // A 404 for the complete list starts it afresh.
    ASSERT_EQ(Entry(5, 0, 1, L"again"), 1);
    EXPECT_EQ(MissionCliGetFeat(5, 0, 0), nullptr);
    ASSERT_NE(MissionCliGetFeat(5, 0, 1), nullptr);
    EXPECT_EQ(std::wstring(MissionCliGetFeat(5, 0, 1)->text), L"again");
    EXPECT_EQ(MsCliCtx()->feats.lists.at(5 * 65536)->complete, 0u);
    // Complete, then a second 405 with no 404 between empties it.
    ASSERT_EQ(Complete(5, 0), 1);
    EXPECT_NE(MissionCliGetFeat(5, 0, 1), nullptr);
    ASSERT_EQ(Complete(5, 0), 1);
    EXPECT_EQ(MissionCliGetFeat(5, 0, 1), nullptr);
    EXPECT_EQ(Rec().Count(kUiMissionFeatsReady), 3u);
    // 405 for a list not in the cache is ignored.
    ASSERT_EQ(Complete(6, 0), 1);
    EXPECT_EQ(Rec().Count(kUiMissionFeatsReady), 3u);
    EXPECT_EQ(MsCliCtx()->feats.lists.count(6 * 65536), 0u);
    // The disconnect reset frees every list.
    MsCliContextReset(MsCliCtx());
    EXPECT_TRUE(MsCliCtx()->feats.lists.empty());
}

TEST_F(MsCliFeatTest, TheCacheIsCapped) {
    SvcLog log;
    for (uint32_t i = 0; i < kMsCliFeatMaxLists; ++i)
        ASSERT_EQ(Entry(i, 1, 0, L"x"), 1);
    EXPECT_EQ(log.Problems(L"table full"), 0u);
    EXPECT_EQ(Entry(9000, 1, 0, L"x"), 1);
    EXPECT_EQ(log.Problems(L"table full"), 1u);
    EXPECT_EQ(MissionCliGetFeat(9000, 1, 0), nullptr);
    // Existing lists still take entries.
    EXPECT_EQ(Entry(3, 1, 9, L"y"), 1);
    EXPECT_NE(MissionCliGetFeat(3, 1, 9), nullptr);
}

TEST_F(MsCliFeatTest, WithoutAGameConnectionNothingLeaves) {
    SvcTestSetSendHook(nullptr);
    EXPECT_EQ(MissionCliRequestFeats(1, 1), 0);
    SvcTestSetSendHook(&RecordSend);
}

} // namespace

} // namespace svc_ms_cli_feat_test
