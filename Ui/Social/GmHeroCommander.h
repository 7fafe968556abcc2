// GmHeroCommander: the hero commander table of the game-view context. Each hero of the local
// player in the own party holds a fixed commander slot 0-6 (it picks the hero's agent commander
// and pet commander windows and their saved placements) and a number: its place among the
// player's heroes in the party, shown in window titles as number + 1. A slot stays with its hero
// while the hero is in the party, so a window keeps its hero when others join or leave; numbers
// close up when a hero leaves (0x10000183 {hero agent} for each renumbered hero).
//
// The records live in GmContext (Ui/Game/GmApi.h), sorted by hero id; a record's slot word holds
// its hero id and every used slot word has a record. Without a context every function does
// nothing and finds nothing.
//
// Party data comes from the server: an eighth hero of the player, a hero that is not in the own
// party when added, and a hero without a roster agent when it is renumbered are logged (level 2)
// and left out, never asserted.
// Threads: the main thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Ui/Game/GmApi.h"

#include <cstdint>

constexpr uint32_t kGmHeroCommanderSlots = 7;
constexpr uint32_t kGmHeroCommanderMsgRenumbered = 0x10000183; // {hero agent}: its number changed
constexpr uint32_t kGmHeroCommanderMsgOpen = 0x10000197;       // {hero id}: open its commander

// Where the table reads the party and tells the windows (tests replace them; null entries read
// as none and send nothing).
struct GmHeroCommanderLinks {
    // The own party's hero members in list order: the hero id of member `index` (0 past the end)
    // and its owner's player number.
    uint32_t (*PartyHero)(uint32_t index, uint32_t* owner);
    uint32_t (*LocalPlayer)();                        // the local player's number
    AgentId (*HeroAgent)(uint32_t hero);              // the roster record's agent, 0 when none
    uint32_t (*PlacementVisible)(uint32_t placement); // a saved window placement marked shown
    void (*Broadcast)(uint32_t code, intptr_t arg);
};

// The record of a hero, or null.
GmCommanderRecord* GmHeroCommanderFind(uint32_t hero);
// The record of an occupied slot; null for a free slot or a slot above 6.
GmCommanderRecord* GmHeroCommanderBySlot(uint32_t slot);
// From *iterator on, the next occupied slot's record (the iterator moves past it); null once
// slot 7 is reached.
GmCommanderRecord* GmHeroCommanderNext(uint32_t* iterator);
// A hero of the local player joined the own party: its record, numbered (an existing record is
// kept with its slot). Null (logged) when the hero is not among the player's heroes of the own
// party or no slot is free.
GmCommanderRecord* GmHeroCommanderAdd(uint32_t hero);
// A hero left: its slot frees and the heroes numbered after it move up one.
void GmHeroCommanderRemove(uint32_t hero);
// After a party update: the table follows the player's heroes of the own party in list order
// (slots kept, numbers anew); a hero whose slot's window placement is marked shown gets its
// commander opened (0x10000197 {hero}).
void GmHeroCommanderSync();
// The hero's number among the local player's heroes of the own party, -1 when absent.
int32_t GmHeroCommanderHeroIndex(uint32_t hero);
// The lowest free slot, -1 when all seven are taken.
int32_t GmHeroCommanderFreeSlot();
// The saved window placement of a slot's agent commander.
uint32_t GmHeroCommanderPlacement(uint32_t slot);
