// The item service on a real game connection: item messages written out byte by byte arrive
// from a loopback game server, are unpacked by their registered formats and applied; a
// message that breaks its format closes the connection; item requests leave with the bytes
// the server expects.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemTimer.h"

#include <cctype>

using namespace svctest;
using namespace ItemClient;

namespace {

// "38 01 0A" -> the bytes.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (std::isspace(static_cast<unsigned char>(hex[i]))) {
            ++i;
            continue;
        }
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

class ItCliPeerTest : public SvcPeerFixture {
protected:
    SvcFakeNeighbours m_fake;
};

// Each row: a message as the server writes it.
struct Golden {
    const char* what;
    const char* hex;
};
const Golden kIncoming[] = {
    {"327 inventory of agent 7, own", "47 01  07 00  00"},
    {"354 item 10: model 100, type 2, look 1/2, no definition, flags 0, value 5",
     "62 01  0A 00 00 00  64 00 00 00  02  01  02 00  00 00  00  00 00 00 00  05 00 00 00"},
    {"356 item 10: kind 4, quantity 3, empty name, one modifier 0x20F00500",
     "64 01  0A 00 00 00  04 00 00 00  03 00 00 00  00 00  01  00 05 F0 20"},
    {"322 agent 7: carried bag 50 at position 0, four slots, no bag item",
     "42 01  07 00  01  00  32 00  04  00 00 00 00"},
    {"321 agent 7: item 10 into bag 50, slot 2", "41 01  07 00  0A 00 00 00  32 00  02"},
    {"323 agent 7: 100 gold", "43 01  07 00  64 00 00 00"},
    {"315 book row 1, column 2: \"ab\" and three empty texts",
     "3B 01  01 00 00 00  02  02 00 61 00 62 00  00 00  00 00  00 00"},
    {"347 market entry for item 10: 1, 2, listed now", "5B 01  0A 00 00 00  01 00 00 00  02 00 00 00  00 00 00 00"},
    {"348 commit of list 2 with value 9", "5C 01  02  09"},
    {"359 values 1 and 2 with one data word 7", "67 01  01 00  02 00 00 00  01 00  07 00 00 00"},
    {"312 item 10 assigned to 5 for 1.5 seconds", "38 01  0A 00 00 00  05 00  00 00 C0 3F"},
    {"313 value 0x01020304", "39 01  04 03 02 01"},
    {"369 value 1", "71 01  01"},
};

TEST_F(ItCliPeerTest, ItemMessagesFromTheServerAreUnpackedAndApplied) {
    Rec().Watch(kUiItemDataFA, 5);
    Rec().Watch(kUiItemValueF0, 1);
    Rec().Watch(kUiItemValue109, 1);
    Rec().Watch(kUiItemMarketList, 2);
    m_fake.serverTime = 40000;
    std::string all;
    for (const Golden& g : kIncoming) all += Unhex(g.hex);
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Send, all}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([&] { return Rec().Count(kUiItemValue109) == 1; })) << m_game.Error();
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ctx, nullptr);

    EXPECT_EQ(ItemCliGetInventoryAgent(), 7u);
    EXPECT_EQ(ItemCliGetGold(), 100u);
    CItem* item = ItemCliFindItem(ctx, 10);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->look.model, 100u);
    EXPECT_EQ(item->look.type, 2u);
    EXPECT_EQ(item->look.lookByte, 1u);
    EXPECT_EQ(item->look.lookWord, 2u);
    EXPECT_EQ(item->look.value, 5u);
    EXPECT_EQ(item->kindCode, 4u);
    EXPECT_EQ(item->quantity, 3u);
    EXPECT_EQ(item->modifiers, (std::vector<uint32_t>{0x20F00500u, 0xC0000000u}));
    EXPECT_EQ(item->holdingBag, ItemCliBagFind(50));
    EXPECT_EQ(item->slot, 2u);
    EXPECT_EQ(ItemCliGetBagSlotCount(0), 4u);

    const wchar_t* texts[4] = {};
    ASSERT_EQ(ItemBookTextGet(1, 2, texts), 1u);
    EXPECT_EQ(std::wstring(texts[0]), L"ab");
    EXPECT_EQ(std::wstring(texts[3]), L"");

    const ItemMarketList* list = ItemMarketGetList(2);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].itemId, 10u);
    EXPECT_EQ(list->entries[0].valueB, 2u);
    EXPECT_EQ(list->value, 9u);

    EXPECT_EQ(Rec().Last(kUiItemDataFA).words, (std::vector<uint32_t>{1, 2, 7, 0, 0}));
    EXPECT_EQ(Rec().Last(kUiItemValueF0).words, (std::vector<uint32_t>{0x01020304}));

    ItemAssignTimer* timer = ItemTimerFind(ctx, 10);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->Assignee(), 5u);
    uint32_t due = 0;
    ASSERT_EQ(timer->FirstDue(&due), 1u);
    EXPECT_EQ(due, 41500u);
    EXPECT_NE(GcGetGameConnection(), nullptr); // every message kept the connection
    ItemCliReset();
}

TEST_F(ItCliPeerTest, AMessageThatBreaksItsFormatClosesTheConnection) {
    Rec().Watch(kUiItemValueF0, 1);
    Rec().Watch(kUiItemDataFA, 5);
    // 313, then 359 with four data words where three at most fit, then 313 again.
    const std::string bytes = Unhex("39 01 01 00 00 00") +
                              Unhex("67 01  01 00  02 00 00 00  04 00  07 00 00 00 08 00 00 00 09 00 00 00 0A 00 00 00") +
                              Unhex("39 01 02 00 00 00");
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Send, bytes}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ASSERT_TRUE(Pump([&] { return GcGetGameConnection() == nullptr; })) << m_game.Error();
    EXPECT_EQ(Rec().Count(kUiItemValueF0), 1u);
    EXPECT_EQ(Rec().Last(kUiItemValueF0).words, (std::vector<uint32_t>{1}));
    EXPECT_EQ(Rec().Count(kUiItemDataFA), 0u);
}

TEST_F(ItCliPeerTest, RequestsLeaveWithTheBytesTheServerExpects) {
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
        steps.push_back({AuthPeerStep::Expect, "", uint32_t(Unhex(g.hex).size())});
    }
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ctx, nullptr);
    CInventory* inv = ItemCliInventoryCreate(7, 0);
    for (uint32_t id : {10u, 11u, 12u, 13u}) {
        ItemCliItemSetInfo(ctx, id, 100, id == 11 || id == 13 ? 3 : 2, 0, 0, 0, 0, 0, 0, nullptr);
        ItemCliItemSetName(ctx, id, 0, 1, L"", 0, nullptr);
    }
    CBag* bag = ItemCliBagNew();
    ItemCliBagInit(bag, 1, 1, 60, 4, nullptr);
    ItemCliInvAttachBag(inv, bag);
    CBag* own = ItemCliBagNew();
    ItemCliBagInit(own, 1, 2, 61, 4, ItemCliFindItem(ctx, 13));
    ItemCliInvAttachBag(inv, own);

    const uint32_t items[2] = {11, 12};
    const uint16_t upgrades[2] = {300, 389};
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
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
    ItemCliReset();
}

} // namespace
