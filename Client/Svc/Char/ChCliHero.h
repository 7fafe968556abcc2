// ChCliHero: the hero tables of the character service: the roster, one record per hero the
// account has (messages 115 and 116), and the active heroes, one record per hero with an agent
// in the world (messages 114 and 117); the hero commands the server confirms (98, 99, 102) and
// the roster's look taken from the own character's equipment.
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"

#include <cstdint>

CharCliHero* CharCliHeroFindRoster(uint32_t hero);
CharCliHeroAgent* CharCliHeroFindByAgent(uint32_t agent);
// The record at the cursor (start 0), cursor + 1; null at the end.
const CharCliHeroAgent* CharCliHeroEnumAgents(uint32_t* cursor);
const CharCliHero* CharCliHeroEnumRoster(uint32_t* cursor);
uint32_t CharCliHeroIsDisabled(uint32_t hero);
// Agent value kind 37: the level of an active hero's roster record.
void CharCliHeroSetLevel(uint32_t agent, uint32_t level);
// The hero takes a look word; a non-zero one takes the own character's equipment, costumes
// and name as well.
void CharCliHeroSetLook(uint32_t hero, uint32_t look);

// Server messages (unknown heroes or agents and duplicates are logged and ignored).
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventory, uint32_t mode); // 114
void HeroDataAdd(const CharCliHeroArgs* args);                                       // 115, 116
void HeroDeactivate(uint32_t agent);                                                 // 117
void HeroDisable(uint32_t hero);                                                     // 118
void HeroEnable(uint32_t hero);                                                      // 119
void CharCliHeroSetValue(uint32_t hero, uint32_t value);                             // 121
void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode);                            // 98
void CharCliHeroSetTarget(uint32_t agent, uint32_t target);                          // 99
void CommandMoveToPoint(uint32_t agent, const SvcPathPos* point);                    // 102

// Agent removal: an active hero's record goes (0x1000003B with a copy).
void CharCliHeroRemoveAgent(uint32_t agent);
void CharCliHeroClearAll();
