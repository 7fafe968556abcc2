/*
 * Packs rows of one-bit texels into alternating run lengths and unpacks them again. Encoding reads
 * a row bit by bit and emits a run at each change of value; decoding replays the runs into a bit
 * writer limited to that row. Both sides restart at value 0 on a new row, so no state crosses
 * rows.
 */
#include "Engine/Terrain/TrnCodecShadow.h"

#include "Engine/Terrain/TrnBitStore.h"

namespace ITerrain {

namespace {

struct RunOut {
    uint8_t* next;
    uint8_t* end;
    uint32_t count;
    // The count goes up even when the byte is dropped at the end of the buffer.
    void Put(uint8_t b) {
        if (next < end) *next++ = b;
        ++count;
    }
};

void PutRun(RunOut* out, uint32_t n) {
    // Needs n of at least 1. Using n - 1 keeps the closing byte in 1 to 254: a run of 254 is one
    // byte 254, and 255 becomes 255, 1.
    const uint32_t full = (n - 1) / 254;
    for (uint32_t k = 0; k < full; ++k) out->Put(255);
    out->Put(uint8_t(n - 254 * full));
}

void EncodeRow(const uint8_t* row, uint32_t width, RunOut* out) {
    TrnBitReader reader;
    reader.Init(row, row + (width + 7) / 8);
    uint32_t value = reader.Read(1);
    // Rows start with a 0 run, so a row whose first bit is 1 gets an empty run in front.
    if (value) out->Put(0);
    uint32_t run = 1;
    for (uint32_t i = 1; i < width; ++i) {
        const uint32_t bit = reader.Read(1);
        if (bit == value) {
            ++run;
        } else {
            PutRun(out, run);
            value = bit;
            run = 1;
        }
    }
    PutRun(out, run);
}

} // namespace

uint32_t ShadowCompress(const uint8_t* mask, uint32_t width, uint32_t stride, uint32_t rows, uint8_t* outBegin,
                        uint8_t* outEnd, uint32_t* outLength) {
    RunOut out{outBegin, outEnd, 0};
    for (uint32_t r = 0; r < rows; ++r) EncodeRow(mask + uint64_t(r) * stride, width, &out);
    *outLength = uint32_t(out.next - outBegin);
    return 1;
}

uint32_t ShadowDecompress(uint32_t length, const uint8_t* encoded, uint8_t* mask, uint32_t width, uint32_t stride,
                          uint32_t rows) {
    const uint8_t* in = encoded;
    const uint8_t* end = encoded + length;
    const uint32_t rowBytes = (width + 7) / 8;
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* row = mask + uint64_t(r) * stride;
        TrnBitWriter writer;
        writer.Init(row, row + rowBytes);
        uint32_t value = 0;
        uint32_t sum = 0;
        while (sum < width && in < end) {
            const uint32_t b = *in++;
            uint32_t n = b == 255 ? 254 : b;
            sum += n;
            while (n) {
                // Pieces stop at 31 bits because shifting 1u by 32 is undefined; 254 is written as
                // eight pieces of 31 and one of 6.
                const uint32_t piece = n > 31 ? 31 : n;
                writer.Write(piece, value ? (1u << piece) - 1 : 0);
                n -= piece;
            }
            if (b != 255) value ^= 1;
        }
        writer.Flush();
        // Catches both input that ran out and a run that overshot the row.
        if (sum != width) return 0;
    }
    return 1;
}

} // namespace ITerrain
