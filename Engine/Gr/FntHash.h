// FntHash: the glyph table of one font range (prefix FntHash): code point -> glyph entry. Home
// slots are code & mask; a taken home slot hands its content to a slot appended at the end and
// chains to it, so every chain starts at its code's home slot. Code point 0 marks a free slot
// and is never stored (an assertion, source "FntHash"). No state beyond the table, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/FntRle.h"

#include <cstdint>

struct FntHashSlot {
    FntGlyphEntry entry;
    uint16_t code; // 0 = free
    uint32_t next; // slot index, 0 ends the chain
};
static_assert(sizeof(FntHashSlot) == 52, "glyph table slot");

struct FntHash {
    Array<FntHashSlot> slots;
    uint32_t mask = 2047;
};

// Mask = n - 1 for the smallest power of two n >= the code count; the slots come with the
// first insertion.
void FntHashInit(FntHash* table, uint32_t codeCount);
void FntHashInsert(FntHash* table, uint32_t code, const FntGlyphEntry& entry);
// The entry of a code, or null (code 0 gives null).
FntGlyphEntry* FntHashFind(FntHash* table, uint32_t code);
const FntGlyphEntry* FntHashFind(const FntHash* table, uint32_t code);
// Frees the slots; the mask stays.
void FntHashClear(FntHash* table);
