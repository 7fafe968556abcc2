// The communication service: the history of sent lines, the forwarding of one line to the
// account server, the chat-window entry with player names, and the result-code texts. Sends
// are caught at the request gate, forwards at the account sender.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_comm_cli_test {

namespace {

// The two hooks below write here what reaches them. They are plain functions without a context
// argument, so they find the fixture's instance through g_wire. Setting keyed to 0 makes
// RecordSend refuse a line, which stands for a connection that is not ready.
struct Wire {
    int keyed = 1;
    std::vector<std::pair<uint32_t, std::wstring>> sent; // agent, text of 106
    std::vector<std::wstring> forwarded;
};
// Points at the running fixture's m_wire from SetUp to TearDown and is null otherwise. The hooks
// dereference it unchecked, so they may be installed only while it is set.
Wire* g_wire = nullptr;

// Stands in for the request gate and checks the layout of message 106: two 32-bit words (code,
// agent) and then the text. Of the 284 bytes 276 remain for text, which is 138 two-byte units, or
// 137 characters and the terminator. The return value decides whether CommCliSendChat reports
// success and keeps the line.
int RecordSend(uint32_t size, const void* record) {
    // The refusal comes before the recording, so a refused line leaves no trace in sent.
    if (!g_wire->keyed) return 0;
    EXPECT_EQ(size, 284u);
    const auto* w = static_cast<const uint32_t*>(record);
    EXPECT_EQ(w[0], 106u);
    g_wire->sent.emplace_back(w[1], std::wstring(reinterpret_cast<const wchar_t*>(w + 2)));
    return 1;
}
int RecordForward(const wchar_t* text) {
    g_wire->forwarded.emplace_back(text);
    return 0;
}

class CommCliTest : public SvcFixture {
protected:
    // g_wire is set before the hooks go in, because they use it at once. The history belongs to
    // the service and not to the fixture, so it is cleared here; the slot numbers in the tests
    // count on starting at 0.
    void SetUp() override {
        SvcFixture::SetUp();
        g_wire = &m_wire;
        SvcTestSetSendHook(&RecordSend);
        CommCliTestSetForward(&RecordForward);
        CommCliClearHistory();
    }
    // Runs in the reverse order of SetUp: both hooks are gone before g_wire becomes null.
    void TearDown() override {
        CommCliClearHistory();
        CommCliTestSetForward(nullptr);
        SvcTestSetSendHook(nullptr);
        g_wire = nullptr;
        SvcFixture::TearDown();
    }
    Wire m_wire;
};

TEST_F(CommCliTest, TheHistoryKeepsTheLastSixteenLinesAndWrapsItsIndex) {
    for (int i = 1; i <= 17; ++i) EXPECT_EQ(CommCliSendChat((L"line " + std::to_wstring(i)).c_str(), 0), 1);
    EXPECT_EQ(CommCliHistoryIndex(), 1u);
    EXPECT_EQ(std::wstring(CommCliHistoryLine(0)), L"line 17");
    EXPECT_EQ(std::wstring(CommCliHistoryLine(1)), L"line 2");
    EXPECT_EQ(std::wstring(CommCliHistoryLine(15)), L"line 16");
    ASSERT_EQ(m_wire.sent.size(), 17u);
    // 265 names a slot: that line goes to the account server whole.
    EXPECT_EQ(SvcMsg(265).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(265).U(15).Deliver(), 1);
    EXPECT_EQ(m_wire.forwarded, (std::vector<std::wstring>{L"line 17", L"line 16"}));
}

TEST_F(CommCliTest, ALongLineIsCutOnTheWireButForwardedWhole) {
    const std::wstring line(200, L'q');
    EXPECT_EQ(CommCliSendChat(line.c_str(), 0x55), 1);
    ASSERT_EQ(m_wire.sent.size(), 1u);
    EXPECT_EQ(m_wire.sent[0].first, 0x55u);
    // The cut applies to the wire record alone: 200 characters shrink to the 137 that fit before
    // the terminator. The history keeps all 200, which the forward below shows.
    EXPECT_EQ(m_wire.sent[0].second, std::wstring(137, L'q'));
    CommCliForwardLine(0);
    ASSERT_EQ(m_wire.forwarded.size(), 1u);
    EXPECT_EQ(m_wire.forwarded[0], line);
}

TEST_F(CommCliTest, IndexesOutOfRangeOrOfEmptySlotsForwardNothing) {
    CommCliSendChat(L"only", 0);
    // Slots 1 and 15 exist but are empty, and 16 is the first index out of range. If indexes were
    // wrapped instead of refused, 16 would land on slot 0 and forward the line stored there. The
    // message still counts as handled, hence the 1.
    for (uint32_t index : {1u, 15u, 16u, 17u, 0xFFFFFFFFu}) EXPECT_EQ(SvcMsg(265).U(index).Deliver(), 1) << index;
    EXPECT_TRUE(m_wire.forwarded.empty());
    CommCliFreeHistory(); // the lines go, the index stays
    EXPECT_EQ(CommCliHistoryIndex(), 1u);
    EXPECT_EQ(SvcMsg(265).U(0).Deliver(), 1);
    EXPECT_TRUE(m_wire.forwarded.empty());
}

TEST_F(CommCliTest, ClearingStartsTheHistoryAgainAtSlotZero) {
    for (int i = 0; i < 5; ++i) CommCliSendChat(L"x", 0);
    CommCliClearHistory();
    EXPECT_EQ(CommCliHistoryIndex(), 0u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(CommCliHistoryLine(i), nullptr) << i;
    CommCliSendChat(L"after", 0);
    EXPECT_EQ(std::wstring(CommCliHistoryLine(0)), L"after");
}

TEST_F(CommCliTest, TheDisconnectResetClearsTheHistoryInItsPlace) {
    CommCliSendChat(L"x", 0);
    SvcLinksRunDisconnectReset();
    EXPECT_EQ(CommCliHistoryIndex(), 0u);
    EXPECT_EQ(CommCliHistoryLine(0), nullptr);
}

TEST_F(CommCliTest, WithoutAKeyedConnectionNothingIsSentOrKept) {
    // A line enters the history only after the gate has accepted it, so a refusal leaves both the
    // index and slot 0 untouched.
    m_wire.keyed = 0;
    EXPECT_EQ(CommCliSendChat(L"lost", 0), 0);
    EXPECT_EQ(CommCliHistoryIndex(), 0u);
    EXPECT_EQ(CommCliHistoryLine(0), nullptr);
    // The real gate: no game connection at all.
    SvcTestSetSendHook(nullptr);
    EXPECT_EQ(CommCliSendChat(L"lost", 0), 0);
    EXPECT_EQ(CommCliHistoryLine(0), nullptr);
}

const wchar_t kName5[] = {0x120, 0};
TEST_F(CommCliTest, ShownLinesHaveTheirPlayerNumbersResolved) {
    SvcTestLinksScope links;
    SvcLinksGet().resolvePlayerName = [](uint32_t p) -> const wchar_t* { return p == 5 ? kName5 : nullptr; };
    // The one recorded word is the channel, 10 for the notice and 14 for the whisper below; the
    // lambda adds the text from the broadcast record.
    Rec().Watch(kUiChatLine, 1, [](intptr_t first, intptr_t, SvcNote& note) {
        note.text = reinterpret_cast<const CommCliChatLine*>(first)->text;
    });
    // The third argument is the player number. The resolver knows 5, so the marker unit 0x120 must
    // turn up in the shown line; the second call differs in the number 6, which has no name.
    CommCliShowMessage(kChatChannelNotice, TextEncodeParams(5, 13u, 5u, 0u));
    ASSERT_EQ(Rec().Count(kUiChatLine), 1u);
    EXPECT_EQ(Rec().Last(kUiChatLine).words, std::vector<uint32_t>{10});
    const std::wstring shown = Rec().Last(kUiChatLine).text;
    EXPECT_NE(shown.find(wchar_t(0x120)), std::wstring::npos);
    EXPECT_TRUE(TextIsValid(shown.c_str()));
    // Another player number has no name: an empty text in its place.
    CommCliShowMessage(kChatChannelWhisper, TextEncodeParams(5, 13u, 6u, 0u));
    EXPECT_EQ(Rec().Last(kUiChatLine).text.find(wchar_t(0x120)), std::wstring::npos);
    EXPECT_EQ(Rec().Last(kUiChatLine).words, std::vector<uint32_t>{14});
}

TEST_F(CommCliTest, TextsThatAreNotCodedAreLoggedAndNotShown) {
    Rec().Watch(kUiChatLine, 1);
    SvcLog log;
    const wchar_t bad[] = {L'h', L'i', 0};
    CommCliShowMessage(10, bad);
    CommCliShowMessage(10, nullptr);
    EXPECT_EQ(Rec().Count(kUiChatLine), 0u);
    // Plain letters and a null pointer are refused alike, one log entry for each.
    EXPECT_EQ(log.Problems(L"not a valid coded text"), 2u);
}

TEST_F(CommCliTest, ResultCodeTexts) {
    // Pairs of result code and text number, where 0 means that the code has no text. Codes 2 and
    // 118 share text 1646. The zero rows probe gaps in the table, the code just past 123, and the
    // largest value.
    const uint32_t table[][2] = {{2, 1646},  {23, 501},  {36, 499},  {37, 500},   {44, 1268},
                                 {52, 1922}, {53, 1920}, {54, 1921}, {55, 1918},  {65, 1924},
                                 {91, 502},  {117, 1919}, {118, 1646}, {123, 1294}, {0, 0},
                                 {1, 0},     {3, 0},     {124, 0},   {0xFFFFFFFF, 0}};
    for (const auto& row : table) EXPECT_EQ(CommText(row[0]), row[1]) << row[0];
}

} // namespace

} // namespace svc_comm_cli_test
