// FntBand: spacing and placement of text (prefix Fnt): the four-band spacing profiles of glyphs,
// the layout that places glyphs by them, the coverage band in which one text run is drawn, its
// cutting into strips of at most 256 columns (neighbours share one column) stacked into 256x256
// pages, and drawing a glyph into a strip. Band rows count from the top of the line cell.
// Misuse (a strip height that does not divide 256, a strip that does not exist) is an
// assertion failure (source "FntBand"). No state, no lock.
#pragma once

#include "Engine/Gr/FntRle.h"

#include <cstdint>

// ---- Profiles -----------------------------------------------------------------------------------
// The measured profile of a letter: glyph row i lies in band (top + i) x 4 / lineHeight; per band
// the inked columns are those of coverage >= threshold. Rows outside the line cell count in the
// nearest band.
void FntProfileMeasure(FntGlyphEntry* glyph, const uint8_t* data, uint32_t size, uint32_t lineHeight,
                       uint32_t threshold);
// The box profile of any other glyph: its full width in every band.
void FntProfileBox(FntGlyphEntry* glyph, uint32_t glyphWidth);

// ---- Layout ---------------------------------------------------------------------------------------
struct FntLayout {
    uint32_t cursor;
    uint32_t edge[4];  // right edge reached so far in each band (band 0 at the top)
    uint32_t width;    // the run's width so far
    uint32_t prevBox;  // the previous character was a box glyph
    uint32_t prevOpen; // the previous character was a profiled glyph or a blank (1 at the start)
};

void FntLayoutStart(FntLayout* layout);
// A blank (space, or a code point without a glyph) of an advance: returns where it starts.
uint32_t FntLayoutBlank(FntLayout* layout, uint32_t advance);
// Where a glyph of the profile starts (gap = the font's gap, plus 1 with bold).
uint32_t FntLayoutPlace(FntLayout* layout, const FntGlyphEntry& glyph, uint32_t gap);
// Finishes the glyph placed last: after-spacing gap for a profiled glyph, boldExtra for a box.
void FntLayoutFinish(FntLayout* layout, const FntGlyphEntry& glyph, uint32_t gap, uint32_t boldExtra);

// ---- The coverage band ----------------------------------------------------------------------------
struct FntBand {
    int32_t firstColumn, lastColumn;  // visible columns of the run in font pixels
    int32_t firstRow, lastRow;        // visible rows (band row 0 = top row of the text)
    uint32_t width, height;           // band size: last - first + 2 columns, last - first + 1 rows
    uint32_t stripWidth, stripHeight; // powers of two, 4 to 256
    uint32_t levelCount;
    uint32_t strips; // 0 for an invisible run
    uint32_t stripsPerPage;
    uint32_t pages;
};

// The band of a run of measured width runWidth and line height (font pixels) shown at a size with
// its lower left corner at (x, y), clipped to [x0, x1] x [y0, y1] (y grows towards the top of
// the text). Nothing visible gives strips = 0.
void FntBandSetup(FntBand* band, uint32_t runWidth, uint32_t lineHeight, float size, float x, float y, float x0,
                  float y0, float x1, float y1);

// A strip's columns [column, column + columns) in run coordinates (columns counts the band's
// columns in it; its texture width is that rounded up to a power of two, at least 4).
struct FntStripRect {
    int32_t column;
    uint32_t columns;
    uint32_t textureWidth;
};
FntStripRect FntBandStrip(const FntBand& band, uint32_t strip);
// Which page a strip goes to and at which row there.
void FntBandStripPage(const FntBand& band, uint32_t strip, uint32_t* page, uint32_t* row);
// A page's size: 256x256 except the last.
void FntBandPageSize(const FntBand& band, uint32_t page, uint32_t* width, uint32_t* height);

// ---- Drawing ------------------------------------------------------------------------------------
// Draws the part of a glyph placed at column x that overlaps the strip into the strip's
// coverage (stripWidth x band height bytes, row 0 = the band's first visible row): each pixel
// keeps the larger of its value and the glyph's.
void FntGlyphBlit(const FntGlyphEntry& glyph, int32_t x, const uint8_t* data, uint32_t size, uint8_t* strip,
                  const FntBand& band, const FntStripRect& rect);
