// FntColor: the colour tables of text (prefix FntColor): for a destination pixel format, a text
// colour and the font's four levels (alpha-start, alpha-full, bright-start, bright-full), 17
// rows of 256 destination pixel values by coverage: row 0 the plain glyph colour, rows 1-16 the
// glyph over a black effect layer of growing strength (shadows, outlines, glows). Tables are
// cached by key, reused across frames and freed after 6,000 frames unused or when a font goes.
// Main thread only, no lock.
#pragma once

#include "Engine/Img/ImgFmt.h"

#include <cstdint>

struct FntColorKey {
    uint32_t format; // ImgFormat
    uint8_t b, g, r, a;
    uint8_t alphaStart, alphaFull, brightStart, brightFull;
};
static_assert(sizeof(FntColorKey) == 12, "colour key");

struct FntColorTableData {
    uint32_t rows[17][256]; // destination pixel values
    uint32_t age;
};

// Builds a table (no cache).
void FntColorBuild(FntColorTableData* table, const FntColorKey& key);
// The cached table of a format, colour (0xAARRGGBB) and levels, built when missing; its age
// returns to 0. Valid until the next FntColorAge.
const FntColorTableData* FntColorTable(ImgFormat format, uint32_t color, uint8_t alphaStart, uint8_t alphaFull,
                                       uint8_t brightStart, uint8_t brightFull);
// Once a frame (freeAll 0): every table ages by one and one unused for more than 6,000 frames is
// freed. freeAll 1 frees every table.
void FntColorAge(uint32_t freeAll);
