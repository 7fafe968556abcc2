/*
 * Turns a bit stream of stored heights into floats, one 32 x 32 block after another. The section
 * decoder runs a single reader over all blocks; for a block, its parameters and Huffman table are
 * read first, then 64 sub-blocks whose coefficients pass through an integer transform. The
 * reader's position is the shared state, so the order of the reads is the format. A 0 from a lower
 * level travels up and ends the section.
 */
#include "Engine/Terrain/TrnCodecHeight.h"

#include "Ed/EdError.h"

#include <cstring>

namespace ITerrain {

namespace {
const char kSource[] = "TrnCodecHeight";

// Keeps the low 16 bits as a signed value: 0xFFFE becomes -2.
int32_t SignExtend16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

// One 4-point inverse step made of sums and differences: a=10, b=2, c=1, d=3 gives 7, 9, 9, 15.
void Step(int32_t a, int32_t b, int32_t c, int32_t d, int32_t* out) {
    out[0] = a - b - c;
    out[1] = a - b + c;
    out[2] = a + b - d;
    out[3] = a + b + d;
}
} // namespace

HeightGridBlocks HeightGridInfo(const HeightGrid& grid) {
    ED_ASSERT(grid.width % 32 == 0 && grid.height % 32 == 0, kSource, 24);
    return {grid.width / 32, grid.height / 32};
}

void HeightInverseTransform4x4(const int32_t c[16], float* out) {
    int32_t mid[16];
    // Columns go first into mid, then rows into out. With c[0] alone set, all 16 samples equal
    // c[0].
    for (uint32_t j = 0; j < 4; ++j) {
        int32_t r[4];
        Step(c[j], c[4 + j], c[8 + j], c[12 + j], r);
        for (uint32_t i = 0; i < 4; ++i) mid[i * 4 + j] = r[i];
    }
    for (uint32_t i = 0; i < 4; ++i) {
        int32_t r[4];
        Step(mid[i * 4], mid[i * 4 + 1], mid[i * 4 + 2], mid[i * 4 + 3], r);
        for (uint32_t j = 0; j < 4; ++j) out[i * 32 + j] = float(r[j]);
    }
}

uint32_t HeightSubBlockDecode(TrnBitReader* reader, int32_t dcBase, uint32_t dcWidth, int32_t escBase,
                              uint32_t escWidth, const CHuffmanDecoder& decoder, float* out) {
    int32_t c[16];
    if (reader->Valid() == 0) return 0;
    c[0] = dcBase + int32_t(reader->Read(dcWidth));
    for (uint32_t k = 1; k < 16; ++k) {
        if (reader->Valid() == 0) return 0;
        const int32_t s = decoder.Decode(reader);
        // A code the table does not hold means the stream is damaged.
        if (s < 0) return 0;
        // Symbols are biased by 512, so 0 to 1022 stand for -512 to 510; 1023 announces a raw
        // value of escWidth bits, counted up from escBase.
        c[k] = s == int32_t(HeightEscape) ? escBase + int32_t(reader->Read(escWidth)) : s - HeightSymbolBias;
    }
    HeightInverseTransform4x4(c, out);
    return 1;
}

uint32_t HeightBlockDecode(TrnBitReader* reader, float* block) {
    const int32_t dcBase = SignExtend16(reader->Read(16));
    // Widths are stored less one, so 4 bits cover 1 to 16.
    const uint32_t dcWidth = reader->Read(4) + 1;
    const int32_t escBase = SignExtend16(reader->Read(16));
    const uint32_t escWidth = reader->Read(4) + 1;
    reader->Align();
    CHuffmanTable table;
    table.Init(HeightAlphabet, TrnHuffmanMaxLength);
    CHuffmanDecoder decoder;
    uint32_t ok = table.Read(reader, 8) && decoder.Build(table);
    // A failure ends both loops but still reaches the releases below.
    for (uint32_t row = 0; ok && row < 8; ++row)
        for (uint32_t col = 0; ok && col < 8; ++col)
            ok = HeightSubBlockDecode(reader, dcBase, dcWidth, escBase, escWidth, decoder,
                                      block + row * 4 * 32 + col * 4);
    reader->Align();
    decoder.Release();
    table.Release();
    return ok;
}

uint32_t HeightSectionDecode(const HeightGrid& grid, const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out) {
    const HeightGridBlocks blocks = HeightGridInfo(grid);
    const uint32_t count = blocks.across * blocks.down;
    const uint32_t start = out->Count();
    // Sized once for the whole section; every byte is written by the blocks, or cleared when
    // a block fails.
    out->Grow(start + count * 4096u, start + count * 4096u);
    TrnBitReader reader;
    reader.Init(*cursor, end);
    float samples[1024];
    for (uint32_t b = 0; b < count; ++b) {
        if (!HeightBlockDecode(&reader, samples)) {
            // Clears the failed block and those after it; the caller's cursor does not move.
            std::memset(out->Data() + start + b * 4096u, 0, (count - b) * 4096u);
            return 0;
        }
        std::memcpy(out->Data() + start + b * 4096u, samples, 4096);
    }
    reader.Align();
    *cursor += reader.Consumed();
    return 1;
}

} // namespace ITerrain
