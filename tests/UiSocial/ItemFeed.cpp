// The server's side of the item window tests: see ItemFeed.h.
#include "tests/UiSocial/ItemFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Client/Svc/Trade/TrdCliApi.h"
#include "Text/TextApi.h"

#include <algorithm>

using svctest::SvcMsg;

namespace itemfeed {

// Stopping removes the hook but leaves the records, so a test can still read them until the next
// start clears them.
void CaptureSends(bool on) {
    if (on) svctest::SvcSentRecords().clear();
    SvcTestSetSendHook(on ? &svctest::SvcRecordSend : nullptr);
}

// This is the recorder's own list, not a copy: a held reference sees later sends, and the next
// start empties it.
std::vector<std::vector<uint32_t>>& Sent() { return svctest::SvcSentRecords(); }

// Like the other helpers here, it expects Deliver to return 1. A failed expectation marks the test
// failed but does not stop it.
void Inventory(uint32_t agent, uint32_t other) { EXPECT_EQ(SvcMsg(327).U(agent).U(other).Deliver(), 1); }

void Bag(uint32_t agent, uint32_t type, uint32_t kind, uint32_t bagId, uint32_t slots, uint32_t bagItem) {
    EXPECT_EQ(SvcMsg(322).U(agent).U(type).U(kind).U(bagId).U(slots).U(bagItem).Deliver(), 1);
}

void Item(uint32_t id, uint32_t type, uint32_t flags, uint32_t quantity, uint32_t lookByte, uint32_t lookWord,
          uint32_t definition, const std::vector<uint32_t>& modifiers) {
    // Fields follow the message's order, not the parameters': the flags come after the look and
    // definition, with a zero between.
    EXPECT_EQ(SvcMsg(354).U(id).U(5001).U(type).U(lookByte).U(lookWord).U(definition).U(0).U(flags).U(5).Deliver(), 1);
    // Text 8 is "%str1%" in the harness's strings, so this coded name decodes to the plain words.
    const std::wstring name = TextEncodeParams(8, 7u, L"Ember Shard", 0u);
    SvcMsg named(356);
    // The modifier count goes ahead of the words: two modifiers send 2 and then both words, none
    // sends just 0.
    named.U(id).U(0).U(quantity).Str(name).Repeat(uint32_t(modifiers.size()));
    for (uint32_t w : modifiers) named.U(w);
    EXPECT_EQ(named.Deliver(), 1);
}

void Info(uint32_t id, uint32_t type) {
    // Look, definition and flags go out as zero, whatever Item sent for this id before.
    EXPECT_EQ(SvcMsg(354).U(id).U(5001).U(type).U(0).U(0).U(0).U(0).U(0).U(5).Deliver(), 1);
}

void Name(uint32_t item, const std::wstring& coded, uint32_t quantity) {
    EXPECT_EQ(SvcMsg(356).U(item).U(0).U(quantity).Str(coded).Repeat(0).Deliver(), 1);
}

void Place(uint32_t agent, uint32_t item, uint32_t bagId, uint32_t slot) {
    EXPECT_EQ(SvcMsg(321).U(agent).U(item).U(bagId).U(slot).Deliver(), 1);
}
void Quantity(uint32_t item, uint32_t quantity) { EXPECT_EQ(SvcMsg(316).U(item).U(quantity).Deliver(), 1); }
void Gold(uint32_t agent, uint32_t amount) { EXPECT_EQ(SvcMsg(323).U(agent).U(amount).Deliver(), 1); }
void StorageGold(uint32_t agent, uint32_t amount) { EXPECT_EQ(SvcMsg(324).U(agent).U(amount).Deliver(), 1); }
void SetGold(uint32_t agent, uint32_t carried, uint32_t storage) {
    // Both amounts are read from the client first, because the messages carry differences, not
    // totals. An amount that already matches sends nothing.
    const uint32_t c = ItemCliGetGold(), s = ItemCliGetStorageGold();
    if (carried != c) {
        // The smaller is taken from the larger, so the unsigned difference cannot wrap: going from
        // 100 to 30 sends 338 with 70, and from 30 to 100 sends 323 with 70.
        EXPECT_EQ(SvcMsg(carried > c ? 323 : 338).U(agent).U(carried > c ? carried - c : c - carried).Deliver(), 1);
    }
    if (storage != s) {
        EXPECT_EQ(SvcMsg(storage > s ? 324 : 339).U(agent).U(storage > s ? storage - s : s - storage).Deliver(), 1);
    }
}
void Resize(uint32_t agent, uint32_t bagId, uint32_t slots) { EXPECT_EQ(SvcMsg(332).U(agent).U(bagId).U(slots).Deliver(), 1); }
void SwapBags(uint32_t agent, uint32_t a, uint32_t b) { EXPECT_EQ(SvcMsg(335).U(agent).U(a).U(b).Deliver(), 1); }
void Visibility(uint32_t set, uint32_t mask) { EXPECT_EQ(SvcMsg(240).U(set).U(mask).Deliver(), 1); }
void DetachBag(uint32_t agent, uint32_t bagId) { EXPECT_EQ(SvcMsg(337).U(agent).U(bagId).Deliver(), 1); }
void TitleTrack(uint32_t track, uint32_t tier, uint32_t tierValue) {
    // The tier's entry goes first, since the track message below refers to it by number.
    EXPECT_EQ(SvcMsg(244).U(tier).U(0).U(tierValue).Str(L"Tier").Deliver(), 1);
    EXPECT_EQ(SvcMsg(247).U(track).U(0).U(1).U(tier).U(0).U(0).U(0).U(0).U(0).Str(L"Track").Str(L"Rank").Deliver(), 1);
}
void TakeOut(uint32_t agent, uint32_t item) { EXPECT_EQ(SvcMsg(336).U(agent).U(item).Deliver(), 1); }

void Offer(uint32_t item, uint32_t quantity) {
    auto* trade = SvcGet<TradeCliContext>(PropSlotTrade);
    ASSERT_NE(trade, nullptr);
    // Written straight into the trade context without a message. Repeated calls for one item add
    // separate entries.
    trade->own.items.push_back(TradeOfferItem{item, quantity});
}

void Trade(uint32_t code, const std::vector<uint32_t>& fields) {
    SvcMsg m(code);
    for (uint32_t f : fields) m.U(f);
    EXPECT_EQ(m.Deliver(), 1);
}

void PlayerName(uint32_t player, const std::wstring& name) {
    CharCliPlayer* p = CharCliPlayerAt(player, "item feed");
    ASSERT_NE(p, nullptr);
    p->displayName = TextEncodeParams(8, 7u, name.c_str(), 0u);
    p->rawName = name;
}

void Player(uint32_t player, uint32_t agent) {
    CharCliPlayerAt(player, "item feed")->agent = agent;
    MsCliCtx()->playerNumber = player;
}

void Hero(uint32_t hero, uint32_t agent, uint32_t inventory) {
    auto& heroes = CharCliCtx()->heroAgents;
    CharCliHeroAgent record{};
    record.hero = hero;
    record.agent = agent;
    record.inventory = inventory;
    // Inserting at the lower bound keeps the list ascending by agent: 50 goes between 40 and 60.
    // An agent already listed gets a second record ahead of the first.
    const auto at = std::lower_bound(heroes.begin(), heroes.end(), agent,
                                     [](const CharCliHeroAgent& a, uint32_t v) { return a.agent < v; });
    heroes.insert(at, record);
}

} // namespace itemfeed
