// ZnDesc: the zones block of the map description language.
//
//   zones ENC                the Zones chunk, stripped, or bloated (expanded from the stripped
//                            form by the client's own expansion); lines:
//     rect MINX MINY MAXX MAXY   the map rectangle the expansion clamps masks to (default
//                            0 0 6144 6144)
//     def ID [NAME]          a definition (ID 0: the loader picks one); NAME as printable ASCII
//     layer FADE PLACEMENT CLEARANCE DENSITY VARIANCE NOISE   a layer of the last definition
//                            (fade kind, radii, density, scale variance, noise kind 0 to 255)
//     model NAME CHOICE FLAGS    a model of the last layer: its name goes to the chunk's
//                            dependency list ("-": the list is written by a deps block), its
//                            cumulative choice value and placement flags
//     texture INDEX CODE     a ground-cover texture: index into the model names, size code
//                            0 to 15
//     zone DEF SEED ALT X Y X Y ...  a zone: definition id, seed byte, altitude code 0 to
//                            65535, vertices
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ZnDescData;

class ZnDescBlock {
public:
    ZnDescBlock();
    ~ZnDescBlock();
    // One line of the block; false with the reason.
    bool Field(const std::vector<std::string>& words, std::string* error);
    // The chunk payload in the encoding (1 stripped, 2 bloated) and the names for its
    // dependency list (empty when every model is "-"); false with the reason.
    bool Finish(uint32_t encoding, std::vector<uint8_t>* out, std::vector<std::string>* names, std::string* error);

private:
    std::unique_ptr<ZnDescData> m_data;
};

// The zones block that builds exactly the chunk's bytes (models as "-", masks of a bloated chunk
// as comment rows of 0, 1 and 3), or empty when the language cannot reproduce them.
std::string ZnDescDump(uint32_t encoding, const uint8_t* data, size_t size);
