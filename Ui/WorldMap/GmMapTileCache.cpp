/*
 * Draws the ground of a world map and fogs it from the character's explored grid. Both ground
 * layers read that grid through GmMapNeighbourMask and GmMapCornerValues, so their fog edges
 * agree. In the tile cache, Request opens a file, Update decodes it and builds the model, DrawTile
 * queues the model and Evict drops tiles that are no longer requested. The detail layer builds its
 * textures once and afterwards rewrites only their alpha. When the explored area grows,
 * GmMapRefreshExplored refreshes both layers, and it must run after the character service holds
 * the new grid, because both fetch it again from there.
 */
#include "Ui/WorldMap/GmMapTileCache.h"
#include "Ui/WorldMap/GmMapTileCacheTest.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kTileTexels = 512;
constexpr uint32_t kDetailTexelUnits = 8; // map units per detail texel

// The packed name of a world's picture at a level (0 tiles, 1 base, 2 detail), or null where
// the world has none or the place lies beyond its grid.
const wchar_t* PictureName(uint32_t world, uint32_t level, uint32_t x, uint32_t y) {
    // The range check comes before ConstWorldGet, so an unknown world gives null without its row
    // being looked up.
    if (world >= kConstWorldLayoutCount) return nullptr;
    const ConstWorldRow* r = ConstWorldGet(world);
    const uint32_t w = level == 0 ? r->width0 : level == 1 ? r->width1 : r->width2;
    const uint32_t h = level == 0 ? r->height0 : level == 1 ? r->height1 : r->height2;
    if (x >= w || y >= h) return nullptr;
    return ConstWorldMapGetTile(world, level, x, y);
}

uint32_t RoundUpPow2(uint32_t v) {
    // Zero and one both give 1, and 5 gives 8. The loop stops at 0x80000000 because one more shift
    // would turn p into 0 and the loop would never end.
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

} // namespace

// ---- Explored grid ----------------------------------------------------------------------------

GmMapExplored GmMapMakeExplored(const uint32_t* words, uint32_t wordCount, uint32_t width, uint32_t height,
                                uint32_t maxWidth, uint32_t maxHeight) {
    // Without words the count becomes 0, so the height is clamped to 0 below and no cell reads the
    // null pointer. A width under 32 gives stride 0 and returns early, before the division by the
    // stride.
    GmMapExplored g{words, words ? wordCount : 0, width / 32, 0, 0};
    if (g.stride == 0) return g;
    g.width = std::min({width, g.stride * 32, maxWidth});
    // Only whole rows count: 100 words at a stride of 32 give 3 readable rows, and the 4 words
    // left over are ignored.
    g.height = std::min({height, g.wordCount / g.stride, maxHeight});
    return g;
}

GmMapExplored GmMapGetExplored(uint32_t world) {
    uint32_t width = 0, height = 0;
    CharCliGetExploredMapSize(&width, &height);
    const CharCliBitSet* bits = CharCliGetExploredMap();
    const ConstWorldRow* r = ConstWorldGet(world);
    // The world's far corner in cells (its bounds' last two words).
    const uint32_t maxWidth = (r->width + kGmMapCellUnits - 1) / kGmMapCellUnits;
    // The division rounds up so that a partly covered last cell stays readable: 1000 units make 32
    // cells, not 31.
    const uint32_t maxHeight = (r->height + kGmMapCellUnits - 1) / kGmMapCellUnits;
    return GmMapMakeExplored(bits && !bits->empty() ? bits->data() : nullptr, bits ? uint32_t(bits->size()) : 0, width,
                             height, maxWidth, maxHeight);
}

uint32_t GmMapExploredBit(const GmMapExplored& g, int32_t x, int32_t y) {
    // The signs are tested before the casts, since -1 cast to unsigned would become a huge
    // coordinate. Callers rely on this when they ask for neighbours beyond the grid's edge.
    if (x < 0 || y < 0 || uint32_t(x) >= g.width || uint32_t(y) >= g.height) return 0;
    // Rows are packed 32 cells to a word, lowest bit first. With a stride of 4, cell (70, 2) is in
    // word 2 * 4 + 2 = 10, bit 6.
    const uint32_t word = uint32_t(y) * g.stride + uint32_t(x) / 32;
    return word < g.wordCount ? (g.words[word] >> (uint32_t(x) % 32)) & 1 : 0;
}

uint32_t GmMapNeighbourMask(const GmMapExplored& g, int32_t x, int32_t y) {
    // The cell itself lands in bit 4, and its upper right neighbour (dx 1, dy -1) in bit 2.
    uint32_t mask = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if (GmMapExploredBit(g, x + dx, y + dy)) mask |= 1u << (3 * (dy + 1) + (dx + 1));
    return mask;
}

void GmMapCornerValues(uint32_t m, float corners[4]) {
    // Each row lists the mask bits of the four cells that meet at one corner. With only the left
    // column explored (bits 0, 3 and 6, mask 0x49), the left corners get 2 / 4 = 0.5 and the right
    // corners 0. Two neighbouring cells count the same four cells at a shared corner, so the fog
    // has no seam between them.
    static constexpr uint32_t kBits[4][4] = {{0, 1, 3, 4}, {1, 2, 4, 5}, {3, 4, 6, 7}, {4, 5, 7, 8}};
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t count = 0;
        for (uint32_t b : kBits[c]) count += (m >> b) & 1;
        corners[c] = float(count) / 4.0f;
    }
}

// ---- Tile meshes -------------------------------------------------------------------------------

void GmMapBuildTileMesh(const GmMapExplored& grid, uint32_t column, uint32_t row, GmMapTileVertex* out) {
    const float x0 = float(column * kGmMapTileUnits), y0 = float(row * kGmMapTileUnits);
    const float cell = float(kGmMapCellUnits), n = float(kGmMapTileCells);
    for (uint32_t i = 0; i < kGmMapTileCells; ++i) {
        for (uint32_t o = 0; o < kGmMapTileCells; ++o) {
            float a[4];
            // The mask is taken in world cells, not tile cells, so cells on a tile's border see
            // the explored cells of the next tile and the fog runs on across it.
            GmMapCornerValues(GmMapNeighbourMask(grid, int32_t(column * kGmMapTileCells + o),
                                                 int32_t(row * kGmMapTileCells + i)),
                              a);
            const float left = x0 + cell * float(o), top = -(y0 + cell * float(i));
            const float u0 = float(o) / n, u1 = float(o + 1) / n, v0 = float(i) / n, v1 = float(i + 1) / n;
            // Each cell has its own four vertices, because the picture and fog coordinates are
            // written per cell. This gives 4 * 256 = 1,024 vertices.
            GmMapTileVertex* v = out + 4 * (i * kGmMapTileCells + o);
            // The vertex order matches GmMapCornerValues (top-left, top-right, bottom-left,
            // bottom-right), and GmMapTileIndices depends on it.
            v[0] = {left, top, 0.0f, u0, v0, a[0], a[0]};
            v[1] = {left + cell, top, 0.0f, u1, v0, a[1], a[1]};
            v[2] = {left, top - cell, 0.0f, u0, v1, a[2], a[2]};
            v[3] = {left + cell, top - cell, 0.0f, u1, v1, a[3], a[3]};
        }
    }
}

const uint16_t* GmMapTileIndices() {
    // The list is built on the first call and kept for the program's life, so the returned pointer
    // stays valid.
    static const auto kIndices = [] {
        std::vector<uint16_t> list;
        // Each quad gives two triangles, 0-3-2 and 0-1-3, split along the diagonal from top-left
        // to bottom-right. The highest index is 1,023, which fits 16 bits.
        for (uint16_t b = 0; b < kGmMapTileVertexCount; b += 4)
            for (uint16_t k : {b, uint16_t(b + 3), uint16_t(b + 2), b, uint16_t(b + 1), uint16_t(b + 3)}) list.push_back(k);
        return list;
    }();
    return kIndices.data();
}

namespace {
// Null means GrGeosetCreate; a test can put its own function here.
GmMapGeosetCreateFn s_geosetCreate = nullptr;
}

void GmMapTestSetGeosetCreate(GmMapGeosetCreateFn create) { s_geosetCreate = create; }

// The mesh and a copy of the shared indices go to the geoset, which takes both blocks over.
HGrGeoset GmMapBuildTileGeoset(const GmMapExplored& grid, uint32_t column, uint32_t row) {
    auto* vertices = static_cast<GmMapTileVertex*>(
        MemAlloc(kGmMapTileVertexCount * sizeof(GmMapTileVertex), 0, __FILE__, __LINE__));
    GmMapBuildTileMesh(grid, column, row, vertices);
    // The indices are copied because the geoset owns what it is given, while the shared list
    // belongs to a static vector that every later tile needs again.
    auto* indices = static_cast<uint16_t*>(
        MemAllocCopy(GmMapTileIndices(), kGmMapTileIndexCount * sizeof(uint16_t), 0, __FILE__, __LINE__));
    const GmMapGeosetCreateFn create = s_geosetCreate ? s_geosetCreate : &GrGeosetCreate;
    return create(kGmMapTileVertexCount, kGmMapTileVertexFormat, vertices, kGmMapTileIndexCount, indices,
                  GrGeosetOwnIndices | GrGeosetOwnVertices);
}

// ---- Tile cache --------------------------------------------------------------------------------

GmMapTileCache::GmMapTileCache(uint32_t world) : m_world(world) {
    wchar_t name[8] = {};
    FileIdToName(kGmMapFogRamp, name);
    m_fogRamp = GrTextureCreateFromFile(name, 16);
}

GmMapTileCache::~GmMapTileCache() {
    // Only the map owns the tiles. The loading and fading lists hold the same pointers and must
    // not delete them.
    for (auto& [key, tile] : m_tiles) {
        if (tile->file != HFile::None) HandleClose(tile->file);
        if (tile->model != HGrModel::None) GrModelClose(tile->model);
        delete tile;
    }
    if (m_fogRamp != HGrTexture::None) GrTextureClose(m_fogRamp);
}

const GmMapTileCache::Tile* GmMapTileCache::Find(uint32_t column, uint32_t row) const {
    const auto it = m_tiles.find(Key(column, row));
    return it == m_tiles.end() ? nullptr : it->second;
}

uint32_t GmMapTileCache::GetReadyCount() const {
    uint32_t n = 0;
    // A tile in the loading list has an open file, because Request adds it only after a successful
    // open and Load closes the file only when Update is about to remove the tile.
    for (const Tile* t : m_loading) n += FileIsReady(t->file) ? 1 : 0;
    return n;
}

bool GmMapTileCache::HasTile(uint32_t column, uint32_t row) const { return Find(column, row) != nullptr; }

HGrModel GmMapTileCache::GetModel(uint32_t column, uint32_t row) const {
    const Tile* t = Find(column, row);
    return t ? t->model : HGrModel::None;
}

float GmMapTileCache::GetFadeLeft(uint32_t column, uint32_t row) const {
    const Tile* t = Find(column, row);
    return t ? t->fadeLeft : 0.0f;
}

void GmMapTileCache::Request(uint32_t column, uint32_t row, float clock) {
    const uint64_t key = Key(column, row);
    auto it = m_tiles.find(key);
    Tile* tile;
    if (it == m_tiles.end()) {
        // Once the device has refused the material no new tiles are made, but tiles already in the
        // cache are still stamped below.
        if (m_state == kOff) return;
        tile = new Tile{column, row, kGmMapTileFade, HFile::None, clock, HGrModel::None};
        // The tile is stored even when it has no picture or its file does not open. It then stays
        // empty, and later requests find it and do not try the file again until Evict has removed
        // it.
        m_tiles.emplace(key, tile);
        if (const wchar_t* name = PictureName(m_world, 0, column, row)) {
            int error = 0;
            tile->file = FileOpen(name, kFileAccessRead, &error);
            // Only tiles with an open file are queued, which Load asserts.
            if (tile->file != HFile::None) m_loading.push_back(tile);
        }
    } else {
        tile = it->second;
    }
    tile->lastUsed = clock;
}

void GmMapTileCache::MakeModel(Tile* tile, HGrTexture texture) {
    const uint32_t blends[1] = {7}, stageCounts[1] = {2}, inputs[2] = {9, 514}, colorOps[2] = {0, 0},
                   alphaOps[2] = {16, 13}, textureFlags[2] = {384, 384};
    const int32_t texCoords[2] = {0, 1}, transforms[2] = {-1, -1};
    const HGrTexture textures[2] = {texture, m_fogRamp};
    // One pass (blend 7) of two stages: the picture, then the fog ramp by the explored fraction.
    const HGrMaterial material = GrMaterialCreateStaged(1, blends, stageCounts, 2, inputs, textures, colorOps, alphaOps,
                                                        textureFlags, texCoords, transforms, 0x3E0, 0);
    if (material == HGrMaterial::None) return;
    // The device is asked once, with the first material made while a device exists, and the answer
    // is kept in m_state. Without a device the state stays kUntried and the model is built
    // unchecked.
    if (m_state == kUntried && GrDeviceExists()) {
        if (!GrDeviceValidateMaterial(HGrDevice::None, material)) {
            LogPrintfA(LogProblem, "GmMapTileCache: the device cannot draw the map tiles; no tiles are made\n");
            m_state = kOff;
            GrMaterialClose(material);
            return;
        }
        m_state = kUsable;
    }
    // The grid is fetched when the model is made, not when the tile was requested, so area
    // explored during the load is already in the mesh. RefreshRegion can therefore skip tiles
    // without a model.
    const HGrGeoset geoset = GmMapBuildTileGeoset(GmMapGetExplored(m_world), tile->column, tile->row);
    if (geoset != HGrGeoset::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(geoset);
        tile->model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrGeosetClose(geoset);
        if (tile->model != HGrModel::None) {
            // The mesh is built in drawing space: an identity world transform.
            GrTransPush(GrStackObject);
            // The identity is loaded on a pushed entry, so the pop gives the object stack back as
            // it was.
            GrTransLoadIdentity(GrStackObject);
            GrModelSetTransform(tile->model, 0);
            GrTransPop(GrStackObject, 1);
        }
    }
    GrMaterialClose(material);
}

// Returns 1 when the tile is finished with, even if its picture was refused, and 0 when it must
// stay in the loading list.
uint32_t GmMapTileCache::Load(Tile* tile) {
    ED_ASSERT(tile->model == HGrModel::None && tile->file != HFile::None, "GmMapTileCache", 10);
    // A file that has not arrived is tried again at the next Update. When the cache is off, the
    // tile waits in the list until it is evicted or the cache is destroyed.
    if (m_state == kOff || !FileIsReady(tile->file)) return 0;
    uint32_t size = 0;
    void* data = FileReadAll(tile->file, &size);
    ImgMipChain* image = nullptr;
    ImgFormat format{};
    ImgSize imageSize{};
    const bool decoded = data && GrImageLoadMemory(size, data, &image, nullptr, &format, &imageSize, nullptr);
    // The file data is released whether or not decoding worked; from here on only the decoded
    // image is used.
    if (data) FileReleaseData(tile->file, data);
    const bool fits = decoded && format == ImgFormat::Dxt1 && imageSize.width == kTileTexels &&
                      imageSize.height == kTileTexels;
    if (fits) {
        const HGrTexture texture = GrTextureCreateFromImage(image, format, imageSize, GrImageGetLevelCount(imageSize),
                                                            kGrTexOwnImage | kGrTexOneLevel);
        image = nullptr; // the texture took it
        if (texture != HGrTexture::None) {
            // MakeModel may leave the model at None. The tile then stays empty, and Update does
            // not put it in the fading list.
            MakeModel(tile, texture);
            GrTextureClose(texture);
        }
    } else {
        // A decoded picture of the wrong size or format was not handed to a texture, so it must be
        // freed here.
        if (image) GrImageFree(image);
        // insert reports true only the first time a key goes in. The set outlives evicted tiles,
        // so requesting a tile again does not log it again.
        if (m_logged.insert(Key(tile->column, tile->row)).second)
            LogPrintfA(LogProblem,
                       "GmMapTileCache: the picture of tile %u, %u of world %u %s; the tile stays empty\n",
                       tile->column, tile->row, m_world,
                       decoded ? "is not 512 x 512 DXT1" : "cannot be read or decoded");
    }
    // The picture is in the texture (or refused): the file is done with.
    HandleClose(tile->file);
    // Clearing the handle keeps Destroy and the destructor from closing the file a second time.
    tile->file = HFile::None;
    return 1;
}

void GmMapTileCache::Update(float dt) {
    // Tiles still waiting for their file are passed over, so a slow file does not hold up later
    // ones. The break after the first finished tile limits the decoding work per call and also
    // ends the loop after the erase has shifted the list.
    for (size_t i = 0; i < m_loading.size(); ++i) {
        Tile* tile = m_loading[i];
        if (!Load(tile)) continue;
        m_loading.erase(m_loading.begin() + i);
        if (tile->model != HGrModel::None) m_fading.push_back(tile);
        break;
    }
    for (size_t i = 0; i < m_fading.size();) {
        Tile* tile = m_fading[i];
        // A tile that finished loading in this call already loses dt here. With steps of 0.1 s the
        // time left goes 0.25, 0.15, 0.05 and then below zero, so the tile leaves the list on the
        // third step.
        tile->fadeLeft -= dt;
        if (tile->fadeLeft <= 0.0f) m_fading.erase(m_fading.begin() + i);
        else ++i;
    }
}

void GmMapTileCache::Destroy(Tile* tile) {
    // The tile leaves both lists before it is deleted, or Update would follow a dangling pointer.
    // Its entry in m_tiles is left for the caller to erase.
    m_loading.erase(std::remove(m_loading.begin(), m_loading.end(), tile), m_loading.end());
    m_fading.erase(std::remove(m_fading.begin(), m_fading.end(), tile), m_fading.end());
    if (tile->file != HFile::None) HandleClose(tile->file);
    if (tile->model != HGrModel::None) GrModelClose(tile->model);
    delete tile;
}

void GmMapTileCache::Evict(float clock) {
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        // The clock must be the one given to Request: a tile last stamped at 5 s goes at 15 s.
        if (clock - it->second->lastUsed >= kGmMapTileKeep) {
            Destroy(it->second);
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
}

void GmMapTileCache::DrawTile(uint32_t column, uint32_t row, float alpha, Array<HGrModel>* drawList) {
    const Tile* tile = Find(column, row);
    if (!tile || tile->model == HGrModel::None) return;
    // The time left becomes opacity: 0.125 s of 0.25 s left halves the given alpha. A finished
    // fade may be slightly negative and leaves the alpha as it is.
    if (tile->fadeLeft > 0.0f) alpha *= 1.0f - tile->fadeLeft / kGmMapTileFade;
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    // Alpha goes in the top byte over white, so the picture keeps its colours. An alpha of 0.5
    // gives floor(127.5) = 127, or 0x7FFFFFFF.
    const Color32 color = (uint32_t(std::floor(alpha * 255.0f)) << 24) | 0x00FFFFFFu;
    GrModelSetColor(tile->model, &color);
    drawList->Add(tile->model);
}

void GmMapTileCache::RefreshRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const GmMapExplored grid = GmMapGetExplored(m_world);
    for (auto& [key, tile] : m_tiles) {
        if (tile->model == HGrModel::None) continue;
        const int64_t c = tile->column, r = tile->row;
        // The rectangle may reach past the world's edge, so negative starts are raised to 0. The
        // comparison is done in 64 bits, where unsigned tile numbers and signed bounds compare
        // correctly.
        if (c < std::max(x0, 0) || c >= x1 || r < std::max(y0, 0) || r >= y1) continue;
        const HGrGeoset geoset = GmMapBuildTileGeoset(grid, tile->column, tile->row);
        if (geoset == HGrGeoset::None) continue;
        // Only the geometry is swapped; the picture, material and fade stay. If no geoset could be
        // made, the tile keeps its old mesh.
        GrModelSetPartGeometry(tile->model, 0, static_cast<uintptr_t>(geoset));
        GrGeosetClose(geoset);
    }
}

// ---- Detail layer ------------------------------------------------------------------------------

void GmMapDetailAlphaRects(uint32_t s, uint32_t columns, uint32_t rows, uint32_t x0, uint32_t y0, uint32_t x1,
                           uint32_t y1, std::vector<GmMapDetailRect>* out) {
    out->clear();
    // A texture under 4 texels cannot hold one DXT block. This also covers the size 0 of a world
    // without detail columns.
    if (s < 4) return;
    // DXT textures are written in 4 x 4 blocks, so the start moves down to a block boundary.
    x0 &= ~3u;
    y0 &= ~3u;
    const uint32_t areaW = s * columns, areaH = s * rows;
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < columns; ++j) {
            uint32_t sx = std::max(x0, j * s), sy = std::max(y0, i * s);
            const uint32_t ex = std::min(x1, j * s + s), ey = std::min(y1, i * s + s);
            if (!(sx < ex && sy < ey)) continue;
            // The overlap is rounded up to a power of two of at least 4. With s = 256, texels 244
            // to 300 give 12, rounded to 16, in the first texture and 44, rounded to 64, in the
            // second. The first rectangle then ends at 260, past its texture's edge, and
            // RebuildDetailAlpha clips it.
            const uint32_t w = std::max(4u, std::min(RoundUpPow2(ex - sx), s));
            const uint32_t h = std::max(4u, std::min(RoundUpPow2(ey - sy), s));
            // At the far edge of the whole area the rectangle is moved back, not cut, so its size
            // stays a power of two: in an area 256 wide, start 244 with width 16 becomes 240.
            if (sx + w > areaW) sx = areaW - w;
            if (sy + h > areaH) sy = areaH - h;
            out->push_back({i * columns + j, sx, sy, w, h});
        }
    }
}

void GmMapDetailAlphaBlock(const GmMapExplored& grid, int32_t x, int32_t y, uint8_t alpha[8]) {
    std::memset(alpha, 0, 8);
    const uint32_t m = GmMapNeighbourMask(grid, x, y);
    // With no explored cell around, all corners are 0 and the cleared block is already right.
    if (m == 0) return;
    float c[4];
    GmMapCornerValues(m, c);
    for (uint32_t r = 0; r < 4; ++r) {
        // Texels sample at 0, 1/4, 1/2 and 3/4 of the cell. The far corner's value is left to the
        // first texel of the next cell, so the gradient does not repeat a step.
        const float wr = float(r) * 0.25f;
        const float left = c[0] + (c[2] - c[0]) * wr, right = c[1] + (c[3] - c[1]) * wr;
        for (uint32_t k = 0; k < 4; ++k) {
            const float value = left + (right - left) * (float(k) * 0.25f);
            // Scales 0 to 1 onto the 4-bit range. With 0.5 at the left corners and 0 at the right,
            // a row gives 7, 5, 3, 1, stored as the bytes 0x57 and 0x13.
            const uint32_t nibble = uint32_t(std::floor(value * 15.0f)) & 15;
            const uint32_t texel = r * 4 + k;
            alpha[texel / 2] |= uint8_t(nibble << (4 * (texel % 2)));
        }
    }
}

GmMapDetailLayer::GmMapDetailLayer(uint32_t world) : m_world(world) {
    const ConstWorldRow* r = ConstWorldGet(world);
    m_columns = r->width2;
    m_rows = r->height2;
    // A tile of 512 units covers 64 detail texels, shared out over the columns: 16 tiles across 4
    // columns give textures of 256. GmMapExploredRefreshOf repeats this formula, and the two must
    // stay equal.
    m_size = m_columns ? (r->width0 * kGmMapTileUnits / kDetailTexelUnits) / m_columns : 0;
    for (uint32_t i = 0; i < m_rows; ++i) {
        for (uint32_t j = 0; j < m_columns; ++j) {
            // Every grid place gets a texture and a material entry even when its picture is
            // missing, because both vectors are indexed by row * columns + column.
            const HGrTexture texture = GrTextureCreate(ImgFormat::Dxt3, {m_size, m_size}, 1, 368);
            if (const wchar_t* name = PictureName(world, 2, j, i)) {
                const HGrTexture picture = GrTextureCreateFromFile(name, 2);
                if (picture != HGrTexture::None) {
                    GrTextureBlt(texture, {0, 0}, picture, 0);
                    GrTextureClose(picture);
                }
            }
            const uint32_t op = 7, stageWord = 410;
            m_textures.push_back(texture);
            m_materials.push_back(GrMaterialCreate(1, &texture, &op, &stageWord, nullptr, nullptr, 0x3E0, 0));
        }
    }
    // Runs last because it writes into the textures made above.
    RebuildDetailAlpha(0, 0, m_size * m_columns, m_size * m_rows);
}

GmMapDetailLayer::~GmMapDetailLayer() {
    for (HGrMaterial m : m_materials)
        if (m != HGrMaterial::None) GrMaterialClose(m);
    for (HGrTexture t : m_textures)
        if (t != HGrTexture::None) GrTextureClose(t);
}

GmMapExplored GmMapDetailLayer::Grid() {
    GmMapExplored grid = GmMapGetExplored(m_world);
    uint32_t width = 0, height = 0;
    CharCliGetExploredMapSize(&width, &height);
    // The match is tested again on every call, so the layer becomes usable once a fitting grid is
    // there. For example, 1,024 texels across need a grid 256 cells wide.
    m_gridUsable = width != 0 && m_size * m_columns == kGmMapTexelsPerCell * width;
    if (!m_gridUsable) {
        if (width != 0 && !m_logged) {
            m_logged = true;
            LogPrintfA(LogProblem,
                       "GmMapDetailLayer: an explored grid %u cells wide does not fit world %u's %u detail texels; "
                       "the world is shown unexplored\n",
                       width, m_world, m_size * m_columns);
        }
        // With no readable cells every lookup gives 0, so the whole area is fogged. A grid of
        // width 0 takes this path too, but without a log line.
        grid.width = grid.height = 0;
    }
    return grid;
}

void GmMapDetailLayer::RebuildDetailAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const GmMapExplored grid = Grid();
    std::vector<GmMapDetailRect> rects;
    GmMapDetailAlphaRects(m_size, m_columns, m_rows, x0, y0, x1, y1, &rects);
    for (const GmMapDetailRect& r : rects) {
        ImgMipChain* image = GrImageCreate(ImgFormat::Dxt3, {r.width, r.height}, 1, nullptr);
        if (!image) continue;
        // A DXT3 block takes 16 bytes, alpha in the first 8. Only those are filled, since only
        // alpha is copied to the detail texture.
        uint8_t* blocks = ImgMemLevels(image)[0];
        const uint32_t across = r.width / 4;
        // One block of 4 x 4 texels is one explored cell, so dividing a texel position by 4 gives
        // the cell.
        for (uint32_t by = 0; by < r.height / 4; ++by)
            for (uint32_t bx = 0; bx < across; ++bx)
                GmMapDetailAlphaBlock(grid, int32_t(r.x / 4 + bx), int32_t(r.y / 4 + by), blocks + 16 * (by * across + bx));
        const HGrTexture alpha = GrTextureCreateFromImage(image, ImgFormat::Dxt3, {r.width, r.height}, 1, 50);
        const uint32_t ox = (r.texture % m_columns) * m_size, oy = (r.texture / m_columns) * m_size;
        if (alpha != HGrTexture::None) {
            // Only the alpha is written; a rectangle crossing the texture's edge is clipped there.
            const GrTexturePos at{r.x - std::min(r.x, ox), r.y - std::min(r.y, oy)};
            // For a texture of 256, a rectangle at 244 with width 16 copies only 12 columns.
            const ImgRect part{0, 0, std::min(r.width, m_size - std::min(at.x, m_size)),
                               std::min(r.height, m_size - std::min(at.y, m_size))};
            if (part.right && part.bottom) GrTextureBltRect(m_textures[r.texture], at, alpha, part, 0, 4);
            GrTextureClose(alpha);
        }
        // The image still belongs to this function, unlike in GmMapTileCache::Load, and is freed
        // even when no texture came out of it.
        GrImageFree(image);
    }
}

// ---- Explored-area refresh ---------------------------------------------------------------------

GmMapExploredRefresh GmMapExploredRefreshOf(uint32_t world, float x0, float y0, float x1, float y1) {
    GmMapExploredRefresh r{};
    const float tile = float(kGmMapTileUnits);
    // The margin of 128 units is 4 cells, more than the one cell by which fog spreads. From x0 =
    // 1000 and x1 = 1104 come the bounds 1 and 3, so tiles 1 and 2 are rebuilt. The bounds may lie
    // outside the world, which RefreshRegion allows for.
    r.tiles[0] = int32_t(std::floor((x0 - 128.0f) / tile));
    r.tiles[1] = int32_t(std::floor((y0 - 128.0f) / tile));
    r.tiles[2] = int32_t(std::ceil((x1 + 128.0f) / tile));
    r.tiles[3] = int32_t(std::ceil((y1 + 128.0f) / tile));
    const ConstWorldRow* w = ConstWorldGet(world);
    const uint32_t columns = w->width2, rows = w->height2;
    const uint32_t size = columns ? (w->width0 * kGmMapTileUnits / kDetailTexelUnits) / columns : 0;
    // A world without detail columns leaves the texel rectangle at zero, which rebuilds nothing.
    if (!size) return r;
    // Map units per texel over the world's width.
    const float u = float(w->width0 * kGmMapTileUnits) / float(size * columns);
    const float totalW = float(size * columns), totalH = float(size * rows);
    // Negative values are raised to 0 before the cast, because converting a negative float to
    // unsigned is undefined. At 8 units per texel, 1000 to 1104 becomes 109 to 154.
    r.texels[0] = uint32_t(std::floor(std::max(0.0f, x0 / u - 16.0f)));
    r.texels[1] = uint32_t(std::floor(std::max(0.0f, y0 / u - 16.0f)));
    r.texels[2] = uint32_t(std::ceil(std::max(0.0f, std::min(totalW, x1 / u + 16.0f))));
    r.texels[3] = uint32_t(std::ceil(std::max(0.0f, std::min(totalH, y1 / u + 16.0f))));
    return r;
}

void GmMapRefreshExplored(GmMapTileCache* cache, GmMapDetailLayer* detail, uint32_t world, float x0, float y0,
                          float x1, float y1) {
    const GmMapExploredRefresh r = GmMapExploredRefreshOf(world, x0, y0, x1, y1);
    // Either layer may be null and is then skipped.
    if (cache) cache->RefreshRegion(r.tiles[0], r.tiles[1], r.tiles[2], r.tiles[3]);
    if (detail) detail->RebuildDetailAlpha(r.texels[0], r.texels[1], r.texels[2], r.texels[3]);
}
