// ChCliSkill: the skill bars of the character service (per agent the eight slots with their
// adrenaline, recharge, activation and pending uses) and the own character's owned skills (a
// bit set with copy counts for skills owned more than once). The windows edit the local bars
// through the operations below, which change a bar only once their request went out.
// Threads: the main thread only; no lock (the deferred adrenaline refresh runs there too).
#pragma once

#include "Client/Svc/Char/ChCliContext.h"

#include <cstdint>

CharCliSkillBar* CharCliSkillFindBar(uint32_t agent);

// A skill id from a server message: true when it names a row of the skill table; an id from the
// table's size on (3422, "no skill", included) is logged (level 2) with the operation and false.
bool CharCliSkillIdKnown(uint32_t skill, const char* operation);

// ---- Queries (slots above 7 and agents without bar answer the empty value) ------------------
void CharCliSkillGetSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy);
uint32_t CharCliSkillGetShownAdrenaline(uint32_t agent, uint32_t slot);
// 0 ready, 0x7FFFFFFF disabled without end, else the milliseconds left (1 once the end has
// passed until the server says the slot is ready).
uint32_t CharCliSkillGetRecharge(uint32_t agent, uint32_t slot);
uint32_t CharCliSkillTestSlotFlag(uint32_t agent, uint32_t slot);
uint32_t CharCliSkillIsSlotPending(uint32_t agent, uint32_t slot);
uint32_t CharCliSkillIsActiveSlot(uint32_t agent, uint32_t slot);
// The first slot holding (skill, copy) and its index; null when none or without bar.
const CharCliSkillSlot* CharCliSkillFindSlot(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t* index);
// The next owned skill at or after the cursor and its copies, cursor = skill + 1: 1; 0 and
// zeros at the end.
int CharCliSkillEnumOwned(uint32_t* cursor, uint32_t* skill, uint32_t* copies);
uint32_t CharCliSkillGetCopies(uint32_t skill);

// ---- Local operations (1 when the request went out and the bar changed) -------------------
int CharCliSkillSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy);     // request 98
int CharCliSkillSetBar(uint32_t agent, uint32_t count, const uint32_t* skills);             // request 99
int CharCliSkillSwapSlots(uint32_t agent, uint32_t a, uint32_t b);                          // requests 100, 101
// A hero uses a slot's skill on a target (request 32) or stops (33); sent only in instance type
// 1 (1 when sent), elsewhere nothing is sent and the answer is the instance type.
int CharCliSkillOrderUse(uint32_t agent, uint32_t slot, uint32_t target);
int CharCliSkillOrderCancel(uint32_t agent, uint32_t slot);
// One more pending use of (skill, copy) on the agent's bar (0x1000005B on the first).
void CharCliSkillOnPendingUse(uint32_t agent, uint32_t skill, uint32_t copy);
void CharCliSkillAddPending(CharCliSkillBar* bar, uint32_t skill, uint32_t copy);

// ---- Server messages ---------------------------------------------------------------------------
void CharCliSkillOnAdrenalineGain(uint32_t agent, uint32_t amount);          // 208
void CharCliSkillOnAdrenalineSpent(uint32_t agent, uint32_t skill, uint32_t copy); // 211
// The deferred step after 208: the first queued agent's shown adrenaline follows its adrenaline.
void CharCliSkillOnAdrenalineShown();
// 215: 1 when applied (0 and logged when the message breaks the owned-skill rules).
int CharCliSkillOnSwapOwned(uint32_t newSkill, uint32_t oldSkill, uint32_t copy);
void CharCliSkillOnBarSet(uint32_t agent, uint32_t count, const uint32_t* skills, uint32_t copyCount,
                          const uint32_t* copies, uint32_t reset); // 219
// The controlled character's bar: (old, copy) becomes (new, 0), later copies of old move down.
void CharCliSkillReplace(uint32_t newSkill, uint32_t oldSkill, uint32_t copy);
// Preloads the model files of the skill's effects.
void CharCliSkillPreloadEffects(uint32_t skill);

void CharCliSkillRemoveAgent(uint32_t agent);
// Frees every bar, the three skill tables and the refresh queue.
void CharCliSkillClearAll();
