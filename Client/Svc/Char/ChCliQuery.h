// ChCliQuery: queries of the character service over agent extras, listed and hireable agents,
// own values, quests, objectives, map bit sets and titles. Iterators take a cursor that the
// caller starts at 0.
// Threads: the main thread only.
#pragma once

#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Common/SvcNeighbour.h"

#include <cstdint>

uint32_t CharCliGetAgentExtraAppearance(uint32_t agent);
// The composite data of an agent drawn as a player composite: its extra values, the appearance
// word first, then the five parts and their five dyes; null while the agent has no appearance.
const uint32_t* CharCliGetCompositeData(uint32_t agent);
uint32_t CharCliGetAgentExtraPart(uint32_t agent, uint32_t part); // part 0-4; 0 beyond
uint32_t CharCliGetAgentExtraDye(uint32_t agent, uint32_t part);  // part 0-4; 0 beyond
// The item record of an equipment entry (0-4) of an agent drawn as a player composite: the
// item that the entry's dye value names, whose look gives the colour; null when the entry has
// none or the item service does not know the item.
const ItemCliLook* CharCliGetAgentEquipRecord(uint32_t agent, uint32_t entry);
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

// ---- Listed agents, own values, notices ------------------------------------------------------
// The NPC definition of a listed agent's value word; null (logged) when the agent is not listed
// or its word names no known NPC.
const CharCliNpcDef* CharCliGetListedAgentNpcDef(uint32_t agent);
void CharCliGetTargetPosition(SvcPathPos* out); // no position when unset
uint32_t CharCliGetCounter0();
uint32_t CharCliGetCounter1();
uint32_t CharCliGetCounter2();
uint32_t CharCliGetCounter3();
uint32_t CharCliIsVisibilityFlagSet(uint32_t flag); // flag 0-7; 0 beyond
struct CharCliNoticeInfo {
    const wchar_t* text;
    uint32_t value;
};
int CharCliEnumNotices(uint32_t* cursor, CharCliNoticeInfo* out); // 0 and a zeroed record at the end
uint32_t CharCliGetEffectPair0();
uint32_t CharCliGetEffectPair1();

// ---- Quests and objectives ---------------------------------------------------------------------
const CharCliBitSet* CharCliGetCompletedQuests();
struct CharCliQuestTexts {
    const wchar_t* text1;
    const wchar_t* text2;
    uint32_t flags;
};
struct CharCliQuestDetails {
    const wchar_t* description; // coded texts
    const wchar_t* objectives;  // each objective introduced by "{s}" (open) or "{sc}" (done)
    const wchar_t* location;
    uint32_t mapId;             // 877: none
};
// Texts are empty strings where absent. A quest not in the log: 0 with empty texts.
int CharCliGetQuestTexts(uint32_t quest, CharCliQuestTexts* out);
int CharCliGetQuestDetails(uint32_t quest, CharCliQuestDetails* out); // 1 only with flags bit 0
struct CharCliObjectiveInfo {
    const wchar_t* text;
    uint32_t flags; // bit 1: completed
};
int CharCliGetObjective(uint32_t objective, CharCliObjectiveInfo* out); // 0 when absent

// ---- Map knowledge and markers -----------------------------------------------------------------
const CharCliBitSet* CharCliGetMapBitSet0();
const CharCliBitSet* CharCliGetMapBitSet1();
const CharCliBitSet* CharCliGetMapBitSet2();
const CharCliBitSet* CharCliGetMapBitSet3();
const CharCliBitSet* CharCliGetMapBitSet4();
const CharCliBitSet* CharCliGetFlagBits();
const CharCliBitSet* CharCliGetExploredMap();
// The maps the character knows: set 4, one bit per map id, which message 154 fills as the
// character reaches a map (the world map's locations and ports read it).
const CharCliBitSet* CharCliGetKnownMaps();
// The character's progress bits indexed by a map row's unlockBit: the completed quests.
const CharCliBitSet* CharCliGetProgressBits();
void CharCliGetExploredMapSize(uint32_t* width, uint32_t* height);
int CharCliEnumMarkers(uint32_t* cursor, CharCliMarker* out); // non-empty markers; 0 at the end
int CharCliGetMarker(uint32_t marker, CharCliMarker* out);    // 0 and an empty record when absent

// ---- Titles ---------------------------------------------------------------------------------
int32_t CharCliEnumTitleTracks(uint32_t* cursor); // tracks with a first name; -1 at the end
int32_t CharCliNextTitle(uint32_t* cursor);       // tracks with non-zero points; -1 at the end
uint32_t CharCliGetTitleTrackValue(uint32_t track);
// Whether the character has title track n: its element exists and holds a second name.
uint32_t CharCliHasTitleTrack(uint32_t track);
// The value of the track's current tier: the track's third word is the tier index, the tier's
// record in the title name table holds the value as its second word. 0 without the track or
// with a tier index beyond the table.
uint32_t CharCliGetTitleTierValue(uint32_t track);
const wchar_t* CharCliGetTitleTrackName1(uint32_t track); // empty beyond the table
const wchar_t* CharCliGetTitleTrackName2(uint32_t track);
// The title's name, or with `decorate` the coded text of the gender's prefix (text 10 when
// `gender` is set, else 11) followed by text 33146 carrying the name and the rank text.
const wchar_t* CharCliGetTitleText(uint32_t title, uint32_t gender, uint32_t decorate);

// ---- Skill search and targets ----------------------------------------------------------------
// From the skill id at the cursor on: the first playable skill whose two key words equal the
// keys; 1 with its id (the cursor moved past it), 0 past the last skill.
int CharCliFindSkillByKeys(uint32_t key1, uint32_t key2, uint32_t* cursor, uint32_t* skill);
// Whether the agent may be the target of a skill with the target rule (0-19; 17 is no rule).
uint32_t CharCliIsValidTarget(uint32_t rule, uint32_t agent);
uint32_t CharCliIsNotHostile(uint32_t allegiance); // 1 for classes 1, 2, 4, 5 and 6
// Whether a skill of the target kind (a skill's target byte, 1-19) may target the agent: the
// target rule of that number; kind 0 (no target), 17 (no rule), kinds above 19 and agent 0 give 0.
uint32_t CharCliSkillCanTarget(uint32_t kind, uint32_t agent);

// ---- Attributes, buffs, heroes, pets and skill bars (forwarded to their tables) ---------------
struct CharCliPet;
const CharCliAttribEntry* CharCliGetAttribute(uint32_t agent, uint32_t attribute);
const CharCliAttribEntry* CharCliEnumAttributes(uint32_t agent, uint32_t* cursor);
int32_t CharCliGetUnspentAttribPoints(uint32_t agent);
int32_t CharCliGetTotalAttribPoints(uint32_t agent);
int CharCliAttribIncreaseRequest(uint32_t agent, uint32_t attribute);
int CharCliAttribDecreaseRequest(uint32_t agent, uint32_t attribute);
const CharCliBuffSource* CharCliEnumBuffSources(uint32_t agent, uint32_t* cursor);
const CharCliBuffTarget* CharCliEnumBuffTargets(uint32_t agent, uint32_t* cursor);
const CharCliHeroAgent* CharCliEnumHeroAgents(uint32_t* cursor);
const CharCliHero* CharCliEnumHeroRoster(uint32_t* cursor);
uint32_t CharCliGetHeroAgentCount();
uint32_t CharCliGetHeroRosterCount();
CharCliHero* CharCliGetHero(uint32_t hero);
CharCliHeroAgent* CharCliGetHeroByAgent(uint32_t agent);
uint32_t CharCliIsHeroDisabled(uint32_t hero);
int CharCliGetPet(uint32_t agent, CharCliPet* out);
int CharCliSkillBarOrderUse(uint32_t agent, uint32_t slot, uint32_t target);
int CharCliSkillBarOrderCancel(uint32_t agent, uint32_t slot);
int CharCliSkillBarSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy);
int CharCliSkillBarSetBar(uint32_t agent, uint32_t count, const uint32_t* skills);
int CharCliSkillBarSwap(uint32_t agent, uint32_t a, uint32_t b);
void CharCliGetSkillBarSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy);
uint32_t CharCliGetShownAdrenaline(uint32_t agent, uint32_t slot);
uint32_t CharCliTestSkillSlotFlag(uint32_t agent, uint32_t slot);
uint32_t CharCliIsSkillSlotPending(uint32_t agent, uint32_t slot);
uint32_t CharCliIsActiveSkillSlot(uint32_t agent, uint32_t slot);
uint32_t CharCliGetSkillRecharge(uint32_t agent, uint32_t slot);
int CharCliEnumOwnedSkills(uint32_t* cursor, uint32_t* skill, uint32_t* copies);
uint32_t CharCliGetSkillCopies(uint32_t skill);
