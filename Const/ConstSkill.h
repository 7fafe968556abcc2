// Const, skill family (prefix Const): the 3,422 skill rows with the skill-bar rule, the
// interpolation of a skill value by attribute rank and the skill indexes sorted by
// profession and by attribute (ConstSkill), and the deterministic random skill selections
// that the server and the client derive from one seed (ConstSealedDeck). Read-only tables:
// any thread may read them, no lock. Accessors assert their index (programming errors); skill
// ids from the servers go through ConstSkillFind, which never asserts.
#pragma once

#include "Base/rtl/Array.h"
#include "Const/ConstGameTypes.h"

#include <cstdint>

constexpr uint32_t kConstSkillCount = 3422;
constexpr uint32_t kConstSkillNone = 3422;
constexpr uint32_t kConstSkillBarSlots = 8;

// Bits of ConstSkillRow::flags.
constexpr uint32_t kConstSkillFlagOnePerBar = 0x4;     // never twice on a bar with another such skill
constexpr uint32_t kConstSkillFlagRepeatable = 0x10;   // may stand on a bar more than once
constexpr uint32_t kConstSkillFlagTwoPerBar = 0x80000; // at most two per bar

const ConstSkillRow* ConstSkillGet(uint32_t skill);
// The record's availability mark (byte 50, the third of the four small bytes at 48): 1 for a
// skill that players may use, which templates and the skill search accept.
constexpr uint32_t kConstSkillMarkPlayable = 1;
inline uint32_t ConstSkillGetMark(const ConstSkillRow& row) { return row.costs[2]; }
// The record's two key words (bytes 80 and 84, 0 for most skills), which the character
// service's skill search matches.
inline uint32_t ConstSkillGetKey1(const ConstSkillRow& row) { return row.value80; }
inline uint32_t ConstSkillGetKey2(const ConstSkillRow& row) { return row.value84; }
// The adrenaline the skill costs (the u16 at byte 56); 0 for a skill that uses none.
inline uint32_t ConstSkillGetAdrenaline(const ConstSkillRow& row) { return row.value56; }
// From the skill id at the cursor on: the next playable skill (availability mark 1) of the
// skill set (the record's chapter word) and profession; 1 with its id (the cursor moved past
// it), 0 once no skill is left (the cursor starts at 0).
int ConstSkillFindNext(uint32_t set, uint32_t profession, uint32_t* cursor, uint32_t* skill);
// A skill id from outside: its row, or null for 3422 (no skill) and, logged, above.
const ConstSkillRow* ConstSkillFind(uint32_t skill);
uint32_t ConstSkillGetThreshold(uint32_t index); // index <= 18
// low + round((high - low) x rank / 15), and 0 when that is negative.
uint32_t ConstSkillScale(uint32_t rank, uint32_t low, uint32_t high);
// Bit i set: bar slot i conflicts with `skill` placed in slot `ownSlot`.
uint32_t ConstSkillGetBarConflicts(uint32_t skill, uint32_t ownSlot, const uint32_t bar[kConstSkillBarSlots]);
bool ConstSkillIsTypeGroup(uint32_t type);
bool ConstSkillIsSpecial(uint32_t skill);
bool ConstSkillIsSecondGroup(uint32_t skill);

// ---- Sealed decks ----------------------------------------------------------------------
constexpr uint32_t kConstSealedDeckAll = 11; // every profession
uint32_t ConstSealedDeckEliteCount(uint32_t deckSize, uint32_t profession);  // profession 1 to 10
uint32_t ConstSealedDeckCommonCount(uint32_t deckSize, uint32_t profession); // profession 1 to 10
// Appends the deck's skills to `out`. profession 1 to 10, 11 all, 0 none (only the two skills
// every deck of all professions holds). A seed of 0 builds nothing.
void ConstSealedDeckBuild(Array<uint32_t>& out, uint32_t seed, uint32_t deckSize, uint32_t profession,
                          bool skipElite);
// Whether the 20-skill deck of the seed holds the skill (its elite part when `elite`).
// A seed of 0 accepts every skill; profession 0 only the two skills of every deck; 11 any
// profession's deck.
bool ConstSealedDeckContains(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);
