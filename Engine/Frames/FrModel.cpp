// FrModel: the renderer models behind the frames' content adds: the plain textured quad, the
// quad of a named texture, the nine-part frame and the patterned outline, and the process-wide
// cache of named textures that the last three share. Rectangles are in the frame's client
// coordinates (y up, already snapped to pixels by the caller); texture coordinates grow
// downward from the texture's top-left corner. Every model has one part, positions with one
// texture-coordinate set, the tag 'frme', render layer 6 and transform slot 0 at identity.
// Main thread only, no lock.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>
#include <new>

namespace {

const char kSource[] = "FrModel";

// Describes the layout of Vertex to GrGeosetCreate. The two must change together, because the
// vertex arrays are passed as raw memory.
constexpr uint32_t kFvfPosTex = 0x101;
constexpr uint32_t kModelTag = 0x66726D65u; // 'frme'
constexpr uint32_t kModelLayer = 6;
constexpr uint32_t kCacheLoadFlags = 48;
constexpr uint32_t kMaterialFlags = 0x3E0;

struct Vertex {
    float x, y, z, u, v;
};
static_assert(sizeof(Vertex) == 20, "position and one texture-coordinate set");

// One cached texture. The entry owns both its copy of the name and its texture handle, and
// FrModelTextureCacheFlush gives both back. The link is embedded, so an entry can sit in one table
// at a time.
struct FrModelTextureEntry {
    wchar_t* name;
    HGrTexture texture;
    HashLink link;
};

// Hash and comparison must treat the same names as equal. If one were changed alone, Find could
// miss an entry that is present and the file would be loaded a second time.
struct NameTraits {
    using Key = const wchar_t*;
    static uint32_t HashOf(const Key& k) { return StrHashIW(k); }
    static bool Matches(const FrModelTextureEntry& e, const Key& k) { return StrCompareIW(e.name, k) == 0; }
};

struct CacheState {
    Hash<FrModelTextureEntry, NameTraits> entries;
    bool ready = false;
};

// Sets the table up on first use, so callers need no fixed start-up order. The table reaches its
// links through the byte offset given to Init, which is why offsetof is used and the field may
// move within the entry.
CacheState& Cache() {
    static CacheState s;
    if (!s.ready) {
        s.entries.Init(static_cast<uint32_t>(offsetof(FrModelTextureEntry, link)), 8);
        s.entries.SetLimit(1024);
        s.ready = true;
    }
    return s;
}

// Makes the one-part model, closes the geometry and sets tag, layer and transform.
HGrModel FinishModel(HGrGeoset geometry, HGrMaterial material) {
    ED_ASSERT(geometry != HGrGeoset::None, kSource, 100);
    uintptr_t g = static_cast<uintptr_t>(geometry);
    HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    // The geoset handle is given up here, once the model has been built from it, so callers of
    // MakeModel have no geometry to release. The material is not closed here and stays with the
    // caller.
    GrGeosetClose(geometry);
    ED_ASSERT(model != HGrModel::None, kSource, 101);
    GrModelSetTag(model, kModelTag);
    GrModelSetLayer(model, kModelLayer);
    // GrModelSetTransform takes no matrix argument, so the identity has to be on the object stack
    // before that call. Whatever the top of that stack held before is overwritten and not put
    // back.
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(model, 0);
    return model;
}

HGrModel MakeModel(uint32_t vertexCount, const Vertex* vertices, uint32_t indexCount, const uint16_t* indices,
                   HGrMaterial material) {
    return FinishModel(GrGeosetCreate(vertexCount, kFvfPosTex, vertices, indexCount, indices, 0), material);
}

void CloseMaterial(HGrMaterial material) { GrMaterialClose(material); }

// One axis of the nine-part grid: the four coordinates and their texture coordinates.
// lowBorder and highBorder are the screen sizes of the two outer bands; the texture
// coordinates follow the rules for columns (u) and rows (v) given by the caller.
void GridAxis(float a1, float a2, float lowBorder, float highBorder, float pos[4]) {
    // The outer lines are kept exactly and the inner ones move inward, whichever way the axis
    // runs. With borders 8 and 12, 10 to 110 gives 10, 18, 98, 110, and 110 to 10 gives 110, 102,
    // 22, 10. Nothing is clamped: on a short axis the inner lines pass each other, and the caller
    // has to test for that.
    pos[0] = a1;
    pos[3] = a2;
    if (a1 < a2) {
        pos[1] = a1 + lowBorder;
        pos[2] = a2 - highBorder;
    } else {
        pos[1] = a1 - lowBorder;
        pos[2] = a2 + highBorder;
    }
}

} // namespace

HGrModel FrModelQuadCreate(const FrameRect& r, float uL, float vT, float uR, float vB, HGrMaterial material) {
    ED_ASSERT(material != HGrMaterial::None, kSource, 200);
    const Vertex v[4] = {
        {r.x1, r.y1, 0.0f, uL, vB},
        {r.x2, r.y1, 0.0f, uR, vB},
        {r.x1, r.y2, 0.0f, uL, vT},
        {r.x2, r.y2, 0.0f, uR, vT},
    };
    // Both triangles run clockwise with y up. The other quad builders keep the same winding, so a
    // change here has to be made there too.
    const uint16_t idx[6] = {0, 2, 1, 1, 2, 3};
    return MakeModel(4, v, 6, idx, material);
}

// Loads a named file once and then serves its texture from the cache until the next flush. Each
// call still makes a new material, which the caller must close. The texture handle stays with the
// cache entry and must not be closed by the caller.
HGrMaterial FrModelTextureMaterial(const wchar_t* name, uint32_t operation, uint32_t flags) {
    ED_ASSERT(name != nullptr && name[0] != 0, kSource, 300);
    CacheState& c = Cache();
    FrModelTextureEntry* e = c.entries.Find(name);
    if (!e) {
        // Memory comes from MemAlloc and the object from placement new, so the flush has to run
        // the destructor by hand before MemFree.
        e = new (MemAlloc(sizeof(FrModelTextureEntry), 1 << 1, kSource, 310)) FrModelTextureEntry();
        // The entry outlives this call, so it needs its own copy of the name. Later lookups
        // compare against this copy.
        e->name = StrDupW(name);
        // A file that cannot be read still gives a texture (the renderer's stand-in image,
        // reported by the renderer); the frame draws with it rather than stopping.
        e->texture = GrTextureCreateFromFile(name, kCacheLoadFlags);
        ED_ASSERT(e->texture != HGrTexture::None, kSource, 311);
        c.entries.Add(e, NameTraits::HashOf(name));
    }
    // Callers that leave 0x100000 clear get the bits 0x12 added. With that bit set, their flags
    // reach the material unchanged.
    if (!(flags & 0x100000u)) flags |= 0x12u;
    // Operations 0 to 12 give sort order 0, and 13 and above give 12.
    const uint32_t sortOrder = operation < 13 ? 0 : 12;
    return GrMaterialCreate(1, &e->texture, &operation, &flags, nullptr, nullptr, kMaterialFlags, sortOrder);
}

HGrModel FrModelTextureQuadCreate(const FrameRect& r, const wchar_t* name, const uint32_t size[2],
                                  const uint32_t origin[2], const uint32_t extent[2], uint32_t operation,
                                  uint32_t flags) {
    ED_ASSERT(size && origin && extent && size[0] != 0 && size[1] != 0, kSource, 400);
    HGrMaterial material = FrModelTextureMaterial(name, operation, flags | 0x180u);
    const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
    const float uL = (static_cast<float>(origin[0]) + 0.5f) / w;
    const float uR = (static_cast<float>(origin[0] + extent[0]) - 0.5f) / w;
    const float vT = (static_cast<float>(origin[1]) + 0.5f) / h;
    const float vB = (static_cast<float>(origin[1] + extent[1]) - 0.5f) / h;
    const Vertex v[4] = {
        {r.x1, r.y1, 0.0f, uL, vB},
        {r.x2, r.y1, 0.0f, uR, vB},
        {r.x2, r.y2, 0.0f, uR, vT},
        {r.x1, r.y2, 0.0f, uL, vT},
    };
    // The vertices go round the rectangle here, unlike in FrModelQuadCreate, so the index list
    // differs while the winding stays clockwise.
    const uint16_t idx[6] = {0, 2, 1, 0, 3, 2};
    HGrModel model = MakeModel(4, v, 6, idx, material);
    // FrModelTextureMaterial made this material for the one model, so the local handle is closed
    // once the model has been built with it.
    CloseMaterial(material);
    return model;
}

HGrModel FrModelNineSliceCreate(const FrameRect& r, const float borders[4], const wchar_t* name,
                                const uint32_t size[2], uint32_t operation, uint32_t flags) {
    ED_ASSERT(borders && size && size[0] != 0 && size[1] != 0, kSource, 500);
    HGrMaterial material = FrModelTextureMaterial(name, operation, flags | 0x180u);
    const float W = static_cast<float>(size[0]), H = static_cast<float>(size[1]);
    // Half a texel on each axis, used to keep the outermost coordinates on the centres of the
    // border texels.
    const float hu = 0.5f / W, hv = 0.5f / H;
    const float b0 = borders[0], b1 = borders[1], b2 = borders[2], b3 = borders[3];

    float xs[4], us[4];
    GridAxis(r.x1, r.x2, b0, b2, xs);
    us[0] = hu;
    us[3] = 1.0f - hu;
    // The inner lines have crossed when they lie in the opposite order to the outer ones, so the
    // comparison turns round for a mirrored rectangle. Lines that just meet do not count as
    // crossed; the middle column then has no width.
    const bool colsCross = r.x1 < r.x2 ? xs[1] > xs[2] : xs[1] < xs[2];
    if (!colsCross) {
        // The border is taken as a fraction of the inset range from hu to 1 - hu. For W = 64 and
        // b0 = 16, hu is 0.0078 and us[1] is 0.0078 + 0.9844 * 0.25 = 0.2539.
        us[1] = hu + (1.0f - 2 * hu) * b0 / W;
        us[2] = hu + (1.0f - 2 * hu) * (1.0f - b2 / W);
    } else {
        // When the borders do not fit, both inner lines move to one split point that shares the
        // width in proportion to the borders. From 0 to 20 with borders of 16, s is 10; with W =
        // 64 the columns then show 10 texels from each side (u 0.156 and 0.844), cropping the
        // borders instead of squeezing them. The test on the sum keeps the division away from
        // zero.
        const float s = b0 + b2 > 0.0f ? r.x1 + b0 / (b0 + b2) * (r.x2 - r.x1) : r.x1;
        xs[1] = xs[2] = s;
        us[1] = std::fabs(s - r.x1) / W;
        us[2] = 1.0f - std::fabs(r.x2 - s) / W;
    }

    float ys[4], vs[4];
    GridAxis(r.y1, r.y2, b1, b3, ys);
    vs[0] = 1.0f - hv;
    vs[3] = hv;
    const bool rowsCross = r.y1 < r.y2 ? ys[1] > ys[2] : ys[1] < ys[2];
    if (!rowsCross) {
        vs[1] = hv + (1.0f - 2 * hv) * (1.0f - b3 / H);
        vs[2] = hv + (1.0f - 2 * hv) * b1 / H;
    } else {
        const float s = b1 + b3 > 0.0f ? r.y1 + b1 / (b1 + b3) * (r.y2 - r.y1) : r.y1;
        ys[1] = ys[2] = s;
        vs[1] = 1.0f - std::fabs(r.y2 - s) / H;
        vs[2] = std::fabs(s - r.y1) / H;
    }

    // Neighbouring cells share their corners, so 16 vertices serve the nine cells. Row 0 is the
    // r.y1 edge.
    Vertex v[16];
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t col = 0; col < 4; ++col) v[row * 4 + col] = Vertex{xs[col], ys[row], 0.0f, us[col], vs[row]};
    uint16_t idx[54];
    uint32_t n = 0;
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t col = 0; col < 3; ++col) {
            // Lower-left corner of the cell in an unmirrored rectangle: a + 1 is its right
            // neighbour and a + 4 the vertex above. The centre cell has a = 5 and gives the
            // triangles 5, 9, 6 and 6, 9, 10. Cells without area are written as well, so the index
            // count stays 54.
            const uint16_t a = static_cast<uint16_t>(row * 4 + col);
            const uint16_t quad[6] = {a, static_cast<uint16_t>(a + 4), static_cast<uint16_t>(a + 1),
                                      static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 4),
                                      static_cast<uint16_t>(a + 5)};
            for (uint16_t q : quad) idx[n++] = q;
        }
    }
    HGrModel model = MakeModel(16, v, 54, idx, material);
    CloseMaterial(material);
    return model;
}

// Builds a 32 by 32 texture and returns a handle that the caller must close. Pattern 0xF colours
// columns 0 to 3 and leaves the other 28 at zero, which in this format means zero alpha.
HGrTexture FrModelPatternTexture(uint32_t pattern, Color32 color) {
    // Column i holds the colour where bit i is set, every row alike.
    const ImgSize size{32, 32};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    ED_ASSERT(image != nullptr, kSource, 600);
    // The loop below treats the first level as 32 rows of 32 texels with no padding between the
    // rows.
    uint32_t* texels = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) texels[y * 32 + x] = (pattern >> x) & 1 ? color : 0;
    HGrTexture texture = GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, 1, kCacheLoadFlags);
    GrImageFree(image);
    return texture;
}

HGrModel FrModelOutlineCreate(const FrameRect& r, Color32 color, uint32_t pattern) {
    HGrTexture texture = FrModelPatternTexture(pattern, color);
    const uint32_t op = 7, texFlags = 0x400312u;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, kMaterialFlags, 0);
    // The texture is made for this outline alone and is not put in the cache, so the local handle
    // is dropped once the material has been created with it.
    GrTextureClose(texture);

    // The pattern repeats every 32 units of length, one bit per unit, so an edge of 100 units gets
    // 3.125 repeats. fabs keeps the count positive for a mirrored rectangle. The v coordinate can
    // stay 0 because the texture's rows are alike.
    const float w = std::fabs(r.x2 - r.x1) / 32.0f, h = std::fabs(r.y2 - r.y1) / 32.0f;
    const Vertex v[8] = {
        {r.x1, r.y1, 0.0f, 0.0f, 0.0f}, {r.x2, r.y1, 0.0f, w, 0.0f},    // bottom
        {r.x1, r.y2, 0.0f, 0.0f, 0.0f}, {r.x2, r.y2, 0.0f, w, 0.0f},    // top
        {r.x1, r.y1, 0.0f, 0.0f, 0.0f}, {r.x1, r.y2, 0.0f, h, 0.0f},    // left
        {r.x2, r.y1, 0.0f, 0.0f, 0.0f}, {r.x2, r.y2, 0.0f, h, 0.0f},    // right
    };
    // Each triple stands for one edge. The second end is named twice, so the triangle has no area
    // and spans just the line between two vertices.
    const uint16_t idx[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    HGrModel model = MakeModel(8, v, 12, idx, material);
    CloseMaterial(material);
    return model;
}

void FrModelTextureCacheInit() { (void)Cache(); }

void FrModelTextureCacheFlush() {
    CacheState& c = Cache();
    // Asks for the first entry again on each pass, because the previous one has been freed and
    // cannot lead to the next. An entry leaves the table before its name is freed, since lookups
    // read that name. The table stays set up, and later lookups fill it again.
    while (FrModelTextureEntry* e = c.entries.First()) {
        GrTextureClose(e->texture);
        c.entries.Remove(e);
        MemFree(e->name);
        e->~FrModelTextureEntry();
        MemFree(e);
    }
}

uint32_t FrModelTextureCacheCount() {
    uint32_t n = 0;
    for (FrModelTextureEntry* e = Cache().entries.First(); e; e = Cache().entries.Next(e)) ++n;
    return n;
}

// --- Content adds ---------------------------------------------------------------------------

namespace {

FrameRect Snapped(const FrameRect& r) {
    return FrameRect{FrameSnapToPixel(r.x1), FrameSnapToPixel(r.y1), FrameSnapToPixel(r.x2), FrameSnapToPixel(r.y2)};
}

// Puts a new model into the layer: the caller who asked for it keeps a reference of its own.
uint32_t AddNew(FrameId frame, HGrModel model, uint32_t layer, HGrModel* out) {
    FrameRecord* r = FrameRecordOf(frame);
    // Without out nobody else will hold the handle, and the last argument is 1. With out it is 0,
    // and the handle also goes back to the caller, who has to release it.
    FrameContentAddModels(r, 1, &model, layer, out ? 0 : 1);
    if (out) *out = model;
    return 1;
}

// The result may point at whole, so the caller's whole must live as long as the returned pointer
// is used. The default covers the full texture with operation and flags 0.
const FrameTextureArgs* ArgsOrWhole(const FrameTextureArgs* args, const uint32_t size[2], FrameTextureArgs* whole) {
    if (args) return args;
    *whole = FrameTextureArgs{0, 0, size[0], size[1], 0, 0};
    return whole;
}

void CheckTextureSize(const uint32_t size[2]) {
    ED_ASSERT(size != nullptr, kSource, 700);
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and
    // fails. Zero would pass that test, so it is ruled out separately.
    ED_ASSERT(size[0] && !(size[0] & (size[0] - 1)) && size[1] && !(size[1] & (size[1] - 1)), kSource, 701);
    ED_ASSERT(size[0] >= size[1], kSource, 702);
}

} // namespace

uint32_t FrameAddImage(FrameId frame, FrameRect rect, HGrMaterial material, FramePoint uvTopLeft,
                       FramePoint uvBottomRight, uint32_t layer, HGrModel* out) {
    HGrModel m = FrModelQuadCreate(Snapped(rect), uvTopLeft.x, uvTopLeft.y, uvBottomRight.x, uvBottomRight.y, material);
    return AddNew(frame, m, layer, out);
}

// The size is checked before ArgsOrWhole, which reads it when args is null.
uint32_t FrameAddTexture(FrameId frame, FrameRect rect, const wchar_t* name, const uint32_t size[2],
                         const FrameTextureArgs* args, uint32_t layer, HGrModel* out) {
    ED_ASSERT(name != nullptr, kSource, 710);
    CheckTextureSize(size);
    FrameTextureArgs whole;
    const FrameTextureArgs* a = ArgsOrWhole(args, size, &whole);
    const uint32_t origin[2] = {a->originX, a->originY}, extent[2] = {a->width, a->height};
    HGrModel m = FrModelTextureQuadCreate(Snapped(rect), name, size, origin, extent, a->operation, a->flags);
    return AddNew(frame, m, layer, out);
}

// From args just the operation and flags are used; origin and extent have no effect, because the
// nine parts span the whole texture. The borders rectangle carries four widths, not a position,
// and is not snapped.
uint32_t FrameAddNineSlice(FrameId frame, FrameRect rect, FrameRect borders, const wchar_t* name,
                           const uint32_t size[2], const FrameTextureArgs* args, uint32_t layer, HGrModel* out) {
    ED_ASSERT(name != nullptr, kSource, 720);
    CheckTextureSize(size);
    FrameTextureArgs whole;
    const FrameTextureArgs* a = ArgsOrWhole(args, size, &whole);
    const float b[4] = {borders.x1, borders.y1, borders.x2, borders.y2};
    HGrModel m = FrModelNineSliceCreate(Snapped(rect), b, name, size, a->operation, a->flags);
    return AddNew(frame, m, layer, out);
}

uint32_t FrameAddNineSliceThirds(FrameId frame, FrameRect rect, const wchar_t* name, const uint32_t size[2],
                                 const FrameTextureArgs* args, uint32_t layer, HGrModel* out) {
    CheckTextureSize(size);
    // Sizes are powers of two, so a third is not a whole number: 64 gives borders of 21.33.
    const float w = static_cast<float>(size[0]) / 3.0f, h = static_cast<float>(size[1]) / 3.0f;
    return FrameAddNineSlice(frame, rect, FrameRect{w, h, w, h}, name, size, args, layer, out);
}

uint32_t FrameAddOutline(FrameId frame, FrameRect rect, Color32 color, uint32_t pattern, uint32_t layer,
                         HGrModel* out) {
    return AddNew(frame, FrModelOutlineCreate(Snapped(rect), color, pattern), layer, out);
}

uint32_t FrameAddImageListCell(FrameId frame, FrameRect rect, HFrameImageList list, uint32_t cell, uint32_t layer,
                               HGrModel* out) {
    float size[2], origin[2];
    HGrMaterial material = FrameImageListGetCellTexture(list, cell, size, origin);
    HGrModel m = FrModelQuadCreate(Snapped(rect), origin[0], origin[1], origin[0] + size[0], origin[1] + size[1],
                                   material);
    // The image list handed out a material handle for this call, so it is closed here.
    // FrameAddImage, by contrast, leaves its caller's material open.
    CloseMaterial(material);
    return AddNew(frame, m, layer, out);
}

void FrameClearTextureCache() { FrModelTextureCacheFlush(); }
