/*
 * Keeps one entry for each marker record it takes in, indexed by marker id, and turns the entries
 * into textured quads on the compass face. Add, reached from the constructor's enumeration and
 * from Changed, stores position and visibility, assigns an atlas cell and loads the icon. Update
 * then projects world positions onto the face and refills the vertices and indices of each atlas.
 * At reads the frame positions that Update last stored, so it needs an Update first, while Near
 * works from world positions alone.
 */
#include "Ui/Compass/CompassMarker.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/MapApi.h"
#include "Ui/WorldMap/GmMapWindowLayers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kRadius = 0.40625f;
constexpr float kHitRadius = 0.002197266f; // (3/64)^2 of the face side

// The marker grid of the current map.
CompassMarkerGrid CurrentGrid() {
    CompassMarkerGrid g{{0, 0, 0, 0}, {0.0f, 0.0f, 0.0f, 0.0f}, GmMapUsesOwnImage() != 0};
    if (MapGetCurrent()) MapGetRect(&g.map);
    // With an own picture the grid starts at 0,0 and counts whole 96-inch cells: a 1000-inch width
    // gives floor(10.4) = 10 columns. The clamp to 0 keeps an inverted rectangle from becoming a
    // huge unsigned count.
    if (g.ownImage)
        g.grid = {0, 0, uint32_t(std::fmax(0.0f, std::floor((g.map.right - g.map.left) / 96.0f))),
                  uint32_t(std::fmax(0.0f, std::floor((g.map.bottom - g.map.top) / 96.0f)))};
    else
        g.grid = GmMapGetAreaRect(MissionCliGetMapId());
    return g;
}

} // namespace

uint32_t CompassMarkerAlpha(float m) {
    if (m > kRadius) return 191;
    if (m > 0.328125f) return uint32_t(std::floor((m - 0.328125f) * 424.31992f + 158.1f));
    if (m < 0.1015625f) return uint32_t(std::floor(m * 1556.677f));
    return 158;
}

bool CompassMarkerVisible(const GmMapMarkerInfo& marker, const CompassMarkerGrid& where) {
    if (!(marker.flags & kCompassMarkerOnCompass)) return false;
    if ((marker.flags & kGmMapMarkerUnexploredShown) || where.ownImage) return true;
    uint32_t columns = 0, rows = 0;
    CharCliGetExploredMapSize(&columns, &rows);
    if (columns == 0) return true;
    // Columns count from the left edge and rows from the bottom value downwards, so a larger world
    // y means a smaller row. With map.left -960, x0 5 and a marker at x 0, the column is 10 + 5 =
    // 15. An empty area tests its origin cell.
    Vector2 g{float(where.grid.x0), float(where.grid.y0)};
    if (!GmMapAreaIsEmpty(where.grid))
        g = Vector2{(marker.position.x - where.map.left) / 96.0f + float(where.grid.x0),
                    (where.map.bottom - marker.position.y) / 96.0f + float(where.grid.y0)};
    // A cell beyond the explored grid (server data) counts as unexplored.
    return GmMapIsExplored(g) != 0;
}

// The grid is read before the enumeration because Add needs it for visibility. It is not read
// again here, so a later change of map reaches the markers only through SetGrid.
CompassMarker::CompassMarker(const Rect& face) : m_face(face), m_grid(CurrentGrid()) {
    m_entries.reserve(12);
    m_atlases.reserve(9);
    uint32_t cursor = 0;
    CharCliMarker record;
    while (CharCliEnumMarkers(&cursor, &record)) Add(GmMapMarkerInfoOf(record));
}

CompassMarker::~CompassMarker() {
    // Atlas has no destructor, so its handles are released only here; any of them may be None
    // after a failed creation.
    for (Atlas& a : m_atlases) {
        if (a.model != HGrModel::None) GrModelClose(a.model);
        if (a.set != HGrDynaset::None) GrDynasetClose(a.set);
        if (a.texture != HGrTexture::None) GrTextureClose(a.texture);
    }
}

const CompassMarkerEntry* CompassMarker::Entry(uint32_t id) const {
    return id < m_entries.size() && m_entries[id].id ? &m_entries[id] : nullptr;
}

void CompassMarker::AddContent(FrameId frame) {
    for (Atlas& a : m_atlases)
        if (a.model != HGrModel::None) FrameAddModels(frame, 1, &a.model, 9);
}

// A marker that went keeps its entry and its cell, so when it returns it is drawn into the same
// cell.
void CompassMarker::Changed(uint32_t id) {
    CharCliMarker record;
    if (id && CharCliGetMarker(id, &record)) Add(GmMapMarkerInfoOf(record));
    else if (id < m_entries.size()) m_entries[id].held = 0; // gone: skipped until it returns
}

void CompassMarker::RefreshAll() {
    CharCliMarker record;
    // Only held and visible are renewed; position and icon stay as the last Add left them.
    for (CompassMarkerEntry& e : m_entries) {
        if (!e.id) continue;
        e.held = CharCliGetMarker(e.id, &record) ? 1 : 0;
        if (e.held) e.visible = CompassMarkerVisible(GmMapMarkerInfoOf(record), m_grid);
    }
}

bool CompassMarker::NewAtlas() {
    Atlas a;
    a.texture = GrTextureCreate(ImgFormat::Argb8888, ImgSize{128, 128}, 1, 112 | kGrTexLevelCount);
    uint32_t op = 7, value = 482;
    const HGrMaterial material = GrMaterialCreate(1, &a.texture, &op, &value, nullptr, nullptr, 992, 11);
    a.set = GrDynasetCreate(kCompassDotFvf, 0);
    if (a.set != HGrDynaset::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(a.set);
        a.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (a.model != HGrModel::None) {
            GrModelSetLayer(a.model, 6);
            // Update writes vertices already placed in the frame, so the model gets an identity
            // object transform, and the push and pop leave the caller's stack unchanged.
            GrTransPush(GrStackObject);
            GrTransLoadIdentity(GrStackObject);
            GrModelSetTransform(a.model, 0);
            GrTransPop(GrStackObject, 1);
        }
    }
    if (material != HGrMaterial::None) GrMaterialClose(material);
    a.vertices.reserve(4 * kCompassMarkerAtlasCells);
    // m_atlases and m_quads grow together, because Update uses one index for both.
    m_atlases.push_back(std::move(a));
    m_quads.push_back(0);
    return true;
}

void CompassMarker::Add(const GmMapMarkerInfo& marker) {
    const uint32_t id = marker.id;
    if (id == 0) return;
    if (m_entries.size() <= id) m_entries.resize(size_t(id) + 1, CompassMarkerEntry{0, 0, kCompassMarkerNoCell, 0, 0, 0, 0, 0});
    CompassMarkerEntry& e = m_entries[id];
    // Infinity marks an icon that was never drawn, which keeps At from hitting it.
    if (!e.id) e = CompassMarkerEntry{id, 0, kCompassMarkerNoCell, INFINITY, INFINITY, 0, 0, 0};
    e.wx = marker.position.x;
    e.wy = marker.position.y;
    e.held = 1;
    e.visible = CompassMarkerVisible(marker, m_grid);
    // A marker hidden only by unexplored ground still goes on to get its cell and icon, because
    // RefreshAll can make it visible later but loads nothing.
    if (!e.visible && !(marker.flags & kCompassMarkerOnCompass)) return;
    // Cells are handed out in sequence and never given back. The first marker finds 0 == 0 and
    // opens an atlas; cell 17 is cell 1 of the second atlas.
    if (e.cell == kCompassMarkerNoCell) {
        if (m_cells == kCompassMarkerAtlasCells * uint32_t(m_atlases.size())) NewAtlas();
        e.cell = m_cells++;
    }
    GmMapMarkerIconToCell(marker, m_atlases[e.cell / kCompassMarkerAtlasCells].texture, e.cell % kCompassMarkerAtlasCells,
                          &m_loggedIcons, "CompassMarker");
}

void CompassMarker::Update(const Vector2& centre, const Vector2& up) {
    for (Atlas& a : m_atlases) a.vertices.clear();
    const float s = std::fmin(m_face.right - m_face.left, m_face.bottom - m_face.top);
    const float h = s / 16.0f;
    for (CompassMarkerEntry& e : m_entries) {
        if (!e.id || !e.visible || !e.held || e.cell == kCompassMarkerNoCell) continue;
        // Scales 4500 inches to 0.40625 of the face side: a marker 2250 inches away lands at
        // 0.203125, and one at 9000 gives 0.8125 and is pulled back to the rim.
        float dx = (e.wx - centre.x) * kRadius / 4500.0f;
        float dy = (e.wy - centre.y) * kRadius / 4500.0f;
        const float m = std::sqrt(dx * dx + dy * dy);
        if (!std::isfinite(m)) continue;
        if (m > kRadius) {
            dx *= kRadius / m;
            dy *= kRadius / m;
        }
        // Uses m from before the clamp, since a clamped icon would otherwise never reach the
        // beyond-the-rim alpha.
        const uint32_t alpha = e.id == m_hovered ? 255 : CompassMarkerAlpha(m);
        const Color32 colour = (alpha << 24) | 0x00FFFFFFu;
        // Rotates so that the world direction `up` points to larger frame y: with up (1, 0), a
        // marker at +x ends up at the top. `up` must have unit length, or the icons would also be
        // scaled.
        const float rx = dx * up.y - dy * up.x, ry = dx * up.x + dy * up.y;
        e.x = (rx + 0.5f) * s;
        e.y = m_face.top + (ry + 0.5f) * s;
        const uint32_t cell = e.cell % kCompassMarkerAtlasCells;
        // Four cells to a row: cell 6 is column 2, row 1, so u0 = 0.5 and v0 = 0.25.
        const float u0 = float((cell % 4) * 32) / 128.0f, v0 = float(((cell / 4) % 4) * 32) / 128.0f;
        const float u1 = u0 + 0.25f, v1 = v0 + 0.25f;
        auto& v = m_atlases[e.cell / kCompassMarkerAtlasCells].vertices;
        v.push_back(CompassDotVertex{e.x - h, e.y + h, 0.0f, colour, u0, v0});
        v.push_back(CompassDotVertex{e.x + h, e.y + h, 0.0f, colour, u1, v0});
        v.push_back(CompassDotVertex{e.x - h, e.y - h, 0.0f, colour, u0, v1});
        v.push_back(CompassDotVertex{e.x + h, e.y - h, 0.0f, colour, u1, v1});
    }
    for (size_t k = 0; k < m_atlases.size(); ++k) {
        Atlas& a = m_atlases[k];
        const uint32_t quads = uint32_t(a.vertices.size() / 4);
        m_quads[k] = quads;
        if (a.set == HGrDynaset::None) continue;
        if (void* out = GrDynasetLockVertices(a.set, quads * 4); out && quads)
            std::copy(a.vertices.begin(), a.vertices.end(), static_cast<CompassDotVertex*>(out));
        if (uint16_t* out = GrDynasetLockIndices(a.set, quads * 6); out && quads)
            for (uint32_t q = 0; q < quads; ++q) {
                // Two triangles share the diagonal between corners 1 and 2 and wind the same way;
                // quad 1 gives 4, 5, 6, 6, 5, 7. With at most 16 quads per atlas, 16-bit indices
                // suffice.
                const uint16_t i = uint16_t(4 * q);
                const uint16_t idx[6] = {i, uint16_t(i + 1), uint16_t(i + 2), uint16_t(i + 2), uint16_t(i + 1), uint16_t(i + 3)};
                std::copy(idx, idx + 6, out + 6 * q);
            }
        GrDynasetUnlockIndices(a.set);
        GrDynasetUnlockVertices(a.set, Vector3{0.0f, 0.0f, 0.0f}, Vector3{256.0f, 256.0f, 256.0f});
    }
}

uint32_t CompassMarker::At(const Vector2& point, Vector2* position) const {
    const float s = std::fmin(m_face.right - m_face.left, m_face.bottom - m_face.top);
    // Written this way to reject a NaN side as well as zero, before the division by s * s.
    if (!(s > 0.0f)) return 0;
    uint32_t best = 0;
    float bestQ = kHitRadius;
    for (const CompassMarkerEntry& e : m_entries) {
        if (!e.id || !e.visible || !e.held || !std::isfinite(e.x)) continue;
        const float dx = point.x - e.x, dy = point.y - e.y;
        const float q = (dx * dx + dy * dy) / (s * s);
        // Strict, so the lower id wins a tie and `position` stays untouched when nothing is hit.
        // On a 160-pixel face the reach is 7.5 pixels.
        if (q < bestQ) {
            bestQ = q;
            best = e.id;
            if (position) *position = Vector2{e.x, e.y};
        }
    }
    return best;
}

// Distances are not clamped to the rim, so a marker drawn there is still matched at its true
// place; the reach is about 519 inches.
uint32_t CompassMarker::Near(const Vector2& world) const {
    uint32_t best = 0;
    float bestQ = 0.0021972656f;
    for (const CompassMarkerEntry& e : m_entries) {
        if (!e.id || !e.visible || !e.held) continue;
        const float dx = (world.x - e.wx) * kRadius / 4500.0f;
        const float dy = (world.y - e.wy) * kRadius / 4500.0f;
        const float q = dx * dx + dy * dy;
        // The limit itself counts for the first match; after that only a strictly nearer marker
        // replaces it.
        if (q <= bestQ && (!best || q < bestQ)) {
            bestQ = q;
            best = e.id;
        }
    }
    return best;
}
