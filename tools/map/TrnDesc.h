// TrnDesc: the terrain block of the map description language.
//
//   terrain ENC              the Terrain chunk, stored (stripped) or expanded (bloated, made
//                            by the client's expansion of the stored one); lines:
//     grid W H               cells, multiples of 32 (default 32 32)
//     radius N               active radius in chunks, 0 to 63
//     sun ELEV COLOUR AMBIENT DIFFUSE     elevation byte, R5G6B5 colour, ambient and
//                            diffuse bytes
//     flat V                 every height V
//     plane A BX BY          height A + BX x + BY y at sample (x, y)
//     row Y V ...            the W heights of row Y
//     hills SEED COUNT       COUNT round hills placed from SEED
//                            (heights are whole multiples of 16: every such 4 x 4 sub-block
//                            can be stored; other heights are refused, the block named)
//     material X0 Y0 X1 Y1 I material index I over samples x0 <= x < x1, y0 <= y < y1
//     bytes V ...            the material byte table (values below 128)
//     flags V ...            the material flag table (values below 128)
//     twobit X0 Y0 X1 Y1 C   two-bit code C over the cells of the rectangle
//     shadow CX CY X0 Y0 X1 Y1   shadowed texels of chunk (CX, CY)'s 272 x 272 mask
//     cell CX CY I J         cell (I, J) of chunk (CX, CY)'s cell mask set
//     shadows                a shadow section even when no shadow line is given
//     specular B V1 V2 V3 V4 the specular settings (a byte and four numbers)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TrnStoredDesc;

class TrnDescBlock {
public:
    TrnDescBlock();
    ~TrnDescBlock();
    // One line of the block; false with the reason.
    bool Field(const std::vector<std::string>& words, std::string* error);
    // The chunk payload in the encoding (1 stored, 2 expanded); false with the reason.
    bool Finish(uint32_t encoding, std::vector<uint8_t>* out, std::string* error);

private:
    std::unique_ptr<TrnStoredDesc> m_desc;
    std::vector<std::vector<std::string>> m_lines; // applied in order once the grid is known
};

// The terrain block (its "terrain ENC" line and fields) that builds exactly the chunk's
// bytes, or empty when the language cannot reproduce them. A stored chunk is read after the
// client's expansion of it.
std::string TrnDescDump(uint32_t encoding, const uint8_t* data, size_t size);
