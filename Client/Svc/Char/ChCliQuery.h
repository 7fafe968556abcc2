// ChCliQuery: queries of the character service over agent extras, listed and hireable agents,
// own values, quests, objectives, map bit sets and titles. Iterators take a cursor that the
// caller starts at 0.
// Threads: the main thread only.
#pragma once

#include "Client/Svc/Common/SvcNeighbour.h"

#include <cstdint>

uint32_t CharCliGetAgentExtraAppearance(uint32_t agent);
uint32_t CharCliGetAgentExtraPart(uint32_t agent, uint32_t part); // part 0-4; 0 beyond
uint32_t CharCliGetAgentExtraDye(uint32_t agent, uint32_t part);  // part 0-4; 0 beyond
uint32_t CharCliGetAgentLevel(uint32_t agent);
uint32_t CharCliEnumHireableAgents(uint32_t* cursor); // 0 at the end
uint32_t CharCliEnumPetAgents(uint32_t* cursor);      // 0 at the end
uint32_t CharCliGetShowcaseAgent();
uint32_t CharCliGetAgentTag(uint32_t agent);
const wchar_t* CharCliGetOwnName(); // null before the server names it
uint32_t CharCliGetFactionLead();   // 4 equal, 1 kind 3 ahead, 0 kind 1 ahead
uint32_t CharCliGetFormationValue();
uint32_t CharCliGetGameFrameValue();
int32_t CharCliEnumQuests(uint32_t* cursor);     // -1 at the end
int32_t CharCliEnumObjectives(uint32_t* cursor); // -1 at the end
// The active quest's id, marker position and map id (each optional): 1; else 0 with quest 0,
// no position and map id 877.
int CharCliGetActiveQuestMarker(uint32_t* quest, SvcPathPos* position, uint32_t* mapId);
uint32_t CharCliGetMapBits01(uint32_t mapId); // 2 * set 0 bit + set 1 bit
uint32_t CharCliGetMapBits23(uint32_t mapId); // 2 * set 2 bit + set 3 bit
uint32_t CharCliGetPlayerTitle(uint32_t player);
// The coded text of a title rank (flags bit 0: tens and units in two number slots).
const wchar_t* CharCliFormatTitleRank(uint32_t flags, uint32_t rank);
