/*
 * Draws a zoomable world map from layered quads: a base picture, streamed tiles, a detail layer,
 * frontier shapes, overlays, a footprint trail, a border and two quest markers. Create builds the
 * models for one world and Destroy releases them; in between, the setters store view, zone and
 * marker state, Update advances the clock, streaming and texture motion, and Draw queues the
 * models in batches and submits them. Callers give y growing downward, while model space negates
 * it, so rectangles are flipped wherever the two meet. DrawMarker relies on the marker choice and
 * alpha that Draw leaves behind, so it has to follow Draw.
 */
#include "Ui/WorldMap/GmMapView.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr char kSource[] = "GmMapView";
// Position plus one texture coordinate pair makes five floats per vertex, which is why the vertex
// arrays below are declared [n][5].
constexpr uint32_t kFvfUv = GrFvfPosition | GrFvfTexCoord0; // 257
// Expects corners in the order left-top, right-top, left-bottom, right-bottom; the two triangles
// share the diagonal between corners 1 and 2.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
constexpr float kInf = std::numeric_limits<float>::infinity();

// A point counts as unset when both coordinates are positive infinity, so the world origin (0, 0)
// remains a usable marker position.
bool IsSet(const Vector2& p) { return !(p.x == kInf && p.y == kInf); }

// The parts are not masked, so each has to be 0..255 already or it spills into its neighbour.
Color32 Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// Clamps before scaling and rounds down: 0.5 gives 127, and 255 is reached only from 1.0 upward.
uint32_t Byte(float v) { return uint32_t(std::floor(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Stores an identity transform in the model by way of the object stack; the push and pop leave the
// caller's top entry as it was.
void IdentityTransform(HGrModel model) {
    if (model == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

// The caller owns the returned handle and closes it once a material has been made from it.
HGrTexture TextureById(uint32_t id, uint32_t flags) {
    wchar_t name[8] = {};
    FileIdToName(id, name);
    return GrTextureCreateFromFile(name, flags);
}

HGrModel OneQuadModel(const float v[4][5], HGrMaterial material) {
    const HGrGeoset geoset = GrGeosetCreate(4, kFvfUv, v, 6, kQuadIndices, 0);
    if (geoset == HGrGeoset::None) return HGrModel::None;
    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
    const HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The local geoset handle is closed whether or not the model was made; from here on the model
    // is what the caller has to close.
    GrGeosetClose(geoset);
    return model;
}

// A quad over the whole world (u 0..1 across, v 0..H/W down) with one material over the files.
HGrModel FullWorldQuad(float W, float H, uint32_t count, const uint32_t* ids, const uint32_t* ops,
                       const uint32_t* words, const int32_t* texCoords, const int32_t* transforms) {
    // Two slots, so count may not exceed 2.
    HGrTexture textures[2] = {HGrTexture::None, HGrTexture::None};
    for (uint32_t k = 0; k < count; ++k) textures[k] = TextureById(ids[k], 16);
    const HGrMaterial material = GrMaterialCreate(count, textures, ops, words, texCoords, transforms, 0x3E0, 0);
    for (uint32_t k = 0; k < count; ++k)
        if (textures[k] != HGrTexture::None) GrTextureClose(textures[k]);
    // Dividing by W on both axes keeps the picture's proportions: a world of 200 by 100 uses v
    // 0..0.5 instead of squeezing the whole image into it.
    const float vv = H / W;
    const float v[4][5] = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                           {W, 0.0f, 0.0f, 1.0f, 0.0f},
                           {0.0f, -H, 0.0f, 0.0f, vv},
                           {W, -H, 0.0f, 1.0f, vv}};
    const HGrModel model = OneQuadModel(v, material);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    IdentityTransform(model);
    return model;
}

// Scales colour and alpha together, whereas SetAlpha leaves the colour white and changes alpha
// alone. Draw picks one or the other per layer.
void SetAll(HGrModel model, uint32_t byte) {
    if (model == HGrModel::None) return;
    const Color32 c = Argb(byte, byte, byte, byte);
    GrModelSetColor(model, &c);
}
void SetAlpha(HGrModel model, uint32_t byte) {
    if (model == HGrModel::None) return;
    const Color32 c = Argb(byte, 255, 255, 255);
    GrModelSetColor(model, &c);
}

// Texture slot `slot` := translate `t` then scale `s` (per axis).
void TexTransform(HGrModel model, uint32_t slot, const Vector3& t, const float s[3]) {
    if (model == HGrModel::None) return;
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrTransTranslate(GrStackTexture, t);
    GrTransScale3(GrStackTexture, s);
    GrModelSetTextureTransform(model, slot);
    GrTransPop(GrStackTexture, 1);
}

// Resetting the handle to None makes a second call on the same model do nothing.
void Close(HGrModel* m) {
    if (*m != HGrModel::None) GrModelClose(*m);
    *m = HGrModel::None;
}

} // namespace

// Yields 1 only for a nonzero instance type whose map flags have bit 0x40000 clear; instance type
// 0 gives 0 whatever the flags are.
uint32_t GmMapTrailAllowed(uint32_t instanceType, uint32_t mapFlags) {
    if (instanceType == 0) return 0;
    return (mapFlags & 0x40000u) == 0 ? 1 : 0;
}

// Builds one quad per cell, row by row, so cell (column j, row i) is part i * columns + j.
// CullCells addresses parts by that formula, and materials must hold columns * rows entries in the
// same order. The rows start at rect.bottom, the larger y, and step towards smaller y.
HGrModel GmMapBuildGridModel(const Rect& rect, uint32_t columns, uint32_t rows, uint32_t texWidth, uint32_t texHeight,
                             uint32_t overlap, const HGrMaterial* materials) {
    ED_ASSERT(columns && rows && texWidth && texHeight, kSource, 10);
    if (!columns || !rows || !texWidth || !texHeight) return HGrModel::None;
    // World units per texel come from the width alone and serve both axes. Four columns of 256
    // texels over 1024 units give 1 unit per texel; with overlap 1 each quad spans 255 units, so
    // the second column starts at 255. The overlap must be smaller than both texture sizes,
    // because the subtraction is unsigned.
    const float perTexel = (rect.right - rect.left) / float(columns * texWidth);
    const float spanX = float(texWidth - overlap) * perTexel, spanY = float(texHeight - overlap) * perTexel;
    // Sampling runs from the centre of the first texel to the centre of the last, so filtering at
    // a cell's edge does not reach past its own texture. For 256 texels, u0 is 0.5 / 256.
    const float u0 = 0.5f / float(texWidth), u1 = 1.0f - 0.5f / float(texWidth);
    const float v0 = 0.5f / float(texHeight), v1 = 1.0f - 0.5f / float(texHeight);
    std::vector<uintptr_t> geometries;
    geometries.reserve(columns * rows);
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < columns; ++j) {
            const float x0 = rect.left + float(j) * spanX, x1 = x0 + spanX;
            const float y0 = rect.bottom - float(i) * spanY, y1 = y0 - spanY;
            const float v[4][5] = {{x0, y0, 0.0f, u0, v0}, {x1, y0, 0.0f, u1, v0}, {x0, y1, 0.0f, u0, v1},
                                   {x1, y1, 0.0f, u1, v1}};
            // A geoset that could not be made still takes its place as 0, which keeps later cells
            // on their own part number and material.
            geometries.push_back(static_cast<uintptr_t>(GrGeosetCreate(4, kFvfUv, v, 6, kQuadIndices, 0)));
        }
    }
    const HGrModel model = GrModelCreate(columns * rows, geometries.data(), materials, nullptr, nullptr);
    for (uintptr_t g : geometries)
        if (g) GrGeosetClose(static_cast<HGrGeoset>(g));
    IdentityTransform(model);
    return model;
}

// Fills a frame of eight quads: four bands of width b just inside the rectangle in, then four
// pieces between in and out. Vertices 0 to 11 lie on in or b inside it, and 12 to 15 are the
// corners of out. Neighbouring bands overlap at the corners of in.
void GmMapBorderGeometry(const Rect& in, const Rect& out, float b, float vtx[16][5], uint16_t indices[48]) {
    const float x0 = in.left, y0 = in.top, x1 = in.right, y1 = in.bottom;
    const float X0 = out.left, Y0 = out.top, X1 = out.right, Y1 = out.bottom;
    const float pos[16][2] = {{x0, y1},     {x0 + b, y1}, {x0, y0},     {x0 + b, y0}, {x1 - b, y1}, {x1, y1},
                              {x1 - b, y0}, {x1, y0},     {x0, y1 - b}, {x1, y1 - b}, {x0, y0 + b}, {x1, y0 + b},
                              {X0, Y1},     {X1, Y1},     {X0, Y0},     {X1, Y0}};
    for (uint32_t k = 0; k < 16; ++k) {
        // These are the vertices on the inner edge of the bands. They sample the centre of the
        // fade texture's last row (0), the others the centre of its first row (255), so the border
        // is full from out to in and fades to nothing b units further inside.
        const bool inner = k == 1 || k == 3 || k == 4 || k == 6 || (k >= 8 && k <= 11);
        vtx[k][0] = pos[k][0];
        vtx[k][1] = pos[k][1];
        vtx[k][2] = 0.0f;
        vtx[k][3] = 0.5f;
        vtx[k][4] = inner ? 31.5f / 32.0f : 0.5f / 32.0f;
    }
    static const uint16_t kIdx[48] = {0,  1, 3,  0,  3,  2, 4,  5,  7, 4,  7, 6,  0, 5,  9,  0,
                                      9,  8, 10, 11, 7,  10, 7, 2,  12, 0, 2, 12, 2, 14, 13, 15,
                                      5,  5, 15, 7,  12, 13, 5, 12, 5,  0, 14, 2, 15, 2, 7,  15};
    std::copy(kIdx, kIdx + 48, indices);
}

HGrModel GmMapBuildBorderModel(const Rect& inner, const Rect& outer, float band) {
    float v[16][5];
    uint16_t indices[48];
    GmMapBorderGeometry(inner, outer, band, v, indices);
    const HGrGeoset geoset = GrGeosetCreate(16, kFvfUv, v, 48, indices, 0);
    if (geoset == HGrGeoset::None) return HGrModel::None;
    // The fade: row r of a 32 x 32 luminance image is 255 - floor(r 255 / 31).
    ImgMipChain* image = GrImageCreate(ImgFormat::L8, {32, 32}, 1, nullptr);
    HGrTexture texture = HGrTexture::None;
    if (image) {
        // Integer division makes the ramp hit both ends exactly: row 0 is 255, row 16 is 255 - 131
        // = 124, and row 31 is 0.
        uint8_t* texels = ImgMemLevels(image)[0];
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < 32; ++c) texels[r * 32 + c] = uint8_t(255 - (r * 255) / 31);
        texture = GrTextureCreateFromImage(image, ImgFormat::L8, {32, 32}, 1, 0x20);
        // The image is only needed while the texture is being made. If it could not be allocated,
        // the texture stays None and the border is still built with that.
        GrImageFree(image);
    }
    const uint32_t op = 15, word = 154;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &word, nullptr, nullptr, 0x3E0, 15);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
    const HGrModel border = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrGeosetClose(geoset);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    IdentityTransform(border);
    return border;
}

// Swaps the geometry of part 0 and keeps the model, its material and its fade texture, so a moving
// border does not recreate them. When no geoset can be made, the old shape stays.
void GmMapRebuildBorderModel(HGrModel border, const Rect& inner, float band, const Rect& outer) {
    if (border == HGrModel::None) return;
    float v[16][5];
    uint16_t indices[48];
    GmMapBorderGeometry(inner, outer, band, v, indices);
    const HGrGeoset geoset = GrGeosetCreate(16, kFvfUv, v, 48, indices, 0);
    if (geoset == HGrGeoset::None) return;
    GrModelSetPartGeometry(border, 0, static_cast<uintptr_t>(geoset));
    GrGeosetClose(geoset);
}

// ---- Creation --------------------------------------------------------------------------------

void GmMapView::Create(uint32_t w, uint32_t anim) {
    ED_ASSERT(!created && w < kConstWorldLayoutCount, kSource, 20);
    if (created || w >= kConstWorldLayoutCount) return;
    created = true;
    world = w;
    animated = anim;
    tiles = new GmMapTileCache(world);
    markerQuest = -1;
    // Index 2 makes DrawMarker return at once; 0 and 1 select marker A and B. Draw replaces it
    // with a real choice.
    markerIndex = 2;
    markerAlpha = 0;
    clock = 0.0f;
    opacity = 0.0f;
    zoomBlend = 1.0f;
    markerScale = 1.0f;
    markerA = {GmMapUnsetPoint(), 0.0f, HGrModel::None};
    markerB = {GmMapUnsetPoint(), 0.0f, HGrModel::None};
    frontier = new GmMapFrontierSet(world);

    const ConstWorldRow* def = ConstWorldGet(world);
    widthTiles = def->width0;
    heightTiles = def->height0;
    baseCols = def->width1;
    baseRows = def->height1;
    detailCols = def->width2;
    detailRows = def->height2;
    // The world's width is taken as 64 texels per tile and shared among the columns: 32 tiles over
    // 8 columns give 256. Without columns the size is 0, which also avoids the division.
    detailTexSize = detailCols ? (widthTiles * 512 / 8) / detailCols : 0;
    // The y values are negated and swapped, so top holds the more negative number and top < bottom
    // still holds in model space.
    bounds = {float(def->originX), -float(def->height), float(def->width), -float(def->originY)};
    defBounds = bounds;
    borderOuter = bounds;
    const float W = float(widthTiles * kGmMapTileUnits), H = float(heightTiles * kGmMapTileUnits);

    if (animated) {
        const uint32_t idsA[2] = {kGmMapOverlayA0, kGmMapOverlayA1}, opsA[2] = {7, 7}, wordsA[2] = {3610, 3610};
        const int32_t coordsA[2] = {0, 0}, slotsA[2] = {0, 1};
        overlayA = FullWorldQuad(W, H, 2, idsA, opsA, wordsA, coordsA, slotsA);
        const uint32_t idB = kGmMapOverlayB, opB = 15, wordB = 3610;
        const int32_t zero = 0;
        overlayB = FullWorldQuad(W, H, 1, &idB, &opB, &wordB, &zero, &zero);
    }
    {
        const uint32_t idC = kGmMapOverlayC, opC = 15, wordC = 3610;
        const int32_t zero = 0;
        overlayC = FullWorldQuad(W, H, 1, &idC, &opC, &wordC, &zero, &zero);
        // The repeat factor follows the shorter side of the world: 24 tiles give 24 * 512 / 192 =
        // 64 on each axis. Unlike the animated overlays, this transform is set once and not
        // touched by Update.
        const float m = float(std::min(widthTiles, heightTiles)) * 512.0f / 192.0f;
        const float s[3] = {m, m, m};
        TexTransform(overlayC, 0, {0.0f, 0.0f, 0.0f}, s);
    }
    RebuildBorder();

    // The base picture: black cells where the world has no file.
    {
        std::vector<HGrMaterial> materials;
        for (uint32_t i = 0; i < baseRows; ++i) {
            for (uint32_t j = 0; j < baseCols; ++j) {
                // The tile name is looked up only for worlds below 7. Other worlds, missing names
                // and textures that fail to load all fall through to the solid black cell.
                const wchar_t* name = world < 7 ? ConstWorldMapGetTile(world, 1, j, i) : nullptr;
                HGrTexture texture = name ? GrTextureCreateFromFile(name, 48) : HGrTexture::None;
                if (texture == HGrTexture::None) {
                    const Color32 black = 0xFF000000u;
                    texture = GrTextureCreateSolid(&black);
                }
                const uint32_t op = 7, word = 410;
                materials.push_back(GrMaterialCreate(1, &texture, &op, &word, nullptr, nullptr, 0x3E0, 0));
                if (texture != HGrTexture::None) GrTextureClose(texture);
            }
        }
        if (!materials.empty())
            base = GmMapBuildGridModel({0.0f, -H, W, 0.0f}, baseCols, baseRows, def->tileSize, def->tileSize, 1,
                                       materials.data());
        // The model has been built by now, so the local material handles can go.
        for (HGrMaterial m : materials)
            if (m != HGrMaterial::None) GrMaterialClose(m);
    }
    // The detail layer over the same rectangle.
    detailLayer = new GmMapDetailLayer(world);
    if (detailCols && detailRows && detailLayer->GetTextureSize()) {
        std::vector<HGrMaterial> materials;
        for (uint32_t i = 0; i < detailRows; ++i)
            for (uint32_t j = 0; j < detailCols; ++j) materials.push_back(detailLayer->GetMaterial(j, i));
        detail = GmMapBuildGridModel({0.0f, -H, W, 0.0f}, detailCols, detailRows, detailTexSize, detailTexSize, 0,
                                     materials.data());
    }
    RefreshFrontier();
    // The trail: one quad per point, refilled when the player changes trail cell.
    trailDynaset = GrDynasetCreate(kFvfUv, 0);
    {
        HGrTexture texture = TextureById(kGmMapTrailTexture, 16);
        const uint32_t op = 7, word = 402;
        const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &word, nullptr, nullptr, 0x3E0, 15);
        if (texture != HGrTexture::None) GrTextureClose(texture);
        if (trailDynaset != HGrDynaset::None) {
            // The model is built on the dynaset itself, so RebuildTrail can refill the points
            // later without making a new model.
            const uintptr_t geometry = static_cast<uintptr_t>(trailDynaset);
            trailModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
            if (trailModel != HGrModel::None) GrModelSetLayer(trailModel, 6);
            IdentityTransform(trailModel);
        }
        if (material != HGrMaterial::None) GrMaterialClose(material);
    }
    // The two quest markers share one texture: A its right half, B its left.
    {
        HGrTexture texture = TextureById(kGmMapMarkerTexture, 16);
        const uint32_t op = 7, word = 2458;
        const int32_t slot = 0;
        const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &word, nullptr, &slot, 0x3E0, 0);
        if (texture != HGrTexture::None) GrTextureClose(texture);
        for (Marker* m : {&markerA, &markerB}) {
            // A unit quad around the origin lets DrawMarker scale, turn and place it through the
            // transform alone. It is hidden until SetMarkers gives it a position.
            m->model = GrModelCreateQuad(Rect{-0.5f, -0.5f, 0.5f, 0.5f}, 1, 0.0f, material);
            if (m->model != HGrModel::None) {
                GrModelSetLayer(m->model, 6);
                GrModelShowParts(m->model, 0);
            }
        }
        if (material != HGrMaterial::None) GrMaterialClose(material);
    }
    batchEnds.reserve(16);
    lastDrawList.reserve(64);
    lastBatchEnds.reserve(16);
    batchEnds.clear();
    // The leading 0 is the start of the first batch. Batch k covers the draw list from batchEnds[k
    // - 1] up to batchEnds[k], so Draw restores this entry after each frame.
    batchEnds.push_back(0);
    // A step of zero leaves the clock at 0 but gives the animated overlays their first texture
    // transforms before anything is drawn.
    Update(0.0f);
}

// Does nothing unless Create has run, so it may be called twice. Models are closed before the
// detail layer, frontier set and tile cache that supplied their contents are deleted.
void GmMapView::Destroy() {
    if (!created) return;
    created = false;
    for (HGrModel* m : {&overlayA, &overlayB, &overlayC, &border, &trailModel, &base, &detail, &markerA.model,
                        &markerB.model})
        Close(m);
    for (HGrModel m : frontierModels)
        if (m != HGrModel::None) GrModelClose(m);
    frontierModels.Truncate(0);
    if (trailDynaset != HGrDynaset::None) GrDynasetClose(trailDynaset);
    trailDynaset = HGrDynaset::None;
    delete detailLayer;
    detailLayer = nullptr;
    delete frontier;
    frontier = nullptr;
    delete tiles;
    tiles = nullptr;
    batchEnds.clear();
    drawList.Truncate(0);
    lastDrawList.clear();
    lastBatchEnds.clear();
    trailPoints.clear();
}

// Replaces the whole frontier list. The view owns the collected handles, so the old ones are
// closed before the list is emptied, and the sources are refreshed before models are collected
// from them.
void GmMapView::RefreshFrontier() {
    for (HGrModel m : frontierModels)
        if (m != HGrModel::None) GrModelClose(m);
    frontierModels.Truncate(0);
    if (!frontier) return;
    frontier->RefreshSources();
    frontier->CollectModels(&frontierModels);
}

void GmMapView::RebuildBorder() {
    // The inset grows by 4 units for every base cell after the first along the longer side: an 8
    // by 6 grid gives 4 * 7 = 28. An empty grid gives 0 instead of wrapping below zero.
    const float shrink = 4.0f * float(std::max(baseCols, baseRows) - (std::max(baseCols, baseRows) ? 1 : 0));
    const Rect inner{bounds.left + shrink, bounds.top + shrink, bounds.right - shrink, bounds.bottom - shrink};
    // ox and oy measure how far the current bounds overlap the world's own rectangle. A real
    // overlap on both axes gets the wide 85 unit fade; bounds that lie apart or merely touch get
    // 16.
    const float ox = std::min(defBounds.right, bounds.right) - std::max(defBounds.left, bounds.left);
    const float oy = std::min(defBounds.bottom, bounds.bottom) - std::max(defBounds.top, bounds.top);
    const float band = ox > 0.0f && oy > 0.0f ? 85.0f : 16.0f;
    if (border != HGrModel::None) GmMapRebuildBorderModel(border, inner, band, borderOuter);
    else border = GmMapBuildBorderModel(inner, borderOuter, band);
}

// ---- Feeding ---------------------------------------------------------------------------------

void GmMapView::RequestVisible() {
    if (!tiles) return;
    for (uint32_t i = 0; i < visibleRows; ++i) {
        for (uint32_t j = 0; j < visibleCols; ++j) {
            // The first tile may be negative when the view reaches past the map's edge, so the
            // test is done on signed values and the cast to unsigned comes after it.
            const int32_t x = firstTile[0] + int32_t(j), y = firstTile[1] + int32_t(i);
            if (x >= 0 && y >= 0 && uint32_t(x) < widthTiles && uint32_t(y) < heightTiles)
                tiles->Request(uint32_t(x), uint32_t(y), clock);
        }
    }
}

void GmMapView::SetViewRect(const Rect& r) {
    const Vector2 size{r.right - r.left, r.bottom - r.top};
    if (std::fabs(size.x - viewSize.x) > 0.01f || std::fabs(size.y - viewSize.y) > 0.01f) {
        viewSize = size;
        // The extra tile covers a view that is not aligned to the grid: 1024 units from x = 300 to
        // 1324 touch tiles 0, 1 and 2, which is ceil(2) + 1 = 3. Size changes up to 0.01 are
        // ignored so that jitter does not alter the counts.
        visibleCols = uint32_t(std::ceil(size.x / 512.0f)) + 1;
        visibleRows = uint32_t(std::ceil(size.y / 512.0f)) + 1;
    }
    viewOrigin = {r.left, r.top};
    // Rounds down rather than towards zero, so a left edge of -10 falls in tile -1 and not in tile
    // 0.
    firstTile[0] = int32_t(std::floor(r.left / 512.0f));
    firstTile[1] = int32_t(std::floor(r.top / 512.0f));
    RequestVisible();
}

void GmMapView::SetCameraRect(const Rect& r) {
    cameraRect = r;
    // Takes the union of the old outer edge and the camera rectangle, with y negated: a camera
    // from y 100 to 900 becomes -900 to -100. The outer edge therefore only grows here, keeping
    // the border's frame out to the camera's edges, and geometry is rebuilt only when it did grow.
    const Rect m{std::min(borderOuter.left, r.left), std::min(borderOuter.top, -r.bottom),
                 std::max(borderOuter.right, r.right), std::max(borderOuter.bottom, -r.top)};
    if (m.left != borderOuter.left || m.top != borderOuter.top || m.right != borderOuter.right ||
        m.bottom != borderOuter.bottom) {
        borderOuter = m;
        RebuildBorder();
    }
}

void GmMapView::SetBounds(const Rect& r) {
    const Rect b{r.left, -r.bottom, r.right, -r.top};
    if (b.left == bounds.left && b.top == bounds.top && b.right == bounds.right && b.bottom == bounds.bottom) return;
    bounds = b;
    // Drops any growth from earlier camera rectangles; the next SetCameraRect call widens the
    // outer edge again as needed.
    borderOuter = b;
    RebuildBorder();
}

void GmMapView::SetPlayerPos(const Vector2& p) {
    // A position of (0, 0) stands for not yet known. Marker A's angle depends on the player, so
    // the first real position runs SetMarkers again; later moves do not turn the marker by
    // themselves.
    const bool wasZero = playerPos.x == 0.0f && playerPos.y == 0.0f;
    playerPos = p;
    if (wasZero) SetMarkers(markerQuest, markerA.position, markerB.position);
}

// Only stores the rectangle. Marker A takes it into account at the next SetMarkers, and the trail
// when the player's cell next changes.
void GmMapView::SetZoneRect(const GmMapArea& r) { zoneRect = r; }

void GmMapView::SetOpacity(float v) {
    // Written as a negated range test so that NaN is rejected as well; the previous value stays in
    // force.
    if (!(v >= 0.0f && v <= 1.0f)) {
        LogPrintfA(LogProblem, "GmMapView: opacity %g is outside 0..1; ignored\n", double(v));
        return;
    }
    opacity = v;
}

void GmMapView::SetZoomBlend(float v) {
    if (!(v >= 0.0f && v <= 1.0f)) {
        LogPrintfA(LogProblem, "GmMapView: zoom blend %g is outside 0..1; ignored\n", double(v));
        return;
    }
    zoomBlend = v;
}

void GmMapView::SetMarkers(int32_t quest, const Vector2& a, const Vector2& b) {
    markerQuest = quest;
    markerA.position = a;
    markerB.position = b;
    markerA.angle = 0.0f;
    if (IsSet(a) && !GmMapAreaIsEmpty(zoneRect)) {
        const Vector2 c{(float(zoneRect.x0) + float(zoneRect.x1)) / 2.0f,
                        (float(zoneRect.y0) + float(zoneRect.y1)) / 2.0f};
        // s points from the zone's centre to the marker and p from the player to it. Normally s
        // gives the direction, but when the two disagree by more than a right angle p is used.
        // With the centre at (0, 0) and the marker at (100, 0), a player at (50, 0) yields angle
        // 0, and one at (200, 0) turns the marker half way round.
        const Vector2 s{a.x - c.x, a.y - c.y}, p{a.x - playerPos.x, a.y - playerPos.y};
        const Vector2 d = p.x * s.x + p.y * s.y < 0.0f ? p : s;
        // The y part is negated because map y grows downward, while the angle is measured with y
        // up.
        markerA.angle = std::atan2(-d.y, d.x);
    }
    const float half[3] = {0.5f, 1.0f, 1.0f};
    for (Marker* m : {&markerA, &markerB}) {
        if (m->model == HGrModel::None) continue;
        const bool set = IsSet(m->position);
        GrModelShowParts(m->model, set ? 1 : 0);
        // Halving u and shifting it by 0.5 selects the right half for A (u 0.5..1); with no shift
        // B gets 0..0.5.
        if (set) TexTransform(m->model, 0, {m == &markerA ? 0.5f : 0.0f, 0.0f, 0.0f}, half);
    }
}

void GmMapView::ClearMarkers() { SetMarkers(-1, GmMapUnsetPoint(), GmMapUnsetPoint()); }

void GmMapView::RefreshExplored(const Rect& r) {
    GmMapRefreshExplored(tiles, detailLayer, world, r.left, r.top, r.right, r.bottom);
}

// ---- Per frame -------------------------------------------------------------------------------

void GmMapView::Update(float dt) {
    // The clock moves first so that tiles in view are requested with the new time before Evict is
    // given the same time.
    clock += dt;
    if (tiles) {
        tiles->Update(dt);
        RequestVisible();
        tiles->Evict(clock);
    }
    if (animated) {
        // The repeat factor follows the shorter side: 24 tiles give s = 2, so overlay A uses 2 and
        // 3 in its two slots and overlay B uses 6. Slot 1 of A drifts at half the speed of slot 0,
        // so its two textures slide across each other.
        const float t = clock, s = float(std::min(widthTiles, heightTiles)) / 12.0f;
        const float sA[3] = {s, s, s}, sB[3] = {3.0f * s, 3.0f * s, 3.0f * s};
        const float s1 = 1.5f * s, sA1[3] = {s1, s1, s1};
        TexTransform(overlayA, 0, {-0.01f * t, 0.01f * t, 0.0f}, sA);
        TexTransform(overlayB, 0, {-0.01f * t, 0.01f * t, 0.0f}, sB);
        TexTransform(overlayA, 1, {-0.005f * t, 0.005f * t, 0.0f}, sA1);
    }
    if (IsSet(markerB.position)) {
        markerB.angle -= dt * kGmMapMarkerSpin;
        // One turn is added back, which keeps the angle within 0..2 pi as long as a single step
        // turns less than a full circle.
        if (markerB.angle < 0.0f) markerB.angle += 6.2831855f;
    }
}

// Turns the footprint grid into points and writes them to the trail dynaset. Draw calls it each
// frame while the trail is shown, but the work is done only when the player enters another grid
// cell, so footprints added in the meantime appear at that moment.
void GmMapView::RebuildTrail() {
    uint32_t cols = 0, rows = 0;
    const uint16_t* grid = AgentViewGetFootprintGrid(&cols, &rows);
    if (!grid || !cols || !rows || trailDynaset == HGrDynaset::None) return;
    const float cell = float(kGmMapTrailCell);
    // Columns count from the zone's x0 and rows from its y1 towards smaller y. A player outside
    // the zone is clamped to the nearest edge cell.
    const int32_t col = std::clamp(int32_t(std::floor((playerPos.x - float(zoneRect.x0)) * 96.0f / cell)), 0,
                                   int32_t(cols) - 1);
    const int32_t row = std::clamp(int32_t(std::floor((float(zoneRect.y1) - playerPos.y) * 96.0f / cell)), 0,
                                   int32_t(rows) - 1);
    if (uint32_t(col) == trailCell[0] && uint32_t(row) == trailCell[1]) return;
    trailCell[0] = uint32_t(col);
    trailCell[1] = uint32_t(row);
    ++trailRebuilds;
    trailPoints.clear();
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < cols; ++j) {
            const uint16_t v = grid[i * cols + j];
            // Zero marks an empty cell. Otherwise the low 6 bits give the x position within the
            // cell and the next 6 bits the y position, each as 0..63: a value of 4063 (31 + 63 *
            // 64) lies about half way across and at the far end in y.
            if (!v) continue;
            const float x = float(zoneRect.x0) + cell * (float(j) + float(v & 63) / 63.0f) / 96.0f;
            const float y = float(zoneRect.y1) - cell * (float(i) + float((v >> 6) & 63) / 63.0f) / 96.0f;
            trailPoints.push_back({x, y});
        }
    }
    // Four vertices and six indices per point; a dynaset holds at most 65,536 vertices.
    const uint32_t n = std::min<uint32_t>(uint32_t(trailPoints.size()), 16384);
    const float W = float(widthTiles * kGmMapTileUnits), H = float(heightTiles * kGmMapTileUnits);
    if (n == 0) {
        // Emptying both vertices and indices clears the points left from the previous cell.
        GrDynasetLockVertices(trailDynaset, 0);
        GrDynasetUnlockVertices(trailDynaset, Vector3{0.0f, -H, 0.0f}, Vector3{W, 0.0f, 0.0f});
        GrDynasetSetIndices(trailDynaset, 0, nullptr);
        return;
    }
    auto* v = static_cast<float(*)[5]>(GrDynasetLockVertices(trailDynaset, 4 * n));
    if (!v) return;
    for (uint32_t k = 0; k < n; ++k) {
        const float x = trailPoints[k].x, y = -trailPoints[k].y;
        const float q[4][5] = {{x - 4.0f, y + 4.0f, 0.0f, 0.0f, 0.0f},
                               {x + 4.0f, y + 4.0f, 0.0f, 1.0f, 0.0f},
                               {x + 4.0f, y - 4.0f, 0.0f, 1.0f, 1.0f},
                               {x - 4.0f, y - 4.0f, 0.0f, 0.0f, 1.0f}};
        std::copy(&q[0][0], &q[0][0] + 20, &v[4 * k][0]);
    }
    // The whole world is passed as the bounding box, so the extent of the points need not be
    // worked out.
    GrDynasetUnlockVertices(trailDynaset, Vector3{0.0f, -H, 0.0f}, Vector3{W, 0.0f, 0.0f});
    uint16_t* idx = GrDynasetLockIndices(trailDynaset, 6 * n);
    if (!idx) return;
    for (uint32_t k = 0; k < n; ++k) {
        // With at most 16384 points the largest base is 4 * 16383 = 65532, so b + 3 stops at
        // 65535, the top of the 16-bit range.
        const uint16_t b = uint16_t(4 * k);
        const uint16_t q[6] = {b, uint16_t(b + 3), uint16_t(b + 2), b, uint16_t(b + 1), uint16_t(b + 3)};
        std::copy(q, q + 6, idx + 6 * k);
    }
    GrDynasetUnlockIndices(trailDynaset);
}

void GmMapView::Draw() {
    if (!created) return;
    if (trailShown) RebuildTrail();
    const float w = cameraRect.right - cameraRect.left, h = cameraRect.bottom - cameraRect.top;
    GrTransLoadIdentity(GrStackView);
    // Model y is the negated map y, so adding the camera's bottom edge maps the top of the view to
    // h and its bottom to 0. With top 100 and h 600, a point at y = 100 lands at -100 + 700 = 600.
    GrTransTranslate(GrStackView, Vector3{-cameraRect.left, cameraRect.top + h, 0.0f});
    GrTransLoadIdentity(GrStackProjection);
    GrTransOrtho(GrStackProjection, Rect{0.0f, 0.0f, w, h}, 1.0f);

    CullCells();
    const uint32_t c = Byte(opacity);
    SetAlpha(base, c);
    const float f = zoomBlend;
    const auto drawTiles = [this](float x) {
        if (base != HGrModel::None) drawList.Add(base);
        EndBatch();
        if (tiles) {
            for (uint32_t i = 0; i < visibleRows; ++i) {
                for (uint32_t j = 0; j < visibleCols; ++j) {
                    const int32_t tx = firstTile[0] + int32_t(j), ty = firstTile[1] + int32_t(i);
                    if (tx < 0 || ty < 0 || uint32_t(tx) >= widthTiles || uint32_t(ty) >= heightTiles) continue;
                    tiles->DrawTile(uint32_t(tx), uint32_t(ty), x * opacity, &drawList);
                }
            }
        }
        EndBatch();
        // Marker A is preferred while the tiles show, with B as the fallback. During a blend
        // drawDetail runs afterwards and overrides both the index and the alpha, so A appears only
        // at full zoom blend.
        markerIndex = IsSet(markerA.position) ? 0 : 1;
        markerAlpha = Byte(x * opacity);
    };
    const auto drawDetail = [this](float x) {
        // At x = 1 the detail layer stands alone and needs the base picture beneath it; in a blend
        // drawTiles has already queued the base.
        if (x == 1.0f && base != HGrModel::None) {
            drawList.Add(base);
            EndBatch();
        }
        const uint32_t a = Byte(x * opacity);
        SetAlpha(detail, a);
        if (detail != HGrModel::None) drawList.Add(detail);
        EndBatch();
        markerIndex = 1;
        markerAlpha = a;
    };
    if (f != 0.0f) {
        // The fourth root makes the tiles come in quickly: a blend of 0.0625 already gives them
        // half strength, while the detail layer above them fades linearly with 1 - f.
        drawTiles(std::sqrt(std::sqrt(f)));
        if (f < 1.0f) drawDetail(1.0f - f);
    } else {
        drawDetail(1.0f);
    }
    for (HGrModel m : frontierModels) {
        SetAlpha(m, c);
        drawList.Add(m);
    }
    EndBatch();
    const uint32_t fb = Byte(opacity * f);
    SetAll(overlayC, fb);
    if (overlayC != HGrModel::None) drawList.Add(overlayC);
    EndBatch();
    if (animated) {
        // Overlay A is at full strength up to a blend of 0.75, at half by 0.85 and gone from 0.95
        // on.
        SetAlpha(overlayA, Byte(std::clamp(1.0f - (f - 0.75f) * 5.0000005f, 0.0f, 1.0f) * opacity));
        SetAll(overlayB, fb);
        if (overlayB != HGrModel::None) drawList.Add(overlayB);
        if (overlayA != HGrModel::None) drawList.Add(overlayA);
    }
    if (trailShown && trailModel != HGrModel::None) {
        SetAll(trailModel, fb);
        drawList.Add(trailModel);
    }
    SetAll(border, c);
    if (border != HGrModel::None) drawList.Add(border);
    EndBatch();

    // Transforms are captured once for the whole list, ahead of the first batch. The batches then
    // go out in the order they were queued, which puts later layers over earlier ones; empty
    // batches are skipped.
    if (drawList.Count()) GrModelCaptureTransformsList(drawList.Count(), drawList.Data());
    for (size_t k = 1; k < batchEnds.size(); ++k) {
        const uint32_t from = batchEnds[k - 1], to = batchEnds[k];
        if (to > from) GrDeviceDrawModels(HGrDevice::None, to - from, drawList.Data() + from, 0);
    }
    // Keeps a copy of what was submitted before the working list is emptied for the next frame.
    lastDrawList.assign(drawList.begin(), drawList.end());
    lastBatchEnds = batchEnds;
    drawList.Truncate(0);
    batchEnds.clear();
    batchEnds.push_back(0);
}

// Only the base and detail cells that meet the camera rectangle are queued; redone when the
// rectangle changes.
void GmMapView::CullCells() {
    if (cameraRect.left == culledRect.left && cameraRect.top == culledRect.top && cameraRect.right == culledRect.right &&
        cameraRect.bottom == culledRect.bottom)
        return;
    culledRect = cameraRect;
    const float W = float(widthTiles * kGmMapTileUnits), H = float(heightTiles * kGmMapTileUnits);
    const auto cull = [this, W, H](HGrModel model, uint32_t cols, uint32_t rows) {
        if (model == HGrModel::None || !cols || !rows) return;
        // Works in map space with y downward, which matches the row order of the grid. With cells
        // 1024 wide, a camera from x 1500 to 2500 shows columns 1 and 2. A cell that merely
        // touches the camera's edge is kept.
        const float cw = W / float(cols), ch = H / float(rows);
        for (uint32_t i = 0; i < rows; ++i)
            for (uint32_t j = 0; j < cols; ++j) {
                const float x0 = float(j) * cw, y0 = float(i) * ch;
                const bool meets = x0 <= cameraRect.right && x0 + cw >= cameraRect.left && y0 <= cameraRect.bottom &&
                                   y0 + ch >= cameraRect.top;
                GrModelShowPart(model, i * cols + j, meets ? 1 : 0);
            }
    };
    cull(base, baseCols, baseRows);
    cull(detail, detailCols, detailRows);
}

void GmMapView::DrawMarker() {
    // Without a choice made by Draw there is nothing to show.
    if (markerIndex == 2) return;
    Marker& m = markerIndex == 0 ? markerA : markerB;
    if (!IsSet(m.position) || m.model == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    // Stack order matters: the unit quad is turned first, then scaled to 24 units times
    // markerScale, then moved to its position, so the turn is about its own centre.
    GrTransTranslate(GrStackObject, Vector3{m.position.x, -m.position.y, 0.0f});
    GrTransScale(GrStackObject, 24.0f * markerScale);
    GrTransRotateAxis(GrStackObject, Vector3{0.0f, 0.0f, -1.0f}, m.angle);
    GrModelSetTransform(m.model, 0);
    GrTransPop(GrStackObject, 1);
    uint32_t alpha = markerAlpha;
    // Only at full zoom blend does the marker fade as the player nears it, in proportion to
    // distance: at a quarter of kGmMapMarkerFade an alpha of 255 drops to 63, and on the spot it
    // is 0.
    if (zoomBlend == 1.0f) {
        const float dx = m.position.x - playerPos.x, dy = m.position.y - playerPos.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d <= kGmMapMarkerFade) alpha = uint32_t(std::floor(float(alpha) * d / kGmMapMarkerFade));
    }
    SetAlpha(m.model, alpha);
    // Submitted directly instead of through the draw list, so the marker needs its own capture of
    // the transform just set.
    GrModelCaptureTransformsList(1, &m.model);
    GrDeviceDrawModels(HGrDevice::None, 1, &m.model, 0);
}
