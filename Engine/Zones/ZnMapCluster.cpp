// The ground-cover half of the zone grid: the texture atlas of a map's ground cover, the
// clusters (one batched model per 4 x 4 level-0 cells), their fade, light transform and wind.
#include "Engine/Zones/ZnMap.h"
#include "Engine/Zones/ZnTest.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlCluster.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Zones/ZnModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace IZones;

// Turns the ground cover of the level-0 cells into merged models that all share one material
// texture. BuildAtlas comes first: it loads the elements, packs their textures with ZnPackAtlas
// and fills m_atlas, indexed by texture id. BuildClustersRect then reads the instances stored in
// the cells and has BuildCluster place, light and merge each block, with m_atlas giving every
// instance its geometry and slot. FadeCluster and ClusterLightTransform later adjust a finished
// cluster, while UpdateWind feeds one constant common to them all. m_materialState carries the
// device's verdict on the program material from one cluster to the next, and ReleaseClusters gives
// everything back.
const uint32_t kZnSizeLadder[17][2] = {{8, 8},       {16, 8},     {16, 16},     {32, 16},    {32, 32},  {64, 32},
                                       {64, 64},     {128, 64},   {128, 128},   {256, 128},  {256, 256}, {512, 256},
                                       {512, 512},   {1024, 512}, {1024, 1024}, {2048, 1024}, {2048, 2048}};

namespace {

constexpr const char* kSource = "ZnMapCluster";

// The device can run the cluster programs when both capability bits are set; 0x200 says that
// it cannot take the stored bodies.
constexpr uint32_t kCapPrograms = 0x8000 | 0x800000;
constexpr uint32_t kCapNoStoredBodies = 0x200;

#include "Engine/Zones/ZnBodies.inc"

struct ZnBody {
    uint32_t size;
    const void* data;
};
// Indexed by variant, which ClusterMaterial takes from map flag 0x20.
const ZnBody kUnlitBodies[2] = {{kZn_unlit0Bytes, kZn_unlit0}, {kZn_unlit1Bytes, kZn_unlit1}};
const ZnBody kLitBodies[2] = {{kZn_lit0Bytes, kZn_lit0}, {kZn_lit1Bytes, kZn_lit1}};

// The named constants the cluster programs are given (registers c0 to c16).
const char* const kZnConstantNames[17] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "znConst1", "znConst2",
    "znConst3",          "znAfs",             "znLightT0",         "znLightT1",         "znLightT2", "grCamera",
    "grZhot",            "lightAmbient",      "lightDiffusePlusAmbient", "znReserved0",   "znReserved1",
};
// Passed along with kZnConstantNames at program creation, so it has to equal the number of names
// in that array.
constexpr uint32_t kZnConstantCount = 17;

// C++ division rounds toward zero, which would put cells -3 to -1 in block 0 together with cells 0
// to 3. Rounding down gives FloorDiv(-1, 4) = -1, so blocks keep their full 4 cells on both sides
// of the origin.
int32_t FloorDiv(int32_t a, int32_t b) {
    int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The smallest slot, 8 x 8, has area 64 = 2^6, hence the 6. A 64 x 32 texture has area 2048 = 2^11
// and gets class 5, the {64, 32} row of the ladder. The match is exact for sizes that are on the
// ladder.
uint32_t ClassOf(uint32_t w, uint32_t h) {
    const uint32_t bit = MathBitHigh(w * h);
    return bit >= 6 ? bit - 6 : 0;
}

// Vertex of the placeholder quad: position, normal, texture coordinates.
struct QuadVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// The vertices go to GrGeosetCreate as raw memory described only by kFvfXyzNormalTex1, so field
// order and size must agree with that format.
static_assert(sizeof(QuadVertex) == 32, "eight floats");
constexpr uint32_t kFvfXyzNormalTex1 = GrFvfPosition | GrFvfNormal | GrFvfTexCoord0;

} // namespace

// Gives access to the same tables ClusterMaterial uses. Only the low bit of variant counts; size
// must not be null, and the returned data is static, so the caller does not free it.
const void* ZnClusterBody(uint32_t lit, uint32_t variant, uint32_t* size) {
    const ZnBody& b = lit ? kLitBodies[variant & 1] : kUnlitBodies[variant & 1];
    *size = b.size;
    return b.data;
}

// 64 x 32 is kept; 32 x 64 (taller than wide) and 128 x 32 (wider than twice the height) both
// become 8 x 8. A kept size therefore has the square or two-to-one shape range the ladder is built
// on.
void ZnClampGroundTextureSize(uint32_t* w, uint32_t* h) {
    if (!(8 <= *h && *h <= *w && *w <= 2 * *h && *w <= 512 && *h <= 512)) *w = *h = 8;
}

// Works as a binary tree: a slot of class k splits into two of class k - 1. Take textures 0 and 1
// of 8 x 8 and texture 2 of 16 x 16. The counts become 2, 1, 2, 1 for classes 0 to 3, so the root
// is class 3, 32 x 16. It splits into (0, 0) and (16, 0); texture 2 takes (16, 0), and the other
// half is split down until texture 1 lands at (0, 0) and texture 0 at (8, 0).
AtlasSize ZnPackAtlas(uint32_t n, const uint32_t (*sizes)[2], uint32_t (*positions)[2]) {
    uint32_t count[17] = {};
    std::vector<uint32_t> cls(n);
    for (uint32_t i = 0; i < n; ++i) {
        cls[i] = ClassOf(sizes[i][0], sizes[i][1]);
        // Keeps the index inside count; the ladder has no class above 16.
        if (cls[i] > 16) cls[i] = 16;
        ++count[cls[i]];
    }
    // After this pass count[k] is the number of class-k slots needed, both for textures of that
    // class and for holding smaller ones. Rounding up lets an odd slot have a parent to itself, so
    // with at least one texture count[16] ends at 1 or more.
    for (uint32_t k = 0; k < 16; ++k) count[k + 1] += (count[k] + 1) / 2;
    if (count[16] > 1) {
        LogPrintfA(LogProblem, "Maximum groundcover texture budget exceeded");
        for (uint32_t i = 0; i < n; ++i) positions[i][0] = positions[i][1] = 0;
        return {2048, 2048};
    }
    // Starts from the largest atlas and steps down while the root would hold just one child, that
    // is, while half of it would be empty. It stops at class 1, so a single 8 x 8 texture gets a
    // 16 x 8 atlas.
    uint32_t f = 16;
    while (f > 1 && count[f] == 1 && count[f - 1] == 1) --f;
    // Textures by (class, index), decreasing.
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    // The tree gives out its leaves from the largest class to the smallest, so textures must be
    // queued in the same order for each to meet a slot of its own class. The index breaks ties and
    // makes the layout repeatable.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return cls[a] != cls[b] ? cls[a] > cls[b] : a > b;
    });
    uint32_t nextTexture = 0;
    auto leaf = [&](uint32_t x, uint32_t y) {
        if (nextTexture < n) {
            positions[order[nextTexture]][0] = x;
            positions[order[nextTexture]][1] = y;
            ++nextTexture;
        }
    };
    struct Node {
        uint32_t x, y;
    };
    std::vector<Node> level = {{0, 0}};
    level.resize(count[f] ? count[f] : 1);
    // Each pass turns the class-k slots into class k - 1 slots. The first nodes are split until
    // count[k - 1] children exist; the nodes left over are exactly as many as the textures of
    // class k.
    for (uint32_t k = f; k >= 1; --k) {
        std::vector<Node> children;
        const uint32_t available = count[k - 1];
        // Odd classes are twice as wide as high and split left and right; even classes are square
        // and split into top and bottom. Both cuts give the shape of the next smaller class.
        const uint32_t step = (k & 1) ? kZnSizeLadder[k][0] / 2 : kZnSizeLadder[k][1] / 2;
        for (const Node& node : level) {
            uint32_t taken = 0;
            while (taken < 2 && children.size() < available) {
                children.push_back(taken == 0 ? node : Node{(k & 1) ? node.x + step : node.x,
                                                            (k & 1) ? node.y : node.y + step});
                ++taken;
            }
            // A node without children is a finished slot and goes to the next texture in the
            // queue.
            if (!taken) leaf(node.x, node.y);
        }
        level.swap(children);
    }
    // What remains after the last split are class 0 slots, for the 8 x 8 textures at the end of
    // the queue.
    for (const Node& node : level) leaf(node.x, node.y);
    return {kZnSizeLadder[f][0], kZnSizeLadder[f][1]};
}

// A 16 x 16 slot at (16, 0) in a 32 x 16 atlas gives u = (0.5, 0, 0.5) and v = (0, 0, 1): offset
// first, scale last.
void ZnAtlasTexRows(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const AtlasSize& atlas, Vector3* u, Vector3* v) {
    *u = {float(x) / float(atlas.width), 0.0f, float(w) / float(atlas.width)};
    *v = {0.0f, float(y) / float(atlas.height), float(h) / float(atlas.height)};
}

HGrGeoset ZnPlaceholderQuad() {
    // The quad stands on z = 0 and reaches up to z = -32, as negative z is up here; the bottom
    // edge therefore has texture v = 1 and the top edge v = 0.
    static const QuadVertex kVertices[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                            {16, 0, 0, 0, 0, -1, 1, 1},
                                            {16, 0, -32, 0, 0, -1, 1, 0},
                                            {-16, 0, -32, 0, 0, -1, 0, 0}};
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    return GrGeosetCreate(4, kFvfXyzNormalTex1, kVertices, 6, kIndices, 0);
}

HGrTexture ZnTransparentTexture(uint32_t width, uint32_t height) {
    // A new DXT3 texture is zero-filled: every block's alpha is 0.
    return GrTextureCreate(ImgFormat::Dxt3, {width, height}, 1, kGrTexLevelCount);
}

// The element textures stay the caller's to close. Elements that are None leave their slot as it
// was created, and None is returned when the atlas itself cannot be created.
HGrTexture ZnAtlasCreate(const AtlasSize& atlas, uint32_t count, const HGrTexture* textures,
                         const uint32_t (*positions)[2]) {
    HGrTexture t = GrTextureCreate(ImgFormat::Dxt3, {atlas.width, atlas.height}, 1, kGrTexLevelCount);
    if (t == HGrTexture::None) return t;
    for (uint32_t i = 0; i < count; ++i)
        if (textures[i] != HGrTexture::None) GrTextureBlt(t, {positions[i][0], positions[i][1]}, textures[i], 0);
    return t;
}

// ---- Atlas --------------------------------------------------------------------------------------
void CZoneMap::BuildAtlas() {
    if (!m_defs || !m_models) return;
    Array<const wchar_t*> names;
    m_defs->CollectGroundCover(1, &names);
    const uint32_t n = names.Count();
    if (!n) return;
    std::vector<uint32_t> ids(n);
    // Width and height lie side by side, which lets ZnPackAtlas read the flat vectors as pairs.
    std::vector<uint32_t> sizes(2 * n), positions(2 * n);
    uint32_t maxId = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const GroundTexture* t = m_models->FindTexture(names[i]);
        if (!t) {
            // A name the chunk's size list never gave: it counts as 8 x 8 (registered here, so
            // that the population finds its id).
            if (!m_loggedUnregistered) {
                LogPrintfA(LogProblem, "Zones: ground-cover texture '%S' has no size; it counts as 8 x 8", names[i]);
                m_loggedUnregistered = 1;
            }
            t = m_models->Textures().Add(names[i], 8, 8);
        }
        ids[i] = t->id;
        sizes[2 * i] = t->width;
        sizes[2 * i + 1] = t->height;
        // Clamps only the local copy used for packing; the registered size stays as it is.
        ZnClampGroundTextureSize(&sizes[2 * i], &sizes[2 * i + 1]);
        maxId = t->id > maxId ? t->id : maxId;
    }
    std::vector<HGrGeoset> geosets(n, HGrGeoset::None);
    std::vector<uint32_t> texIndex(n, 0), flags(n, 0);
    std::vector<HGrTexture> loaded(n, HGrTexture::None);
    uint32_t loadedCount = 0;
    // Elements may share a texture: texIndex[i] says which entry of loaded belongs to element i,
    // so the two arrays must not be read with the same index.
    ModelLoadClusterModels(n, names.Data(), geosets.data(), &loadedCount, texIndex.data(), loaded.data(),
                           flags.data());
    std::vector<HGrTexture> element(n, HGrTexture::None);
    for (uint32_t i = 0; i < n; ++i) {
        if (geosets[i] == HGrGeoset::None || texIndex[i] >= loadedCount || loaded[texIndex[i]] == HGrTexture::None) {
            // An element that does not load shows as a transparent quad.
            if (geosets[i] != HGrGeoset::None) GrGeosetClose(geosets[i]);
            geosets[i] = ZnPlaceholderQuad();
            element[i] = ZnTransparentTexture(sizes[2 * i], sizes[2 * i + 1]);
            flags[i] = 0;
        } else {
            // A duplicate handle lets every element close its own texture below, even when several
            // elements share one.
            element[i] = GrTextureDuplicate(loaded[texIndex[i]]);
        }
    }
    m_atlasSize = ZnPackAtlas(n, reinterpret_cast<const uint32_t(*)[2]>(sizes.data()),
                              reinterpret_cast<uint32_t(*)[2]>(positions.data()));
    m_atlasTexture = ZnAtlasCreate(m_atlasSize, n, element.data(),
                                   reinterpret_cast<const uint32_t(*)[2]>(positions.data()));
    m_atlas.Truncate(0);
    // Sized by the highest id because instances look entries up by texture id. The loop below
    // takes a geoset other than None as a sign that the id is already filled, so it relies on new
    // entries coming up cleared. Ids without a name keep no geoset, and BuildCluster skips them.
    m_atlas.Extend(maxId + 1, true);
    for (uint32_t i = 0; i < n; ++i) {
        AtlasEntry& e = m_atlas[ids[i]];
        if (e.geoset != HGrGeoset::None) {
            // The same texture named twice (names differing in case only).
            GrGeosetClose(geosets[i]);
            continue;
        }
        // The geoset now belongs to m_atlas and is closed by ReleaseClusters.
        e.geoset = geosets[i];
        ZnAtlasTexRows(positions[2 * i], positions[2 * i + 1], sizes[2 * i], sizes[2 * i + 1], m_atlasSize, &e.u, &e.v);
        e.flags = (flags[i] & 1) ? 1u : 0u;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (element[i] != HGrTexture::None) GrTextureClose(element[i]);
    for (uint32_t i = 0; i < loadedCount && i < n; ++i)
        if (loaded[i] != HGrTexture::None) GrTextureClose(loaded[i]);
}

// ---- Clusters -------------------------------------------------------------------------------
Cluster* CZoneMap::ClusterAt(int32_t bx, int32_t by) {
    const int32_t a = int32_t(m_clustersAcross), d = int32_t(m_clustersDown);
    const int32_t x = ((bx % a) + a) % a, y = ((by % d) + d) % d;
    return &m_clusters[uint32_t(x) + m_clustersAcross * uint32_t(y)];
}

// Rebuilds every block that r touches as a whole, because a merged model cannot gain or lose
// single cells. Window and cell contents of level 0 must already be up to date, since blocks are
// clipped to the window and read from the cells.
void CZoneMap::BuildClustersRect(const Window& r) {
    if (r.Empty() || !m_clustersAcross) return;
    const Window& w = m_levels[0].window;
    // The -1 turns the half-open end into the last cell inside: x from -1 to 5 touches blocks -1,
    // 0 and 1, whereas an end of 4 stops at block 0.
    for (int32_t by = FloorDiv(r.y0, 4); by <= FloorDiv(r.y1 - 1, 4); ++by) {
        for (int32_t bx = FloorDiv(r.x0, 4); bx <= FloorDiv(r.x1 - 1, 4); ++bx) {
            Window cells = {bx * 4, by * 4, bx * 4 + 4, by * 4 + 4};
            cells.x0 = cells.x0 > w.x0 ? cells.x0 : w.x0;
            cells.y0 = cells.y0 > w.y0 ? cells.y0 : w.y0;
            cells.x1 = cells.x1 < w.x1 ? cells.x1 : w.x1;
            cells.y1 = cells.y1 < w.y1 ? cells.y1 : w.y1;
            // The slot may still hold the block that was here before the ring moved, so its model
            // is closed before the record is cleared. A block wholly outside the window stays
            // cleared.
            Cluster* c = ClusterAt(bx, by);
            if (c->model != HGrModel::None) GrModelClose(c->model);
            std::memset(c, 0, sizeof *c);
            if (!cells.Empty()) BuildCluster(cells, c);
        }
    }
}

// Drops whole blocks, even if r covers only some of their cells. A block that still has cells in
// the window shows nothing until BuildClustersRect goes over it again.
void CZoneMap::ReleaseClustersRect(const Window& r) {
    if (r.Empty() || !m_clustersAcross) return;
    for (int32_t by = FloorDiv(r.y0, 4); by <= FloorDiv(r.y1 - 1, 4); ++by) {
        for (int32_t bx = FloorDiv(r.x0, 4); bx <= FloorDiv(r.x1 - 1, 4); ++bx) {
            Cluster* c = ClusterAt(bx, by);
            if (c->model != HGrModel::None) GrModelClose(c->model);
            std::memset(c, 0, sizeof *c);
        }
    }
}

void CZoneMap::ReleaseClusters() {
    for (Cluster& c : m_clusters) {
        if (c.model != HGrModel::None) GrModelClose(c.model);
        std::memset(&c, 0, sizeof c);
    }
    // Texture id 0 means no texture to BuildCluster, so entries start at 1.
    for (uint32_t i = 1; i < m_atlas.Count(); ++i)
        if (m_atlas[i].geoset != HGrGeoset::None) GrGeosetClose(m_atlas[i].geoset);
    m_atlas.Truncate(0);
    if (m_atlasTexture != HGrTexture::None) GrTextureClose(m_atlasTexture);
    m_atlasTexture = HGrTexture::None;
    // The visible lists hold pointers to clusters that have just been cleared, so they are marked
    // for gathering again.
    m_gatherMark = 1;
}

void CZoneMap::ClusterPlace(const Window& cells, float heightSum, uint32_t heightCount, Cluster* c) {
    // The block's first cell (blocks are aligned on multiples of 4 cells).
    const int32_t fx = FloorDiv(cells.x0, 4) * 4, fy = FloorDiv(cells.y0, 4) * 4;
    const Window& e = m_levels[0].extent;
    // A block is 4 x 96 = 384 units wide and its centre lies 192 in. The full block counts even
    // when the window cuts some of its cells off.
    c->centreX = float(fx) * 96.0f + 192.0f;
    c->centreY = float(fy) * 96.0f + 192.0f;
    c->height = heightCount ? heightSum / float(heightCount) : 0.0f;
    const int32_t endRow = fy + 4;
    // Finds the 32 x 32 cell light block around the cluster, counting columns from the extent's x0
    // and rows back from its y1. With x0 = -64, y1 = 64 and first cell (-28, -12), the light block
    // starts at cell (-32, -32), so both offsets are 3072. Rows are measured from the cluster's
    // end row because its first row can lie exactly on a light block's border, where the division
    // would already give the next block.
    c->lightX = -96.0f * float(e.x0 + 32 * FloorDiv(fx - e.x0, 32));
    c->lightY = -96.0f * float(e.y1 - 32 * FloorDiv(e.y1 - endRow, 32) - 32);
}

void CZoneMap::BuildCluster(const Window& cells, Cluster* c) {
    // Pointers into the instance pools; they hold only because nothing in this method allocates a
    // run.
    std::vector<const ZoneInstance*> kept;
    float sum = 0.0f;
    uint32_t withTexture = 0;
    for (int32_t y = cells.y0; y < cells.y1; ++y) {
        for (int32_t x = cells.x0; x < cells.x1; ++x) {
            uint32_t n, slots;
            const ZoneInstance* list = CellInstances(0, x, y, &n, &slots);
            for (uint32_t i = 0; i < n; ++i) {
                sum += list[i].position.z;
                if (!list[i].textureId) continue;
                ++withTexture;
                if (list[i].textureId < m_atlas.Count() && m_atlas[list[i].textureId].geoset != HGrGeoset::None)
                    kept.push_back(&list[i]);
            }
        }
    }
    // The cluster stays as the caller cleared it, with no model and alpha 0.
    if (kept.empty()) return;
    ClusterPlace(cells, sum, withTexture, c);
    const uint32_t n = uint32_t(kept.size());
    std::vector<HGrGeoset> geosets(n);
    std::vector<float> rows(12 * n);
    std::vector<Vector3> texA(n), texB(n);
    uint32_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ZoneInstance& inst = *kept[i];
        const Vector3& f = inst.forward;
        const Vector3& u = inst.up;
        // The cross product of forward and up gives the third axis. Forward (0, 1, 0) with up (0,
        // 0, -1) gives s = (-1, 0, 0), and the signs in r then turn the three rows into the
        // identity plus the position.
        const Vector3 s = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
        const Vector3& p = inst.position;
        const float r[12] = {-s.x, s.y, -s.z, p.x, -f.x, f.y, -f.z, p.y, -u.x, u.y, -u.z, p.z};
        std::memcpy(&rows[12 * i], r, sizeof r);
        const AtlasEntry& e = m_atlas[inst.textureId];
        geosets[i] = e.geoset;
        texA[i] = e.u;
        texB[i] = e.v;
        // The cluster has one material, so a single lit element makes all of it lit.
        flags |= e.flags;
    }
    std::vector<float> r0(4 * n), r1(4 * n), r2(4 * n);
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(&r0[4 * i], &rows[12 * i], 16);
        std::memcpy(&r1[4 * i], &rows[12 * i + 4], 16);
        std::memcpy(&r2[4 * i], &rows[12 * i + 8], 16);
    }
    const uint32_t lit = flags & 1;
    HGrTexture light = HGrTexture::None;
    if (ITerrain::CTerrain* terrain = m_pop ? m_pop->Terrain() : nullptr) {
        // Turns the offsets back into whole cells from the extent's corner: with the extent above,
        // 3072 gives column -32 + 64 = 32 and row 64 + 32 - 32 = 64. Without terrain, or with a
        // negative result, light stays None and ClusterMaterial falls back to the plain material.
        const int32_t col = int32_t(-c->lightX / 96.0f) - m_levels[0].extent.x0;
        const int32_t row = m_levels[0].extent.y1 - int32_t(-c->lightY / 96.0f) - 32;
        if (col >= 0 && row >= 0) light = ITerrain::TrnTexGetLightTexture(terrain, uint32_t(col), uint32_t(row), nullptr);
    }
    // Has to precede the merge, which reads the c->flags set here. Bit 0 is set only if a lit
    // program material was really made, so a plain material never gets the 0x120 flags.
    HGrMaterial material = ClusterMaterial(light, c, lit);
    if (light != HGrTexture::None) GrTextureClose(light);
    c->model = GrModelCreateMerged(n, geosets.data(), material, reinterpret_cast<const float(*)[4]>(r0.data()),
                                   reinterpret_cast<const float(*)[4]>(r1.data()),
                                   reinterpret_cast<const float(*)[4]>(r2.data()), texA.data(), texB.data(),
                                   (c->flags & 1) ? 0x120u : 0u);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (c->model == HGrModel::None) return;
    const Color32 white = 0xFFFFFFFFu;
    GrModelSetPartColor(c->model, 0, &white);
    // Matches the opaque white just given to the model; FadeCluster compares with this value to
    // decide whether the colour must be sent.
    c->alpha = 255;
    // The instance rows already contain world positions, so the model itself must not move them
    // again.
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(c->model, 0);
    GrModelSetLayer(c->model, 8);
}

// Tries a stored body or a program material, depending on the device, and otherwise or on failure
// uses the plain one. The caller owns the result. Without a device caps is 0, which leads to the
// plain material.
HGrMaterial CZoneMap::ClusterMaterial(HGrTexture light, Cluster* c, uint32_t lit) {
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetProperty(HGrDevice::None, GrPropCaps) : 0;
    const bool capable = (caps & kCapPrograms) == kCapPrograms;
    const uint32_t variant = (m_mapFlags & 0x20) ? 1 : 0;
    c->flags = 0;
    if (capable && light != HGrTexture::None) {
        HGrMaterial m = HGrMaterial::None;
        if (!(caps & kCapNoStoredBodies)) {
            // A stored body: the light texture (through transform slot 0) and the atlas.
            const ZnBody& b = lit ? kLitBodies[variant] : kUnlitBodies[variant];
            const HGrTexture both[2] = {light, m_atlasTexture};
            const uint32_t slot = 0;
            m = lit ? GrMaterialCreateFromData(b.size, b.data, 2, both, 1, &slot, 0)
                    : GrMaterialCreateFromData(b.size, b.data, 1, &m_atlasTexture, 0, nullptr, 0);
        } else if (m_materialState != 0) {
            m = ProgramMaterial(light, lit, caps);
        }
        // Bit 1 is set for unlit clusters too (flags 2, lit 3); ClusterLightTransform asserts it.
        if (m != HGrMaterial::None) {
            c->flags = uint8_t(2 | (lit ? 1 : 0));
            return m;
        }
    }
    const HGrTexture textures[1] = {m_atlasTexture};
    const uint32_t ops[1] = {7}, texFlags[1] = {18};
    const int32_t coords[1] = {0};
    return GrMaterialCreate(1, textures, ops, texFlags, coords, nullptr, 0x10080, 10);
}

HGrMaterial CZoneMap::ProgramMaterial(HGrTexture light, uint32_t lit, uint32_t caps) {
    const HGrMaterialProgram vertex =
        GrMaterialProgramCreate(1, sizeof kZn_vscluster, kZn_vscluster, kZnConstantCount, kZnConstantNames);
    HGrMaterialProgram pixel = HGrMaterialProgram::None;
    if (lit && (caps & 0x800000))
        pixel = GrMaterialProgramCreate(0, sizeof kZn_pscluster, kZn_pscluster, kZnConstantCount, kZnConstantNames);
    HGrMaterial m = HGrMaterial::None;
    if (vertex != HGrMaterialProgram::None) {
        // Atlas first and light second, the reverse of the order the stored lit body takes.
        const HGrTexture textures[2] = {m_atlasTexture, light};
        const uint32_t counts[1] = {2}, blends[1] = {0};
        const int32_t coords[2] = {0, 1};
        m = GrMaterialCreateFromPrograms(1, &vertex, &pixel, counts, textures, nullptr, coords, nullptr, blends,
                                         0x810080, 10);
    }
    if (vertex != HGrMaterialProgram::None) GrMaterialProgramClose(vertex);
    if (pixel != HGrMaterialProgram::None) GrMaterialProgramClose(pixel);
    // m_materialState is 1 before validation, 2 after the device accepts and 0 after it refuses. A
    // failed creation leaves it alone, so the next cluster tries again.
    if (m == HGrMaterial::None || !(m_materialState & 1)) return m;
    // The first program material is validated once; a refused one sends every later cluster of
    // the map to the plain material.
    m_materialState &= ~1u;
    if (GrDeviceValidateMaterial(HGrDevice::None, m)) {
        m_materialState |= 2;
        static const float kConst1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
        static const float kConst2[4] = {-2.5239851e-7f, 2.4760900e-5f, -0.0013888397f, 0.041666642f};
        static const float kConst3[4] = {0.15915494f, 0.25f, 0.001f, 0.0f};
        static const float kZero[4] = {0, 0, 0, 0};
        // Set once per validation, as device constants are shared by all clusters. znAfs is zero
        // only until UpdateWind writes it.
        GrDeviceSetConstant(HGrDevice::None, GrMaterialConstantGet("znConst1"), kConst1);
        GrDeviceSetConstant(HGrDevice::None, GrMaterialConstantGet("znConst2"), kConst2);
        GrDeviceSetConstant(HGrDevice::None, GrMaterialConstantGet("znConst3"), kConst3);
        GrDeviceSetConstant(HGrDevice::None, GrMaterialConstantGet("znAfs"), kZero);
        return m;
    }
    GrMaterialClose(m);
    m_materialState = 0;
    return HGrMaterial::None;
}

void CZoneMap::FadeCluster(Cluster* c) {
    const float dx = c->centreX - m_eye.x, dy = c->centreY - m_eye.y;
    const float d2 = dx * dx + dy * dy;
    // The range is rounded down to whole cells and widened by 3. At scale 1 this gives 1920 / 96 +
    // 3 = 23 cells, so e = 2208 and the fade starts at 1440. A cluster at 1632 gets alpha 1 - 192
    // / 768 = 0.75, stored as 191. Height plays no part in the distance.
    const float b0 = m_scale < 2 ? 1920.0f * float(m_scale) : 3840.0f * float(m_scale);
    const float e = (float(int32_t(b0) / 96) + 3.0f) * 96.0f;
    float alpha;
    if (d2 > e * e) {
        alpha = 0.0f;
    } else {
        const float s = e - 768.0f, d = std::sqrt(d2);
        alpha = d <= s ? 1.0f : 1.0f - (d - s) / (e - s);
        if (alpha < 0.0f) alpha = 0.0f;
    }
    const uint8_t byte = uint8_t(MathRound(alpha * 255.0f));
    // Most calls change nothing, and this spares the model update.
    if (byte == c->alpha) return;
    c->alpha = byte;
    const Color32 color = 0x00FFFFFFu | (uint32_t(byte) << 24);
    if (c->model != HGrModel::None) GrModelSetPartColor(c->model, 0, &color);
}

void CZoneMap::ClusterLightTransform(Cluster* c) {
    ED_ASSERT(c->flags & 2, kSource, 200);
    GrTransLoadIdentity(GrStackTexture);
    // 3072 is the side of a light block, 32 cells of 96 units, matching the world-unit offsets
    // from ClusterPlace. The y scale is negative because light rows are counted from the far y
    // edge. The order of the stack calls matters, since scaling and translating do not commute.
    const float s[3] = {1.0f / 3072.0f, -1.0f / 3072.0f, 1.0f};
    GrTransScale3(GrStackTexture, s);
    GrTransTranslate(GrStackTexture, {0.0f, 1.0f, 0.0f});
    GrTransTranslate(GrStackTexture, {c->lightX, c->lightY, 0.0f});
    GrModelSetTextureTransform(c->model, 0);
}

void CZoneMap::UpdateWind(float elapsed, float windSpeed) {
    // Wrapping at a full turn keeps the phase small, so long sessions lose no float precision:
    // phase 6.0 plus 0.5 becomes about 0.217. fmod keeps the sign, so a negative speed gives a
    // negative phase. The phase advances even without a device.
    m_windPhase = std::fmod(elapsed * windSpeed + m_windPhase, 6.2831854f);
    if (!GrDeviceExists()) return;
    // 0 means not looked up yet; the id is then kept for later frames.
    if (!m_afsId) m_afsId = GrMaterialConstantGet("znAfs");
    const float v[4] = {16.0f, 0.2f, 0.0f, m_windPhase};
    GrDeviceSetConstant(HGrDevice::None, m_afsId, v);
}
