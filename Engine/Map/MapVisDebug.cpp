// MapVisDebug: the visibility debug display: a 256 x 256 RGB 565 picture of the masks on a unit
// quad (placed on the screen by the map's render pass) and boxes over the grid cells within 16
// cells of the eye, green where the ground may be seen and red where it is hidden.
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/MapApi.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Turns the visibility masks into a picture and a set of boxes. An update first paints the picture
// in memory, then, if a graphics device exists, puts it on the quad and builds the boxes around
// the eye's cell afresh. The picture and both model handles live in one shared state that the
// accessors read; MapVisClear closes the models but keeps the picture.
constexpr uint32_t kSide = 256;
// Gives at most 33 x 33 boxes of 8 corners, 8712 vertices, which the 16-bit indices of AddBox can
// address.
constexpr int32_t kReach = 16;
constexpr uint32_t kDebugLayer = 31;

struct DebugState {
    std::vector<uint16_t> image = std::vector<uint16_t>(kSide * kSide, 0);
    HGrModel boxes = HGrModel::None;
    HGrModel quad = HGrModel::None;
};

// Made on first use and never deleted, so the model handles are released by MapVisClear and not by
// a destructor.
DebugState& Debug() {
    static DebugState* state = new DebugState();
    return *state;
}

struct BoxVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Appends a box's 8 corners and 12 triangles.
void AddBox(std::vector<BoxVertex>* v, std::vector<uint16_t>* idx, float x0, float y0, float x1, float y1, float z0,
            float z1) {
    const uint16_t base = uint16_t(v->size());
    // Bits 0, 1 and 2 of k pick the x, y and z end, so corner 5 is (x1, y0, z1). kFaces relies on
    // this numbering.
    for (int k = 0; k < 8; ++k)
        v->push_back({k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0, 0, 0, -1, 0, 0});
    static const uint8_t kFaces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                       2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    for (uint8_t f : kFaces) idx->push_back(uint16_t(base + f));
}

HGrGeoset Geoset(const std::vector<BoxVertex>& v, const std::vector<uint16_t>& idx) {
    if (idx.empty()) return HGrGeoset::None;
    return GrGeosetCreate(uint32_t(v.size()), 0x105, v.data(), uint32_t(idx.size()), idx.data(), 0);
}

void BuildBoxes(DebugState& d) {
    // Closed before the early returns, so no old boxes remain when there is no current map or the
    // eye's cell is negative.
    if (d.boxes != HGrModel::None) GrModelClose(d.boxes);
    d.boxes = HGrModel::None;
    MapRecord* map = MapGetCurrent();
    if (!map) return;
    int32_t u = 0, w = 0, ex = 0, ey = 0;
    MapVisGetOrigin(&u, &w);
    MapVisGetEyeCell(&ex, &ey);
    if (ex < 0 || ey < 0) return;
    // u and w count terrain cells of 96 units, half a grid cell. Rows run from rect.bottom towards
    // smaller y, hence the minus.
    const float ox = map->params.rect.left + 96.0f * float(u), oy = map->params.rect.bottom - 96.0f * float(w);
    std::vector<BoxVertex> seen, hidden;
    std::vector<uint16_t> seenIdx, hiddenIdx;
    for (int32_t y = ey - kReach; y <= ey + kReach; ++y) {
        for (int32_t x = ex - kReach; x <= ex + kReach; ++x) {
            // Leaves out positions beyond the grid and the grid's outermost ring of cells.
            if (x < 1 || y < 1 || x >= int32_t(MapVisGridCells) - 1 || y >= int32_t(MapVisGridCells) - 1) continue;
            float top = 0, bottom = 0;
            MapVisGetCell(uint32_t(x), uint32_t(y), &top, &bottom);
            if (!(top > MapVisWall) || !std::isfinite(top) || !std::isfinite(bottom)) continue;
            // An inset of 8 units on each side leaves a gap of 16 between neighbouring boxes.
            const float x0 = ox + 192.0f * float(x) + 8.0f, x1 = x0 + 176.0f;
            const float y1 = oy - 192.0f * float(y) - 8.0f, y0 = y1 - 176.0f;
            const bool visible = MapVisMaskTest(0, 0, uint32_t(x), uint32_t(y)) != 0;
            AddBox(visible ? &seen : &hidden, visible ? &seenIdx : &hiddenIdx, x0, y0, x1, y1, top, bottom);
        }
    }
    uintptr_t geometry[2];
    HGrMaterial materials[2];
    uint32_t parts = 0;
    const Color32 colours[2] = {0x6000FF00u, 0x60FF0000u};
    const HGrGeoset sets[2] = {Geoset(seen, seenIdx), Geoset(hidden, hiddenIdx)};
    for (int k = 0; k < 2; ++k) {
        if (sets[k] == HGrGeoset::None) continue;
        // Indexed by parts, not k, so the arrays have no holes: when no cell is visible, the
        // hidden set takes slot 0.
        geometry[parts] = static_cast<uintptr_t>(sets[k]);
        materials[parts] = GrMaterialCreateSolid(&colours[k], 0, 0);
        ++parts;
    }
    if (parts) {
        d.boxes = GrModelCreate(parts, geometry, materials, nullptr, nullptr);
        if (d.boxes != HGrModel::None) GrModelSetLayer(d.boxes, kDebugLayer);
    }
    for (uint32_t k = 0; k < parts; ++k) {
        GrGeosetClose(static_cast<HGrGeoset>(geometry[k]));
        GrMaterialClose(materials[k]);
    }
}

void BuildQuad(DebugState& d) {
    ImgMipChain* image = ImgMemCreate(ImgFormat::Rgb565, {kSide, kSide}, 1, nullptr);
    std::memcpy(ImgMemLevels(image)[0], d.image.data(), kSide * kSide * 2);
    HGrTexture texture = GrTextureCreateFromImage(image, ImgFormat::Rgb565, {kSide, kSide}, 1, kGrTexOwnImage);
    if (texture == HGrTexture::None) return;
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    GrTextureClose(texture);
    if (material == HGrMaterial::None) return;
    // The quad is created once and later given a new material, so its handle stays the same across
    // updates. If the texture or material fails, the earlier quad keeps its old picture.
    if (d.quad == HGrModel::None) {
        d.quad = GrModelCreateQuad(Rect{0, 0, 1, 1}, 1, 0.0f, material);
        if (d.quad != HGrModel::None) GrModelSetLayer(d.quad, kDebugLayer);
    } else {
        GrModelSetPartMaterial(d.quad, 0, material);
    }
    GrMaterialClose(material);
}

} // namespace

// Grid cell (x, y) of the 400 x 400 grid shows at texel (x * 256 / 400, y * 256 / 400): ground
// in green, water in blue, the eye's cell in red, hidden cells dark.
void MapVisDebugUpdate() {
    DebugState& d = Debug();
    int32_t ex = -1, ey = -1;
    MapVisGetEyeCell(&ex, &ey);
    for (uint32_t ty = 0; ty < kSide; ++ty) {
        for (uint32_t tx = 0; tx < kSide; ++tx) {
            // Integer scaling steps by one or two cells: texel 1 reads cell 1, texel 2 reads cell
            // 3, and texel 255 reads cell 398, still inside the grid.
            const uint32_t x = tx * MapVisGridCells / kSide, y = ty * MapVisGridCells / kSide;
            // Later tests win: water paints over ground, and the eye's cell over both.
            uint16_t c = 0x0841;
            if (MapVisMaskTest(0, 0, x, y)) c = 0x07E0;
            if (MapVisMaskTest(1, 0, x, y)) c = 0x001F;
            if (int32_t(x) == ex && int32_t(y) == ey) c = 0xF800;
            d.image[ty * kSide + tx] = c;
        }
    }
    // The picture is already complete here, so MapVisDebugImage is current even without a device.
    if (!GrDeviceExists()) return;
    BuildQuad(d);
    BuildBoxes(d);
}

const uint16_t* MapVisDebugImage() { return Debug().image.data(); }

// This handle is replaced whenever the boxes are rebuilt, so fetch it again after each update.
HGrModel MapVisDebugBoxModel() { return Debug().boxes; }
HGrModel MapVisDebugQuadModel() { return Debug().quad; }

void MapVisClear() {
    DebugState& d = Debug();
    if (d.boxes != HGrModel::None) GrModelClose(d.boxes);
    if (d.quad != HGrModel::None) GrModelClose(d.quad);
    d.boxes = d.quad = HGrModel::None;
}
