// The player's heroes and their pets for the commander rows: each hero of the player in the own
// party holds a commander slot (0-6, the lowest free one when it joins), and the slot picks its
// agent commander window and its pet's commander window. The party's hero (BuildSocial) holds
// slot 0; the row of slot k brings k more heroes into the party as the server does (the hero's
// roster record, its agent activated with its professions and energy, the party's hero member,
// the agent's level and health), opens the slot's window by the view's command for the hero (or
// the hero's pet, which the row adds to it) and takes them out again when the row closes: the
// party row and every other row see the party of four.
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Social/GmHeroCommander.h"
#include "Ui/UiMsg.h"

#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kHeroesParty = 7; // the own party (BuildSocial)
constexpr uint32_t kHeroesWinAgentFirst = 0, kHeroesWinPetFirst = 31, kHeroesSlots = 7;
constexpr uint32_t kHeroesLevel = 20, kHeroesProfession = 1, kHeroesSecondary = 2;
constexpr uint32_t kHeroesEnergyMaximum = 30;

// A slot's hero: its hero id, its agent, the health maximum and fraction the server gives, its
// energy fraction (of kHeroesEnergyMaximum), and its pet with the pet's health. Slot 0 is the
// party's hero; its level and health come with the party. Fractions far apart, none full, so
// that a bar drawn at another agent's value shows.
struct HeroesSlot {
    uint32_t hero, agent, healthMaximum;
    float health, energy;
    uint32_t pet;
    const wchar_t* petName;
    float petHealth;
};
constexpr HeroesSlot kHeroesSlot[kHeroesSlots] = {
    {3, kPartyAgentHero, 440, 0.65f, 0.40f, 110, L"Bramble", 0.55f},
    {4, 101, 420, 0.30f, 0.70f, 111, L"Thistle", 0.80f},
    {5, 102, 460, 0.75f, 0.25f, 112, L"Cinder", 0.35f},
    {6, 103, 400, 0.45f, 0.85f, 113, L"Pebble", 0.60f},
    {7, 104, 480, 0.90f, 0.50f, 114, L"Juniper", 0.20f},
    {8, 105, 380, 0.20f, 0.60f, 115, L"Sorrel", 0.70f},
    {9, 106, 500, 0.55f, 0.35f, 116, L"Nettle", 0.45f},
};
constexpr uint32_t kHeroesPetMaximum = 300;

// The state the rows work on: the generated state (not the empty one), the extra heroes now in
// the party (slots 1-6) and the pets now added.
bool s_heroesState = false;
bool s_heroesIn[kHeroesSlots] = {};
bool s_heroesPet[kHeroesSlots] = {};

// The hero's roster record as the server sends the roster: level, profession, its figure's two
// part lists (the second and third values: the composite data's skeleton, record 1, alone, as the
// content has no hero figure), no look of its own (the hero's name is the hero table's).
void HeroesRoster(const HeroesSlot& h) {
    if (CharCliHeroFindRoster(h.hero)) return;
    SvcMsg m(116);
    m.U(h.hero).U(kHeroesLevel).U(kHeroesProfession).U(0).U(1).U(0).U(0).U(0).U(0);
    for (uint32_t i = 0; i < 10; ++i) m.U(0);
    EXPECT_EQ(m.Str(L"").Deliver(), 1);
}

// What the server tells of a hero's agent once it is in the map: its professions (the roster's
// primary and a secondary) and its energy, maximum and fraction.
void HeroesAgent(const HeroesSlot& h) {
    EXPECT_EQ(SvcMsg(167).U(h.agent).U(kHeroesProfession).U(kHeroesSecondary).Deliver(), 1);
    EXPECT_EQ(SvcMsg(160).U(41).U(h.agent).U(kHeroesEnergyMaximum).Deliver(), 1);
    EXPECT_EQ(SvcMsg(163).U(33).U(h.agent).F(h.energy).Deliver(), 1);
}

void HeroesJoin(uint32_t slot) {
    const HeroesSlot& h = kHeroesSlot[slot];
    if (s_heroesIn[slot]) return;
    HeroesRoster(h);
    // Its agent in the map (inventory 0, behaviour 1), then the party's hero member.
    EXPECT_EQ(SvcMsg(114).U(h.hero).U(h.agent).U(0).U(1).Deliver(), 1);
    HeroesAgent(h);
    EXPECT_EQ(SvcMsg(452).U(kHeroesParty).U(kPlayer).U(h.agent).U(h.hero).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(160).U(36).U(h.agent).U(kHeroesLevel).Deliver(), 1);
    EXPECT_EQ(SvcMsg(160).U(42).U(h.agent).U(h.healthMaximum).Deliver(), 1);
    EXPECT_EQ(SvcMsg(163).U(34).U(h.agent).F(h.health).Deliver(), 1);
    EXPECT_EQ(SvcMsg(157).U(h.agent).U(100).Deliver(), 1);
    s_heroesIn[slot] = true;
}

void HeroesLeave(uint32_t slot) {
    const HeroesSlot& h = kHeroesSlot[slot];
    if (!s_heroesIn[slot]) return;
    EXPECT_EQ(SvcMsg(453).U(kHeroesParty).U(kPlayer).U(h.agent).Deliver(), 1);
    EXPECT_EQ(SvcMsg(117).U(h.agent).Deliver(), 1);
    s_heroesIn[slot] = false;
}

void HeroesPetAdd(uint32_t slot) {
    const HeroesSlot& h = kHeroesSlot[slot];
    if (s_heroesPet[slot]) return;
    // The pet as the server adds it to its owner, the hero's agent (behaviour 1); its figure's
    // part list names the composite data's skeleton alone (the content has no creature).
    EXPECT_EQ(SvcMsg(179).U(h.pet).U(h.agent).Str(h.petName).U(1).U(0).U(1).Deliver(), 1);
    EXPECT_EQ(SvcMsg(157).U(h.pet).U(100).Deliver(), 1);
    EXPECT_EQ(SvcMsg(160).U(36).U(h.pet).U(12).Deliver(), 1);
    EXPECT_EQ(SvcMsg(160).U(42).U(h.pet).U(kHeroesPetMaximum).Deliver(), 1);
    EXPECT_EQ(SvcMsg(163).U(34).U(h.pet).F(h.petHealth).Deliver(), 1);
    s_heroesPet[slot] = true;
}

void HeroesPetRemove(uint32_t slot) {
    if (!s_heroesPet[slot]) return;
    EXPECT_EQ(SvcMsg(180).U(kHeroesSlot[slot].pet).Deliver(), 1);
    s_heroesPet[slot] = false;
}

// The row's slot, or -1 for a row that is none of the commanders'.
int32_t HeroesSlotOf(uint32_t index, bool* pet) {
    *pet = index >= kHeroesWinPetFirst && index < kHeroesWinPetFirst + kHeroesSlots;
    if (*pet) return int32_t(index - kHeroesWinPetFirst);
    if (index >= kHeroesWinAgentFirst && index < kHeroesWinAgentFirst + kHeroesSlots) return int32_t(index - kHeroesWinAgentFirst);
    return -1;
}

} // namespace

void BuildHeroes(bool state) {
    // The game view's context, which the client makes when its interface starts: it holds the
    // commander slots. A context an earlier test of this run made is kept, its slots emptied.
    if (!GmContextExists()) GmContextCreate();
    for (uint32_t slot = 0; slot < kHeroesSlots; ++slot)
        if (const GmCommanderRecord* r = GmHeroCommanderBySlot(slot)) GmHeroCommanderRemove(r->heroKey);
    s_heroesState = state;
    for (uint32_t slot = 0; slot < kHeroesSlots; ++slot) s_heroesIn[slot] = s_heroesPet[slot] = false;
    if (!state) return;
    // The party's hero: its roster record and its agent, as the server sends them on entry before
    // the party (BuildSocial) names it.
    const HeroesSlot& h = kHeroesSlot[0];
    HeroesRoster(h);
    EXPECT_EQ(SvcMsg(114).U(h.hero).U(h.agent).U(0).U(1).Deliver(), 1);
    HeroesAgent(h);
    // Its morale neutral, as the server reports every agent's (an agent without a morale record
    // reads 0, which its commander's effect strip shows as a morale entry of -100 %).
    EXPECT_EQ(SvcMsg(157).U(h.agent).U(100).Deliver(), 1);
    s_heroesIn[0] = true;
}

bool MakesHeroesRecord(uint32_t index) {
    bool pet = false;
    return HeroesSlotOf(index, &pet) >= 0;
}

FrameId OpenHeroesByRecord(FrameId view, uint32_t index) {
    bool pet = false;
    const int32_t slot = HeroesSlotOf(index, &pet);
    if (slot < 0) return 0;
    // The empty state has no party, no hero and no pet: an agent commander opens with no agent
    // to show (its children stay empty until it is handed one); a pet commander opens only for a
    // pet (the view's command finds none to open).
    if (!s_heroesState) return pet ? 0 : GmViewWindowOpen(view, index, 1, 0);
    for (int32_t k = 1; k <= slot; ++k) HeroesJoin(uint32_t(k));
    if (pet) {
        HeroesPetAdd(uint32_t(slot));
        FrameBroadcast(kUiMsgPetCommanderOpen, intptr_t(kHeroesSlot[slot].pet), 0);
    } else {
        FrameBroadcast(kUiMsgHeroCommanderOpen, intptr_t(kHeroesSlot[slot].hero), 0);
    }
    return GmViewWindowGet(view, index);
}

void CloseHeroes(FrameId, uint32_t index) {
    bool pet = false;
    if (HeroesSlotOf(index, &pet) < 0 || !s_heroesState) return;
    for (uint32_t slot = kHeroesSlots; slot-- > 0;) {
        HeroesPetRemove(slot);
        if (slot) HeroesLeave(slot);
    }
}

float HeroesHealth(uint32_t agent) {
    for (const HeroesSlot& h : kHeroesSlot) {
        if (h.agent == agent) return h.health;
        if (h.pet == agent) return h.petHealth;
    }
    return PartyMinionHealth(agent);
}

float HeroesEnergy(uint32_t agent) {
    for (const HeroesSlot& h : kHeroesSlot)
        if (h.agent == agent) return h.energy;
    return -1.0f;
}

} // namespace gallerystate
