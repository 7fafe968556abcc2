// TrnHuffman: canonical Huffman tables of the terrain height codec (ITerrain::CHuffmanTable,
// ITerrain::CHuffmanDecoder).
//
// A table is read from the stream as a count width, the number of codes of each length 1 to
// the maximum and the present symbols in code order; the decoder gives every code its
// canonical value and decodes codes of up to 8 bits with one lookup. Tables that a stream
// cannot describe (a count width past the reader's limit, more symbols than the alphabet, more
// codes of a length than the length allows) are refused. One object per caller; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Terrain/TrnBitStore.h"

#include <cstdint>

namespace ITerrain {

constexpr uint32_t TrnHuffmanMaxLength = 18;

class CHuffmanTable {
public:
    void Init(uint32_t alphabet, uint32_t maxLength);
    // Reads the table (countBits is the width of the count-width field, 8); 1 or 0.
    uint32_t Read(TrnBitReader* reader, uint32_t countBits);
    void Release();

    uint32_t alphabet = 0;
    uint32_t present = 0;
    uint32_t maxLength = 0;
    uint32_t counts[TrnHuffmanMaxLength + 1] = {};
    Array<uint16_t> symbols; // in code order
};

class CHuffmanDecoder {
public:
    // Builds the canonical codes; 0 when the counts over-fill a length.
    uint32_t Build(const CHuffmanTable& table);
    // The next symbol, or -1 when the window holds no code of the table.
    int32_t Decode(TrnBitReader* reader) const;
    void Release();

private:
    struct Entry {
        uint16_t symbol;
        uint8_t length; // 0: the code is longer than 8 bits (or none)
    };
    Entry m_first[256] = {};
    uint32_t m_maxLength = 0;
    uint32_t m_firstIndex[TrnHuffmanMaxLength + 1] = {};
    int32_t m_firstCode[TrnHuffmanMaxLength + 1] = {};
    int32_t m_lastCode[TrnHuffmanMaxLength + 1] = {};
    const uint16_t* m_symbols = nullptr;
};

} // namespace ITerrain
