// FntBuild: font range files (the concatenated glyph records of fonts, one per code point from
// the range's first upward) from a text description of glyphs, and the description of a file
// (dump) in the same language, so that a dump builds the same glyphs again (the same bytes for
// files this encoder wrote: it always takes the longest runs, while another writer may split a
// run in two). Used by the fnt tool, by the build (the built-in font's table) and by tests that
// need range files. The record encoding here is written apart from the renderer's reader on
// purpose. Plain functions, no state, standard C++ only (the build compiles it for the build
// machine).
//
// The description, one statement per line ('#' starts a comment; numbers decimal or 0x hex):
//   first N                 code point of the first record (before the first glyph)
//   line N                  optional line height: every glyph must fit it (top + rows <= N)
//   glyph [CODE] [top=N] [mode=0|1|15]
//                           starts the next glyph; CODE, when given, must be the next code
//                           point; top = rows between the top of the line cell and the glyph
//                           (0-127); mode forces the record's mode (else the smaller one)
//   rows                    the glyph's rows, one line each, all of one length (1-128 rows
//                           of 1-128 pixels): '.' is coverage 0, a hex digit 0-F the index of
//                           the coverage level (0, 102, 121, 141, 151, 165, 175, 189, 198,
//                           206, 214, 222, 231, 239, 247, 255)
// The advance of a glyph is not stored: fonts space glyphs by their inked columns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FntToolGlyph {
    uint32_t code = 0;
    uint32_t top = 0;
    int32_t mode = -1;             // -1: the smaller encoding
    std::vector<std::string> rows; // level indices as characters '0'-'9', 'A'-'F'
    uint32_t line = 0;             // description line of the glyph statement
};

struct FntToolFont {
    uint32_t first = 0;
    uint32_t lineHeight = 0; // 0: not checked
    std::vector<FntToolGlyph> glyphs;
};

// Parses a description; false with a message naming the line when it is malformed.
bool FntToolParse(const std::string& text, FntToolFont* font, std::string* error);
// The range file's bytes; false with a message when a glyph cannot be encoded as asked.
bool FntToolEncode(const FntToolFont& font, std::vector<uint8_t>* out, std::string* error);
// One glyph's record (rows of level-index characters; mode -1 picks the smaller encoding).
bool FntToolEncodeGlyph(const FntToolGlyph& glyph, std::vector<uint8_t>* out, std::string* error);
// Reads a range file back; false with the cause and the byte offset when a record is malformed.
bool FntToolDecode(const uint8_t* data, size_t size, uint32_t first, FntToolFont* font, std::string* error);
// The same, record by record: each glyph is handed to `each` and then dropped, so that a large
// file needs the memory of one glyph (the glyphs before a malformed record were handed over).
bool FntToolDecodeEach(const uint8_t* data, size_t size, uint32_t first,
                       const std::function<void(const FntToolGlyph&)>& each, std::string* error);
// The description of a font (dump).
std::string FntToolDescribe(const FntToolFont& font);
// The description's opening statements and one glyph's statement and rows: FntToolDescribe is
// the head followed by every glyph.
std::string FntToolDescribeHead(const FntToolFont& font);
std::string FntToolDescribeGlyph(const FntToolGlyph& glyph);
// A C++ source defining `const uint8_t NAME[]` and `const uint32_t NAMESize` with the bytes.
std::string FntToolSource(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& from);
