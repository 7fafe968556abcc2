// The gallery's player trade: a partner known to the character service, the items the partner
// offers known to the item service, and the trade window opened as the server opens a trade the
// partner proposes. The player views it, offers three items of the first bag and some gold and
// submits; the partner offers three items and gold and submits too. Every step goes through the
// trade window's own controls and the services' registered handlers (the server's answers), so
// the window holds one request at a time as it does in play. And the first quest's objectives.
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Trade/TrdCliApi.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmTrade.h"
#include "Ui/Social/GmTradeCart.h"

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kTradePartner = 14, kTradePartnerAgent = 0;
constexpr uint32_t kTradeWindow = 53, kTradeInventoryWindow = 17;
// The partner's items: their own ids, the gallery's item model (its icon colour) and names of
// the gallery's strings.
constexpr uint32_t kTradePartnerItemFirst = 2300; // apart from the vendor's offers (2100, GalleryStateGuild.cpp) and the tome (2200)
constexpr uint32_t kTradeItemModel = 5001;
constexpr uint32_t kTradePartnerGold = 1200, kTradePlayerGold = 250;
// The player's offer: items of the first bag holding one piece each (GalleryState.cpp gives item
// 2000 + i the quantity 1 + i % 3), so no quantity is asked.
constexpr uint32_t kTradeOwnItems[kTradeOwnItemCount] = {2000, 2003, 2006};

// The server's answer to the request in flight: 0 carried out.
void TradeAnswer(uint32_t answer) { EXPECT_EQ(SvcMsg(1).U(answer).Deliver(), 1); }

} // namespace

namespace {

// The tome: book 0 (four pages), every page in it. It stays out of the bags (the bags' pictures
// count their item cells).
constexpr uint32_t kBookItem = 2200, kBookId = 0, kBookPages = 0xF;
constexpr uint32_t kModBookId = 647, kModBookPages = 648;

constexpr uint32_t ModifierWord(uint32_t id, uint32_t value) { return id << 20 | value; }

} // namespace

void BuildBook() {
    EXPECT_EQ(SvcMsg(354).U(kBookItem).U(kTradeItemModel).U(11).U(0).U(0).U(0).U(0).U(0).U(5).Deliver(), 1);
    EXPECT_EQ(SvcMsg(356).U(kBookItem).U(0).U(1).Str(TextEncode(74120)).Repeat(2)
                  .U(ModifierWord(kModBookId, kBookId)).U(ModifierWord(kModBookPages, kBookPages)).Deliver(),
              1);
}

void BuildBookEmpty() {
    // A tome the player holds before finding any of its pages: the page mask is empty.
    EXPECT_EQ(SvcMsg(354).U(kBookItem).U(kTradeItemModel).U(11).U(0).U(0).U(0).U(0).U(0).U(5).Deliver(), 1);
    EXPECT_EQ(SvcMsg(356).U(kBookItem).U(0).U(1).Str(TextEncode(74120)).Repeat(2)
                  .U(ModifierWord(kModBookId, kBookId)).U(ModifierWord(kModBookPages, 0)).Deliver(),
              1);
}

FrameId OpenBook(FrameId view) {
    // The server's book notice: {item, sound} (no sound).
    EXPECT_EQ(SvcMsg(314).U(kBookItem).U(0).Deliver(), 1);
    return FrameGetChild(view, kBookChild);
}

void BuildTrade() {
    BuildBook();
    EXPECT_EQ(SvcMsg(89).U(kTradePartner).U(kTradePartnerAgent).U(0).U(0).U(0).U(0).Str(L"Wynn Farrow").Deliver(), 1);
    for (uint32_t i = 0; i < kTradePartnerItems; ++i) {
        const uint32_t id = kTradePartnerItemFirst + i;
        EXPECT_EQ(SvcMsg(354).U(id).U(kTradeItemModel).U(11).U(0).U(0).U(0).U(0).U(0).U(5).Deliver(), 1);
        EXPECT_EQ(SvcMsg(356).U(id).U(0).U(1).Str(TextEncode(74100 + i)).Repeat(0).Deliver(), 1);
    }
}

void BuildQuestObjectives() {
    // A quest's objectives are one coded text, each objective after "{s}" (open) or "{sc}"
    // (done); the mission's objectives (message 188) are the log's other entry.
    EXPECT_EQ(SvcMsg(84).U(300u).Str(TextEncode(74110)).Deliver(), 1);
}

FrameId OpenTrade(FrameId view) {
    // The partner proposes: the server opens the session (trade message 0), the view opens the
    // window on its prompt, and the player looks at the trade.
    EXPECT_EQ(SvcMsg(0).U(kTradePartner).Deliver(), 1);
    const FrameId trade = GmViewWindowGet(view, kTradeWindow);
    if (!trade) return 0;
    FrameSend(trade, kGmTradeMsgView, 0, 0);
    // Looking at the trade opens the inventory beside it, to drag items from: one window a
    // picture, so it closes again.
    GmViewWindowOpen(view, kTradeInventoryWindow, 0, 0);
    // The player's offer, one item at a time, each confirmed by the server.
    const FrameId cart = FrameGetChild(trade, kGmTradeChildCartPlayer);
    for (uint32_t item : kTradeOwnItems) {
        if (cart) FrameSend(cart, kGmTradeCartMsgDrop, intptr_t(item), 0);
        TradeAnswer(0);
    }
    // The gold, then the offer submitted.
    if (const FrameId gold = FrameGetChild(trade, kGmTradeChildGoldPlayer))
        FrameSend(gold, kGmGoldEditMsgSetAmount, intptr_t(kTradePlayerGold), 0);
    if (const FrameId modify = FrameGetChild(trade, kGmTradeChildModify)) FrameSend(modify, 70, 0, 0);
    TradeAnswer(0);
    // The partner's offer: the items, then the gold, which submits it.
    for (uint32_t i = 0; i < kTradePartnerItems; ++i)
        EXPECT_EQ(SvcMsg(4).U(kTradePartnerItemFirst + i).U(1).Deliver(), 1);
    EXPECT_EQ(SvcMsg(3).U(kTradePartnerGold).Deliver(), 1);
    EXPECT_EQ(FrameSend(trade, kGmTradeMsgState, 0, 0), intptr_t(kGmTradeSubmitted)) << "the player's offer was not submitted";
    return trade;
}

void CloseRecord(FrameId view, uint32_t index) {
    CloseHeroes(view, index);
    ClosePvpItems(view, index);
    // Closing the trade window asks the server to cancel; the server carries the cancel out and
    // the window closes itself.
    const FrameId trade = index == kTradeWindow ? GmViewWindowGet(view, kTradeWindow) : 0;
    if (!trade) return;
    GmViewWindowOpen(view, kTradeWindow, 0, 0);
    if (FrameIsValid(trade)) TradeAnswer(0);
}

FrameId OpenFeatBoard(FrameId view) {
    // The character service's feat notice of kind 2 hands the board the set (of the player's
    // agent); the board asks for its selected page and the server answers with it.
    constexpr uint32_t kFeatNoticeSet = 2, kFeatSet = 1, kFeatBoardWindow = 12;
    EXPECT_EQ(SvcMsg(131).U(kAgent).U(kFeatNoticeSet).U(kFeatSet).Deliver(), 1);
    FeatsAnswer();
    return GmViewWindowGet(view, kFeatBoardWindow);
}

} // namespace gallerystate
