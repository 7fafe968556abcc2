// The item service on a real game connection: item messages written out byte by byte arrive
// from a loopback game server, are unpacked by their registered formats and applied; a
// message that breaks its format closes the connection; item requests leave with the bytes
// the server expects.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemTimer.h"
#include "Client/Svc/SvcTest.h"

#include <algorithm>
#include <set>

using namespace svctest;
using nettest::Unhex;
using namespace ItemClient;

namespace {


// Three tests run a scripted loopback server against the real client connection. Each lists the
// server's steps (bytes to send, or a number of bytes to wait for), connects, and pumps the client
// until an expected event, a closed connection or the end of the script. Results are then read
// from the item context, the watched UI events, the calls noted by the fake neighbours and the
// bytes the server received. The item context is reached through a global getter, so the tests
// that fill and inspect it reset it at their end.
class ItCliPeerTest : public SvcPeerFixture {
protected:
    // A fixture member, so each test starts with its own clock value and an empty call list.
    SvcFakeNeighbours m_fake;
};

// Each row: a message as the server writes it (u16 code, then the fields little-endian; a
// text as its u16 length and units; a repeat count as one byte).
struct Golden {
    const char* what;
    // Bytes in wire order; the spaces are only for reading. "47 01" is the code 0x0147, which is
    // 327.
    const char* hex;
};
// Every incoming item message but 352, in an order in which each one finds what it needs.
const Golden kIncoming[] = {
    {"327 inventory of agent 7, own",
     "47 01 07 00 00"},
    {"327 inventory of agent 8, another agent's",
     "47 01 08 00 01"},
    {"327 inventory of agent 9, another agent's",
     "47 01 09 00 01"},
    {"354 item 10: model 100, type 2, look 1/2, no definition, value 5",
     "62 01 0A 00 00 00 64 00 00 00 02 01 02 00 00 00 00 00 00 00 00 05 00 00 00"},
    {"354 item 11: a bag item (type 3)",
     "62 01 0B 00 00 00 64 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"356 item 10: kind 4, quantity 3, no name, one modifier",
     "64 01 0A 00 00 00 04 00 00 00 03 00 00 00 00 00 01 00 05 F0 20"},
    {"356 item 11: kind 0, quantity 1",
     "64 01 0B 00 00 00 00 00 00 00 01 00 00 00 00 00 00"},
    {"357 item 12: model 101, type 2, definition 7 byte 9, flags 0x2000, kind 6, quantity 2",
     "65 01 0C 00 00 00 65 00 00 00 02 00 00 00 07 00 09 00 20 00 00 00 00 00 00 06 00 00 00 02 00 00 00 00 00 00"},
    {"357 item 13: model 102, type 2, kind 1",
     "65 01 0D 00 00 00 66 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00"},
    {"322 agent 7: carried bag 50 at position 0, four slots",
     "42 01 07 00 01 00 32 00 04 00 00 00 00"},
    {"322 agent 7: equipment set 51, nine slots",
     "42 01 07 00 02 00 33 00 09 00 00 00 00"},
    {"321 agent 7: item 10 into bag 50 slot 2",
     "41 01 07 00 0A 00 00 00 32 00 02"},
    {"334 agent 7: item 12 into bag 50 slot 3",
     "4E 01 07 00 0C 00 00 00 32 00 03"},
    {"341 agent 7: items 10 and 12 exchange",
     "55 01 07 00 0A 00 00 00 0C 00 00 00"},
    {"326 agent 7: bag 50 compacted",
     "46 01 07 00 32 00"},
    {"332 agent 7: bag 50 to six slots",
     "4C 01 07 00 32 00 06"},
    {"321 agent 7: bag item 11 into bag 50 slot 4",
     "41 01 07 00 0B 00 00 00 32 00 04"},
    {"329 agent 7: bag item 11 becomes carried bag 52 at position 1, five slots",
     "49 01 07 00 01 34 00 05 0B 00 00 00"},
    {"335 agent 7: positions 1 and 3 exchange",
     "4F 01 07 00 01 03"},
    {"343 agent 7: bag item 11 back into bag 50 slot 5",
     "57 01 07 00 0B 00 00 00 32 00 05"},
    {"323 agent 7: 100 gold",
     "43 01 07 00 64 00 00 00"},
    {"338 agent 7: 30 gold less",
     "52 01 07 00 1E 00 00 00"},
    {"324 agent 7: 9 gold in storage",
     "44 01 07 00 09 00 00 00"},
    {"339 agent 7: 4 gold less in storage",
     "53 01 07 00 04 00 00 00"},
    {"330 agent 7: weapon set 1 of item 10 and none",
     "4A 01 07 00 01 0A 00 00 00 00 00 00 00"},
    {"331 agent 7: active weapon set 1",
     "4B 01 07 00 01"},
    {"340 agent 7: item 12 held",
     "54 01 07 00 0C 00 00 00"},
    {"336 agent 7: item 10 taken out",
     "50 01 07 00 0A 00 00 00"},
    {"337 agent 7: equipment set 51 detached",
     "51 01 07 00 33 00"},
    {"345 item 13: extra value 9",
     "59 01 0D 00 00 00 09 00 00 00"},
    {"346 item 12: extra value 0",
     "5A 01 0C 00 00 00"},
    {"316 item 10: quantity 6",
     "3C 01 0A 00 00 00 06 00 00 00"},
    {"317 item 10: custom text \"Fen\"",
     "3D 01 0A 00 00 00 03 00 46 00 65 00 6E 00"},
    {"318 item 10: file 777",
     "3E 01 0A 00 00 00 09 03 00 00"},
    {"350 item 10: profession 3",
     "5E 01 0A 00 00 00 03"},
    {"347 market entry for item 10: 1, 2, listed now",
     "5B 01 0A 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00"},
    {"348 commit of list 2 with value 9",
     "5C 01 02 09"},
    {"315 book row 1, column 2: \"ab\" and three empty texts",
     "3B 01 01 00 00 00 02 02 00 61 00 62 00 00 00 00 00 00 00"},
    {"312 item 10 assigned to 5 for 1.5 seconds",
     "38 01 0A 00 00 00 05 00 00 00 C0 3F"},
    {"349 item 12 handed to agent 15",
     "5D 01 0C 00 00 00 0F 00"},
    {"353 item 13 replaced by none",
     "61 01 00 00 00 00 0D 00 00 00"},
    {"355 item 14: model 103, type 5",
     "63 01 0E 00 00 00 67 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"358 item 12 replaced: model 104, kind 8, quantity 1",
     "66 01 0C 00 00 00 68 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 08 00 00 00 01 00 00 00 00 00 00"},
    {"325 agent 8: inventory ends",
     "45 01 08 00"},
    {"328 agent 9: inventory ends",
     "48 01 09 00"},
    {"313 value 0x01020304",
     "39 01 04 03 02 01"},
    {"314 values 4 and 5",
     "3A 01 04 00 00 00 05 00 00 00"},
    {"319 kind 3, value 8",
     "3F 01 03 08 00 00 00"},
    {"320 ignored",
     "40 01 01 00 00 00 02 00 03"},
    {"344 value 7, 1, 2",
     "58 01 07 00 00 00 01 02"},
    {"351 values 6 and 6",
     "5F 01 06 00 00 00 06 00 00 00"},
    {"359 values 1 and 2 with one data word 7",
     "67 01 01 00 02 00 00 00 01 00 07 00 00 00"},
    {"360",
     "68 01"},
    {"361",
     "69 01"},
    {"362",
     "6A 01"},
    {"363 value 200",
     "6B 01 C8"},
    {"364 notice 12 for agent 34",
     "6C 01 0C 00 22 00"},
    {"365 values 3 and 70000",
     "6D 01 03 70 11 01 00"},
    {"366 values 3 and 4 with data words 1 and 2",
     "6E 01 03 00 04 00 00 00 02 00 01 00 00 00 02 00 00 00"},
    {"367",
     "6F 01"},
    {"368",
     "70 01"},
    {"369 value 1 (the end of the first part)",
     "71 01 01"},
};
// 352 once the equipment record was asked for: agent 7, two entries {slot 1, item 500, five
// upgrades of which three are carried: 11, 12, 13, value 9} and {slot 2, item 600, one
// upgrade 21 (then 22, 23 that do not count), value 8}; then 369 with value 2.
const char kEquipment[] = "60 01 07 00 02 01 F4 01 05 0B 00 0C 00 0D 00 09 00 02 58 02 01 15 00 16 00 17 00 08 00";
// Sent right behind 352, so the second kUiItemValue109 event shows that 352 has already been
// handled.
const char kSecondEnd[] = "71 01 02";

// The script has two halves because 352 has to answer a request: the server sends the whole table,
// waits for the client to ask for the equipment record, and only then sends the record. The table
// is applied as one story, so the checks look at the end state after later messages have undone or
// changed what earlier ones did.
TEST_F(ItCliPeerTest, EveryItemMessageFromTheServerIsUnpackedAndApplied) {
    // Each pair is an event code and the number of payload words to keep from it.
    // kUiItemBagResized keeps three, for example: agent, bag position and new slot count. Signals
    // carry none, so only their count can be checked.
    const uint32_t watch[][2] = {
        {kUiItemDataFA, 5}, {kUiItemData105, 5}, {kUiItemValueF0, 1}, {kUiItemPairF1, 2}, {kUiItemValueE7, 2},
        {kUiItemTriple100, 3}, {kUiItemValueF4, 1}, {kUiItemSignalFB, 0}, {kUiItemSignalFC, 0},
        {kUiItemSignalFD, 0}, {kUiItemValueFE, 1}, {kUiItemPair106, 2}, {kUiItemSignal107, 0},
        {kUiItemSignal108, 0}, {kUiItemValue109, 1}, {kUiItemMarketList, 2}, {kUiItemReplacedOld, 1},
        {kUiItemBagCompacted, 2}, {kUiItemBagResized, 3}, {kUiItemBagsSwapped, 3}, {kUiItemActiveSet, 2},
        {kUiItemEquipmentRecord, 1},
    };
    // Watching has to start before ConnectGame, since the server sends the table without waiting
    // for a request.
    for (const auto& w : watch) Rec().Watch(w[0], w[1]);
    // A fixed clock makes the timer of message 312 predictable: 40000 plus 1.5 seconds gives the
    // 41500 checked below.
    m_fake.serverTime = 40000;
    std::string first;
    std::set<uint32_t> codes;
    for (const Golden& g : kIncoming) {
        const std::string b = Unhex(g.hex);
        // The code is the first two bytes, low byte first: 47 01 gives 0x47 | 0x01 << 8 = 327. The
        // casts to uint8_t keep a byte of 0x80 or more from being sign-extended where char is
        // signed. The set drops repeats, such as the three 327 rows.
        codes.insert(uint8_t(b[0]) | uint32_t(uint8_t(b[1])) << 8);
        first += b;
    }
    // 352 is not in the table, so its code is added by hand. The second 369 needs no entry, as the
    // table already ends with one.
    codes.insert(uint8_t(Unhex(kEquipment)[0]) | uint32_t(uint8_t(Unhex(kEquipment)[1])) << 8);
    // The codes run from 312 to 369, which is 58 numbers, and 333 and 342 are not among them,
    // leaving 56. A new message needs a row in the table and a new count here.
    ASSERT_EQ(codes.size(), 56u); // every incoming item message
    ASSERT_EQ(*codes.begin(), 312u);
    ASSERT_EQ(*codes.rbegin(), 369u);
    // The Expect step only holds the script until four bytes have come in; what they are is
    // checked at the end against everything the server received.
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, first},
        {AuthPeerStep::Expect, "", 4}, // the equipment record request
        {AuthPeerStep::Send, Unhex(kEquipment) + Unhex(kSecondEnd)},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    // 369 is the last row of the table and raises this event, so once it is seen the rows before
    // it have been handled and the state can be inspected.
    ASSERT_TRUE(Pump([&] { return Rec().Count(kUiItemValue109) == 1; })) << m_game.Error();
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ctx, nullptr);
    const auto words = [&](uint32_t code) { return Rec().Last(code).words; };
    using W = std::vector<uint32_t>;

    // Inventories, bags and placements.
    EXPECT_EQ(ItemCliGetInventoryAgent(), 7u);
    // Agents 8 and 9 were given inventories by 327 and lost them again through 325 and 328, the
    // two messages that end an inventory.
    EXPECT_EQ(ItemCliInventoryFind(8), nullptr);
    EXPECT_EQ(ItemCliInventoryFind(9), nullptr);
    // 323 gives 100 and 338 takes 30 away. Storage works the same way with 324 and 339: 9 less 4
    // leaves 5.
    EXPECT_EQ(ItemCliGetGold(), 70u);
    EXPECT_EQ(ItemCliGetStorageGold(), 5u);
    EXPECT_EQ(ItemCliGetActiveWeaponSet(), 1u);
    CInventory* inv = ItemCliInventoryFind(7);
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(inv->equipment, nullptr);
    // Bag 52 was put at position 1, moved to 3 by the exchange in 335, and turned back into a
    // plain item by 343, so both positions must be empty.
    EXPECT_EQ(inv->bags[1], nullptr);
    EXPECT_EQ(inv->bags[3], nullptr);
    CBag* bag = ItemCliBagFind(50);
    ASSERT_NE(bag, nullptr);
    // The bag was created with four slots by 322 and enlarged to six by 332.
    EXPECT_EQ(bag->slots.size(), 6u);
    EXPECT_EQ(words(kUiItemBagCompacted), (W{7, 0}));
    EXPECT_EQ(words(kUiItemBagResized), (W{7, 0, 6}));
    EXPECT_EQ(words(kUiItemBagsSwapped), (W{7, 1, 3}));
    EXPECT_EQ(words(kUiItemActiveSet), (W{7, 1}));

    CItem* item10 = ItemCliFindItem(ctx, 10);
    ASSERT_NE(item10, nullptr);
    EXPECT_EQ(item10->look.model, 100u);
    EXPECT_EQ(item10->look.lookByte, 1u);
    EXPECT_EQ(item10->look.lookWord, 2u);
    EXPECT_EQ(item10->look.value, 5u);
    EXPECT_EQ(item10->kindCode, 4u);
    // 356 set the quantity to 3; the later 316 overrides it with 6.
    EXPECT_EQ(item10->quantity, 6u);
    // Message 356 carries one modifier, the bytes 00 05 F0 20 read low byte first. The stored list
    // is expected to hold a second word, 0xC0000000, that is not in that message.
    EXPECT_EQ(item10->modifiers, (W{0x20F00500u, 0xC0000000u}));
    EXPECT_EQ(item10->holdingBag, nullptr); // taken out
    EXPECT_EQ(*item10->customText, L"Fen");
    EXPECT_EQ(item10->profession, 3u);
    CItem* item11 = ItemCliFindItem(ctx, 11);
    ASSERT_NE(item11, nullptr);
    // While it was bag 52, item 11 was a bag of its own; 343 ends that and places it in slot 5 of
    // bag 50, so it now has a holding bag and no own bag.
    EXPECT_EQ(item11->ownBag, nullptr);
    EXPECT_EQ(item11->holdingBag, bag);
    EXPECT_EQ(item11->slot, 5u);
    CItem* item12 = ItemCliFindItem(ctx, 12);
    ASSERT_NE(item12, nullptr); // remade by the replacement
    EXPECT_EQ(item12->look.model, 104u);
    EXPECT_EQ(item12->kindCode, 8u);
    // Item 12 had been in bag 50 and was held by the agent. Neither link may survive its
    // replacement, or the bag and the inventory would still point to the earlier item.
    EXPECT_EQ(item12->holdingBag, nullptr);
    EXPECT_EQ(item12->extraValue, 0u);
    // Items 10 and 12 were what the bag held when 326 compacted it. Both have left since, so the
    // first slot must be empty again.
    EXPECT_EQ(bag->slots[0], nullptr);
    EXPECT_EQ(inv->heldBundle, nullptr);
    // 353 names the new item first and the old one second. With 0 as the new item, 13 simply
    // disappears, and the event reports the old number.
    EXPECT_EQ(ItemCliFindItem(ctx, 13), nullptr);
    EXPECT_EQ(words(kUiItemReplacedOld), (W{13}));
    ASSERT_NE(ItemCliFindItem(ctx, 14), nullptr);
    EXPECT_EQ(ItemCliFindItem(ctx, 14)->look.type, 5u);
    EXPECT_EQ(m_fake.CountOf("DnRequestFiles"), 1u);

    // Tables and timers.
    const wchar_t* texts[4] = {};
    // The assertion stops the test before the pointers are used, because building a std::wstring
    // from a null pointer is undefined. The three texts of length zero must come back as empty
    // strings, not as null.
    ASSERT_EQ(ItemBookTextGet(1, 2, texts), 1u);
    EXPECT_EQ(std::wstring(texts[0]), L"ab");
    EXPECT_EQ(std::wstring(texts[3]), L"");
    // The entry in 347 does not name a list; the number 2 arrives with the commit in 348. That is
    // why the entry comes first in the table.
    const ItemMarketList* list = ItemMarketGetList(2);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].itemId, 10u);
    EXPECT_EQ(list->entries[0].valueB, 2u);
    EXPECT_EQ(list->value, 9u);
    ItemAssignTimer* timer = ItemTimerFind(ctx, 10);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->Assignee(), 5u);
    uint32_t due = 0;
    ASSERT_EQ(timer->FirstDue(&due), 1u);
    // 312 carries the float 1.5 (00 00 C0 3F), which becomes 1500 milliseconds on top of the
    // server time 40000.
    EXPECT_EQ(due, 41500u);

    // Values passed on.
    EXPECT_EQ(words(kUiItemValueF0), (W{0x01020304}));
    EXPECT_EQ(words(kUiItemPairF1), (W{4, 5}));
    // The first word is not the 3 from the message: for kind 3 the event is expected to carry 0,
    // with the value 8 unchanged.
    EXPECT_EQ(words(kUiItemValueE7), (W{0, 8}));
    EXPECT_EQ(words(kUiItemTriple100), (W{7, 1, 2}));
    EXPECT_EQ(words(kUiItemValueF4), (W{6}));
    // The event has room for three data words whatever the message carries. 359 sends only the
    // word 7, so the other two are zero; 366 below sends two and leaves one zero.
    EXPECT_EQ(words(kUiItemDataFA), (W{1, 2, 7, 0, 0}));
    EXPECT_EQ(words(kUiItemData105), (W{3, 4, 1, 2, 0}));
    EXPECT_EQ(words(kUiItemValueFE), (W{200}));
    EXPECT_EQ(words(kUiItemPair106), (W{3, 70000}));
    for (uint32_t code : {kUiItemSignalFB, kUiItemSignalFC, kUiItemSignalFD, kUiItemSignal107, kUiItemSignal108})
        EXPECT_EQ(Rec().Count(code), 1u) << std::hex << code;
    // Notice 364 raises no watched event; it goes to the agent view, where the fake neighbours
    // note the call with its arguments.
    EXPECT_EQ(std::count(m_fake.Calls().begin(), m_fake.Calls().end(), std::string("AgentViewItemNotice(12, 34)")),
              1);

    // The equipment record: asked, then filled.
    EXPECT_EQ(ItemCliRequestEquipmentRecord(7), 1);
    ASSERT_TRUE(Pump([&] { return Rec().Count(kUiItemValue109) == 2; })) << m_game.Error();
    ItemEquipmentRecord out{};
    // The result 1 says that a record for agent 7 is there. The record was zeroed beforehand, so
    // the values below can only come from this call.
    ASSERT_EQ(ItemCliGetEquipmentRecord(7, &out), 1u);
    EXPECT_EQ(out.count, 2u);
    // The count stays at the 5 the server sent although only three upgrades are carried, so code
    // walking the upgrades must stop at three and not trust the count.
    EXPECT_EQ((W{out.entries[0].slot, out.entries[0].itemNumber, out.entries[0].upgradeCount, out.entries[0].upgrades[0],
                 out.entries[0].upgrades[1], out.entries[0].upgrades[2], out.entries[0].value}),
              (W{1, 500, 5, 11, 12, 13, 9}));
    // Here the count is 1, so the 22 and 23 that follow on the wire are read past but stored as
    // zero.
    EXPECT_EQ((W{out.entries[1].slot, out.entries[1].itemNumber, out.entries[1].upgradeCount, out.entries[1].upgrades[0],
                 out.entries[1].upgrades[1], out.entries[1].upgrades[2], out.entries[1].value}),
              (W{2, 600, 1, 21, 0, 0, 8}));
    EXPECT_EQ(words(kUiItemEquipmentRecord), (W{7}));
    // The peer's opening exchange counts as steps too, so its size is added to the script's.
    // Waiting for the end makes sure the received bytes are complete before they are compared.
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    // Requests carry their number with the top bit set: 139 is 0x008B and leaves as 0x808B, low
    // byte first, followed by agent 7. The opening exchange is not part of Received.
    EXPECT_EQ(nettest::Hex(m_game.Received()), "8B 80 07 00");
    EXPECT_NE(GcGetGameConnection(), nullptr); // every message kept the connection
    ItemCliReset();
}

// Message 359 writes its number of data words as two bytes, here 04 00, one more than its format
// allows. The valid 313 in front proves that messages were being handled up to that point, and the
// one behind proves that nothing is handled after it.
TEST_F(ItCliPeerTest, AMessageThatBreaksItsFormatClosesTheConnection) {
    Rec().Watch(kUiItemValueF0, 1);
    Rec().Watch(kUiItemDataFA, 5);
    // 313, then 359 with four data words where three at most fit, then 313 again.
    const std::string bytes = Unhex("39 01 01 00 00 00") +
                              Unhex("67 01  01 00  02 00 00 00  04 00  07 00 00 00 08 00 00 00 09 00 00 00 0A 00 00 00") +
                              Unhex("39 01 02 00 00 00");
    // All three messages go out in one step, so the last 313 may already have reached the client
    // when the bad one is found; it must be dropped even then.
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Send, bytes}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([&] { return GcGetGameConnection() == nullptr; })) << m_game.Error();
    EXPECT_EQ(Rec().Count(kUiItemValueF0), 1u);
    // The value 1 belongs to the first 313; a 2 would mean that reading went on past the broken
    // message.
    EXPECT_EQ(Rec().Last(kUiItemValueF0).words, (std::vector<uint32_t>{1}));
    // The broken message must not be passed on in part, not even with the three words that would
    // fit.
    EXPECT_EQ(Rec().Count(kUiItemDataFA), 0u);
}

TEST_F(ItCliPeerTest, RequestsLeaveWithTheBytesTheServerExpects) {
    // The rows must stay in the order of the calls below, because the bytes are compared as one
    // run. Some arguments change on the way: bag position 2 leaves as 03 in 113, slot 0 leaves as
    // 01 in 131, and a position without a bag is written as bag number 0. In 120, slot 3 leaves as
    // 03.
    const Golden kRequests[] = {
        {"130 gold 1000, storage 250", "82 80  E8 03 00 00  FA 00 00 00"},
        {"129 salvage choice 2", "81 80  02"},
        {"138 slot 8, option 13", "8A 80  08  0D"},
        {"112 items 11 and 12 on item 10", "70 80  0A 00 00 00  02 00  0B 00 00 00  0C 00 00 00"},
        {"140 agent 7: item 339, upgrades 300 and 389, values 1, 9, 3", "8C 80  07 00  53 01  02 00  2C 01 85 01  01  09  03"},
        {"113 bag item 11 to position 2", "71 80  0B 00 00 00  03"},
        {"139 agent 7", "8B 80  07 00"},
        {"120 item 12 to bag 60, slot 3", "78 80  0C 00 00 00  3C 00  03"},
        {"131 bag item 13 back to position 4 (no bag), slot 0", "83 80  0D 00 00 00  00 00  01"},
        {"109 page 2 of book 10 to the book window", "6D 80  0A 00 00 00  02  00 00  FF"},
    };
    std::vector<AuthPeerStep> steps;
    std::string want;
    for (const Golden& g : kRequests) {
        want += Unhex(g.hex);
        // Only the length is given to the peer. The content is collected in want and compared at
        // the end, so a mismatch shows the whole stream instead of a stalled step.
        steps.push_back({AuthPeerStep::Expect, "", uint32_t(Unhex(g.hex).size())});
    }
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ctx, nullptr);
    CInventory* inv = ItemCliInventoryCreate(7, 0);
    for (uint32_t id : {10u, 11u, 12u, 13u}) {
        // Items 11 and 13 get type 3, a bag item, since they are the ones equipped and unequipped
        // as bags; 10 and 12 are ordinary items of type 2.
        ItemCliItemSetInfo(ctx, id, 100, id == 11 || id == 13 ? 3 : 2, 0, 0, 0, 0, 0, 0, nullptr);
        ItemCliItemSetName(ctx, id, 0, 1, L"", 0, nullptr);
    }
    CBag* bag = ItemCliBagNew();
    // Position 1 and number 60 differ on purpose of the check: ItemCliMoveItem below is given
    // position 1, and the request must carry 60 (3C 00).
    ItemCliBagInit(bag, 1, 1, 60, 4, nullptr);
    ItemCliInvAttachBag(inv, bag);
    CBag* own = ItemCliBagNew();
    // This bag is made from item 13, which gives ItemCliUnequipBag an equipped bag to take off.
    ItemCliBagInit(own, 1, 2, 61, 4, ItemCliFindItem(ctx, 13));
    ItemCliInvAttachBag(inv, own);

    const uint32_t items[2] = {11, 12};
    const uint16_t upgrades[2] = {300, 389};
    // Each call returns 1 when its request is accepted for sending. They follow the rows of
    // kRequests one for one.
    EXPECT_EQ(ItemCliMoveGold(1000, 250), 1);
    EXPECT_EQ(ItemCliSalvageChoose(2), 1);
    EXPECT_EQ(ItemCliSetPvpSlotOption(8, 13), 1);
    EXPECT_EQ(ItemCliUseItemsOnItem(10, 2, items), 1);
    EXPECT_EQ(ItemCliRequestPvpItem(7, 339, 2, upgrades, 1, 9, 3), 1);
    EXPECT_EQ(ItemCliEquipBag(11, 2), 1);
    EXPECT_EQ(ItemCliRequestEquipmentRecord(7), 1);
    EXPECT_EQ(ItemCliMoveItem(12, 1, 3), 1);
    EXPECT_EQ(ItemCliUnequipBag(13, 4, 0), 1);
    EXPECT_EQ(ItemCliBookRemovePage(10, 2, -1, -1), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    // Comparing the joined bytes checks the order as well, and that no request sent anything extra
    // in between.
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
    ItemCliReset();
}

} // namespace
