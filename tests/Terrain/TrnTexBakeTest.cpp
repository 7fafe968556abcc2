// Chunk textures: compressed block blending and reduction, the light cell kernels, the light
// blocks, the texture steps of one chunk (shadow, light, low-detail blend, mips, finish) and
// the materials and constants on the recording back end.
#include "Base/rtl/Handle.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnDxtBlend.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTest.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/TrnTexPrograms.h"
#include "Engine/Terrain/TrnTexSteps.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ITerrain;

namespace {

// Checks how a chunk's textures are made, from single compressed blocks up to finished materials.
// The first tests call the block and light kernels on hand-built bytes. OneChunk then supplies a
// terrain with one chunk and a hand-made task, which the steps carry forward: shadow (1), light
// (2), low-detail blend (3), mips (4) and finish (5), with full-detail chunks going from 2
// straight to 5. The steps hand their half-made images on through the terrain's tex state, so they
// must run in that order. The device fixture adds a recording back end for the finish step, and
// its last tests let the terrain's own frame update and queue do the work.
struct Block {
    uint8_t b[8];
};

// Builds an eight-byte DXT1 colour block: two 5:6:5 endpoint words, low byte first, then 32 bits
// of codes. Each texel has two bits, starting at the lowest, so one code byte is one row of four
// texels. The order of c0 and c1 matters, as it picks the block's four-colour or three-colour
// mode.
Block ColorBlock(uint16_t c0, uint16_t c1, uint32_t codes) {
    Block k;
    k.b[0] = uint8_t(c0), k.b[1] = uint8_t(c0 >> 8), k.b[2] = uint8_t(c1), k.b[3] = uint8_t(c1 >> 8);
    for (uint32_t i = 0; i < 4; ++i) k.b[4 + i] = uint8_t(codes >> (8 * i));
    return k;
}

// One layer block in the DXT3 layout: eight bytes of 4-bit weights followed by an eight-byte
// colour block.
struct Record {
    uint8_t b[16];
};

Record LayerRecord(uint64_t weights, const Block& color) {
    Record r;
    for (uint32_t i = 0; i < 8; ++i) r.b[i] = uint8_t(weights >> (8 * i));
    std::memcpy(r.b + 8, color.b, 8);
    return r;
}

// Packs sixteen 4-bit weights with texel 0 in the lowest bits. A function giving 15 for even and 0
// for odd texels makes 0x0F0F0F0F0F0F0F0F. The parameter is a plain function pointer, so only
// lambdas without captures fit.
uint64_t Weights(uint32_t (*w)(uint32_t t)) {
    uint64_t v = 0;
    for (uint32_t t = 0; t < 16; ++t) v |= uint64_t(w(t) & 15u) << (4 * t);
    return v;
}

std::vector<uint16_t> Colors(const uint8_t* block) {
    std::vector<uint16_t> c(16);
    DxtDecodeColors(block, c.data());
    return c;
}

} // namespace

TEST(TrnDxtBlend, LayersCombineByTheirWeights) {
    DxtEncodeTablesBuild();
    const Block red = ColorBlock(0xF800, 0xF800, 0), blue = ColorBlock(0x001F, 0x001F, 0);
    const Block mixed = ColorBlock(0x07E0, 0x001F, 0x1B1B1B1Bu); // codes 3 2 1 0 per row
    // Every code is 1, so each texel shows the second endpoint, 0x4208, while the first one goes
    // unused.
    const Block grey = ColorBlock(0x8410, 0x4208, 0x55555555u);
    const uint64_t all = ~uint64_t(0);
    const uint64_t even = Weights([](uint32_t t) { return t % 2 ? 0u : 15u; });
    struct Case {
        const char* what;
        Record bottom, middle, top;
        const uint8_t* want; // exact bytes, or null
    } cases[] = {
        {"top wholly opaque gives its own block", LayerRecord(all, red), LayerRecord(even, grey),
         LayerRecord(all, mixed), mixed.b},
        {"no weight above the bottom gives the bottom block", LayerRecord(all, mixed), LayerRecord(0, red),
         LayerRecord(0, blue), mixed.b},
        {"no top weight, middle wholly opaque", LayerRecord(all, red), LayerRecord(all, grey), LayerRecord(0, blue),
         grey.b},
    };
    for (const Case& c : cases) {
        uint8_t out[8];
        DxtLayersCombine(c.bottom.b, c.middle.b, c.top.b, out);
        // Compares bytes and not decoded colours: where one layer covers the others completely,
        // its endpoints and codes must come through unchanged, including the four different codes
        // of the mixed block.
        EXPECT_EQ(0, std::memcmp(out, c.want, 8)) << c.what;
    }
    // Weight 15 gives the layer's colour, 0 the colour below: with and without a middle layer,
    // and over a wholly opaque middle layer.
    struct Mix {
        Record bottom, middle;
        uint16_t below;
    } mixes[] = {
        {LayerRecord(all, blue), LayerRecord(0, grey), 0x001F},
        {LayerRecord(all, grey), LayerRecord(all, blue), 0x001F},
    };
    for (const Mix& m : mixes) {
        uint8_t out[8];
        const Record top = LayerRecord(even, red);
        DxtLayersCombine(m.bottom.b, m.middle.b, top.b, out);
        const std::vector<uint16_t> c = Colors(out);
        // Odd texels have top weight 0 and must show what lies below: the blue bottom in the first
        // mix, the opaque blue middle over grey in the second.
        for (uint32_t t = 0; t < 16; ++t) EXPECT_EQ(t % 2 ? m.below : 0xF800, c[t]) << t;
    }
    // A half weight lands between the two colours.
    const Record a = LayerRecord(all, ColorBlock(0, 0, 0)), b = LayerRecord(Weights([](uint32_t) { return 8u; }),
                                                                            ColorBlock(0xFFFF, 0xFFFF, 0));
    // The blend takes its layers as consecutive 16-byte records, bottom first, between a start and
    // an end pointer; two layers make 32 bytes.
    uint8_t both[32];
    std::memcpy(both, a.b, 16), std::memcpy(both + 16, b.b, 16);
    uint8_t out[8];
    DxtLayersBlend(both, both + 32, out);
    for (uint16_t c : Colors(out)) {
        // Weight 8 widens to 17 x 8 = 136 of 255, and the multiply by 258 with a shift by 16
        // stands in for a division by 255. Red gives 136 x 31 x 258 >> 16 = 16 and green 136 x 63
        // x 258 >> 16 = 33, both rounded down.
        EXPECT_EQ(((17u * 8 * 31) * 258) >> 16, uint32_t(c >> 11));
        EXPECT_EQ(((17u * 8 * 63) * 258) >> 16, uint32_t((c >> 5) & 63));
    }
}

TEST(TrnDxtBlend, ReducingAndEncoding) {
    DxtEncodeTablesBuild();
    // A block of one colour reduces to that colour with every code the same.
    for (uint16_t colour : {uint16_t(0x7BEF), uint16_t(0), uint16_t(0xFFFF), uint16_t(0x1234)}) {
        // Code 0 selects the first endpoint in either block mode, so the second word has no
        // influence, even for colour 0, where the first word is the smaller one.
        const Block one = ColorBlock(colour, 0x0841, 0); // every texel code 0
        uint8_t four[32];
        for (uint32_t k = 0; k < 4; ++k) std::memcpy(four + 8 * k, one.b, 8);
        uint8_t out[8];
        // The second argument is the number of blocks in a source row: 2 here, as the four blocks
        // lie tightly packed, and 4 for the wider grid below.
        DxtBlockReduce(four, 2, out);
        for (uint16_t c : Colors(out)) EXPECT_EQ(colour, c);
        const uint32_t codes = uint32_t(out[4]) | uint32_t(out[5]) << 8 | uint32_t(out[6]) << 16 | uint32_t(out[7]) << 24;
        // Multiplying by 0x55555555 repeats the lowest two-bit code over all sixteen texels: code
        // 2 gives 0xAAAAAAAA. A stray code in one texel would break the match even if it decoded
        // to the same colour.
        EXPECT_EQ(codes & 3u ? (codes & 3u) * 0x55555555u : 0u, codes) << std::hex << colour;
    }
    // Each source block lands in its own quadrant (rows of 4 blocks: the block below is 4 on).
    const uint16_t quad[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // Four blocks by two, with the colours at blocks 0, 1, 4 and 5. The other blocks stay zero, so
    // a reduction that ignored the row length would pick up black in place of blue and white.
    uint8_t grid[4 * 2 * 8] = {};
    for (uint32_t q = 0; q < 4; ++q) {
        const Block k = ColorBlock(quad[q], quad[q], 0);
        std::memcpy(grid + ((q / 2) * 4 + (q % 2)) * 8, k.b, 8);
    }
    uint8_t out[8];
    DxtBlockReduce(grid, 4, out);
    const std::vector<uint16_t> c = Colors(out);
    for (uint32_t t = 0; t < 16; ++t) {
        // Maps a texel of the reduced block to the source block it came from: texel 10 is row 2,
        // column 2, which gives quadrant 3, the white block.
        const uint32_t q = ((t / 4) / 2) * 2 + (t % 4) / 2;
        // The smallest and largest keys (blue, white) are the endpoints, exact; the others
        // land on the line between them.
        if (q >= 2) {
            EXPECT_EQ(quad[q], c[t]) << t;
        }
    }
    // Two colours in any pattern encode exactly, whichever is the larger word.
    for (uint32_t pattern : {0x00FFu, 0x5A5Au, 0x8001u}) {
        // The first pair has the larger word first (0xF800, 0x07E0), the second the smaller
        // (0x001F, 0xFFFF), so both input orders reach the encoder.
        for (const uint16_t* pair : {quad, quad + 2}) {
            uint16_t in[16];
            for (uint32_t t = 0; t < 16; ++t) in[t] = (pattern >> t) & 1u ? pair[0] : pair[1];
            uint8_t block[8];
            DxtEncodeColors(in, block);
            const std::vector<uint16_t> back = Colors(block);
            for (uint32_t t = 0; t < 16; ++t) EXPECT_EQ(in[t], back[t]) << pattern << " " << t;
            // With the first endpoint the larger, the block decodes in four-colour mode; the other
            // order would turn code 3 into the transparent one.
            EXPECT_GT(uint32_t(block[0] | block[1] << 8), uint32_t(block[2] | block[3] << 8));
        }
    }
}

// ---- Light kernels and blocks ------------------------------------------------------------------

namespace {

// A cell's shadow samples with two rings of neighbouring samples: 12 rows of 34 bytes, the
// cell at rows 2..9, byte 1.
struct SampleGrid {
    uint8_t bytes[12 * 34] = {};
    // The leftmost sample of a byte is its top bit. x and y may reach into the margin: x = -1
    // shifts to byte -1, which is the margin byte of the row, and sets its lowest bit. Valid rows
    // are -2 to 9.
    void Set(int32_t x, int32_t y) { bytes[(y + 2) * 34 + 1 + (x >> 3)] |= uint8_t(0x80u >> (x & 7)); }
    const uint8_t* Cell() const { return bytes + 2 * 34 + 1; }
};

// Runs one kernel for a single cell. The output is a tight square of 8 >> level texels, filled
// with 0xEE beforehand so that a texel the kernel does not write shows up as 238, a value these
// tests never expect.
std::vector<uint8_t> RunKernel(uint32_t level, const uint32_t corners[4], uint32_t shadow, const SampleGrid& g) {
    const uint32_t side = 8u >> level;
    std::vector<uint8_t> out(side * side, 0xEE);
    TrnLightCell cell{};
    cell.shadow = shadow;
    for (uint32_t k = 0; k < 4; ++k) cell.corner[k] = corners[k];
    cell.rows = g.Cell();
    cell.out = out.data();
    cell.pitch = side;
    TrnLightKernels[level](&cell);
    return out;
}

} // namespace

TEST(TrnTexLight, KernelsInterpolateAndShadow) {
    for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(uint32_t(__builtin_popcount(v)), uint32_t(TrnBitCount[v])) << v;
    const SampleGrid none;
    const uint32_t flat[4] = {200, 200, 200, 200};
    for (uint32_t level = 0; level < 4; ++level)
        for (uint8_t v : RunKernel(level, flat, 0, none)) EXPECT_EQ(200, v) << level;
    // Interpolation across the cell, rounded.
    const uint32_t c[4] = {0, 80, 160, 240};
    const std::vector<uint8_t> l0 = RunKernel(0, c, 0, none);
    EXPECT_EQ(0, l0[0]);
    EXPECT_EQ((80 * 4 * 8 + 32) / 64, l0[4]);                      // (4, 0)
    EXPECT_EQ((80 * 7 * 1 + 160 * 1 * 7 + 240 * 7 * 7 + 32) / 64, l0[63 - 0]); // (7, 7): weights 1, 7, 7, 49
    const std::vector<uint8_t> l2 = RunKernel(2, c, 0, none);
    // With two texels a side the second one sits halfway across the cell, so it reads 40 and not
    // the corner's 80; the far corner belongs to the next cell.
    EXPECT_EQ((std::vector<uint8_t>{0, 40, 80, 120}), l2);
    const std::vector<uint8_t> l1 = RunKernel(1, c, 0, none);
    EXPECT_EQ((80 * 2 * 4 + 160 * 2 * 0 + 8) / 16, l1[2]);
    // Every sample shadowed (neighbours too): the shadow value at every level.
    SampleGrid all;
    std::memset(all.bytes, 0xFF, sizeof all.bytes);
    // With every sample and neighbour covered, the corner lights must drop out completely, even
    // though they differ from each other.
    for (uint32_t level = 0; level < 4; ++level)
        for (uint8_t v : RunKernel(level, c, 17, all)) EXPECT_EQ(17, v) << level;
    // One shadowed sample at (3, 3): weights 4 on itself, 2 beside, 1 diagonal (of 16) at level 0.
    SampleGrid one;
    one.Set(3, 3);
    const std::vector<uint8_t> s0 = RunKernel(0, flat, 0, one);
    // The shadow value is 0, so a texel keeps only its lit share of 200: 12 of 16 gives 150, 14
    // gives 175, 15 gives 187 after truncation. Two samples away the shadow no longer reaches, and
    // the light stays 200.
    EXPECT_EQ(12 * 200 / 16, s0[3 * 8 + 3]);
    EXPECT_EQ(14 * 200 / 16, s0[3 * 8 + 2]);
    EXPECT_EQ(15 * 200 / 16, s0[2 * 8 + 2]);
    EXPECT_EQ(200, s0[3 * 8 + 5]);
    // Level 1: group (1, 1) holds it: own 4 of 64, the groups around 2 or 1 of 64.
    const std::vector<uint8_t> s1 = RunKernel(1, flat, 0, one);
    // Level 1 works on 2 x 2 groups of samples, and sample (3, 3) falls in group (1, 1). The lit
    // shares 60, 62 and 63 of 64 give 187, 193 and 196, and a group two steps away is untouched.
    EXPECT_EQ(60 * 200 / 64, s1[1 * 4 + 1]);
    EXPECT_EQ(62 * 200 / 64, s1[1 * 4 + 2]);
    EXPECT_EQ(63 * 200 / 64, s1[2 * 4 + 2]);
    EXPECT_EQ(200, s1[3 * 4 + 3]);
    // Level 2: the top-left quarter, 1 of 16; level 3: 1 of 64.
    EXPECT_EQ((std::vector<uint8_t>{15 * 200 / 16, 200, 200, 200}), RunKernel(2, flat, 0, one));
    EXPECT_EQ(63 * 200 / 64, RunKernel(3, flat, 0, one)[0]);
    // A neighbouring cell's sample next to the edge weighs on the edge texel at level 0.
    SampleGrid beside;
    beside.Set(-1, 0);
    // The sample lies beside texel (0, 0), so it counts 2 of 16. This is why a kernel needs the
    // margin: without the neighbour's samples, a shadow crossing a cell border would show a seam.
    EXPECT_EQ(14 * 200 / 16, RunKernel(0, flat, 0, beside)[0]);
}

// Light is stored inverted in a DXT5 alpha block: the first endpoint is 255 minus the smallest
// value, the second 255 minus the largest. A uniform 90 gives 165 for both with all index bits 0;
// values from 0 to 255 give the endpoints 255 and 0.
TEST(TrnTexLight, LightBlocks) {
    struct Case {
        std::vector<uint8_t> values;
        uint8_t alpha0, alpha1;
        int32_t index0; // expected index of texel 0 (-1: not checked)
    } cases[] = {
        {std::vector<uint8_t>(16, 90), 165, 165, 0},
        {{0, 255, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 255, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t out[16];
        TrnTexEncodeLightBlock(c.values.data(), 0x12345678u, out);
        EXPECT_EQ(c.alpha0, out[0]);
        EXPECT_EQ(c.alpha1, out[1]);
        // The 32-bit word lands in the colour half as its two endpoints, low byte first, and the
        // colour codes after it are zero, so every texel shows the first endpoint.
        EXPECT_EQ(0x78, out[8]);
        EXPECT_EQ(0x12, out[11]);
        EXPECT_EQ(0, out[12] | out[13] | out[14] | out[15]);
        uint64_t bits = 0;
        // Gathers the six index bytes, low byte first, into one number with three bits for each
        // texel, texel 0 lowest.
        for (uint32_t i = 0; i < 6; ++i) bits |= uint64_t(out[2 + i]) << (8 * i);
        if (c.alpha0 == c.alpha1) {
            EXPECT_EQ(0u, bits);
        } else {
            EXPECT_EQ(0u, bits & 7u);          // 0: position 0
            EXPECT_EQ(1u, (bits >> 3) & 7u);   // 255: position 7
            // DXT5 numbers its codes endpoint 0, endpoint 1, then the six values between, so an
            // inner position p is stored as code p + 1. Value 128 wants alpha 127; position 4 of 7
            // decodes to 109 and position 3 to about 146, so 4 is the nearer by a little.
            EXPECT_EQ(5u, (bits >> 6) & 7u);   // 128: position 4
        }
        // Decoded with the image library: 255 - value, exact at the ends.
        uint32_t pixels[16];
        ImgDxtDecodeBlock(pixels, out, kImgDxtAlpha8, kImgDxtStraight);
        for (uint32_t t = 0; t < 16; ++t) {
            const uint32_t alpha = pixels[t] >> 24, want = 255u - c.values[t];
            if (c.values[t] == 0 || c.values[t] == 255 || c.alpha0 == c.alpha1) {
                EXPECT_EQ(want, alpha) << t;
            } else {
                // The eight alpha values are about 36 apart over the full range, so the nearest
                // one can be some 18 away; 19 leaves room for rounding.
                EXPECT_NEAR(double(want), double(alpha), 19.0) << t;
            }
        }
    }
}

// ---- Steps of one chunk ------------------------------------------------------------------------

namespace {

// Owns a square terrain of the given number of chunks a side, each 3072 units, and prepares chunk
// (0, 0) by hand as a frame update otherwise would. The chunk belongs to the terrain's grid and
// goes away with it. Texture level 0 is the finest, and each level halves the texture's side.
struct OneChunk {
    CTerrain* t;
    TrnChunk* c;
    explicit OneChunk(int32_t level, uint32_t chunks = 1) {
        TerrainTablesBuild();
        t = TerrainCreate({0.0f, 0.0f, 3072.0f * float(chunks), 3072.0f * float(chunks)}, 0);
        c = t->chunkGrid.Acquire({0, 0});
        c->SetPosition({0, 0}, t->rect);
        c->flags |= TrnChunkCreated;
        c->textureLevel = level;
    }
    ~OneChunk() { TerrainDestroy(t); }
    // Makes a task outside the queue. The step functions read their place from the task and write
    // the next one into it, so a test can enter at any step as long as the images that step needs
    // are there.
    TextureTask Task(uint32_t step) {
        TextureTask task{};
        task.x = task.y = 0;
        task.step = step;
        return task;
    }
};

// Levels smaller than 4 x 4 still occupy one whole block.
uint32_t LevelBlocks(uint32_t side) { return side >= 4 ? (side / 4) * (side / 4) : 1; }

} // namespace

TEST(TrnTexSteps, ShadowStepExpandsOrLeavesTheChunkUnshadowed) {
    OneChunk o(2);
    TextureTask task = o.Task(1);
    int32_t budget = 299;
    // One unit short of the price of 300, the step has to return 0 and leave both the budget and
    // the task alone, so that it can be called again with more.
    EXPECT_EQ(0u, TrnTexShadowStep(&o.t->tex, o.t, &task, &budget));
    EXPECT_EQ(299, budget);
    EXPECT_EQ(1u, task.step);
    budget = 300;
    // Filled with shadow beforehand, so that the zero read afterwards proves the step wrote the
    // mask.
    std::memset(o.t->tex.shadowMask.Data(), 0xFF, o.t->tex.shadowMask.Count());
    EXPECT_EQ(1u, TrnTexShadowStep(&o.t->tex, o.t, &task, &budget));
    EXPECT_EQ(0, budget);
    EXPECT_EQ(2u, task.step);
    EXPECT_EQ(0u, task.extra);
    EXPECT_EQ(0, o.t->tex.shadowMask[8 * 34 + 1]);
    // A mask that does not expand: unshadowed, logged, and texturing goes on.
    o.t->map.shadows.ResetNone();
    std::memset(o.t->tex.shadowMask.Data(), 0xFF, o.t->tex.shadowMask.Count());
    HvLogLines log;
    task = o.Task(1);
    budget = 1000;
    EXPECT_EQ(1u, TrnTexShadowStep(&o.t->tex, o.t, &task, &budget));
    EXPECT_EQ(1u, HvLogLines::Count(L"Shadow decompression failure"));
    EXPECT_EQ(2u, task.step);
    for (uint8_t b : o.t->tex.shadowMask) ASSERT_EQ(0, b);
}

TEST(TrnTexSteps, LightSlicesThenTheEncode) {
    for (int32_t L = 0; L < 4; ++L) {
        OneChunk o(L);
        // Uniform ground to the far edge (a new flat terrain leaves its far row and column 0).
        o.t->map.intensity.FillEdges();
        const uint32_t v = *o.t->map.intensity.At(5, 5);
        TextureTask task = o.Task(2);
        // Number and price of the light slices by texture level, then the price of the encode that
        // follows them. Level 0 needs two slices because one call covers only part of the chunk.
        static const uint32_t kSlices[4] = {2, 1, 1, 1}, kSliceCost[4] = {1000, 1000, 210, 125};
        static const uint32_t kEncodeCost[4] = {1000, 601, 151, 38};
        int32_t budget = int32_t(kSliceCost[L]) - 1;
        EXPECT_EQ(0u, TrnTexLightStep(&o.t->tex, o.t, &task, &budget)) << L;
        EXPECT_EQ(0u, task.extra);
        uint32_t slices = 0;
        // The task's extra counts progress within the step; from 0x10000 on the slices are done
        // and only the encode remains. Giving exactly the price of one slice makes each call
        // finish one, so the calls can be counted.
        while (task.extra < 0x10000u) {
            budget = int32_t(kSliceCost[L]);
            ASSERT_EQ(1u, TrnTexLightStep(&o.t->tex, o.t, &task, &budget));
            EXPECT_EQ(0, budget);
            ++slices;
        }
        EXPECT_EQ(kSlices[L], slices) << L;
        budget = int32_t(kEncodeCost[L]) - 1;
        EXPECT_EQ(0u, TrnTexLightStep(&o.t->tex, o.t, &task, &budget));
        // The image must not exist before the encode has been paid for: other code takes a
        // non-null lightImage as a sign of a chunk in progress.
        EXPECT_EQ(nullptr, o.t->tex.lightImage);
        budget = int32_t(kEncodeCost[L]);
        ASSERT_EQ(1u, TrnTexLightStep(&o.t->tex, o.t, &task, &budget));
        EXPECT_EQ(3u, task.step) << "not full detail: the low-detail blend follows";
        EXPECT_EQ(0u, task.extra);
        ASSERT_NE(nullptr, o.t->tex.lightImage);
        // Flat unshadowed ground: every texel of every level is the ground's intensity.
        const uint32_t side = 256u >> L, levels = GrImageGetLevelCount({side, side});
        for (uint32_t l = 0; l < levels; ++l) {
            const uint8_t* b = ImgMemLevels(o.t->tex.lightImage)[l];
            for (uint32_t k = 0; k < LevelBlocks(side >> l); ++k, b += 16) {
                // Uniform light makes both alpha endpoints equal at 255 - v, and that must hold
                // for every mip level, not just the first.
                ASSERT_EQ(255 - v, b[0]) << L << " " << l << " " << k;
                ASSERT_EQ(255 - v, b[1]) << L << " " << l;
            }
        }
        TrnTexReleaseImages(&o.t->tex);
        // Every cell masked dark: alpha 255 everywhere.
        std::memset(o.t->map.shadows.At(0, 0).cellMask, 0xFF, 128);
        task = o.Task(2);
        while (task.step == 2) {
            budget = 100000;
            ASSERT_EQ(1u, TrnTexLightStep(&o.t->tex, o.t, &task, &budget));
        }
        for (uint32_t l = 0; l < levels; ++l) {
            const uint8_t* b = ImgMemLevels(o.t->tex.lightImage)[l];
            for (uint32_t k = 0; k < LevelBlocks(side >> l); ++k, b += 16) {
                ASSERT_EQ(255, b[0]);
                ASSERT_EQ(255, b[1]);
                for (uint32_t i = 2; i < 8; ++i) ASSERT_EQ(0, b[i]);
            }
        }
        // Full-detail chunks go on to the finish.
        TrnTexReleaseImages(&o.t->tex);
        // A full-detail chunk has no low-detail image to blend or reduce, so the light step sends
        // the task to 5 and passes over 3 and 4.
        o.c->flags |= TrnChunkFullDetail;
        task = o.Task(2);
        while (task.step == 2) {
            budget = 100000;
            ASSERT_EQ(1u, TrnTexLightStep(&o.t->tex, o.t, &task, &budget));
        }
        EXPECT_EQ(5u, task.step);
    }
}

namespace {

// Runs steps 3 and 4 of the chunk; the slice count of step 3.
uint32_t BuildLow(OneChunk& o) {
    // The budget is refilled to 1000, the most a slice is charged, before each call, so a call
    // does one slice and the number of calls is the number of slices. The mips step is then
    // refused at 264 and goes through at exactly 265.
    TextureTask task = o.Task(3);
    uint32_t slices = 0;
    while (task.step == 3) {
        int32_t budget = 1000;
        EXPECT_EQ(1u, TrnTexBlendLoStep(&o.t->tex, o.t, &task, &budget));
        ++slices;
    }
    EXPECT_EQ(4u, task.step);
    int32_t budget = 264;
    EXPECT_EQ(0u, TrnTexMipsStep(&o.t->tex, o.t, &task, &budget));
    budget = 265;
    EXPECT_EQ(1u, TrnTexMipsStep(&o.t->tex, o.t, &task, &budget));
    EXPECT_EQ(0, budget);
    EXPECT_EQ(5u, task.step);
    return slices;
}

// Joins all mip levels into one byte string, so that two builds can be compared in a single check
// that includes the smallest levels.
std::vector<uint8_t> ImageBytes(ImgMipChain* image, uint32_t side, ImgFormat format) {
    std::vector<uint8_t> bytes;
    const uint32_t levels = GrImageGetLevelCount({side, side});
    for (uint32_t l = 0; l < levels; ++l) {
        const uint8_t* p = ImgMemLevels(image)[l];
        bytes.insert(bytes.end(), p, p + ImgCalcLevelBytes(format, {side, side}, l));
    }
    return bytes;
}

// Gives the terrain's one texture a piece image whose every block has its own colour.
void NumberedPieces(CTerrain* t) {
    TrnTexFileEntry* e = t->tex.atlas.entries[0];
    ImgMipChain* piece = GrImageCreate(ImgFormat::Dxt3, {128, 128}, 4, nullptr);
    for (uint32_t l = 0; l < 4; ++l) {
        const uint32_t blocks = ((128u >> l) / 4) * ((128u >> l) / 4);
        uint8_t* b = ImgMemLevels(piece)[l];
        for (uint32_t k = 0; k < blocks; ++k, b += 16) {
            std::memset(b, 0xFF, 8);
            // The colours differ from block to block within a level: k x 7 + 1 runs from 1 to 7162
            // over the 1024 blocks of level 0. Equal endpoints and zero codes make each block
            // flat, and weight bytes of 0xFF make it opaque.
            const uint16_t c = uint16_t(k * 7 + l * 1000 + 1);
            b[8] = uint8_t(c), b[9] = uint8_t(c >> 8), b[10] = uint8_t(c), b[11] = uint8_t(c >> 8);
            std::memset(b + 12, 0, 4);
        }
    }
    // The atlas entry owns its piece image, so the old one is freed before the new one takes its
    // place; the new one must not be freed by the test.
    GrImageFree(e->piece);
    e->piece = piece;
}

} // namespace

TEST(TrnTexSteps, LowDetailSlicesLevelsAndMips) {
    struct Case {
        int32_t level;
        uint32_t slices;
    } cases[] = {{3, 1}, {2, 3}, {1, 1 + 2 + 8}, {0, 32 + 8 + 2 + 1}};
    for (const Case& c : cases) {
        OneChunk o(c.level);
        NumberedPieces(o.t);
        // Slice costs: min((blocks x rows x factor) >> 10, 1000); a short budget changes nothing.
        TextureTask task = o.Task(3);
        // At level 3 the image is 32 x 32 blocks, made in one slice: 32 x 32 x 1147 >> 10 is 1147,
        // capped to 1000. A budget of 999 is therefore just too small, and neither image nor
        // progress may appear.
        int32_t budget = 999; // level 3: (32 x 32 x 1147) >> 10, charged 1000
        if (c.level == 3) {
            EXPECT_EQ(0u, TrnTexBlendLoStep(&o.t->tex, o.t, &task, &budget));
            EXPECT_EQ(nullptr, o.t->tex.lowImage);
            EXPECT_EQ(0u, task.extra);
        }
        EXPECT_EQ(c.slices, BuildLow(o)) << c.level;
        const uint32_t side = 1024u >> c.level;
        const std::vector<uint8_t> first = ImageBytes(o.t->tex.lowImage, side, ImgFormat::Dxt1);
        // One material everywhere: every cell copies its base piece's blocks, so a level made
        // from pieces holds only the pieces' colours.
        const uint16_t* words = reinterpret_cast<const uint16_t*>(ImgMemLevels(o.t->tex.lowImage)[0]);
        // The two endpoint words of the first block are equal because the numbered pieces are
        // flat. A block mixed from two pieces would normally have two different endpoints.
        EXPECT_EQ(words[0], words[1]);
        // The first image has to be released before the second build, and its bytes are copied out
        // beforehand for the comparison.
        TrnTexReleaseImages(&o.t->tex);
        BuildLow(o);
        EXPECT_EQ(first, ImageBytes(o.t->tex.lowImage, side, ImgFormat::Dxt1)) << "two builds, the same bytes";
        // The smallest level is one block of one colour.
        const uint8_t* last = ImgMemLevels(o.t->tex.lowImage)[GrImageGetLevelCount({side, side}) - 1];
        std::vector<uint16_t> colours = Colors(last);
        EXPECT_EQ(colours[0], colours[5]);
    }
}

TEST(TrnTexSteps, ACellOfOneRankCopiesTheBasePiece) {
    OneChunk o(1);
    NumberedPieces(o.t);
    static const uint32_t kBase[4] = {12, 2, 5, 8};
    for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t rotation = 1; rotation < 4; ++rotation) {
            const uint32_t w = 8u >> d;
            std::vector<uint8_t> dest(w * w * 8, 0);
            const uint8_t materials[4] = {0, 0, 0, 0};
            TrnTexLoCell(&o.t->tex, o.t, d, materials, 0xE4, w, w, rotation, dest.data());
            // With four equal materials the rotation alone picks the piece. A piece is w x w
            // blocks of 16 bytes, so rotation 2 at level 0 starts at 5 x 64 x 16 = byte 5120. Only
            // the colour half of each block is copied, hence the + 8 on the source and the step of
            // 8 in the destination.
            const uint8_t* piece = ImgMemLevels(o.t->tex.atlas.entries[0]->piece)[d] + kBase[rotation] * w * w * 16;
            for (uint32_t k = 0; k < w * w; ++k)
                ASSERT_EQ(0, std::memcmp(dest.data() + 8 * k, piece + 16 * k + 8, 8)) << d << " " << rotation << " " << k;
        }
}

// ---- Finish, materials and constants on the recording back end -------------------------------

namespace {

// Puts a recording stub device in place for tests that create textures and materials. The device
// must be the default and have its settings before the texture, material and model services are
// installed. The log is cleared last, so that counted commands come from the test and not from the
// set-up. TearDown also runs after a failed set-up, hence its check for a device.
class TrnTexDevice : public ::testing::Test {
protected:
    void SetUp() override {
        DxStubRegister();
        DxStubRecordBegin();
        device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        ASSERT_NE(device, HGrDevice::None);
        GrDeviceSetDefault(device);
        GrDeviceApplySettings(device);
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        DxStubLogClear();
    }
    void TearDown() override {
        GrTransShutdown();
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
        DxStubRecordEnd();
    }
    // Sets the capability bits in all three property sets, so a material sees the same answer
    // whichever set it asks. This has to come before the finish step, which chooses its material
    // by them.
    void Caps(uint32_t caps) {
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, caps, 0);
    }
    // A constant is four floats, found at four times its id in the device's array. The result is
    // null when the device holds no value for that id, so tests check it before reading.
    static const float* Constant(const char* name) {
        uint32_t count = 0;
        const float* values = nullptr;
        DdiDeviceGetConstants(GrDeviceGetDefaultId(), &count, &values);
        const uint32_t id = GrMaterialConstantGet(name);
        return id < count ? values + 4 * id : nullptr;
    }
    HGrDevice device = HGrDevice::None;
};

// Steps 1 to 4 of the chunk, leaving the task at step 5.
TextureTask Prepare(OneChunk& o) {
    // Takes the task to the finish with a budget no step can exhaust, so every call is expected to
    // complete something. A full-detail chunk leaves the loop directly after the light step.
    TextureTask task = o.Task(1);
    while (task.step < 5) {
        int32_t budget = 100000;
        uint32_t done = 0;
        switch (task.step) {
        case 1: done = TrnTexShadowStep(&o.t->tex, o.t, &task, &budget); break;
        case 2: done = TrnTexLightStep(&o.t->tex, o.t, &task, &budget); break;
        case 3: done = TrnTexBlendLoStep(&o.t->tex, o.t, &task, &budget); break;
        case 4: done = TrnTexMipsStep(&o.t->tex, o.t, &task, &budget); break;
        }
        EXPECT_EQ(1u, done);
    }
    return task;
}

} // namespace

TEST_F(TrnTexDevice, LowDetailFinishCostsAndTextures) {
    Caps(0);
    struct Case {
        int32_t level;
        // cost is what the step charges and need the budget it asks for before it starts. They
        // differ at level 0, where 1300 is charged once 1000 are available and the budget ends at
        // -300; a caller has to accept a negative rest.
        uint32_t cost, need;
    } cases[] = {{0, 1300, 1000}, {1, 900, 900}, {2, 90, 90}, {3, 50, 50}};
    for (const Case& c : cases) {
        OneChunk o(c.level);
        TextureTask task = Prepare(o);
        int32_t budget = int32_t(c.need) - 1;
        EXPECT_EQ(0u, TrnTexFinishLow(&o.t->tex, o.t, &task, &budget));
        EXPECT_NE(nullptr, o.t->tex.lowImage);
        budget = int32_t(c.need);
        ASSERT_EQ(1u, TrnTexFinishLow(&o.t->tex, o.t, &task, &budget));
        EXPECT_EQ(int32_t(c.need) - int32_t(c.cost), budget);
        // Success moves the work from images to textures: both images are gone from the shared
        // state, which frees it for the next chunk.
        EXPECT_EQ(nullptr, o.t->tex.lowImage);
        EXPECT_EQ(nullptr, o.t->tex.lightImage);
        ASSERT_NE(nullptr, o.c->handle[TrnChunkNewMaterial]);
        ASSERT_NE(nullptr, o.c->handle[TrnChunkLightTexture]);
        // The light texture: 256 >> L square with its whole chain (1 x 1 at the last level).
        uint32_t level = 9;
        // Sample (5, 5) lies in chunk (0, 0). The level starts at 9 to show that the call writes
        // it, and the handle returned is a reference the caller has to close.
        HGrTexture light = TrnTexGetLightTexture(o.t, 5, 5, &level);
        ASSERT_NE(HGrTexture::None, light);
        EXPECT_EQ(uint32_t(c.level), level);
        GrTextureClose(light);
    }
}

TEST_F(TrnTexDevice, ARefusedTierIsValidatedOnceAndNeverTriedAgain) {
    // Programs but not the first tier: the staged tier is validated, refused once, then the
    // plain stages serve every later chunk without another check.
    Caps(0x200);
    OneChunk o(0, 2);
    o.c->flags |= TrnChunkFullDetail;
    // Makes the stub answer the next program check with an error, which is how a driver's refusal
    // looks to the finish step.
    DxStubScriptAnswer(GrDdiCmdProgramCheck, GrDdiInternal, 1);
    TextureTask task = Prepare(o);
    int32_t budget = 499;
    EXPECT_EQ(0u, TrnTexFinishFull(&o.t->tex, o.t, &task, &budget));
    budget = 500;
    ASSERT_EQ(1u, TrnTexFinishFull(&o.t->tex, o.t, &task, &budget));
    EXPECT_EQ(0, budget);
    const uint32_t checks = DxStubCountCode(GrDdiCmdProgramCheck);
    EXPECT_EQ(1u, checks);
    // A variant starts at 1 for not tried, becomes 0 once refused and 2 once accepted. The 0 is
    // what keeps the second finish below from checking again.
    EXPECT_EQ(0u, o.t->tex.variants[1]);
    EXPECT_NE(nullptr, o.c->handle[TrnChunkNewMaterial]);
    task = Prepare(o);
    budget = 500;
    ASSERT_EQ(1u, TrnTexFinishFull(&o.t->tex, o.t, &task, &budget));
    EXPECT_EQ(checks, DxStubCountCode(GrDdiCmdProgramCheck));
    // An accepted tier is validated once and kept.
    OneChunk p(0, 2);
    p.c->flags |= TrnChunkFullDetail;
    for (uint32_t i = 0; i < 2; ++i) {
        TextureTask t2 = Prepare(p);
        budget = 500;
        ASSERT_EQ(1u, TrnTexFinishFull(&p.t->tex, p.t, &t2, &budget));
    }
    EXPECT_EQ(2u, p.t->tex.variants[1]);
    EXPECT_EQ(checks + 1, DxStubCountCode(GrDdiCmdProgramCheck));
}

TEST_F(TrnTexDevice, ShinyAndFrameLightConstants) {
    const float values[4] = {2.0f, 0.0f, 4.0f, 0.5f}; // normal scale, height, scale, strength
    OneChunk o(3);
    // The parameters run strength, scale, normal scale, height, which is not the order of the
    // array. Scale 4 is stored as its reciprocal, 0.25.
    TrnTexSetShiny(&o.t->tex, nullptr, values[3], values[2], values[0], values[1]);
    struct Want {
        const char* name;
        float v[4];
    } wants[] = {
        {"trnShinyScale", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"trnShinyStrength", {0.5f, 0.5f, 0.5f, 0.5f}},
        {"trnShinyHeight", {0.0f, 0.0f, 0.0f, 0.0f}}, // height 0: no infinity
        {"trnNScale", {2.0f, 0.0f, 0.0f, 0.0f}},
        {"trnConst0", {1.0f, 0.0f, 0.0f, 0.0f}},
        {"trnShinyStep", {-0.472f, 17.857141f, -2.0f, 3.0f}},
    };
    for (const Want& w : wants) {
        const float* v = Constant(w.name);
        ASSERT_NE(nullptr, v) << w.name;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(w.v[i], v[i]) << w.name << " " << i;
    }
    const float other[4] = {1.0f, 10.0f, 0.0f, 0.0f};
    TrnTexSetShiny(&o.t->tex, nullptr, other[3], other[2], other[0], other[1]);
    // Height 10 becomes -0.5 / 10 = -0.05, and a scale of 0 gives 0 in place of an endless
    // reciprocal.
    EXPECT_FLOAT_EQ(-0.05f, Constant("trnShinyHeight")[0]);
    EXPECT_FLOAT_EQ(0.0f, Constant("trnShinyScale")[0]);
    // Per-frame light: colours as (red, green, blue) in bytes 2, 1, 0.
    const float direction[3] = {0.0f, 0.6f, 0.8f};
    TrnTexSetFrameLight(0x00FF8000u, 1.0f, 0x00336699u, 0.5f, direction);
    const float bright[3] = {0.0f, 0.0f, 2.0f};
    TrnTexSetFrameLight(0x00FFFFFFu, 1.0f, 0, 0.0f, bright);
    // Direction z = 2 would give a diffuse share of 2, so this reaches the cap; the first light is
    // then set again, because these calls overwrite the same constants.
    EXPECT_FLOAT_EQ(1.0f, Constant("lightDiffusePlusAmbient")[1]) << "capped at 1";
    TrnTexSetFrameLight(0x00FF8000u, 1.0f, 0x00336699u, 0.5f, direction);
    const float* a = Constant("lightAmbient");
    ASSERT_NE(nullptr, a);
    EXPECT_FLOAT_EQ(51.0f * 0.5f / 255.0f, a[0]);
    EXPECT_FLOAT_EQ(102.0f * 0.5f / 255.0f, a[1]);
    EXPECT_FLOAT_EQ(153.0f * 0.5f / 255.0f, a[2]);
    EXPECT_FLOAT_EQ(1.0f, a[3]);
    const float* d = Constant("lightDiffusePlusAmbient");
    ASSERT_NE(nullptr, d);
    // The diffuse colour is scaled by the direction's z, 0.8, and the ambient light added: red is
    // 0.8 + 0.1 = 0.9, just under the cap. Blue has no diffuse part, so it equals the ambient
    // blue.
    EXPECT_FLOAT_EQ(0.8f + a[0], d[0]);
    EXPECT_FLOAT_EQ(128.0f * 0.8f / 255.0f + a[1], d[1]);
    EXPECT_FLOAT_EQ(a[2], d[2]);
    EXPECT_FLOAT_EQ(1.0f, d[3]);
}

TEST_F(TrnTexDevice, TheDriverTexturesEveryLiveChunkAndDarkCellsReadDark) {
    Caps(0);
    TerrainTablesBuild();
    CTerrain* t = TerrainCreate({0.0f, 0.0f, 4.0f * 3072.0f, 4.0f * 3072.0f}, 0);
    // Chunk (1, 1) wholly in the dark.
    const uint32_t size = t->map.shadows.Across();
    ASSERT_EQ(4u, size);
    // The mask is set before the first update, so the chunk's light texture is made dark from the
    // start.
    std::memset(t->map.shadows.At(1, 1).cellMask, 0xFF, 128);
    const Vector3 cam{6144.0f, 6144.0f, -3000.0f};
    TrnUpdateFrame(t, cam, cam, 1);
    TrnFlushTasks(t);
    uint32_t textured = 0;
    for (TrnChunk* c : t->chunkGrid.slots)
        if (c && c->handle[TrnChunkLightTexture]) ++textured;
    EXPECT_EQ(16u, textured);
    EXPECT_EQ(nullptr, t->tex.lightImage);
    EXPECT_EQ(nullptr, t->tex.lowImage);
    // The dark chunk's middle reads fully dark, its lit neighbour does not.
    EXPECT_EQ(1u, TerrainIsFullyDark(t, 1.5f * 3072.0f, t->rect.top - 1.5f * 3072.0f));
    EXPECT_EQ(0u, TerrainIsFullyDark(t, 2.5f * 3072.0f, t->rect.top - 1.5f * 3072.0f));
    TerrainDestroy(t);
}

// The finish step tries its material variants from the richest down to the stored plain body, and
// each row fixes one way through that chain. The outcome is read from three sides: whether the
// body is a stored one, how many textures it binds, and which variants were marked 2 as accepted.
// A 1 means the tier was not tried.
TEST_F(TrnTexDevice, TheMaterialChainFollowsCapabilitiesAndShininess) {
    struct Case {
        const char* what;
        uint32_t caps;
        int32_t level;     // 0: full detail
        float strength;    // shiny strength (height 1000: every chunk shiny)
        uint32_t quality;
        uint32_t fileBody; // the material is a stored body
        uint32_t textures; // of the material
        uint32_t variants[3];
    } cases[] = {
        {"no programs: the stored plain body", 0, 0, 0.0f, 2, 1, 4, {1, 1, 1}},
        {"programs, no first tier: staged tier", 0x200, 0, 0.0f, 2, 0, 3, {1, 2, 1}},
        {"first tier", 0x200 | 0x8000 | 0x400000, 0, 0.0f, 2, 0, 4, {2, 1, 1}},
        {"low detail first tier", 0x200 | 0x8000 | 0x400000, 2, 0.0f, 2, 0, 2, {1, 1, 2}},
        {"low detail without programs", 0, 3, 0.0f, 2, 1, 2, {1, 1, 1}},
        {"low detail, programs, no first tier: one stage", 0x200, 1, 0.0f, 2, 0, 1, {1, 1, 1}},
        {"shiny without the shiny tier: plain", 0x200, 0, 1.0f, 2, 0, 3, {1, 2, 1}},
        {"shiny tier without programs: the stored shiny body", 0x8000 | 0x800000, 0, 1.0f, 2, 1, 5, {1, 1, 1}},
        {"shiny tier with programs", 0x200 | 0x8000 | 0x800000, 2, 1.0f, 2, 0, 3, {1, 1, 1}},
        {"quality 3, shiny tier without programs: the stored shiny body", 0x8000 | 0x800000, 3, 1.0f, 3, 1, 4, {1, 1, 1}},
        {"quality 3 without the shiny tier: plain", 0, 0, 1.0f, 3, 1, 4, {1, 1, 1}},
        {"quality 3, shiny tier with programs", 0x200 | 0x8000 | 0x800000, 0, 1.0f, 3, 0, 8, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Caps(c.caps);
        OneChunk o(c.level);
        if (c.level == 0) o.c->flags |= TrnChunkFullDetail;
        const float shiny[4] = {1.0f, 1000.0f, 1.0f, c.strength};
        TrnTexSetShiny(&o.t->tex, nullptr, shiny[3], shiny[2], shiny[0], shiny[1]);
        o.t->tex.quality = c.quality;
        TextureTask task = Prepare(o);
        // Enough for the dearest finish, 1300, so the result depends on the capabilities alone.
        int32_t budget = 2000;
        ASSERT_EQ(1u, c.level == 0 ? TrnTexFinishFull(&o.t->tex, o.t, &task, &budget)
                                   : TrnTexFinishLow(&o.t->tex, o.t, &task, &budget))
            << c.what;
        HandleRecord* h = o.c->handle[TrnChunkNewMaterial];
        ASSERT_NE(nullptr, h) << c.what;
        GrMaterial* m = GrMaterialFromHandle(HGrMaterial(uintptr_t(h)));
        EXPECT_EQ(c.fileBody, DdiMaterialIsFileBased(GrMaterialGetImplId(m)) ? 1u : 0u) << c.what;
        const uint32_t* ids = nullptr;
        EXPECT_EQ(c.textures, DdiTextureListGetIds(GrMaterialGetTextureListId(m), &ids)) << c.what;
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(c.variants[i], o.t->tex.variants[i]) << c.what << " " << i;
        // At quality 3 the shiny tier makes a solid shiny texture when the map names none.
        EXPECT_EQ(c.strength != 0.0f && c.quality >= 3 && (c.caps & 0x800000) ? 1 : 0,
                  o.t->tex.shinyTexture != HGrTexture::None ? 1 : 0)
            << c.what;
    }
    // At quality 3 a shiny variant that yields no material goes on to the cube-map variant (the
    // stored shiny body: atlas x 3, light and cube), not straight to the plain body.
    Caps(0x8000 | 0x800000);
    // The mask has one bit for each body, and this one refuses just the richest shiny body for
    // full detail.
    TrnTestRefuseMaterials(0, 1u << TrnTexBodyFullShinyHigh);
    {
        OneChunk o(0);
        o.c->flags |= TrnChunkFullDetail;
        const float shiny[4] = {1.0f, 1000.0f, 1.0f, 1.0f};
        TrnTexSetShiny(&o.t->tex, nullptr, shiny[3], shiny[2], shiny[0], shiny[1]);
        o.t->tex.quality = 3;
        TextureTask task = Prepare(o);
        int32_t budget = 2000;
        ASSERT_EQ(1u, TrnTexFinishFull(&o.t->tex, o.t, &task, &budget));
        HandleRecord* h = o.c->handle[TrnChunkNewMaterial];
        ASSERT_NE(nullptr, h);
        GrMaterial* m = GrMaterialFromHandle(HGrMaterial(uintptr_t(h)));
        EXPECT_TRUE(DdiMaterialIsFileBased(GrMaterialGetImplId(m)));
        const uint32_t* ids = nullptr;
        // Three atlas textures, light and cube make 5, the same count as the stored shiny body at
        // quality 2 in the table; the plain body would bind 4.
        EXPECT_EQ(5u, DdiTextureListGetIds(GrMaterialGetTextureListId(m), &ids));
    }
    // The refusal is not tied to the chunk above, so it must be cleared or it would reach the
    // tests that run later.
    TrnTestRefuseMaterials(0, 0);
}

TEST_F(TrnTexDevice, TheWholeMapModeLaysTheMapTextureOverEveryChunk) {
    Caps(0x200 | 0x8000 | 0x400000);
    const Color32 white = 0xFFFFFFFFu;
    for (int32_t level : {0, 2}) {
        OneChunk o(level);
        if (level == 0) o.c->flags |= TrnChunkFullDetail;
        HGrTexture whole = GrTextureCreateSolid(&white);
        o.t->tex.mapTexture = whole; // the state's own reference
        o.t->tex.mode = 1;
        TextureTask task = Prepare(o);
        int32_t budget = 2000;
        ASSERT_EQ(1u, level == 0 ? TrnTexFinishFull(&o.t->tex, o.t, &task, &budget)
                                 : TrnTexFinishLow(&o.t->tex, o.t, &task, &budget));
        GrMaterial* m = GrMaterialFromHandle(HGrMaterial(uintptr_t(o.c->handle[TrnChunkNewMaterial])));
        const uint32_t* ids = nullptr;
        const uint32_t count = DdiTextureListGetIds(GrMaterialGetTextureListId(m), &ids);
        EXPECT_EQ(level == 0 ? 4u : 2u, count) << level;
        EXPECT_EQ(0u, DdiMaterialIsFileBased(GrMaterialGetImplId(m)));
        // No program tier is tried in this mode.
        for (uint32_t v : o.t->tex.variants) EXPECT_EQ(1u, v);
    }
}

TEST(TrnTexSteps, ACellOfFourRanksKeepsThreeLayersAndLogsOnce) {
    OneChunk o(0);
    const wchar_t* names[4] = {L"a", L"b", L"c", L"d"};
    ASSERT_EQ(1u, TrnTexSetFiles(&o.t->tex, names, 4));
    // Four different ranks make each of the cell's materials a layer of its own, one more than the
    // blend can hold.
    const uint8_t ranks[4] = {0, 1, 2, 3};
    const uint32_t flags[4] = {};
    o.t->map.SetMaterialBytes(4, ranks);
    o.t->map.SetMaterialFlags(4, flags);
    HvLogLines log;
    const uint8_t materials[4] = {0, 1, 2, 3};
    std::vector<uint8_t> dest(8 * 8 * 8);
    // The destination is 8 x 8 blocks of 8 bytes, the size of a cell at level 0. The second call
    // repeats the condition and must not log it again.
    for (uint32_t i = 0; i < 2; ++i) TrnTexLoCell(&o.t->tex, o.t, 0, materials, 0xE4, 8, 8, 1, dest.data());
    EXPECT_EQ(1u, HvLogLines::Count(L"more than three texture layers"));
}

TEST_F(TrnTexDevice, AChunkDroppedWhileTexturedLeavesNoImagesBehind) {
    Caps(0);
    TerrainTablesBuild();
    CTerrain* t = TerrainCreate({0.0f, 0.0f, 8.0f * 3072.0f, 8.0f * 3072.0f}, 0);
    TrnSetViewRange(&t->update, 3.0f * 3072.0f);
    const Vector3 near{1.5f * 3072.0f, t->rect.top - 1.5f * 3072.0f, -3000.0f};
    const Vector3 far{6.5f * 3072.0f, t->rect.top - 6.5f * 3072.0f, -3000.0f};
    // Everything built at once after the jump in; then the light changes and the textures are
    // made again at the resting budget, a frame at a time, until a chunk is half textured.
    TrnUpdateFrame(t, near, near, 1);
    TrnFlushTasks(t);
    TrnTexSetAmbient(t, 0.5f);
    uint32_t frames = 0;
    // Stops at the first frame that leaves an image in the shared state, which means a chunk is
    // between its light step and its finish. The frame limit ends the loop if that does not
    // happen.
    while (!t->tex.lightImage && !t->tex.lowImage && frames < 2000) {
        TrnUpdateFrame(t, near, near, 1);
        ++frames;
    }
    ASSERT_TRUE(t->tex.lightImage || t->tex.lowImage) << "no chunk was caught half textured";
    // The camera jumps away: the chunk is dropped, and texturing goes on elsewhere.
    TrnUpdateFrame(t, far, far, 1);
    TrnFlushTasks(t);
    TrnUpdateFrame(t, near, near, 1);
    TrnFlushTasks(t);
    uint32_t textured = 0, live = 0;
    for (TrnChunk* c : t->chunkGrid.slots) {
        if (!c || !(c->flags & TrnChunkCreated)) continue;
        ++live;
        textured += c->handle[TrnChunkLightTexture] ? 1 : 0;
    }
    EXPECT_NE(0u, live);
    // After the way back every created chunk must have its light texture; one stuck behind
    // leftover images would make the counts differ.
    EXPECT_EQ(live, textured);
    TerrainDestroy(t);
}

TEST_F(TrnTexDevice, ChunksWhoseLevelChangesWhileTexturedStartAgain) {
    Caps(0);
    TerrainTablesBuild();
    CTerrain* t = TerrainCreate({0.0f, 0.0f, 8.0f * 3072.0f, 8.0f * 3072.0f}, 0);
    TrnSetViewRange(&t->update, 4.0f * 3072.0f);
    Vector3 cam{4.0f * 3072.0f, t->rect.top - 4.0f * 3072.0f, -3000.0f};
    TrnUpdateFrame(t, cam, cam, 1);
    TrnFlushTasks(t);
    TrnTexSetAmbient(t, 0.5f);
    // The camera walks a sample at a time at the resting budget: levels change under chunks
    // that are half textured.
    uint32_t caught = 0;
    for (uint32_t frame = 0; frame < 3000 && (t->tasks.total || frame < 400); ++frame) {
        // 400 frames of 24 units move the camera 9600 units, a little over three chunks, from x
        // 12288 to 21888, which is still on the 24576 wide map.
        if (frame < 400) cam.x += 24.0f;
        TrnUpdateFrame(t, cam, cam, 1);
        // Counts the frames that end with images in progress. Without any, the level changes would
        // not have met a half-textured chunk and the checks below would prove nothing.
        caught += (t->tex.lowImage || t->tex.lightImage) ? 1 : 0;
    }
    EXPECT_NE(0u, caught) << "no chunk was seen half textured";
    TrnFlushTasks(t);
    uint32_t textured = 0, live = 0;
    for (TrnChunk* c : t->chunkGrid.slots) {
        if (!c || !(c->flags & TrnChunkCreated)) continue;
        ++live;
        textured += c->handle[TrnChunkLightTexture] ? 1 : 0;
        // Flat open ground: the light texture is the ground's intensity to its far corner (the
        // terrain's own far edge excepted: its last sample row and column stay at height 0).
        uint32_t level = 9;
        // A chunk is 32 cells wide, so this asks for the texture at the chunk's first cell.
        HGrTexture light = TrnTexGetLightTexture(t, 32 * c->column, 32 * c->row, &level);
        if (light == HGrTexture::None) continue;
        const uint32_t v = *t->map.intensity.At(32 * c->column + 5, 32 * c->row + 5);
        if (c->column < 7 && c->row < 7) {
            // The far corner is filled last, so light left over from a build at another level
            // would show here first. The alpha is inverted light, as in the block tests.
            EXPECT_EQ(255 - v, GrTextureSampleAlpha(light, 0.99f, 0.99f, 0)) << c->column << " " << c->row;
        }
        // The left edge at half height stays clear of the map's far row and column, so it can be
        // checked for the outermost chunks too.
        EXPECT_EQ(255 - v, GrTextureSampleAlpha(light, 0.01f, 0.5f, 0)) << c->column << " " << c->row;
        GrTextureClose(light);
    }
    EXPECT_EQ(live, textured);
    TerrainDestroy(t);
}
