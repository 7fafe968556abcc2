// The hero commander table over a party list the test sets: slots stay with their heroes, numbers
// follow the party order of the local player's heroes, renumbered heroes are announced by agent,
// a sync opens the commanders whose placements are shown, and bad party data is logged and left
// out.
#include "tests/support/HvLogLines.h"

#include "Ui/Game/GmApi.h"
#include "Ui/Social/GmHeroCommander.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_hero_commander_test {

namespace {

constexpr uint32_t kLocal = 7;

struct World {
    std::vector<std::pair<uint32_t, uint32_t>> party; // {hero, owner} in list order
    std::vector<uint32_t> shownPlacements;
    std::vector<std::pair<uint32_t, intptr_t>> sent;
};
World& W() {
    static World w;
    return w;
}

const GmHeroCommanderLinks kLinks = {
    .PartyHero = [](uint32_t i, uint32_t* owner) -> uint32_t {
        if (i >= W().party.size()) return 0;
        *owner = W().party[i].second;
        return W().party[i].first;
    },
    .LocalPlayer = [] { return kLocal; },
    // Hero 99 has no agent on the roster.
    .HeroAgent = [](uint32_t hero) { return hero == 99 ? AgentId(0) : AgentId(hero + 1000); },
    .PlacementVisible = [](uint32_t p) -> uint32_t {
        for (uint32_t s : W().shownPlacements)
            if (s == p) return 1;
        return 0;
    },
    .Broadcast = [](uint32_t code, intptr_t arg) { W().sent.emplace_back(code, arg); },
};

class GmHeroCommanderTest : public ::testing::Test {
protected:
    void SetUp() override {
        W() = World{};
        made_ = !GmContextExists();
        if (made_) GmContextCreate();
        GmContextReset();
        GmHeroCommanderSetLinks(&kLinks);
    }
    void TearDown() override {
        GmHeroCommanderSetLinks(nullptr);
        GmContextReset();
        if (made_) GmContextDestroy();
    }
    // {hero, slot, number} of every record, by hero.
    static std::vector<std::tuple<uint32_t, uint32_t, int32_t>> Table() {
        std::vector<std::tuple<uint32_t, uint32_t, int32_t>> out;
        const GmContext* c = GmContextGet();
        for (uint32_t i = 0; i < c->commanderRecords.Count(); ++i) {
            const GmCommanderRecord& r = c->commanderRecords[i];
            out.emplace_back(r.heroKey, r.slot, r.number);
            EXPECT_EQ(c->commanderSlots[r.slot], r.heroKey);
        }
        return out;
    }
    bool made_ = false;
};

using Rows = std::vector<std::tuple<uint32_t, uint32_t, int32_t>>;
using Sent = std::vector<std::pair<uint32_t, intptr_t>>;

TEST_F(GmHeroCommanderTest, ALeavingHeroKeepsTheOthersSlotsAndMovesTheLaterNumbersUp) {
    // A (30), another player's hero, B (10), C (20) join in turn.
    for (const auto& [hero, owner] : {std::pair{30u, kLocal}, {15u, 9u}, {10u, kLocal}, {20u, kLocal}}) {
        W().party.emplace_back(hero, owner);
        const GmCommanderRecord* r = GmHeroCommanderAdd(hero);
        EXPECT_EQ(r == nullptr, owner != kLocal) << hero;
    }
    EXPECT_EQ(Table(), (Rows{{10, 1, 1}, {20, 2, 2}, {30, 0, 0}}));
    EXPECT_EQ(GmHeroCommanderHeroIndex(15), -1); // other players' heroes are never counted
    EXPECT_EQ(GmHeroCommanderFreeSlot(), 3);
    // B leaves: C keeps slot 2 and is announced with its new number 1; A keeps 0 unannounced.
    W().party.erase(W().party.begin() + 2);
    GmHeroCommanderRemove(10);
    EXPECT_EQ(Table(), (Rows{{20, 2, 1}, {30, 0, 0}}));
    EXPECT_EQ(W().sent, (Sent{{kGmHeroCommanderMsgRenumbered, 1020}}));
    EXPECT_EQ(GmHeroCommanderBySlot(1), nullptr);
    // D joins: it takes the freed slot 1 with the next number; removing an unknown hero does nothing.
    W().party.emplace_back(40, kLocal);
    ASSERT_NE(GmHeroCommanderAdd(40), nullptr);
    EXPECT_EQ(GmHeroCommanderAdd(40)->slot, 1u); // a second add keeps the record
    W().sent.clear();
    GmHeroCommanderRemove(77);
    EXPECT_EQ(Table(), (Rows{{20, 2, 1}, {30, 0, 0}, {40, 1, 2}}));
    EXPECT_TRUE(W().sent.empty());
    // Walking the slots in order.
    std::vector<uint32_t> walked;
    uint32_t it = 0;
    while (const GmCommanderRecord* r = GmHeroCommanderNext(&it)) walked.push_back(r->heroKey);
    EXPECT_EQ(walked, (std::vector<uint32_t>{30, 40, 20}));
    EXPECT_EQ(it, kGmHeroCommanderSlots);
    EXPECT_EQ(GmHeroCommanderBySlot(7), nullptr);
}

TEST_F(GmHeroCommanderTest, SyncRenumbersByPartyOrderKeepsSlotsAndOpensShownCommanders) {
    W().party = {{30, kLocal}, {10, kLocal}, {20, kLocal}};
    GmHeroCommanderSync();
    EXPECT_EQ(Table(), (Rows{{10, 1, 1}, {20, 2, 2}, {30, 0, 0}}));
    // The party reorders, hero 10 leaves and hero 50 (another player's) and 60 join; the
    // placements of slots 1 (52) and 3 (94) are shown.
    W().party = {{20, kLocal}, {50, 9}, {60, kLocal}, {30, kLocal}};
    W().shownPlacements = {52, 94, 51 + 3};
    GmHeroCommanderSync();
    EXPECT_EQ(Table(), (Rows{{20, 2, 0}, {30, 0, 2}, {60, 1, 1}}));
    EXPECT_EQ(W().sent, (Sent{{kGmHeroCommanderMsgOpen, 60}}));
    // The placements by slot: 51-53 for the first three, 94-97 for the rest.
    const uint32_t placements[] = {51, 52, 53, 94, 95, 96, 97};
    for (uint32_t slot = 0; slot < kGmHeroCommanderSlots; ++slot)
        EXPECT_EQ(GmHeroCommanderPlacement(slot), placements[slot]) << slot;
}

TEST_F(GmHeroCommanderTest, BadPartyDataIsLoggedAndLeftOut) {
    HvLogLines log;
    // Eight heroes of the player: the eighth gets no slot, by sync or by add.
    for (uint32_t hero = 1; hero <= 8; ++hero) W().party.emplace_back(hero, kLocal);
    GmHeroCommanderSync();
    EXPECT_EQ(Table().size(), 7u);
    EXPECT_EQ(GmHeroCommanderFind(8), nullptr);
    EXPECT_EQ(GmHeroCommanderAdd(8), nullptr);
    EXPECT_EQ(GmHeroCommanderFreeSlot(), -1);
    EXPECT_GE(log.Count(L"hero 8 left out"), 1u);
    // A hero that is not in the own party gets no slot.
    GmContextReset();
    W().party = {{5, kLocal}, {99, kLocal}};
    EXPECT_EQ(GmHeroCommanderAdd(12), nullptr);
    EXPECT_GE(log.Count(L"hero 12 is not the player's"), 1u);
    // A renumbered hero without a roster agent is logged and not announced.
    GmHeroCommanderSync();
    W().party = {{99, kLocal}};
    GmHeroCommanderRemove(5);
    EXPECT_EQ(Table(), (Rows{{99, 1, 0}}));
    EXPECT_TRUE(W().sent.empty());
    EXPECT_GE(log.Count(L"hero 99 has no agent"), 1u);
    // Without a context nothing is found or kept.
    GmContextDestroy();
    EXPECT_EQ(GmHeroCommanderAdd(99), nullptr);
    EXPECT_EQ(GmHeroCommanderBySlot(0), nullptr);
    EXPECT_EQ(GmHeroCommanderFreeSlot(), -1);
    GmHeroCommanderSync();
    GmHeroCommanderRemove(99);
    GmContextCreate();
    made_ = true;
}

} // namespace

} // namespace uisocial_gm_hero_commander_test
