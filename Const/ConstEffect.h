// Const, effect family (prefix Const): the tables of the agent view. Model effects by effect
// id (ConstEffect), the non-player markers (ConstNpcBang), auras (ConstAura), glow colours
// (ConstGlow), streaks (ConstStreak), costume sets and pieces with their model files per
// profession (ConstCostume), the texture atlas of character composites (ConstComposite) and
// the agent view's music cues, {music state, theme key} (ConstAgentPair). Read-only tables: any
// thread may read them, no lock. Get accessors assert their index (programming errors); effect
// ids from the servers go through ConstEffectFind, which never asserts.
#pragma once

#include "Const/ConstGameTypes.h"

#include <cstdint>

constexpr uint32_t kConstEffectCount = 2077; // effect ids 0 to 2076
constexpr uint32_t kConstEffectNone = 2077;  // no effect
constexpr uint32_t kConstNpcBangCount = 8;
constexpr uint32_t kConstAuraCount = 44;
constexpr uint32_t kConstGlowCount = 11;
constexpr uint32_t kConstStreakCount = 12;
constexpr uint32_t kConstCostumeSetCount = 23;   // sets 1 to 23
constexpr uint32_t kConstCostumePieceCount = 59; // pieces 1 to 59
constexpr uint32_t kConstCostumeSlotCount = 4;   // slots 0 to 3 of a set
constexpr uint32_t kConstCompositeLayerCount = 6;
constexpr uint32_t kConstCompositeColumnCount = 8;
constexpr uint32_t kConstAgentPairCount = 23;

const ConstEffectRow* ConstEffectGet(uint32_t effect); // effect <= 2076
// An effect id from outside: its row, or null for 2077 (no effect) and, logged, above.
const ConstEffectRow* ConstEffectFind(uint32_t effect);
const ConstNpcBangRow* ConstNpcBangGet(uint32_t index); // index <= 7
const ConstAuraRow* ConstAuraGet(uint32_t index);       // index <= 43
const ConstGlowRow* ConstGlowGet(uint32_t index);       // index <= 10
const ConstStreakRow* ConstStreakGet(uint32_t index);   // index <= 11; row 0 is empty

// ---- Costumes --------------------------------------------------------------------------------
// Each set holds four slots of every profession 0 to 10, each piece one file per profession.
uint32_t ConstCostumeGetSetValue(uint32_t set);                                       // set 1 to 23
uint32_t ConstCostumeGetSetFile(uint32_t set, uint32_t slot, uint32_t profession);    // FileId; 0 none
// The first set (1 to 23) whose slot-0 file of the profession (<= 10) is `file`; 0 when none
// is (and for file 0, which names no file).
uint32_t ConstCostumeFindSet(uint32_t file, uint32_t profession);
uint32_t ConstCostumeGetPieceValue(uint32_t piece);                                   // piece 1 to 59
uint32_t ConstCostumeGetPieceFile(uint32_t piece, uint32_t profession);               // FileId; 0 none
// The first piece (1 to 59) whose file of the profession (<= 10) is `file`; 0 when none is.
uint32_t ConstCostumeFindPiece(uint32_t file, uint32_t profession);

// ---- Composite atlas -------------------------------------------------------------------------
uint32_t ConstCompositeGetLayer(uint32_t index);                   // index <= 19; layer 0 to 8
const ConstCompositeSize* ConstCompositeGetSize(uint32_t layer);    // layer <= 5
uint32_t ConstCompositeGetValue(uint32_t index);                   // index <= 5
// The regions of one column (<= 7) of (profession <= 10, sex <= 1, layer <= 5): the first
// region and their number through `count`.
const ConstAtlasRegion* ConstCompositeGetRegions(uint32_t profession, uint32_t sex, uint32_t layer, uint32_t column,
                                                 uint32_t* count);

// The agent view's pair of words for the sound subsystem; index <= 22.
const ConstAgentPair* ConstAgentPairGet(uint32_t index);
