// GrBuild: quads, discs, cylinders, boxes, meshes and solid colours.
#include "Engine/Gr/GrBuild.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"

#include <cmath>
#include <vector>

namespace {

constexpr char kSource[] = "GrBuild";
constexpr uint32_t kShapeFvf = GrFvfPosition | GrFvfNormal | GrFvfTexCoord0;
constexpr float kTwoPi = 6.2831853f;

// Member order and size must match kShapeFvf, since MakeGeoset passes these vertices as raw data
// under that format.
struct ShapeVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(ShapeVertex) == 32, "format 0x105");

HGrGeoset MakeGeoset(const std::vector<ShapeVertex>& v, const std::vector<uint16_t>& i) {
    return GrGeosetCreate(uint32_t(v.size()), kShapeFvf, v.data(), uint32_t(i.size()), i.data(), 0);
}

// A one-part model of the set; the set's handle is closed again (the model keeps a reference).
HGrModel ModelOf(HGrGeoset geoset, HGrMaterial material) {
    // A failed set passes through as a failed model, so the callers can hand their result straight
    // in.
    if (geoset == HGrGeoset::None) return HGrModel::None;
    const uintptr_t g = static_cast<uintptr_t>(geoset);
    HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    GrGeosetClose(geoset);
    return model;
}

// The DXT block of a solid colour and its format.
ImgFormat SolidBlock(Color32 color, uint32_t block[4]) {
    const uint32_t alpha = color >> 24;
    if (alpha == 0) {
        // DXT1 with equal endpoints has a transparent black entry at index 3; all bits set selects
        // it for each pixel. The colour's own red, green and blue are dropped.
        block[0] = block[1] = 0xFFFFFFFFu;
        return ImgFormat::Dxt1;
    }
    if (alpha == 255) {
        ImgDxtEncodeSolidColor(block, color & 0x00FFFFFFu, true);
        return ImgFormat::Dxt1;
    }
    // A DXT5 block is 16 bytes, alpha in the first eight and colour in the last eight, hence block
    // + 2. Colour 0x80FF0000 comes this way with alpha 0x80; a DXT1 block needs only the first two
    // words.
    ImgDxtEncodeSolidAlpha(block, alpha);
    ImgDxtEncodeSolidColor(block + 2, color & 0x00FFFFFFu, false);
    return ImgFormat::Dxt5;
}

} // namespace

HGrGeoset GrGeosetCreateQuad(const Rect& r, uint32_t layout, float depth) {
    // Corners run left-top, left-bottom, right-top, right-bottom. Layout 1 spans 0 to 1 with v = 1
    // at r.top; the other spans -1 to 1 with v = -1 there, so the v direction differs too.
    static const float kTex1[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    static const float kTexOther[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    const float (*tex)[2] = layout == 1 ? kTex1 : kTexOther;
    const float xs[4] = {r.left, r.left, r.right, r.right};
    const float ys[4] = {r.top, r.bottom, r.top, r.bottom};
    std::vector<ShapeVertex> v;
    for (int k = 0; k < 4; ++k) v.push_back({xs[k], ys[k], depth, 0, 0, -1, tex[k][0], tex[k][1]});
    // The triangles share the edge between corners 1 and 2; listing it reversed in the second
    // keeps both wound the same way.
    return MakeGeoset(v, {0, 1, 2, 2, 1, 3});
}

HGrModel GrModelCreateQuad(const Rect& rect, uint32_t layout, float depth, HGrMaterial material) {
    return ModelOf(GrGeosetCreateQuad(rect, layout, depth), material);
}

HGrModel GrModelCreateDisc(const Vector3& c, uint32_t segments, float radius, uint32_t layout,
                           HGrMaterial material) {
    ED_ASSERT(segments >= 3, kSource, 10);
    if (segments < 3) return HGrModel::None;
    std::vector<ShapeVertex> v;
    v.push_back({c.x, c.y, c.z, 0, 0, -1, layout == 1 ? 0.5f : 0.0f, layout == 1 ? 0.5f : 0.0f});
    const float step = kTwoPi / static_cast<float>(segments);
    float a = 0.0f;
    for (uint32_t k = 1; k <= segments; ++k, a += step) {
        const float ca = std::cos(a), sa = std::sin(a);
        const float u = layout == 1 ? 0.5f + 0.5f * ca : ca;
        // Layout 1 fits the circle into 0 to 1 with v turned over: a quarter turn gives (0.5, 0),
        // where the other layout gives (0, 1).
        const float w = layout == 1 ? 0.5f - 0.5f * sa : sa;
        v.push_back({c.x + radius * ca, c.y + radius * sa, c.z, 0, 0, -1, u, w});
    }
    std::vector<uint16_t> i;
    for (uint32_t k = 0; k < segments; ++k) {
        i.push_back(0);
        // The modulo closes the fan on the first rim vertex: with 4 segments the last triangle is
        // 0, 1, 4.
        i.push_back(static_cast<uint16_t>((k + 1) % segments + 1));
        i.push_back(static_cast<uint16_t>(k + 1));
    }
    return ModelOf(MakeGeoset(v, i), material);
}

HGrGeoset GrGeosetCreateCylinder(const float center[2], const float zRange[2], float radius, uint32_t segments) {
    ED_ASSERT(segments >= 3, kSource, 20);
    if (segments < 3) return HGrGeoset::None;
    const uint32_t n = segments;
    const float cx = center[0], cy = center[1], z0 = zRange[0], z1 = zRange[1];
    // The rim's elevation seen from the cylinder's middle, as a fraction of a half turn: half
    // height equal to radius gives 0.25, so the rims get v = 0.75 and 0.25, between the cap
    // centres at 1 and 0.
    const float t = std::atan2(std::fabs(z1 - z0) / 2, radius) / 3.14159265f;
    auto rim = [&](uint32_t i, float* x, float* y, float* ca, float* sa) {
        // Step n repeats angle 0 exactly, so the seam's two columns coincide while u can be 0 in
        // one and 1 in the other.
        const float a = i == n ? 0.0f : static_cast<float>(i) * kTwoPi / static_cast<float>(n);
        *ca = std::cos(a);
        *sa = std::sin(a);
        *x = cx + radius * *ca;
        *y = cy + radius * *sa;
    };
    std::vector<ShapeVertex> v;
    float x, y, ca, sa;
    v.push_back({cx, cy, z1, 0, 0, 1, 0.5f, 1});
    for (uint32_t i = 0; i <= n; ++i) {
        rim(i, &x, &y, &ca, &sa);
        v.push_back({x, y, z1, 0, 0, 1, float(i) / float(n), 0.5f + t});
    }
    v.push_back({cx, cy, z0, 0, 0, -1, 0.5f, 0});
    for (uint32_t i = 0; i <= n; ++i) {
        rim(i, &x, &y, &ca, &sa);
        v.push_back({x, y, z0, 0, 0, -1, float(i) / float(n), 0.5f - t});
    }
    // The sides need their own rim vertices because their normals point outward, not along z; each
    // step adds a z1 and a z0 vertex.
    for (uint32_t i = 0; i <= n; ++i) {
        rim(i, &x, &y, &ca, &sa);
        v.push_back({x, y, z1, ca, sa, 0, float(i) / float(n), 0.5f + t});
        v.push_back({x, y, z0, ca, sa, 0, float(i) / float(n), 0.5f - t});
    }
    std::vector<uint16_t> idx;
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        idx.push_back(uint16_t(a));
        idx.push_back(uint16_t(b));
        idx.push_back(uint16_t(c));
    };
    // First side vertex, after two caps of n + 2 vertices each: n = 8 gives 20. The n + 1 rim
    // columns mean the last segment needs no modulo.
    const uint32_t s = 2 * n + 4;
    for (uint32_t i = 0; i < n; ++i) tri(0, i + 1, i + 2);
    for (uint32_t i = 0; i < n; ++i) tri(n + 2, n + 4 + i, n + 3 + i);
    for (uint32_t i = 0; i < n; ++i) {
        tri(s + 2 * i, s + 2 * i + 1, s + 2 * i + 2);
        tri(s + 2 * i + 2, s + 2 * i + 1, s + 2 * i + 3);
    }
    return MakeGeoset(v, idx);
}

HGrModel GrModelCreateCylinder(const float center[2], const float zRange[2], float radius, uint32_t segments,
                               HGrMaterial material) {
    return ModelOf(GrGeosetCreateCylinder(center, zRange, radius, segments), material);
}

HGrGeoset GrGeosetCreateBox(const Vector3& lo, const Vector3& hi) {
    const bool ordered = hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z;
    ED_ASSERT(ordered, kSource, 30);
    if (!ordered) return HGrGeoset::None;
    const float cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2;
    // Vertices 0 to 4 are the lo.z centre and corners, 5 to 9 the same at hi.z, then four per side
    // from 10. Corners repeat because each face has its own normal, and the edge at lo.x, lo.y
    // also needs both u = 0 and u = 1 for the wrap.
    const std::vector<ShapeVertex> v = {
        {cx, cy, lo.z, 0, 0, -1, 0, 0},           {lo.x, lo.y, lo.z, 0, 0, -1, 0, 0.25f},
        {hi.x, lo.y, lo.z, 0, 0, -1, 0.25f, 0.25f}, {hi.x, hi.y, lo.z, 0, 0, -1, 0.5f, 0.25f},
        {lo.x, hi.y, lo.z, 0, 0, -1, 0.75f, 0.25f}, {cx, cy, hi.z, 0, 0, 1, 0, 1},
        {lo.x, lo.y, hi.z, 0, 0, 1, 0, 0.75f},      {hi.x, lo.y, hi.z, 0, 0, 1, 0.25f, 0.75f},
        {hi.x, hi.y, hi.z, 0, 0, 1, 0.5f, 0.75f},   {lo.x, hi.y, hi.z, 0, 0, 1, 0.75f, 0.75f},
        {lo.x, lo.y, lo.z, 0, -1, 0, 0, 0.25f},     {hi.x, lo.y, lo.z, 0, -1, 0, 0.25f, 0.25f},
        {lo.x, lo.y, hi.z, 0, -1, 0, 0, 0.75f},     {hi.x, lo.y, hi.z, 0, -1, 0, 0.25f, 0.75f},
        {hi.x, lo.y, lo.z, 1, 0, 0, 0.25f, 0.25f},  {hi.x, hi.y, lo.z, 1, 0, 0, 0.5f, 0.25f},
        {hi.x, lo.y, hi.z, 1, 0, 0, 0.25f, 0.75f},  {hi.x, hi.y, hi.z, 1, 0, 0, 0.5f, 0.75f},
        {hi.x, hi.y, lo.z, 0, 1, 0, 0.5f, 0.25f},   {lo.x, hi.y, lo.z, 0, 1, 0, 0.75f, 0.25f},
        {hi.x, hi.y, hi.z, 0, 1, 0, 0.5f, 0.75f},   {lo.x, hi.y, hi.z, 0, 1, 0, 0.75f, 0.75f},
        {lo.x, hi.y, lo.z, -1, 0, 0, 0.75f, 0.25f}, {lo.x, lo.y, lo.z, -1, 0, 0, 1, 0.25f},
        {lo.x, hi.y, hi.z, -1, 0, 0, 0.75f, 0.75f}, {lo.x, lo.y, hi.z, -1, 0, 0, 1, 0.75f},
    };
    std::vector<uint16_t> i = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6};
    // Each side lists two lo.z vertices, then two hi.z ones, so one pattern serves f = 10, 14, 18
    // and 22. With the 24 cap indices that makes 48.
    for (uint16_t f = 10; f < 26; f += 4) {
        const uint16_t face[6] = {f, uint16_t(f + 1), uint16_t(f + 2), uint16_t(f + 2), uint16_t(f + 1),
                                  uint16_t(f + 3)};
        i.insert(i.end(), face, face + 6);
    }
    return MakeGeoset(v, i);
}

HGrModel GrModelCreateFromMesh(uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                               const uint16_t* indices, HGrMaterial material) {
    GrMaterialFromHandle(material); // asserts a material handle
    // The caller's vertices are passed under kShapeFvf, so they must have ShapeVertex's 32-byte
    // layout.
    return ModelOf(GrGeosetCreate(vertexCount, kShapeFvf, vertices, indexCount, indices, 0), material);
}

HGrTexture GrTextureCreateSolidFlags(const Color32* color, uint32_t textureFlags) {
    // The block and level table are locals that end with this call, so the texture must not be
    // told to own them.
    ED_ASSERT(!(textureFlags & kGrTexOwnImage), kSource, 40);
    uint32_t block[4] = {};
    const ImgFormat format = SolidBlock(*color, block);
    // Every level of a 4 x 4 chain is one block: the table points at the same block three times.
    uint8_t* levels[4] = {reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block),
                          reinterpret_cast<uint8_t*>(block), nullptr};
    return GrTextureCreateFromImage(reinterpret_cast<ImgMipChain*>(levels), format, {4, 4}, 3, textureFlags);
}

HGrTexture GrTextureCreateSolid(const Color32* color) {
    return GrTextureCreateSolidFlags(color, 0);
}

HGrTextureCube GrTextureCubeCreateSolid(const Color32* color, uint32_t textureFlags) {
    ED_ASSERT(!(textureFlags & kGrTexOwnImage), kSource, 41);
    uint32_t block[4] = {};
    const ImgFormat format = SolidBlock(*color, block);
    uint8_t* levels[4] = {reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block),
                          reinterpret_cast<uint8_t*>(block), nullptr};
    ImgMipCube cube;
    // The faces share one level table, and so one block.
    for (ImgMipChain*& face : cube.face) face = reinterpret_cast<ImgMipChain*>(levels);
    return GrTextureCubeCreate(&cube, format, {4, 4}, 3, textureFlags);
}

HGrMaterial GrMaterialCreateSolid(const Color32* color, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture texture = GrTextureCreateSolidFlags(color, textureFlags);
    // Only full alpha gets 0; alpha 0 gets 7 although its block is DXT1 as well.
    const uint32_t op = (*color >> 24) == 255 ? 0 : 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    // Closes this function's own texture handle; the caller receives just the material.
    GrTextureClose(texture);
    return material;
}

HGrMaterial GrMaterialCreateSolidColor(const Color32* color) {
    return GrMaterialCreateSolid(color, 0, 0);
}
