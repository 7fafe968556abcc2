// The trade service: the session messages 0-9, the answers of message 1 to each pending
// request, the requests' conditions and what they record only once sent.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/SvcTest.h"
#include "Client/Svc/Trade/TrdCliApi.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_trd_cli_test {

namespace {

// Runs the trade service without a network: a send hook collects outgoing records as 32-bit words,
// and incoming messages are built and delivered by hand. A test opens a session, calls a request
// function, feeds in the answer and then compares the sent words, the flags, the pending request
// and the recorded UI notes. A request stays pending until an answer settles it, so a helper that
// sends one also has to answer it before the next. The list of sent records and the connection
// switch outlive a single test, so the fixture resets both before each one.
std::vector<std::vector<uint32_t>>& Sent() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
// While false, the send hook fails as a lost connection would. A test may leave it false, because
// SetUp sets it back.
bool g_connected = true;
// The size is in bytes, so an item request of 12 bytes becomes the three words {2, 5, 255}. The
// words are copied out, so the list does not depend on the record after the call returns.
int RecordSend(uint32_t size, const void* record) {
    // Zero is the failure result, and nothing is recorded, so a test can tell a refused send from
    // a sent one.
    if (!g_connected) return 0;
    const auto* w = static_cast<const uint32_t*>(record);
    Sent().emplace_back(w, w + size / 4);
    return 1;
}

class TrdCliTest : public SvcFixture {
protected:
    // The base fixture is set up first, then the state that survives from the previous test is
    // cleared, and only then is the hook installed.
    void SetUp() override {
        SvcFixture::SetUp();
        Sent().clear();
        g_connected = true;
        SvcTestSetSendHook(&RecordSend);
        // The second argument of Watch is how many words of the note the tests read: two for the
        // opening (echo flag and partner number), one for the others here.
        for (uint32_t code : {kUiTradeItemAdded, kUiTradeItemLeft, kUiTradeOpened, kUiTradeValue})
            Rec().Watch(code, code == kUiTradeOpened ? 2 : 1);
        for (uint32_t code : {kUiTradeEnded, kUiTradePartnerGold, kUiTradeClosed, kUiTradePartnerAccepted,
                              kUiTradePartnerOfferEmptied, kUiTradeAnswer3, kUiTradeRefused, kUiTradeConfirmed})
            Rec().Watch(code);
    }
    // The hook goes before the base cleanup, so anything sent during that cleanup does not reach
    // this test's list.
    void TearDown() override {
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }
    // Opens with message 5, which sends no echo, unlike message 0. Clearing the list afterwards
    // lets a test treat whatever it finds there as its own requests.
    static void Open() {
        // A failed ASSERT leaves only this helper, not the calling test, so the test would go on
        // without a session.
        ASSERT_EQ(1, SvcMsg(5).U(77).Deliver());
        Sent().clear();
    }
    // Answers the pending request: 0 confirms, 1 refuses, 2 ends the session, and 3 is reported
    // but leaves the request pending.
    static void Answer(uint32_t a) { SvcMsg(1).U(a).Deliver(); }
    // Returns a copy, so a test can keep the list while later messages change the offer. With
    // count 0 and a null pointer the range is simply empty.
    static std::vector<TradeOfferItem> Own() {
        uint32_t gold = 0, count = 0;
        const TradeOfferItem* items = nullptr;
        TradeCliGetOwnOffer(&gold, &count, &items);
        return std::vector<TradeOfferItem>(items, items + count);
    }
    static std::vector<TradeOfferItem> Partner(uint32_t* gold = nullptr) {
        uint32_t count = 0;
        const TradeOfferItem* items = nullptr;
        TradeCliGetPartnerOffer(gold, &count, &items);
        return std::vector<TradeOfferItem>(items, items + count);
    }
    // Adds an item through a confirmed request.
    static void AddConfirmed(uint32_t id, uint32_t quantity) {
        // The item enters the own offer only with the answer, which also frees the service for the
        // next request, so calls can follow one another directly.
        ASSERT_EQ(1, TradeCliAddItem(id, quantity));
        Answer(0);
    }
    // Keeps the order in which the notes arrived, which the test of the session's end relies on.
    std::vector<uint32_t> Codes() {
        std::vector<uint32_t> out;
        for (auto& n : Rec().Notes()) out.push_back(n.code);
        return out;
    }
};

// Both messages open a session, but only message 0 is echoed. The first word of the opening note
// tells them apart: {1, 0xABCD} after message 0, {0, 9} after message 5.
TEST_F(TrdCliTest, OpeningEchoesMessage0AndAnnouncesThePartner) {
    ASSERT_EQ(1, SvcMsg(0).U(0xABCD).Deliver());
    EXPECT_EQ(kTradeCliSessionOpen, TradeCliGetFlags());
    ASSERT_EQ(1u, Sent().size());
    EXPECT_EQ((std::vector<uint32_t>{0, 0xABCD}), Sent()[0]);
    EXPECT_EQ((std::vector<uint32_t>{1, 0xABCD}), Rec().Last(kUiTradeOpened).words);
    TradeCliReset();
    Sent().clear();
    ASSERT_EQ(1, SvcMsg(5).U(9).Deliver());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ((std::vector<uint32_t>{0, 9}), Rec().Last(kUiTradeOpened).words);
}

TEST_F(TrdCliTest, AcceptanceBitBeforeTheAnswer) {
    Open();
    // Refused: the bit goes again.
    ASSERT_EQ(1, TradeCliAccept());
    // Accepting is message 7 with no fields, so the record is a single word.
    EXPECT_EQ((std::vector<uint32_t>{7}), Sent().back());
    EXPECT_TRUE(TradeCliGetFlags() & kTradeCliAccepted);
    EXPECT_EQ(1, TradeCliIsBusy());
    Answer(1);
    EXPECT_FALSE(TradeCliGetFlags() & kTradeCliAccepted);
    EXPECT_EQ(1u, Rec().Count(kUiTradeRefused));
    EXPECT_EQ(0, TradeCliIsBusy());
    // Confirmed: the bit stays.
    ASSERT_EQ(1, TradeCliAccept());
    Answer(0);
    EXPECT_TRUE(TradeCliGetFlags() & kTradeCliAccepted);
    EXPECT_EQ(1u, Rec().Count(kUiTradeConfirmed));
}

TEST_F(TrdCliTest, RequestConditionsAndRecords) {
    Open();
    // Not in the own offer: nothing sent.
    EXPECT_EQ(0, TradeCliRemoveItem(5));
    // The quantity field is one byte.
    EXPECT_EQ(0, TradeCliAddItem(5, 300));
    EXPECT_EQ(0, TradeCliWithdrawAccept()); // no acceptance given
    EXPECT_EQ(0, TradeCliWithdrawOffer());  // no offer submitted
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(0, TradeCliIsBusy());

    ASSERT_EQ(1, TradeCliAddItem(5, 255));
    EXPECT_EQ((std::vector<uint32_t>{2, 5, 255}), Sent().back());
    uint32_t op = 0, a1 = 0, a2 = 0;
    // The pending operation has its own numbering: adding an item goes out as message 2 but is
    // held as operation 3, with the same id and quantity.
    TradeCliGetPending(&op, &a1, &a2);
    EXPECT_EQ((std::vector<uint32_t>{3, 5, 255}), (std::vector<uint32_t>{op, a1, a2}));
    // One at a time: every other request is refused while it is pending, cancel too.
    const size_t before = Sent().size();
    EXPECT_EQ(0, TradeCliAccept());
    EXPECT_EQ(0, TradeCliAddItem(6, 1));
    EXPECT_EQ(0, TradeCliSubmitOffer(10));
    EXPECT_EQ(0, TradeCliCancel());
    // Counting the records shows that the four refused calls sent nothing, not just that they
    // returned 0.
    EXPECT_EQ(before, Sent().size());
    Answer(0);
    ASSERT_EQ(1u, Own().size());
    EXPECT_EQ(5u, Own()[0].itemId);
    EXPECT_EQ(5u, Rec().Last(kUiTradeItemAdded).words[0]);
    TradeCliGetPending(&op, &a1, &a2);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), (std::vector<uint32_t>{op, a1, a2}));

    // Removal carries the quantity of the first item with that id.
    ASSERT_EQ(1, TradeCliRemoveItem(5));
    // The caller gives only the id; the quantity 255 is looked up in the own offer. That is why an
    // id that is not in the offer cannot be sent.
    EXPECT_EQ((std::vector<uint32_t>{5, 5, 255}), Sent().back());
    Answer(0);
    EXPECT_TRUE(Own().empty());
    EXPECT_EQ(1u, Rec().Count(kUiTradeItemLeft));

    // Submitting sets bit 1 at once; a refusal clears it; a confirmation keeps it and sets the gold.
    ASSERT_EQ(1, TradeCliSubmitOffer(40));
    EXPECT_TRUE(TradeCliGetFlags() & kTradeCliOfferSubmitted);
    Answer(1);
    EXPECT_FALSE(TradeCliGetFlags() & kTradeCliOfferSubmitted);
    ASSERT_EQ(1, TradeCliSubmitOffer(50));
    EXPECT_EQ((std::vector<uint32_t>{3, 50}), Sent().back());
    Answer(0);
    uint32_t gold = 0;
    // Null may be passed for the parts of the offer that are not wanted.
    TradeCliGetOwnOffer(&gold, nullptr, nullptr);
    EXPECT_EQ(50u, gold);
    EXPECT_TRUE(TradeCliGetFlags() & kTradeCliOfferSubmitted);
    // A submitted offer has to be withdrawn before another amount can be submitted, even though no
    // request is pending here.
    EXPECT_EQ(0, TradeCliSubmitOffer(60));
    // Withdrawing the offer clears bit 1 once confirmed.
    ASSERT_EQ(1, TradeCliWithdrawOffer());
    // Unlike submitting, withdrawing changes the flag only with the answer, so the bit is still
    // set while the request is on its way.
    EXPECT_TRUE(TradeCliGetFlags() & kTradeCliOfferSubmitted);
    Answer(0);
    EXPECT_FALSE(TradeCliGetFlags() & kTradeCliOfferSubmitted);
    // Withdrawing the acceptance clears bits 1 and 2 once confirmed.
    ASSERT_EQ(1, TradeCliSubmitOffer(1));
    Answer(0);
    ASSERT_EQ(1, TradeCliAccept());
    Answer(0);
    ASSERT_EQ(1, TradeCliWithdrawAccept());
    EXPECT_EQ((std::vector<uint32_t>{4}), Sent().back());
    Answer(0);
    // Compares the whole flag word, so a leftover bit 1 or bit 2 would show.
    EXPECT_EQ(kTradeCliSessionOpen, TradeCliGetFlags());
}

TEST_F(TrdCliTest, NothingRecordedWithoutAConnection) {
    Open();
    // The item has to be in the offer, or the removal below would fail its own check and never get
    // as far as the failing send.
    AddConfirmed(5, 2);
    g_connected = false;
    const uint32_t flags = TradeCliGetFlags();
    EXPECT_EQ(0, TradeCliAccept());
    EXPECT_EQ(0, TradeCliAddItem(6, 1));
    EXPECT_EQ(0, TradeCliRemoveItem(5));
    EXPECT_EQ(0, TradeCliSubmitOffer(3));
    EXPECT_EQ(0, TradeCliCancel());
    EXPECT_EQ(flags, TradeCliGetFlags());
    // Starting from 9 shows that the call really writes the zeros.
    uint32_t op = 9, a1 = 9, a2 = 9;
    TradeCliGetPending(&op, &a1, &a2);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), (std::vector<uint32_t>{op, a1, a2}));
}

// Without a session a cancel succeeds and leaves nothing pending; with one it sends message 1 and
// then waits for an answer like any other request.
TEST_F(TrdCliTest, CancelWithoutSessionSendsNothing) {
    EXPECT_EQ(1, TradeCliCancel());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(0, TradeCliIsBusy());
    Open();
    EXPECT_EQ(1, TradeCliCancel());
    EXPECT_EQ((std::vector<uint32_t>{1}), Sent().back());
    EXPECT_EQ(1, TradeCliIsBusy());
}

TEST_F(TrdCliTest, RefusedRemovalKeepsTheItem) {
    Open();
    AddConfirmed(5, 2);
    AddConfirmed(5, 3);
    Rec().Clear();
    ASSERT_EQ(1, TradeCliRemoveItem(5));
    // Two items share id 5, with quantities 2 and 3. The first match decides, so 2 is sent.
    EXPECT_EQ((std::vector<uint32_t>{5, 5, 2}), Sent().back());
    Answer(1);
    EXPECT_EQ(2u, Own().size());
    EXPECT_EQ(0u, Rec().Count(kUiTradeItemLeft));
    EXPECT_EQ(1u, Rec().Count(kUiTradeRefused));
    uint32_t op = 9, a1 = 9, a2 = 9;
    TradeCliGetPending(&op, &a1, &a2);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), (std::vector<uint32_t>{op, a1, a2}));
    // Confirmed: the first item with that pair goes, the later one moves up.
    ASSERT_EQ(1, TradeCliRemoveItem(5));
    Answer(0);
    ASSERT_EQ(1u, Own().size());
    EXPECT_EQ(3u, Own()[0].quantity);
}

TEST_F(TrdCliTest, PartnerOfferAndEmptying) {
    Open();
    SvcMsg(3).U(700).Deliver();
    SvcMsg(4).U(11).U(2).Deliver();
    SvcMsg(4).U(12).U(1).Deliver();
    uint32_t gold = 0;
    EXPECT_EQ(2u, Partner(&gold).size());
    EXPECT_EQ(700u, gold);
    EXPECT_EQ(1u, Rec().Count(kUiTradePartnerGold));
    SvcMsg(6).Deliver();
    EXPECT_EQ(1u, Rec().Count(kUiTradePartnerAccepted));
    // The own acceptance is set so that messages 8 and 7, which both empty the partner's offer,
    // can be told apart by what they do to it.
    ASSERT_EQ(1, TradeCliAccept());
    Answer(0);
    // 8 empties and keeps the acceptance; 7 empties and withdraws it.
    SvcMsg(8).Deliver();
    EXPECT_TRUE(Partner(&gold).empty());
    EXPECT_EQ(0u, gold);
    EXPECT_TRUE(TradeCliGetFlags() & kTradeCliAccepted);
    // Message 8 has emptied the offer, so it is filled again to give message 7 something to clear.
    SvcMsg(3).U(5).Deliver();
    SvcMsg(4).U(11).U(2).Deliver();
    SvcMsg(7).Deliver();
    EXPECT_TRUE(Partner(&gold).empty());
    EXPECT_EQ(0u, gold);
    EXPECT_FALSE(TradeCliGetFlags() & kTradeCliAccepted);
    EXPECT_EQ(2u, Rec().Count(kUiTradePartnerOfferEmptied));
}

TEST_F(TrdCliTest, PartnerItemsAreCapped) {
    SvcLog log;
    Open();
    for (uint32_t i = 0; i < kTradeCliMaxPartnerItems + 3; ++i) SvcMsg(4).U(i).U(1).Deliver();
    const auto items = Partner();
    ASSERT_EQ(size_t(kTradeCliMaxPartnerItems), items.size());
    EXPECT_EQ(kTradeCliMaxPartnerItems - 1, items.back().itemId);
    // The three items past the limit are dropped with one logged problem each, and the session
    // stays usable.
    EXPECT_EQ(3u, log.Problems(L"TradePartnerItem"));
}

TEST_F(TrdCliTest, EndingReportsEveryOwnItem) {
    struct Case {
        const char* name;
        std::function<void()> end;
        uint32_t last;
    };
    const Case cases[] = {
        {"message 9", [] { SvcMsg(9).Deliver(); }, kUiTradeClosed},
        {"answer 2", [] { SvcMsg(1).U(2).Deliver(); }, kUiTradeEnded},
    };
    // The second pass opens a session on what the first left behind, so an ending that cleaned up
    // badly would show there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        AddConfirmed(1, 1);
        AddConfirmed(2, 1);
        AddConfirmed(3, 1);
        SvcMsg(3).U(9).Deliver();
        // Left unanswered on purpose: the ending has to clear a pending request and the early
        // acceptance bit as well as the offers.
        ASSERT_EQ(1, TradeCliAccept());
        Rec().Clear();
        c.end();
        // The own items are reported as left in the order they were added, and the closing note
        // comes after them.
        const std::vector<uint32_t> want = {kUiTradeItemLeft, kUiTradeItemLeft, kUiTradeItemLeft, c.last};
        EXPECT_EQ(want, Codes());
        std::vector<uint32_t> ids;
        for (auto& n : Rec().Notes())
            if (n.code == kUiTradeItemLeft) ids.push_back(n.words[0]);
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), ids);
        EXPECT_EQ(0u, TradeCliGetFlags());
        EXPECT_EQ(0, TradeCliIsBusy());
        EXPECT_TRUE(Own().empty());
        EXPECT_TRUE(Partner().empty());
        Rec().Clear();
    }
}

TEST_F(TrdCliTest, AnswersOutsideASessionOrRangeChangeNothing) {
    SvcLog log;
    SvcMsg(1).U(0).Deliver();
    EXPECT_TRUE(Rec().Notes().empty());
    Open();
    // A request must be pending here, so that the unknown answers 4 and 255 can be seen not to
    // settle it.
    ASSERT_EQ(1, TradeCliAccept());
    Rec().Clear();
    SvcMsg(1).U(4).Deliver();
    SvcMsg(1).U(255).Deliver();
    EXPECT_EQ(1, TradeCliIsBusy());
    EXPECT_TRUE(Rec().Notes().empty());
    SvcMsg(1).U(3).Deliver();
    EXPECT_EQ(1u, Rec().Count(kUiTradeAnswer3));
    EXPECT_EQ(1, TradeCliIsBusy());
    // Message 2: value only with a zero first field.
    SvcMsg(2).U(0).U(44).Deliver();
    EXPECT_EQ(44u, Rec().Last(kUiTradeValue).words[0]);
    // The count stays at 1: the value 45 is dropped and logged as a problem instead of being
    // announced.
    SvcMsg(2).U(1).U(45).Deliver();
    EXPECT_EQ(1u, Rec().Count(kUiTradeValue));
    EXPECT_EQ(1u, log.Problems(L"TradeValue"));
}

// The name comparison is exact, case included. An empty name is a real value that matches an empty
// string, while null matches neither a set name nor the initial state.
TEST_F(TrdCliTest, PartnerNameAndReset) {
    EXPECT_EQ(0, TradeCliIsPartnerName(L"Orla"));
    TradeCliSetPartnerName(L"Orla");
    EXPECT_EQ(1, TradeCliIsPartnerName(L"Orla"));
    EXPECT_EQ(0, TradeCliIsPartnerName(L"orla"));
    EXPECT_EQ(0, TradeCliIsPartnerName(nullptr));
    TradeCliSetPartnerName(L"");
    EXPECT_EQ(1, TradeCliIsPartnerName(L""));
    TradeCliSetPartnerName(L"Orla");
    Open();
    AddConfirmed(4, 4);
    SvcMsg(4).U(8).U(1).Deliver();
    ASSERT_EQ(1, TradeCliAccept());
    Rec().Clear();
    // The disconnect reset reaches the trade service through the links table.
    SvcLinksRunDisconnectReset();
    EXPECT_EQ(0u, TradeCliGetFlags());
    EXPECT_EQ(0, TradeCliIsBusy());
    EXPECT_TRUE(Own().empty());
    EXPECT_TRUE(Partner().empty());
    // A disconnect clears the offers silently, whereas message 9 and answer 2 report each own
    // item. The partner's name is kept across it.
    EXPECT_EQ(0u, Rec().Count(kUiTradeItemLeft));
    EXPECT_EQ(1, TradeCliIsPartnerName(L"Orla"));
    TradeCliSetPartnerName(nullptr);
    EXPECT_EQ(0, TradeCliIsPartnerName(L"Orla"));
}

} // namespace

} // namespace svc_trd_cli_test
