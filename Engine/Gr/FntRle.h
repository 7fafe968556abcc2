// FntRle: the compressed glyph record of fonts (prefix Fnt). A glyph is a bitmap of 8-bit
// coverage stored as 4-bit nibbles, the low nibble of each byte first. A value is one nibble v,
// or when v >= 8 two nibbles giving (v & 7) | (w << 3) (0-127). A record holds: top offset (rows
// between the top of the line cell and the glyph's first row), width - 1, height - 1, a mode
// nibble (0 or 15 two-level, 1 multi-level), then runs, row by row, each row left to right,
// until width x height pixels are produced. A run length is a nibble n giving n + 1; after 15
// further nibbles are added while they are 15. Two-level runs alternate between L[mode] and its
// opposite; a multi-level run starts with an index nibble i of the level table L, and only
// indices 0 and 15 carry a length (others are one pixel). No nibble follows the last pixel; the
// record ends with the byte holding its last nibble.
//
// Records come from range files: FntGlyphParse checks one completely (header, mode, every run
// inside the glyph and inside the data) and reports a malformed one instead of asserting. The
// reader used afterwards (drawing, histograms, profiles) trusts checked records but never reads
// outside its data. No state, no lock.
#pragma once

#include <cstdint>

// The 16 coverage levels of multi-level runs.
extern const uint8_t kFntLevels[16];

constexpr uint32_t kFntMaxGlyphSide = 128;

// One glyph of a range's table: where its record lies and its spacing profile.
struct FntGlyphEntry {
    uint32_t offset;     // of the record in the range data
    uint32_t left[4];    // per band: first inked column (0xFFFFFFFF for a band without ink)
    uint32_t width[4];   // per band: inked columns (0 for a band without ink)
    uint32_t profiled;   // 1 measured profile, 0 box
    uint32_t rangeIndex; // of the range in its font
};
static_assert(sizeof(FntGlyphEntry) == 44, "glyph entry");

// A record's header.
struct FntGlyphHeader {
    uint32_t top;
    uint32_t width;
    uint32_t height;
    uint32_t mode;
};

// Reads one record, pixel by pixel or run by run.
struct FntRleReader {
    const uint8_t* data = nullptr;
    uint32_t size = 0;       // bytes of data
    uint32_t nibble = 0;     // next nibble, counted from the start of data
    uint32_t pixelsLeft = 0; // pixels of the glyph not yet handed out
    uint32_t runValue = 0;
    uint32_t runLeft = 0; // pixels of the current run not yet handed out
    uint32_t twoLevelValue = 0;
    bool started = false;      // the first run has been read
    bool failed = false;       // ran past the data, a bad mode or a run past the glyph
    const char* why = nullptr; // the first failure's cause
    FntGlyphHeader header{};
};

// Reads the header and the first run of the record at offset. False when the header is
// malformed or lies outside the data.
bool FntRleBegin(FntRleReader* reader, const uint8_t* data, uint32_t size, uint32_t offset);
// The rest of the current run: its value and the pixels left in it (the run is consumed).
// False when no pixel is left or the data is malformed.
bool FntRleReadRun(FntRleReader* reader, uint32_t* value, uint32_t* length);
// Skips n pixels (false when the glyph has fewer or the data is malformed).
bool FntRleSkip(FntRleReader* reader, uint32_t n);
// The byte after the last nibble read.
uint32_t FntRleEnd(const FntRleReader* reader);

// Checks the record at offset completely and fills the entry's offset and range index (profile
// cleared to a zero box). Returns the record's size in bytes, or 0 when it is malformed (why
// receives the cause).
uint32_t FntGlyphParse(const uint8_t* data, uint32_t size, uint32_t offset, uint32_t rangeIndex, FntGlyphEntry* entry,
                       const char** why);
// The header of a record the range has already checked.
FntGlyphHeader FntGlyphGetHeader(const uint8_t* data, uint32_t size, uint32_t offset);
