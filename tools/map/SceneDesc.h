// SceneDesc: the blocks of the map description language for the VisData, Water, Shore and
// CubeMap chunks. Its own writer and reader of those payloads (nothing of the client's readers
// is shared), so that files it writes check the client.
//
//   visdata ENC              the VisData chunk; lines:
//     margin F               the height margin (default 240)
//     blocks ACROSS DOWN     the block table's size (default 1 1)
//     start MAGIC WORD       the first two words as written (to make damaged chunks)
//     block COLUMN ROW BASE SCALE    a record for that block, its codes on the next lines
//     codes HEX...           code bytes of the last block (a run is a byte repeated and a
//                            count byte)
//   water ENC                the Water chunk; lines:
//     quality N              the payload u32 1 and the quality byte N (none: empty payload)
//     word W                 the first word written instead of 1
//   shore ENC                the Shore chunk; lines:
//     version N              the version written (default 3)
//     chain FLAGS LEVEL OPACITY RATE TEXTURE    a chain (texture: index into the names)
//     point X Y              a point of the last chain
//     noend                  leave the end section out
//   cubemap ENC              the CubeMap chunk; lines:
//     sample X Y Z FLAGS     a sample; its image from the next line
//     solid SIZE COLOUR      a DDS cube image of SIZE x SIZE faces of one colour 0xAARRGGBB
//     damaged SIZE           SIZE bytes that are no image
//     image HEX...           the image bytes as given
//     truncate N             cut N bytes off the end of the chunk
// The bytes do not depend on the encoding label: the expansion copies these chunks unchanged
// and the client reads them in the Bloated form.
// The dependency names (frame and shore textures) are written with a deps block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SceneBlockData;

class SceneDescBlock {
public:
    explicit SceneDescBlock(const std::string& kind);
    ~SceneDescBlock();
    static bool IsKind(const std::string& kind);
    // The chunk type of a kind (6, 16, 19 or 20).
    static uint32_t TypeOf(const std::string& kind);
    bool Field(const std::vector<std::string>& words, std::string* error);
    bool Finish(uint32_t encoding, std::vector<uint8_t>* out, std::string* error);

private:
    SceneBlockData* m_data;
};

// The block that builds exactly these bytes, or empty.
std::string SceneDescDump(uint32_t type, uint32_t encoding, const uint8_t* data, size_t size);

// A DDS cube image: six size x size faces (one level, 32-bit ARGB) of one colour.
std::vector<uint8_t> SceneDdsCube(uint32_t size, uint32_t colour);
