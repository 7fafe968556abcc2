// CrLook: the look choices of character creation. A look field's choices are numbered from 0
// on each page (the choice index); the look word stores a value per field that, for the later
// chapters' variants, continues the numbering of the earlier ones (faces) or comes from the
// variant's tables (hair style, hair colour, skin colour). CrLookValue (Ui/Char/CrContext.h)
// maps a choice index to its stored value, CrLookChoice maps it back, CrLookChoiceCount gives
// the number of choices. CrRandomLook (CrContext.h) makes a random look word from them.
//
// Fields, variants above 2, sexes above 1 and professions above 10 out of range give 0 choices;
// profession 0 (none chosen) keeps every value as its own choice. Threads: any (no state).
#pragma once

#include <cstdint>

enum : uint32_t {
    kCrFieldFace = 0,
    kCrFieldHairColour = 1,
    kCrFieldHairStyle = 2,
    kCrFieldBodyScale = 5,
    kCrFieldSkinColour = 7,
};

// The number of choices of a look field for (variant, sex, profession): faces and hair styles
// from the composite lists (10-13), hair and skin colours from the colour tables; 0 for the
// other fields.
uint32_t CrLookChoiceCount(uint32_t field, uint32_t variant, uint32_t sex, uint32_t profession);
// The choice index of a stored value (the inverse of CrLookValue; a value no choice stores is
// kept as it is).
uint32_t CrLookChoice(uint32_t field, uint32_t value, uint32_t variant, uint32_t sex, uint32_t profession);
// Whether choice index i of the hair (field 1) or skin colour (field 7) list may be chosen at
// random (its colour record's flag bit 0).
uint32_t CrLookColourOffered(uint32_t field, uint32_t index, uint32_t variant, uint32_t sex, uint32_t profession);
