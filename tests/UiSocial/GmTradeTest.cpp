// The player trade window in the item windows' test world, with the trade service answering
// through its own handlers: the prompt, one request at a time with the removal queue (a lowered
// gold or items taken out withdraw the submission or the acceptance first), the partner's side
// and its change warning, closing only once the cancel succeeded, and the outcome in the chat.
#include "tests/UiSocial/ItemHarness.h"

#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Trade/TrdCliApi.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/Social/GmTrade.h"
#include "Ui/Social/GmTradeCart.h"
#include "Ui/UiMsg.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_trade_test {

namespace {

using itemtest::kBag0;
using itemtest::kInventory;
using Words = std::vector<uint32_t>;

constexpr uint32_t kPartner = 9;
constexpr uint32_t kItemA = 501, kItemB = 502, kItemC = 503, kMarked = 504;

std::vector<std::wstring> g_lines;
intptr_t ChatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiChatLine && wparam) {
        const auto* line = reinterpret_cast<const CommCliChatLine*>(wparam);
        if (line->channel == 10 && line->text) g_lines.emplace_back(line->text);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class GmTradeTest : public itemtest::ItemHarness {
public:
    // Every text the window shows is here: a text whose string file the scratch archive lacks
    // waits for a fetch that never comes, and PumpTexts would wait out its bound (75295 is the
    // carts' summary of a single piece).
    std::string StringSource() const override {
        return ItemHarness::StringSource() +
               "2 |\n9 , \n19 Decline\n25 Yes\n26 No\n35 Accept\n1097 How many to offer?\n1098 Offer\n"
               "1099 Trade with %str1%\n1100 %str1% gave you %str2%.\n1101 You gave %str1% %str2%.\n"
               "1102 Change offer\n1103 %str1% accepted.\n1104 %str1% offers\n1105 %str1% changed the offer (%num1%)\n"
               "1106 You offer\n1107 Submit offer\n1108 %str1% wants to trade.\n1109 View\n"
               "1110 Customised: %str1%\n1113 Trade cancelled.\n2498 %num1% Gold\n2499 %num1% Platinum\n"
               "2365 %str1%\n2367 %str1%\n2501 %num1% Platinum %num2% Gold\n40466 The offer changed!\n73528 %str1% is preparing (%num1%)\n"
               "77619 Marked: %str1%\n77620 Accept anyway?\n75295 One %str1%\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        uint32_t slot = 0;
        for (uint32_t item : {kItemA, kItemB, kItemC, kMarked}) {
            itemfeed::Item(item, 2, item == kMarked ? 0x40000000u : 0u);
            itemfeed::Place(kInventory, item, kBag0, slot++);
        }
        itemfeed::Gold(kInventory, 2000);
        itemfeed::PlayerName(kPartner, L"Tamsin Reed");
        itemfeed::Trade(5, {kPartner}); // the session opens (the window is opened by the view)
        g_lines.clear();
        m_chat = FrameCreate(0, 0, 0, &ChatProc, 0, L"ChatLines");
        FrameSubscribe(m_chat, kUiChatLine);
    }
    void TearDown() override {
        if (m_trade && FrameIsValid(m_trade)) FrameDestroy(m_trade);
        if (m_chat && FrameIsValid(m_chat)) FrameDestroy(m_chat);
        TradeCliReset();
        TradeCliSetPartnerName(nullptr);
        PrUnload();
        ItemHarness::TearDown();
    }
    FrameId Open(uint32_t prompt) {
        const GmTradeRecord record{prompt, kPartner};
        m_trade = CreateAt(&GmTradeProc, FrameRect{100, 60, 800, 700}, 0, 71, reinterpret_cast<intptr_t>(&record), L"DlgTrade");
        PumpTexts();
        Sent().clear();
        ClearNotices();
        return m_trade;
    }
    FrameId Part(uint32_t id) const { return FrameGetChild(m_trade, id); }
    uint32_t State() const {
        return m_trade && FrameIsValid(m_trade) ? uint32_t(FrameSend(m_trade, kGmTradeMsgState, 0, 0)) : 99u;
    }
    void Click(uint32_t id) {
        Step(0.016f);
        ClickOn(Part(id));
        Step(0.016f);
    }
    static void Answer(uint32_t a) { itemfeed::Trade(1, {a}); }
    // The player drops an item of quantity 1 on the own cart and the server confirms it.
    void Offer(uint32_t item) {
        FrameSend(Part(kGmTradeChildCartPlayer), kGmTradeCartMsgDrop, intptr_t(item), 0);
        ASSERT_EQ(Sent().back(), (Words{2, item, 1}));
        Answer(0);
    }
    // Submits the offer with the gold amount and gets it confirmed; the partner submits too.
    void SubmitBothSides(uint32_t gold) {
        FrameSend(Part(kGmTradeChildGoldPlayer), kGmGoldEditMsgSetAmount, intptr_t(gold), 0);
        Click(kGmTradeChildModify);
        ASSERT_EQ(Sent().back(), (Words{3, gold}));
        Answer(0);
        itemfeed::Trade(3, {40});
        ASSERT_EQ(State(), kGmTradeSubmitted);
    }
    std::wstring Decoded(const std::wstring& coded) {
        const FrameId t = Create(&CtlTextProc, 0, 90, reinterpret_cast<intptr_t>(coded.c_str()), L"Decode");
        PumpTexts();
        const std::wstring text = TextOf(t);
        FrameDestroy(t);
        return text;
    }
    std::vector<std::wstring> Lines() {
        std::vector<std::wstring> out;
        for (const std::wstring& l : g_lines) out.push_back(Decoded(l));
        return out;
    }

    FrameId m_trade = 0, m_chat = 0;
};

TEST_F(GmTradeTest, ThePromptAnsweredWithViewShowsTheTradeAndTellsTheView) {
    Open(1);
    EXPECT_TRUE(Part(kGmTradeChildPrompt) && Part(kGmTradeChildView) && Part(kGmTradeChildDecline));
    EXPECT_EQ(Part(kGmTradeChildCartPlayer), 0u);
    uint32_t trading = 7;
    FrameSend(m_trade, kGmTradeMsgIsTrading, 0, reinterpret_cast<intptr_t>(&trading));
    EXPECT_EQ(trading, 0u);
    EXPECT_EQ(FrameSend(m_trade, kGmTradeMsgPartner, 0, 0), intptr_t(kPartner));
    EXPECT_EQ(TradeCliIsPartnerName(L"Tamsin Reed"), 0);

    Click(kGmTradeChildView);
    EXPECT_EQ(State(), kGmTradeEditing);
    EXPECT_EQ(Part(kGmTradeChildPrompt), 0u);
    EXPECT_NE(Part(kGmTradeChildCartPlayer), 0u);
    EXPECT_EQ(NoticesOf(kGmTradeNotifyViewed, m_trade).size(), 1u);
    EXPECT_TRUE(NoticesOf(kGmTradeNotifyEnded).empty());
    EXPECT_EQ(TradeCliIsPartnerName(L"Tamsin Reed"), 1);
    EXPECT_EQ(FrameSend(m_trade, kGmTradeMsgIsTrading, 0, 0), 1);
    // Before the partner submits: the preparing text, no partner cart, Accept disabled.
    EXPECT_FALSE(FrameIsShown(Part(kGmTradeChildCartPartner)));
    EXPECT_TRUE(FrameIsShown(Part(kGmTradeChildPartnerModifying)));
    EXPECT_FALSE(FrameIsEnabled(Part(kGmTradeChildAccept)));
    EXPECT_TRUE(Sent().empty());
}

// The view forwards a request to trade with the partner (0x1000019F, its trade button or the
// core action) to the open window: during the prompt it answers the prompt as "BtnView" does;
// once the trade shows, a second request changes nothing.
TEST_F(GmTradeTest, ARequestToTradeWithThePartnerAnswersThePrompt) {
    constexpr uint32_t kPartnerAgent = 40;
    Open(1);
    FrameSend(m_trade, kUiMsgTradeWithAgent, intptr_t(kPartnerAgent), 0);
    Step(0.016f);
    EXPECT_EQ(State(), kGmTradeEditing);
    EXPECT_EQ(Part(kGmTradeChildPrompt), 0u);
    EXPECT_NE(Part(kGmTradeChildCartPlayer), 0u);
    EXPECT_EQ(NoticesOf(kGmTradeNotifyViewed, m_trade).size(), 1u);
    EXPECT_EQ(TradeCliIsPartnerName(L"Tamsin Reed"), 1);
    FrameSend(m_trade, kUiMsgTradeWithAgent, intptr_t(kPartnerAgent), 0);
    Step(0.016f);
    EXPECT_EQ(State(), kGmTradeEditing);
    EXPECT_EQ(NoticesOf(kGmTradeNotifyViewed, m_trade).size(), 1u) << "the trade was already shown";
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmTradeTest, ClosingSendsACancelAndTheWindowStaysUntilItSucceeds) {
    Open(0);
    Click(kGmTradeChildCancel);
    EXPECT_EQ(Sent(), (std::vector<Words>{{1}}));
    ASSERT_TRUE(FrameIsValid(m_trade));
    EXPECT_FALSE(FrameIsEnabled(Part(kGmTradeChildModify)));
    FrameClose(m_trade); // a second close while the cancel is in flight sends nothing
    EXPECT_EQ(Sent().size(), 1u);
    Answer(1); // refused: the trade goes on
    ASSERT_TRUE(FrameIsValid(m_trade));
    EXPECT_TRUE(FrameIsEnabled(Part(kGmTradeChildCancel)));
    FrameClose(m_trade);
    EXPECT_EQ(Sent().back(), (Words{1}));
    ASSERT_TRUE(FrameIsValid(m_trade));
    Answer(0);
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_EQ(NoticesOf(kGmTradeNotifyEnded).size(), 1u);
    EXPECT_EQ(TradeCliIsPartnerName(L"Tamsin Reed"), 0);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"Trade cancelled."}));
}

// The partner's name comes from the server and goes into the title as a coded text: one that is
// no coded text shows empty and is logged, and the window opens.
TEST_F(GmTradeTest, APartnerNameThatIsNoCodedTextShowsEmpty) {
    CharCliPlayerAt(kPartner, "test")->displayName = L"Tamsin Reed";
    Open(0);
    ASSERT_TRUE(FrameIsValid(m_trade));
    EXPECT_EQ(State(), kGmTradeEditing);
    EXPECT_GE(LogCount(L"name is no coded text"), 1u);
}

// After a disconnect the service holds no session: a cancel goes nowhere and the window closes
// at once instead of waiting for an answer that cannot come.
TEST_F(GmTradeTest, ClosingWithoutASessionClosesAtOnce) {
    Open(0);
    TradeCliReset();
    Click(kGmTradeChildCancel);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_EQ(NoticesOf(kGmTradeNotifyEnded).size(), 1u);
}

TEST_F(GmTradeTest, LoweringTheGoldAfterSubmittingWithdrawsAndTheNextSubmissionCarriesTheNewAmount) {
    Open(0);
    SubmitBothSides(1500);
    EXPECT_TRUE(FrameIsEnabled(Part(kGmTradeChildAccept)));
    Sent().clear();
    FrameSend(Part(kGmTradeChildGoldPlayer), kGmGoldEditMsgSetAmount, 700, 0);
    FrameNotify(Part(kGmTradeChildGoldPlayer), kGmGoldNotifyAmount, 700, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{6}}));
    EXPECT_FALSE(FrameIsEnabled(Part(kGmTradeChildAccept)));
    Answer(0);
    EXPECT_EQ(State(), kGmTradeEditing);
    EXPECT_TRUE(FrameIsEnabled(Part(kGmTradeChildGoldPlayer)));
    Click(kGmTradeChildModify);
    EXPECT_EQ(Sent().back(), (Words{3, 700}));
}

TEST_F(GmTradeTest, ItemsLeavingAnAcceptedOfferWithdrawTheAcceptanceThenLeaveOneAtATime) {
    Open(0);
    Offer(kItemA);
    Offer(kItemB);
    Offer(kItemC);
    SubmitBothSides(0);
    Click(kGmTradeChildAccept);
    ASSERT_EQ(Sent().back(), (Words{7}));
    Answer(0);
    ASSERT_EQ(State(), kGmTradeAccepted);
    Sent().clear();
    itemfeed::TakeOut(kInventory, kItemA);
    itemfeed::TakeOut(kInventory, kItemC);
    EXPECT_EQ(Sent(), (std::vector<Words>{{4}}));
    Answer(0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{4}, {5, kItemA, 1}}));
    EXPECT_FALSE(FrameIsEnabled(Part(kGmTradeChildModify)));
    Answer(0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{4}, {5, kItemA, 1}, {5, kItemC, 1}}));
    Answer(0);
    EXPECT_EQ(State(), kGmTradeEditing);
    EXPECT_TRUE(FrameIsEnabled(Part(kGmTradeChildModify)));
    GmTradeCartEntry entries[kGmTradeCartSlots] = {};
    ASSERT_EQ(GmTradeCartGetEntries(Part(kGmTradeChildCartPlayer), entries), 1u);
    EXPECT_EQ(entries[0].item, kItemB);
}

TEST_F(GmTradeTest, AcceptingAnOfferWithAMarkedItemAsksFirst) {
    Open(0);
    Offer(kItemA);
    Offer(kMarked);
    SubmitBothSides(0);
    Sent().clear();
    Click(kGmTradeChildAccept);
    const FrameId warning = Part(kGmTradeChildWarning);
    ASSERT_NE(warning, 0u);
    auto shownText = [](FrameId dialog) {
        Array<wchar_t> shown;
        CtlTextMlGetText(CtlViewGetContent(FrameGetChild(dialog, 1)), &shown);
        return shown.Count() ? std::wstring(shown.Data()) : std::wstring();
    };
    EXPECT_TRUE(Sent().empty()) << "nothing is accepted before the answer";
    // The message's own text (the dialog's decoration keeps a request of its own open). Texts
    // decode on the platform's worker: wait for it by the clock (bounded), not by a count of
    // steps, which a busy machine outlasts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shownText(warning).empty() && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        Step(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::wstring text = shownText(warning);
    EXPECT_NE(text.find(L"Marked: Ember Shard"), std::wstring::npos) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(L"Accept anyway?"), std::wstring::npos);
    EXPECT_EQ(text.find(L"Customised"), std::wstring::npos);
    FrameNotify(warning, 11, 0, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{7}}));
}

TEST_F(GmTradeTest, AnItemOfferedWhileARequestIsInFlightOrRefusedLeavesTheCart) {
    Open(0);
    const FrameId cart = Part(kGmTradeChildCartPlayer);
    FrameSend(cart, kGmTradeCartMsgDrop, intptr_t(kItemA), 0);
    ASSERT_EQ(Sent(), (std::vector<Words>{{2, kItemA, 1}}));
    Answer(1); // refused
    GmTradeCartEntry entries[kGmTradeCartSlots] = {};
    EXPECT_EQ(GmTradeCartGetEntries(cart, entries), 0u);
    EXPECT_TRUE(FrameIsEnabled(Part(kGmTradeChildModify)));
    Offer(kItemB);
    EXPECT_EQ(GmTradeCartGetEntries(cart, entries), 1u);
    // An answer nobody waits for changes nothing.
    Answer(0);
    EXPECT_EQ(GmTradeCartGetEntries(cart, entries), 1u);
    EXPECT_EQ(State(), kGmTradeEditing);
}

TEST_F(GmTradeTest, ThePartnerChangingAnAcceptedTradeFallsBackAndWarnsOnceResubmitted) {
    Open(0);
    SubmitBothSides(100);
    Click(kGmTradeChildAccept);
    Answer(0);
    ASSERT_EQ(State(), kGmTradeAccepted);
    itemfeed::Trade(4, {kItemA, 1});
    itemfeed::Trade(7);
    EXPECT_EQ(State(), kGmTradeSubmitted);
    EXPECT_FALSE(FrameIsEnabled(Part(kGmTradeChildAccept)));
    EXPECT_FALSE(FrameIsShown(Part(kGmTradeChildWarnModified)));
    EXPECT_TRUE(FrameIsShown(Part(kGmTradeChildPartnerModifying)));
    itemfeed::Trade(2, {0, 3});
    PumpTexts();
    EXPECT_EQ(TextOf(Part(kGmTradeChildPartnerModifying)), L"Tamsin Reed changed the offer (3)");
    itemfeed::Trade(4, {kItemB, 1});
    itemfeed::Trade(3, {250});
    EXPECT_TRUE(FrameIsShown(Part(kGmTradeChildWarnModified)));
    EXPECT_TRUE(FrameIsShown(Part(kGmTradeChildCartPartner)));
    EXPECT_TRUE(FrameIsEnabled(Part(kGmTradeChildAccept)));
    GmTradeCartEntry entries[kGmTradeCartSlots] = {};
    ASSERT_EQ(GmTradeCartGetEntries(Part(kGmTradeChildCartPartner), entries), 1u);
    EXPECT_EQ(entries[0].item, kItemB);
}

TEST_F(GmTradeTest, ACompletedTradeWritesBothOffersAndCloses) {
    Open(0);
    Offer(kItemA);
    SubmitBothSides(0);
    itemfeed::Trade(4, {kItemB, 1});
    itemfeed::Trade(3, {2500});
    g_lines.clear();
    itemfeed::Trade(9);
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_EQ(NoticesOf(kGmTradeNotifyEnded).size(), 1u);
    // The service empties the offers after its notification: the lines were written from them.
    const std::vector<std::wstring> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Tamsin Reed gave you Ember Shard, 2 Platinum 500 Gold.");
    EXPECT_EQ(lines[1], L"You gave Tamsin Reed Ember Shard.");
}

TEST_F(GmTradeTest, AnOfferIsWrittenAsItsItemsThenItsGold) {
    const TradeOfferItem items[2] = {{kItemA, 1}, {kItemB, 1}};
    const TradeOfferItem unknown[1] = {{9999, 1}};
    struct Case {
        uint32_t gold, count;
        const TradeOfferItem* items;
        const wchar_t* text;
    } cases[] = {
        {40, 0, nullptr, L"40 Gold"},
        {3000, 2, items, L"Ember Shard, Ember Shard, 3 Platinum"},
        {0, 1, items, L"Ember Shard"},
        {0, 1, unknown, L""}, // an item the table does not know is left out (logged)
        {0, 0, nullptr, L""},
    };
    for (const Case& c : cases) {
        Array<wchar_t> out;
        GmTradeOfferText(c.gold, c.count, c.items, out);
        EXPECT_EQ(out.Count() ? Decoded(out.Data()) : std::wstring(), c.text) << c.gold << " " << c.count;
    }
}

// The partner offers an item whose information the server sent again without its description: it
// has no name until the description follows, so the partner's cart summary and the closing line
// leave it out instead of stopping the program.
TEST_F(GmTradeTest, APartnersItemAwaitingItsDescriptionIsLeftOutOfTheSummaryAndTheOutcome) {
    Open(0);
    Offer(kItemA);
    SubmitBothSides(0);
    itemfeed::Info(kItemB, 2);
    ASSERT_EQ(ItemCliIsItemDescribed(kItemB), 0u);
    itemfeed::Trade(4, {kItemB, 1});
    itemfeed::Trade(3, {2500});
    PumpTexts();
    GmTradeCartEntry entries[kGmTradeCartSlots] = {};
    ASSERT_EQ(GmTradeCartGetEntries(Part(kGmTradeChildCartPartner), entries), 1u);
    Array<wchar_t> summary;
    CtlTextMlGetText(FrameGetChild(Part(kGmTradeChildCartPartner), kGmTradeCartChildSummary), &summary);
    EXPECT_EQ(std::wstring(summary.Count() ? summary.Data() : L"").find(L"Ember"), std::wstring::npos);
    g_lines.clear();
    itemfeed::Trade(9);
    const std::vector<std::wstring> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Tamsin Reed gave you 2 Platinum 500 Gold.");
    EXPECT_EQ(lines[1], L"You gave Tamsin Reed Ember Shard.");
}

// An own offered item sent again without its description can be neither named nor checked for a
// custom text: accepting waits until the description follows, then goes ahead as before.
TEST_F(GmTradeTest, AcceptingWaitsWhileAnOfferedItemAwaitsItsDescription) {
    Open(0);
    Offer(kItemA);
    SubmitBothSides(0);
    itemfeed::Info(kItemA, 2);
    ASSERT_EQ(ItemCliIsItemDescribed(kItemA), 0u);
    Sent().clear();
    Click(kGmTradeChildAccept);
    EXPECT_EQ(Part(kGmTradeChildWarning), 0u);
    EXPECT_TRUE(Sent().empty());
    itemfeed::Name(kItemA, TextEncodeParams(8, 7u, L"Ember Shard", 0u), 1);
    ASSERT_EQ(ItemCliIsItemDescribed(kItemA), 1u);
    Click(kGmTradeChildAccept);
    EXPECT_EQ(Part(kGmTradeChildWarning), 0u);
    EXPECT_EQ(Sent(), (std::vector<Words>{{7}}));
}

} // namespace

} // namespace uisocial_gm_trade_test
