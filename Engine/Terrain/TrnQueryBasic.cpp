// TrnQueryBasic: spacing, the sample rectangle and conversions from world positions to samples.
#include "Ed/EdError.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Terrain/TrnQuery.h"

#include <algorithm>

namespace ITerrain {
namespace {
const char kSource[] = "TrnQuery";
// The two light texture queries report their assertions under this name; the spacing and
// conversion functions use kSource.
const char kSourceBasic[] = "TrnQueryBasic";
} // namespace

Vector2 TerrainGetSpacing(uint32_t level) {
    ED_ASSERT(level <= 1, kSource, 300);
    return level == 0 ? Vector2{TerrainChunkUnits, TerrainChunkUnits} : Vector2{TerrainSampleSpacing, TerrainSampleSpacing};
}

SampleRect TerrainGetSampleRect(const CTerrain* t) {
    ED_ASSERT(t != nullptr, kSource, 310);
    // The ends are exclusive and a grid has one more line of samples than cells: 32 cells across
    // give samples 0 to 32, so x1 is 33.
    return {0, 0, int32_t(t->width) + 1, int32_t(t->height) + 1};
}

uint32_t TerrainWorldToSample(const CTerrain* t, float x, float y, int32_t* column, int32_t* row) {
    ED_ASSERT(t != nullptr, kSource, 320);
    const float half = TerrainSampleSpacing * 0.5f;
    const float fx = x - t->rect.left, fy = t->rect.top - y;
    // Written as a negated test so that a NaN coordinate is refused too. With a width of 32, fx
    // runs from -48 to just under 3120, which rounds to sample 32 at most.
    if (!(fx >= -half && fx < TerrainSampleSpacing * float(t->width) + half)) return 0;
    if (!(fy >= -half && fy < TerrainSampleSpacing * float(t->height) + half)) return 0;
    *column = MathRound(fx / TerrainSampleSpacing);
    *row = MathRound(fy / TerrainSampleSpacing);
    return 1;
}

uint32_t TerrainWorldRectToSamples(const CTerrain* t, const Rect& rect, uint32_t alignment, SampleRect* out,
                                   int32_t* centre, int32_t* size) {
    ED_ASSERT(t != nullptr && out != nullptr, kSource, 330);
    ED_ASSERT(alignment != 0 && (alignment & (alignment - 1)) == 0, kSource, 331);
    ED_ASSERT(rect.left <= rect.right && rect.top <= rect.bottom, kSource, 332);
    const float s = TerrainSampleSpacing;
    // The centre snaps to a world multiple of the spacing while the half extents stay as given, so
    // the rectangle shifts rather than grows: x from 100 to 250 has its centre moved from 175 to
    // 192 and becomes 117 to 267.
    const float cx = MathRoundF((rect.left + rect.right) * 0.5f / s) * s;
    const float cy = MathRoundF((rect.top + rect.bottom) * 0.5f / s) * s;
    const float hx = (rect.right - rect.left) * 0.5f, hy = (rect.bottom - rect.top) * 0.5f;
    // Size and centre come from the rectangle before it is clipped to the terrain, and are written
    // even when the result is 0. For 117 to 267 the size is 3 - 1 + 1 = 3.
    if (size) {
        size[0] = MathRound((cx + hx) / s) - MathRound((cx - hx) / s) + 1;
        size[1] = MathRound((cy + hy) / s) - MathRound((cy - hy) / s) + 1;
    }
    if (centre) {
        centre[0] = MathRound((cx - t->rect.left) / s);
        centre[1] = MathRound((t->rect.top - cy) / s);
    }
    const float xlo = std::max(cx - hx, t->rect.left), xhi = std::min(cx + hx, t->rect.right);
    // The terrain's top is its largest y, while the argument's top is its smallest; rows therefore
    // count down from yhi.
    const float ylo = std::max(cy - hy, t->rect.bottom), yhi = std::min(cy + hy, t->rect.top);
    if (!(xlo <= xhi && ylo <= yhi)) {
        *out = {0, 0, 0, 0};
        return 0;
    }
    SampleRect r;
    r.x0 = int32_t(MathRoundU((xlo - t->rect.left) / s));
    r.x1 = int32_t(MathRoundU((xhi - t->rect.left) / s)) + 1;
    r.y0 = int32_t(MathRoundU((t->rect.top - yhi) / s));
    r.y1 = int32_t(MathRoundU((t->rect.top - ylo) / s)) + 1;
    // The mask rounds starts down and exclusive ends up. Aligned ends stop at width and height,
    // whereas alignment 1 can reach width + 1.
    if (alignment > 1) {
        const int32_t mask = int32_t(alignment - 1);
        r.x0 &= ~mask;
        r.y0 &= ~mask;
        r.x1 = std::min((r.x1 + mask) & ~mask, int32_t(t->width));
        r.y1 = std::min((r.y1 + mask) & ~mask, int32_t(t->height));
    }
    *out = r;
    // Alignment can leave nothing: with width 64 and alignment 32, samples 64 to 65 become 64 to
    // 64, giving 0 with out still filled.
    return r.x0 < r.x1 && r.y0 < r.y1;
}

} // namespace ITerrain

namespace ITerrain {

HGrTexture TrnTexGetLightTexture(const CTerrain* t, uint32_t column, uint32_t row, uint32_t* level) {
    ED_ASSERT(t != nullptr && column <= t->width && row <= t->height, kSourceBasic, 400);
    // A sample on the far edge belongs to the last chunk, so the index is capped.
    const uint32_t cx = std::min(column / TerrainChunkSize, uint32_t(t->chunksAcross) - 1);
    const uint32_t cy = std::min(row / TerrainChunkSize, uint32_t(t->chunksDown) - 1);
    const TrnChunk* c = t->chunkGrid.slots.Count() ? t->chunkGrid.At({cx, cy}) : nullptr;
    if (level) *level = c ? uint32_t(std::max(c->textureLevel, 0)) : 0u;
    if (!c || !c->handle[TrnChunkLightTexture]) return HGrTexture::None;
    // The caller owns this reference and must close it, as TerrainIsFullyDark does.
    return GrTextureDuplicate(HGrTexture(uintptr_t(c->handle[TrnChunkLightTexture])));
}

uint32_t TerrainIsFullyDark(const CTerrain* t, float x, float y) {
    ED_ASSERT(t != nullptr, kSourceBasic, 410);
    if (!(x >= t->rect.left && x < t->rect.right && y >= t->rect.bottom && y < t->rect.top)) return 0;
    const uint32_t column = uint32_t((x - t->rect.left) / TerrainSampleSpacing);
    const uint32_t row = uint32_t((t->rect.top - y) / TerrainSampleSpacing);
    uint32_t level = 0;
    const HGrTexture light = TrnTexGetLightTexture(t, std::min(column, t->width), std::min(row, t->height), &level);
    if (light == HGrTexture::None) return 0;
    const uint32_t cx = std::min(column, t->width - 1) / TerrainChunkSize, cy = std::min(row, t->height - 1) / TerrainChunkSize;
    // Both coordinates are fractions of the chunk, v growing toward smaller y like the rows.
    const float u = (x - t->rect.left - TerrainChunkUnits * float(cx)) / TerrainChunkUnits;
    const float v = (t->rect.top - TerrainChunkUnits * float(cy) - y) / TerrainChunkUnits;
    // The last argument is 2 at level 0, 1 at level 1 and 0 beyond.
    const uint32_t alpha = GrTextureSampleAlpha(light, u, v, level <= 1 ? 2 - level : 0);
    GrTextureClose(light);
    return alpha == 255 ? 1 : 0;
}

} // namespace ITerrain
