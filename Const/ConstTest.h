// ConstTest: views of the constant tables that only tests use. Nothing in the client calls them.
#pragma once

#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Const/ConstStore.h"

#include <cstdint>

// ---- Professions and appearance --------------------------------------------------------------
// The appearance bases of professions 1 to 10 (C by sex 0 or 1).
uint32_t ConstCharGetAppearanceBaseA(uint32_t profession);
uint32_t ConstCharGetAppearanceBaseB(uint32_t profession);
uint32_t ConstCharGetAppearanceBaseC(uint32_t profession, uint32_t sex);
// The feature number of appearance feature 0 to 7 in the stylist's table (28 to 35).
uint32_t ConstCharFeatureNumber(uint32_t feature);
// Whether a four-character code is "cnon" or "nnon" (in memory order).
bool ConstCharIsNonCode(uint32_t code);

// ---- Attributes ------------------------------------------------------------------------------
// An attribute from outside: its row, or null for 51 (none) and, logged, above.
const ConstAttribRow* ConstAttribFind(uint32_t attribute);

// ---- Chapters, feats and titles --------------------------------------------------------------
uint32_t ConstChapterGetFirst(uint32_t chapter);  // TextId; chapter <= 5
uint32_t ConstChapterGetSecond(uint32_t chapter); // TextId; chapter <= 5
// The feat rows sorted by key (kConstFeatCount entries; equal keys in feat order).
const ConstFeatRow* const* ConstFeatSortedByKey();
// A title from outside: its row, or null (logged) above 47.
const ConstTitleRow* ConstTitleFind(uint32_t title);

// ---- Emblems of guild capes ------------------------------------------------------------------
uint32_t ConstEmblemBackgroundCount(); // 9
uint32_t ConstEmblemExtraCount();      // 32

// ---- Skills ----------------------------------------------------------------------------------
// All skills sorted by attribute (byte 41) and by profession (byte 40); order among equal
// keys is not significant. kConstSkillCount entries each.
const ConstSkillRow* const* ConstSkillSortedByAttribute();
const ConstSkillRow* const* ConstSkillSortedByProfession();

// ---- Sealed decks ----------------------------------------------------------------------------
// The compiled-in lists of a profession (1 to 10) and the two skills of every full deck.
const ConstSealedDeckList* ConstSealedDeckGetLists(uint32_t profession);
const uint32_t* ConstSealedDeckFixedSkills(); // two ids

// ---- Store -----------------------------------------------------------------------------------
// All entries sorted by kind (kConstStoreCount pointers; table order within a kind).
const ConstStoreRow* const* ConstStoreSortedByKind();
