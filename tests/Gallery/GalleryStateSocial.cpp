// The gallery's social state: the own party (two players, a hero and a henchman) with their
// health, built only through the services' registered message handlers like the rest of the
// generated state.
#include "tests/Gallery/Gallery.h"

#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kParty = 7;
constexpr uint32_t kSecondPlayer = 2;
constexpr uint32_t kHeroId = 3;

struct Member {
    uint32_t agent;
    uint32_t healthMaximum;
    float health; // the fraction the server gives
};
// The party's agents in row order: the player, the second player, the player's hero, the
// henchman. Fractions far apart, none full, so that a bar drawn at another member's value or
// full shows.
constexpr Member kMembers[] = {
    {kAgent, 480, 0.85f},
    {kPartyAgentSecond, 520, 0.40f},
    {kPartyAgentHero, 440, 0.65f},
    {kPartyAgentHenchman, 400, 0.25f},
};

void Health(const Member& m) {
    // A level makes the agent's record known (the player's own agent is known already).
    if (m.agent != kAgent) EXPECT_EQ(SvcMsg(160).U(36).U(m.agent).U(20).Deliver(), 1);
    EXPECT_EQ(SvcMsg(160).U(42).U(m.agent).U(m.healthMaximum).Deliver(), 1);
    EXPECT_EQ(SvcMsg(163).U(34).U(m.agent).F(m.health).Deliver(), 1);
}

void Party() {
    // The second player's record (its agent and name), then the party as the server forms it.
    // Its look is the player's (the content's one character composite).
    const uint32_t look = CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) | CharDataPackAppearanceField(6, 0);
    EXPECT_EQ(SvcMsg(89).U(kSecondPlayer).U(kPartyAgentSecond).U(look).U(0).U(0).U(0).Str(L"Brenna Holt").Deliver(), 1);
    EXPECT_EQ(SvcMsg(468).U(kParty).Deliver(), 1);
    for (uint32_t player : {kPlayer, kSecondPlayer}) EXPECT_EQ(SvcMsg(461).U(kParty).U(player).U(1).Deliver(), 1);
    EXPECT_EQ(SvcMsg(469).U(kParty).Deliver(), 1);
    EXPECT_EQ(SvcMsg(436).U(kParty).U(1).Deliver(), 1);
    // The player's hero and a henchman.
    EXPECT_EQ(SvcMsg(452).U(kParty).U(kPlayer).U(kPartyAgentHero).U(kHeroId).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(449).U(kParty).U(kPartyAgentHenchman).Str(L"Tamsin Reed").U(0).U(0).Deliver(), 1);
    for (const Member& m : kMembers) Health(m);
}

} // namespace

float PartyHealth(uint32_t agent) {
    for (const Member& m : kMembers)
        if (m.agent == agent) return m.health;
    return -1.0f;
}

void BuildSocial() { Party(); }

} // namespace gallerystate
