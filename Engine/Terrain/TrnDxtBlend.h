// TrnDxtBlend: blending and reducing four-colour compressed blocks (DXT1: 4 x 4 texels in 8
// bytes) without decoding whole images. Source colour blocks are always read in four-colour
// mode. A layer record is 16 bytes: a u64 of sixteen 4-bit weights (texel t at bits 4t..4t+3;
// 0 transparent, 15 opaque; all bits set: the whole layer opaque) followed by a colour block,
// i.e. a DXT3 block.
//
// The routines keep no state; DxtEncodeTablesBuild must run once before the first call (the
// terrain's creation does it). Any thread.
#pragma once

#include <cstdint>

// Builds the encoder's reciprocal tables (idempotent).
void DxtEncodeTablesBuild();
// Three layer records (bottom, middle, top) into one colour block.
void DxtLayersCombine(const uint8_t* bottom, const uint8_t* middle, const uint8_t* top, uint8_t out[8]);
// Layer records first .. end - 1 (16 bytes apart): the first is the base, each further record
// with some weight is mixed in over it.
void DxtLayersBlend(const uint8_t* first, const uint8_t* end, uint8_t out[8]);
// The 2 x 2 colour blocks at topLeft (the block below one is `below` blocks further) reduced
// to one block of half the texels each way.
void DxtBlockReduce(const uint8_t* topLeft, uint32_t below, uint8_t out[8]);
