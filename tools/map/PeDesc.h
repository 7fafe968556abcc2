// PeDesc: the pathengine block of the map description language, the PathEngine chunk (type
// 22) that carries a mesh for the outside path library. The mesh is the form the library's
// test stand-in reads (tests/standins/PathLibStandIn.cpp): walkable axis-aligned rectangles,
// each with a height.
//
//   pathengine ENC           the PathEngine chunk; without lines it is empty (no mesh); lines:
//     rect X0 Y0 X1 Y1 HEIGHT   a walkable rectangle (integers, X0 < X1, Y0 < Y1) and its
//                            height (a number)
//
// Chunk bytes: "tok1", u32 count, then per rectangle s32 X0 Y0 X1 Y1 and f32 HEIGHT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PeDescBlock {
public:
    // One line of the block; false with the reason.
    bool Field(const std::vector<std::string>& words, std::string* error);
    // The chunk payload.
    void Finish(std::vector<uint8_t>* out) const;

private:
    std::vector<uint8_t> m_rects;
    uint32_t m_count = 0;
};

// The pathengine block that builds exactly the chunk's bytes, or empty.
std::string PeDescDump(uint32_t encoding, const uint8_t* data, size_t size);
