// UiArtBuild: the UI art descriptions of the uiart tool, parsed and turned into content files.
// The tool and the tests that build their own archives share it; it does no file input or
// output of its own.
//
// A description is a text of statements, one a line ('#' starts a comment line):
//
//   texture ID WIDTH HEIGHT FORMAT     a texture container (sizes powers of two, 1 to 2048;
//     fill COLOUR                      FORMAT as the image tool names them: ARGB8888, RGB565,
//     rect X Y W H COLOUR              ARGB4444, DXT1, DXT5, ...); the statements paint in
//     cells CW CH COLOUR...            order: the whole texture, a rectangle (X, Y from the
//     border WIDTH COLOUR              top-left texel), cell n of a grid of CW x CH cells
//   end                                (row-major) in the n-th colour, a frame along the edges
//   text ID MARK                       a text file: the lines up to the line MARK, each ended
//   ...                                by "\r\n", as they are
//   MARK
//   text16 ID MARK                     the same as UTF-16 (little-endian) after a byte-order
//   ...                                mark; the description's lines are UTF-8 (sequences of
//   MARK                               up to three bytes)
//
// Colours are AARRGGBB in hexadecimal. IDs are content file ids (1 to 4294967295); a file
// is only ever named by its id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UiArtRect {
    uint32_t x, y, w, h;
    uint32_t colour;
};

struct UiArtFile {
    uint32_t id = 0;
    uint32_t line = 0;       // where the statement stands in the description
    bool texture = false;
    uint32_t width = 0, height = 0;
    uint32_t format = 0;     // ImgFormat
    std::vector<UiArtRect> paint; // in order (fill, border and cells become rectangles)
    std::string text;        // text files (UTF-8 for UTF-16 files)
    bool utf16 = false;      // written as UTF-16 after a byte-order mark
};

// Parses a description. False with the line number and the cause when it is malformed.
bool UiArtParse(const std::string& source, std::vector<UiArtFile>* files, uint32_t* line, std::string* error);

// The texels of a texture (ARGB 8888, rows from the top).
std::vector<uint32_t> UiArtPaint(const UiArtFile& file);

// The bytes of a content file: a texture (a DDS file, or a texture container for the
// block-compressed formats), or the text as it is. False with the
// cause when the texture's format cannot be written.
bool UiArtEncode(const UiArtFile& file, std::vector<uint8_t>* out, std::string* error);

// A file read back: a texture (DDS or container) as a texture statement of solid rectangles, a
// UTF-16 text with its byte-order mark as a text16 statement, anything else as a text statement. False with the cause when it looks like a texture container but
// cannot be read.
bool UiArtDescribe(uint32_t id, const std::vector<uint8_t>& data, std::string* out, std::string* error);

// The solid rectangles of texels, greedily from the top-left: each takes the widest run of one
// colour and then every row below that repeats it.
std::vector<UiArtRect> UiArtFindRects(const std::vector<uint32_t>& texels, uint32_t width, uint32_t height);
