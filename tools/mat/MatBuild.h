// MatBuild: material files ("TMAT", version 4) from a short text description, and the text of
// a file (dump) in the same language, so that a dump builds the same file again. Used by the
// mat tool and by tests that need material files. Plain functions, no state.
//
// The description, one statement per line ('#' starts a comment; numbers are decimal or 0x hex):
//   signature TMAT | version 4       the file's first eight bytes (to make damaged files)
//   coords N | transforms N | sort N | flags X
//                                    header: coordinate sets, transform indices expected,
//                                    sort-order code, header flags
//   texture [cube] [qualities=0123]  one expected texture: a cube texture or not, and the
//                                    shader qualities at which it stays resident (all four)
//   textures N | collage X | masks A B C D
//                                    the header's texture count, cube mask and residency
//                                    masks given directly (after the texture lines)
//   noheader                         leave the header chunk out
//   stage op=N [coord=N] [transform=N] [flags=X] [texture=N]
//                                    one stage entry, in the file's own numbering (coord 0,
//                                    transform -1, flags 0 and texture 0 unless given)
//   dx9s PATH                        a "DX9S" chunk: the file's bytes (a file that is already
//                                    a whole chunk, tag and size included, is copied as it is)
//   chunk TAG HEX...                 any other chunk, its data as hex bytes
// Chunks are written in the order header, stages, then the others as they appear.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MatStage {
    uint32_t op = 0;
    int32_t coord = 0;
    int32_t transform = -1;
    uint32_t flags = 0;
    int32_t texture = 0;
};

struct MatChunk {
    std::string tag; // four characters
    std::vector<uint8_t> data;
};

struct MatDescription {
    std::string signature = "TMAT";
    uint32_t version = 4;
    bool header = true;
    uint32_t coords = 0;
    uint32_t textures = 0;
    uint32_t transforms = 0;
    uint32_t sort = 1;
    uint32_t flags = 0;
    uint32_t collage = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    std::vector<MatStage> stages;
    std::vector<MatChunk> chunks; // after the header and the stages
};

// Parses a description. Files named by "dx9s" are read relative to `folder` (empty: as given).
// False with "line N: cause" in *error; *fileError (when given) tells a file that could not be
// read from a malformed description.
bool MatParse(const std::string& text, const std::string& folder, MatDescription* out, std::string* error,
              bool* fileError = nullptr);

// The file's bytes.
std::vector<uint8_t> MatBuild(const MatDescription& d);

// The description of a file; false with the cause when the file is not a well-formed material
// file (everything is checked against the bytes). Fewer than 8 bytes after the last chunk are
// ignored, as the material reader's chunk walk ignores them (the description builds the file
// without them); *ignored (when given) then says so in words, and is empty otherwise.
bool MatDump(const uint8_t* data, size_t size, std::string* text, std::string* error,
             std::string* ignored = nullptr);
