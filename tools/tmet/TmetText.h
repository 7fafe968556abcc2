// TmetText: the description language of the tmet tool, its encoder of model-effects files, and
// the dump of a file back into the language (a dump builds an equivalent file again). The
// encoder is separate from the engine's reader; the dump reads through it (Engine/Model/Tmet.h).
// Plain functions, no state.
//
// One statement per line; '#' starts a comment; numbers are decimal or 0x hex.
//   layout ids|paths        textures and binary-material keys by file id (default) or by path
//                           under the art root (paths lower case, printable, no spaces: '%XXXX'
//                           writes the UTF-16 unit XXXX, '%0025' a percent sign)
//   size N                  the header's size field (default: the bytes after the header)
//   reserved A B C          the three header words that are not read (default 0)
//   texture ID|PATH         an effect texture (indexed in order from 0)
//   colour 0xAARRGGBB       a colour (indexed in order from 0)
//   name NAME               a constant name (indexed in order from 0)
//   value F F F F           a constant value (indexed in order from 0)
//   binkey ID|PATH          a binary-material key; keys ascending (paths: ignoring ASCII case)
//   effect KEY [FLAGS]      an effect key (ascending), then its lines:
//     stage OP KIND INDEX FLAGS COORD   a stage in stored form; KIND 0 colour, 1 texture, 2 none
//     record MATERIAL       the record of the next binary-material key (ID, PATH, or '-' for
//                           none); records not given are empty. Then its lines:
//       rtexture KIND INDEX               1 effect texture, 2 the binary material's own reference
//       rconstant NAME KIND VALUE         3 set the named constant to a value, 4 a controller
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TmetName {
    uint32_t id = 0;
    std::u16string path;
};
struct TmetTextStage {
    uint32_t operation = 0, kind = 0, index = 0, flags = 0;
    int32_t coordIndex = 0;
};
struct TmetTextRecord {
    TmetName material;
    std::vector<std::array<uint32_t, 2>> textures;  // kind, index
    std::vector<std::array<uint32_t, 3>> constants; // name index, kind, value index
};
struct TmetTextEffect {
    uint32_t key = 0, flags = 0;
    std::vector<TmetTextStage> stages;
    std::vector<TmetTextRecord> records;
};
struct TmetDescription {
    bool byId = true;
    bool sizeGiven = false;
    uint32_t size = 0;
    uint32_t reserved[3] = {0, 0, 0};
    std::vector<TmetName> textures;
    std::vector<uint32_t> colours;
    std::vector<std::string> names;
    std::vector<std::array<float, 4>> values;
    std::vector<TmetName> binaryKeys;
    std::vector<TmetTextEffect> effects;
};

// False with "line N: cause" when the text is malformed or describes a file the reader would
// refuse (indices out of range, keys out of order, unsafe paths).
bool TmetParse(const std::string& text, TmetDescription* out, std::string* error);
std::vector<uint8_t> TmetEncode(const TmetDescription& d);
// The description of a file; false with the cause when it is not a well-formed one.
bool TmetDump(const uint8_t* data, size_t size, std::string* text, std::string* error);
