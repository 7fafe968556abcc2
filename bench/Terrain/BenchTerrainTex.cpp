// Low-detail chunk texture: composing a level-0 chunk texture (1024 x 1024 DXT1, every cell of
// three layers, then its mip chain) from the texture pieces' compressed blocks, beside the
// image library's way for level 0 alone: decode the same three layer blocks to 8-bit colour,
// blend them by their alpha and encode DXT1 (target: at least 4x faster).
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/TrnTexSteps.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cstring>

using namespace ITerrain;

namespace {

struct TexState {
    CTerrain* t = nullptr;
    TrnChunk* c = nullptr;
    uint64_t sink = 0;
};

uint32_t NextRandom(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

TexState& S() {
    static TexState s;
    if (s.t) return s;
    TerrainTablesBuild();
    s.t = TerrainCreate({0.0f, 0.0f, 3072.0f, 3072.0f}, 0);
    const wchar_t* names[3] = {L"grass", L"rock", L"sand"};
    TrnTexSetFiles(&s.t->tex, names, 3);
    const uint8_t ranks[3] = {0, 1, 2};
    const uint32_t flags[3] = {};
    s.t->map.SetMaterialBytes(3, ranks);
    s.t->map.SetMaterialFlags(3, flags);
    // Three ranks at every cell's corners: three layers everywhere.
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x) *s.t->map.materials.At(x, y) = uint8_t((x + y) % 3);
    // Pieces of random colours whose alpha is laid out like a ground mask's: of every four
    // blocks one is clear, two are opaque and one lies on the mask's edge (alpha of every value).
    uint32_t seed = 7;
    for (uint32_t e = 0; e < 3; ++e) {
        ImgMipChain* piece = s.t->tex.atlas.entries[e]->piece;
        for (uint32_t l = 0; l < 4; ++l) {
            const uint32_t blocks = ((128u >> l) / 4) * ((128u >> l) / 4);
            uint8_t* b = ImgMemLevels(piece)[l];
            for (uint32_t k = 0; k < blocks; ++k, b += 16) {
                const uint32_t kind = NextRandom(&seed) % 4;
                for (uint32_t i = 0; i < 8; ++i)
                    b[i] = kind == 0 ? 0 : kind == 3 ? uint8_t(NextRandom(&seed)) : 0xFF;
                for (uint32_t i = 8; i < 16; ++i) b[i] = uint8_t(NextRandom(&seed));
            }
        }
    }
    s.c = s.t->chunkGrid.Acquire({0, 0});
    s.c->SetPosition({0, 0}, s.t->rect);
    s.c->flags |= TrnChunkCreated;
    s.c->textureLevel = 0;
    return s;
}

void Compose(void*) {
    TexState& s = S();
    TrnTexReleaseImages(&s.t->tex);
    TextureTask task{};
    task.step = 3;
    while (task.step < 5) {
        int32_t budget = 1000;
        if (task.step == 3)
            TrnTexBlendLoStep(&s.t->tex, s.t, &task, &budget);
        else
            TrnTexMipsStep(&s.t->tex, s.t, &task, &budget);
    }
    s.sink += ImgMemLevels(s.t->tex.lowImage)[0][8];
}

// Level 0 the long way: per block, decode three DXT3 layer blocks, blend by alpha, encode DXT1.
void Reference(void*) {
    TexState& s = S();
    const uint8_t* pieces[3] = {ImgMemLevels(s.t->tex.atlas.entries[0]->piece)[0],
                                ImgMemLevels(s.t->tex.atlas.entries[1]->piece)[0],
                                ImgMemLevels(s.t->tex.atlas.entries[2]->piece)[0]};
    const uint32_t pieceBlocks = 32 * 32;
    uint64_t sum = 0;
    for (uint32_t b = 0; b < 256 * 256; ++b) {
        uint32_t layer[3][16];
        for (uint32_t k = 0; k < 3; ++k)
            ImgDxtDecodeBlock(layer[k], pieces[k] + ((b * 7 + k * 131) % pieceBlocks) * 16, kImgDxtAlpha4,
                              kImgDxtStraight);
        uint32_t px[16];
        for (uint32_t t = 0; t < 16; ++t) {
            uint32_t r = (layer[0][t] >> 16) & 0xFF, g = (layer[0][t] >> 8) & 0xFF, bl = layer[0][t] & 0xFF;
            for (uint32_t k = 1; k < 3; ++k) {
                const uint32_t a = layer[k][t] >> 24, ia = 255 - a;
                r = (((layer[k][t] >> 16) & 0xFF) * a + r * ia) / 255;
                g = (((layer[k][t] >> 8) & 0xFF) * a + g * ia) / 255;
                bl = ((layer[k][t] & 0xFF) * a + bl * ia) / 255;
            }
            px[t] = 0xFF000000u | r << 16 | g << 8 | bl;
        }
        uint32_t out[4], words = 0;
        ImgDxtEncodeBlock(out, &words, px, kImgDxtOpaqueColor, kImgDxtStraight);
        sum += out[0];
    }
    s.sink += sum;
}

double BestOf(void (*fn)(void*)) {
    double best = 1e9;
    for (int k = 0; k < 3; ++k) best = std::min(best, HvBenchSeconds(fn, nullptr));
    return best;
}

} // namespace

HV_BENCH_UNIT(TerrainLowDetailTexture, 1, "textures") {
    S();
    const double ours = BestOf(&Compose), reference = BestOf(&Reference);
    HvBenchReport("TerrainLowDetailTexture",
                  "%.2f ms to compose a 1024 x 1024 chunk texture with its mips, decode-blend-encode of level 0 "
                  "%.2f ms: %.2fx faster (target 4.00)",
                  ours * 1e3, reference * 1e3, reference / ours);
    HvBenchAtLeast("TerrainLowDetailTexture", "speed-up over decode-blend-encode", reference / ours, 4);
    HvBenchKeep(S().sink);
    return 1;
}
