// GrFont: fonts (prefix GrFont), which turn UTF-16 text into renderer models. A font is a set of
// bitmap glyphs of 8-bit coverage kept in glyph ranges: blocks of consecutive code points read
// from a font range file (the concatenated glyph records of FntRle.h, nothing else) on first
// use and dropped again after 300 s of disuse, or the program's built-in font. A font measures
// text and builds, for one run of text at a pixel size, position and clip rectangle, a model
// whose textures hold the rendered text: laid out with per-band spacing, drawn into a coverage
// band, coloured with the text colour and effects, cut into strips of 256 pixels packed into
// shared 256x256 "ARGB 4444" texture sheets, and drawn as one quad per strip.
//
// Range files come from the archive or disk: a file that is missing, too large or malformed (a
// record running past the data, a size out of range, more records than the range holds) is
// logged once and its range fails for good; its code points then advance like a space and draw
// nothing. Misuse by callers (a bad handle, a null text, a size of 0 or less, no outputs) is an
// assertion failure (source "GrFont").
//
// Main thread only (creation asserts an interactive property context), no lock.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// Metrics fixed at creation, in font pixels.
struct GrFontMetrics {
    uint32_t maxGlyphWidth;
    uint32_t lineHeight;
};

// Effects of measuring and building.
enum GrFontEffects : uint32_t {
    kGrFontBold = 0x001,      // coverage widened one pixel to the right, one pixel more spacing
    kGrFontHotKey = 0x002,    // "_x" underlines x instead of drawing "_"; "__" draws one "_"
    kGrFontInverse = 0x004,   // coverage inverted
    kGrFontOutline = 0x008,   // dark outline around the glyphs
    kGrFontShadow = 0x010,    // shadow to the lower right
    kGrFontShadowUp = 0x020,  // shadow to the upper left
    kGrFontGlow = 0x040,      // dark glow around the glyphs
    kGrFontStrikeOut = 0x080, // a full-width line across the middle row
    kGrFontUnderline = 0x100, // a full-width line on the last row
};

// Range states.
enum GrFontRangeState : uint32_t {
    kGrFontRangeLoaded = 0,
    kGrFontRangeFailed = 1,   // final: never retried
    kGrFontRangePending = 2,  // added, file not yet read
    kGrFontRangeBuiltIn = 3,  // never unloaded
    kGrFontRangeUnloaded = 4, // idle for 300 s; read again on next use
};

// Built-in font size (font pixels) and its first code point.
constexpr uint32_t kGrFontDefaultMaxWidth = 18;
constexpr uint32_t kGrFontDefaultLineHeight = 21;
constexpr uint32_t kGrFontDefaultFirst = 33;

// Installs the font entries of the device hooks (the per-frame step, colour-table ageing).
void GrFontInstall();

// ---- Lifetime ---------------------------------------------------------------------------------
// analyse 0: settings flags 0x30, levels alpha-start 0, alpha-full 255, bright-start 255,
// bright-full 255; analyse non-zero: every analysis (flags 0xFFFFFFFF).
HGrFont GrFontCreate(uint32_t analyse, const GrFontMetrics& metrics);
// The built-in font: 18 by 21, code points 33 upward, never unloaded.
HGrFont GrFontCreateDefault();
// Closes the caller's reference; the font goes with its last reference.
void GrFontClose(HGrFont font);

// ---- Configuration ----------------------------------------------------------------------------
// A range [first, end) served by a range file (a path or a packed archive name); nothing is read
// until a code point of it is used.
void GrFontAddRange(HGrFont font, uint32_t first, uint32_t end, const wchar_t* fileName);
// {0, 0} for a bad handle (after the assertion).
GrFontMetrics GrFontGetMetrics(HGrFont font);

// ---- Text ---------------------------------------------------------------------------------------
// Lays out the text (length characters, or up to a zero character) at a size (the line height on
// screen, > 0): how many characters fit within maxWidth (on screen) and the width they take (on
// screen). Either output may be null, not both.
void GrFontMeasure(HGrFont font, const wchar_t* text, uint32_t length, float maxWidth, float size, uint32_t effects,
                   uint32_t* countOut, float* widthOut);
// A model of one text run: its lower left corner at position (x to the right, y up to y + size),
// cut to the clip rectangle {left, top, right, bottom} = {x0, y0, x1, y1}; colour 0xAARRGGBB.
// A run outside the clip rectangle gives a model without parts. Null (after the assertion) for
// a bad font, a null text or a size of 0 or less. The caller closes the model.
HGrModel GrFontBuildModel(HGrFont font, const wchar_t* text, uint32_t length, float size, const Vector3& position,
                          const Rect& clip, Color32 color, uint32_t effects);

// ---- Per frame ----------------------------------------------------------------------------------
// The step the graphics device runs at the end of every frame: sheet count to performance
// counter 3, the busy check (more than 50 builds in a frame), the frame clock.
void GrFontFrameUpdate();
// Unloads file ranges unused for more than 300,000 ms of the frame clock (the client core calls
// it); they are read again on next use.
void GrFontUnloadIdle();

// ---- Queries ------------------------------------------------------------------------------------
// Texture sheets the shared page store holds (0 when no font lives).
uint32_t GrFontGetSheetCount();
