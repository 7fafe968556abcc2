// CharData: fixed rules about characters shared by the character service, the windows, the
// agent view and the composites: the packed appearance word, the attribute rank costs, the
// experience curve and the skill prices. No state.
// Threads: pure functions over constant tables; any thread.
#pragma once

#include <cstdint>

// CharAppearance fields: 0 face, 1 hair colour, 2 hair style, 3 primary profession, 4 model
// variant, 5 height (signed 4 bits), 6 sex, 7 skin colour.
constexpr uint32_t kCharAppearanceFields = 8;
constexpr uint32_t kCharRankMax = 12;
// Experience where the curve turns from quadratic to linear (level 22).
constexpr uint32_t kCharLinearXp = 182600;

// (value & mask of the field) << shift; field asserted below 8.
uint32_t CharDataPackAppearanceField(uint32_t field, uint32_t value);
// (word >> shift) & mask of the field; field asserted below 8.
uint32_t CharDataUnpackAppearanceField(uint32_t field, uint32_t word);
// Points paid for the step that reached the rank (0 for rank 0); rank asserted at most 12.
int32_t CharDataGetRankCost(uint32_t rank);
// Points the next step costs, -1 at the highest rank; rank asserted at most 12.
int32_t CharDataGetNextRankCost(uint32_t rank);
// Experience needed for the level (unsigned 32-bit arithmetic).
uint32_t CharDataGetLevelXp(uint32_t level);
// The level whose band holds the experience; computed wide, so no experience wraps.
uint32_t CharDataGetLevel(uint32_t xp);
// The level's band: lower and upper experience; returns upper.
uint32_t CharDataGetLevelBounds(uint32_t xp, uint32_t* lower, uint32_t* upper);
// Price of a skill bought after n others (n above 20 costs as 20).
uint32_t CharDataGetSkillPrice(uint32_t n);
