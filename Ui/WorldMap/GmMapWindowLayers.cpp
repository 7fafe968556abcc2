/*
 * Builds, updates and draws the layers of the map window: the map picture with its border, the map
 * view with trail and quest ring, the flags, the marker icons and the agent dots. World positions
 * go through the window's WorldToMap into map units, whose y runs downward, and are negated in y
 * wherever this code builds drawing geometry. Constructors load textures and current state,
 * notifications change that state, Update refreshes geometry and Draw submits models after
 * SetupTransforms. Sizes meant to stay constant on screen are divided by the zoom, so a zoom
 * change must reach geometry or transforms again. The install function registers one maker per
 * layer with the window.
 */
#include "Ui/WorldMap/GmMapWindowLayers.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/UiTip.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <set>
#include <vector>

namespace {

// Shared by every image layer, so reopening the map does not log the same picture again.
std::set<uint32_t> s_loggedImages; // picture files refused once
// Expects corners in the order upper left, upper right, lower left, lower right; the two triangles
// share the edge between corners 1 and 2.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
// A vertex is six 32-bit words: x, y, z, packed colour, u, v. The float arrays below carry the
// colour as raw bits.
constexpr uint32_t kFvfColourUv = GrFvfPosition | GrFvfColor | GrFvfTexCoord0; // 265

bool PointSet(const Vector2& p) { return std::isfinite(p.x) || std::isfinite(p.y); }
Vector2 FromPath(const SvcPathPos& p) { return {p.x, p.y}; }

// Can be null when the map has no row, so both layer constructors that call it test the result.
const ConstMissionRow* CurrentMap() { return ConstMissionFind(MissionCliGetMapId()); }

// The window's visible drawing-space rectangle and its map-unit centre and extent.
void Visible(CMapWindowView* v, Vector2* centre, Vector2* extent) {
    *extent = v->GetExtent();
    *centre = v->spring.current;
    v->AdjustExtent(extent, centre);
}

// The window's tooltip with a text, placed beside the pointer.
void ShowTip(const CMapWindowView* view, const FrameMouseMsg& m, const wchar_t* text) {
    // The size is in bytes and includes the terminating zero: a text of two characters passes 3 *
    // sizeof(wchar_t).
    FrameSetTooltip(view->frame, 0, &UiTipTextProc, text, uint32_t((std::wcslen(text) + 1) * sizeof(wchar_t)));
    // Pointer coordinates run from -1 to 1 with y up. In an 800 by 600 window, (0, 0) gives px =
    // 400 and py = -300, measured from the top left corner; the tip then goes to (432, -332),
    // right of and below the pointer.
    const float px = (m.x + 1.0f) / 2.0f * view->size.x, py = (m.y - 1.0f) / 2.0f * view->size.y;
    FrameSetTooltipPlacement(view->frame, 10, 10, FramePoint{px + 32.0f, py - 32.0f});
}

// Callers run SetupTransforms first, so the transforms captured here are those of the map window.
void DrawModels(uint32_t n, const HGrModel* models) {
    GrModelCaptureTransformsList(n, models);
    GrDeviceDrawModels(HGrDevice::None, n, models, 0);
}

} // namespace

// ---- Image layer -----------------------------------------------------------------------------

void GmMapCopyDxt1Tile(const uint8_t* source, uint32_t w, uint32_t h, uint32_t i, uint32_t j, uint8_t* tile) {
    // DXT1 packs 4 by 4 texels into 8 bytes, so a 256 by 256 tile is 64 rows of 512 bytes. For a
    // 600 by 300 picture, blockCols is 150, blockRows 75 and pitch 1200; tile i = 1, j = 2 starts
    // at block column 128, copies 22 blocks (176 bytes) in its first 11 rows and leaves the rest
    // zero.
    const uint32_t blockCols = w / 4, blockRows = h / 4, pitch = blockCols * 8;
    for (uint32_t k = 0; k < 64; ++k) {
        uint8_t* row = tile + k * 512;
        // Clearing comes before the range test, so tile parts beyond the picture hold zero blocks
        // instead of whatever the new image contained.
        std::memset(row, 0, 512);
        const uint32_t sourceRow = 64 * i + k, firstCol = 64 * j;
        // This also protects the subtraction below, which would wrap around if firstCol were past
        // blockCols.
        if (sourceRow >= blockRows || firstCol >= blockCols) continue;
        const uint32_t n = std::min<uint32_t>(64, blockCols - firstCol);
        std::memcpy(row, source + sourceRow * pitch + firstCol * 8, n * 8);
    }
}

// Cuts the picture into 256 by 256 tiles, one material each, and joins them in one grid model.
// Leaving early keeps grid empty, which Draw takes as nothing to draw.
CMapImageLayer::CMapImageLayer(CMapWindowView* view) : CMapWindowLayer(view) {
    const ConstMissionRow* map = CurrentMap();
    if (!map || map->image == 0) return;
    wchar_t name[8] = {};
    FileIdToName(map->image, name);
    ImgMipChain* image = nullptr;
    ImgFormat format = ImgFormat::Argb8888;
    ImgSize size{0, 0};
    const uint32_t loaded = GrImageLoadFile(name, &image, nullptr, &format, &size, nullptr);
    if (!loaded || !image || format != ImgFormat::Dxt1 || size.width < 4 || size.height < 4) {
        // insert reports true only for an id not yet in the set, which limits the log to one line
        // per picture.
        if (s_loggedImages.insert(map->image).second)
            LogPrintfA(LogProblem, "CMapImageLayer: map picture %u %s; the map is drawn without it\n", map->image,
                       loaded ? "is not DXT1" : "does not load");
        // A picture that loaded but was refused for its format or size is still owned here and
        // must be freed.
        if (image) GrImageFree(image);
        return;
    }
    const uint32_t w = size.width, h = size.height;
    // Rounded up so a partly filled tile is kept: 600 by 300 gives 3 columns and 2 rows.
    const uint32_t cols = (w + 255) / 256, rows = (h + 255) / 256;
    const uint8_t* source = ImgMemLevels(image)[0];
    // Entries start empty, so a tile whose image cannot be created leaves a gap without shifting
    // the tiles after it.
    std::vector<HGrMaterial> materials(cols * rows, HGrMaterial::None);
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < cols; ++j) {
            ImgMipChain* t = GrImageCreate(ImgFormat::Dxt1, {256, 256}, 1, nullptr);
            if (!t) continue;
            GmMapCopyDxt1Tile(source, w, h, i, j, ImgMemLevels(t)[0]);
            HGrTexture texture = GrTextureCreateFromImage(t, ImgFormat::Dxt1, {256, 256}, 1, 32);
            GrImageFree(t);
            const uint32_t op = 7, value = 410;
            // Tiles are stored row by row: with 3 columns, row 1 and column 2 go to index 5.
            materials[j + i * cols] = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
            // The material has been given the texture by now, so the local handle can go; the same
            // create, hand over and close order recurs throughout these layers.
            if (texture != HGrTexture::None) GrTextureClose(texture);
        }
    }
    // The rectangle covers whole tiles, not the exact picture size, so edge tiles are not
    // squeezed. With 3 columns and 2 rows it is {0, -512, 768, 0}: the picture starts at y = 0 and
    // extends into negative y.
    grid = GmMapBuildGridModel({0.0f, -float(rows * 256), float(cols * 256), 0.0f}, cols, rows, 256, 256, 0,
                               materials.data());
    for (HGrMaterial m : materials)
        if (m != HGrMaterial::None) GrMaterialClose(m);
    GrImageFree(image);
}

CMapImageLayer::~CMapImageLayer() {
    if (border != HGrModel::None) GrModelClose(border);
    if (grid != HGrModel::None) GrModelClose(grid);
}

// Rebuilds the border only when the visible rectangle leaves the one it was last built for, so
// zooming in about the same centre costs nothing.
void CMapImageLayer::Update(float dt) {
    (void)dt;
    Vector2 centre, extent;
    Visible(m_view, &centre, &extent);
    // In drawing space top is the smaller y. A centre of (500, 300) with an extent of (200, 100)
    // gives {400, -350, 600, -250}.
    const Rect V{centre.x - extent.x / 2.0f, -centre.y - extent.y / 2.0f, centre.x + extent.x / 2.0f,
                 -centre.y + extent.y / 2.0f};
    if (hasBuilt && built.left <= V.left && built.top <= V.top && built.right >= V.right && built.bottom >= V.bottom)
        return;
    // Keeps the visible rectangle, not the larger outer edge, as the measure for the next test.
    built = V;
    hasBuilt = true;
    const GmMapArea& C = m_view->clamp;
    // Negating y swaps the two limits: y0 = 0 and y1 = 512 become top -512 and bottom 0.
    const Rect bounds{float(C.x0), -float(C.y1), float(C.x1), -float(C.y0)};
    // The outer edge covers both the bounds and the visible rectangle.
    const Rect outer{std::min(bounds.left, V.left), std::min(bounds.top, V.top), std::max(bounds.right, V.right),
                     std::max(bounds.bottom, V.bottom)};
    ++borderBuilds;
    // The first build creates the model; later ones change it in place, so the handle stays the
    // same. The two functions take the outer rectangle and the band in a different order.
    if (border == HGrModel::None) border = GmMapBuildBorderModel(bounds, outer, kMapLayerBorderBand);
    else GmMapRebuildBorderModel(border, bounds, kMapLayerBorderBand, outer);
}

void CMapImageLayer::Draw() {
    // Without a picture the border is not drawn either, even if Update has built one.
    if (grid == HGrModel::None) return;
    m_view->SetupTransforms();
    HGrModel models[2] = {grid, border};
    // The count leaves out the border while its handle is still empty.
    DrawModels(border != HGrModel::None ? 2 : 1, models);
}

// ---- World layer -----------------------------------------------------------------------------

CMapWorldLayer::CMapWorldLayer(CMapWindowView* view) : CMapWindowLayer(view) {
    mapView.Create(view->world, 0);
    mapView.SetZoneRect(view->area);
    const GmMapArea& C = view->clamp;
    // These bounds stay in map units with y downward, unlike the negated ones of the image layer.
    mapView.SetBounds({float(C.x0), float(C.y0), float(C.x1), float(C.y1)});
    const ConstMissionRow* map = CurrentMap();
    // A map without a row counts as having no flags.
    mapView.ShowTrail(GmMapTrailAllowed(MissionCliGetInstanceType(), map ? map->flags : 0));
    mapView.SetZoomBlend(1.0f);
    mapView.SetOpacity(1.0f);
    uint32_t quest = 0, mapId = 0;
    SvcPathPos position{};
    // Notifications report only later changes, so a quest that is already active when the window
    // opens is picked up here.
    if (CharCliGetActiveQuestMarker(&quest, &position, &mapId)) SetQuestRing(int32_t(quest), {position.x, position.y});
}

CMapWorldLayer::~CMapWorldLayer() { mapView.Destroy(); }

void CMapWorldLayer::SetQuestRing(int32_t quest, const Vector2& position) {
    // An unset position skips the conversion, so the map view receives the unset value itself and
    // not a converted one.
    const Vector2 ring = GmMapPointIsSet(position) ? m_view->WorldToMap(position) : GmMapUnsetPoint();
    mapView.SetMarkers(quest, GmMapUnsetPoint(), ring);
}

void CMapWorldLayer::Update(float dt) {
    Vector2 centre, extent;
    Visible(m_view, &centre, &extent);
    // Not negated, because the map view is given map units: centre (500, 300) with extent (200,
    // 100) gives {400, 250, 600, 350}.
    const Rect R{centre.x - extent.x / 2.0f, centre.y - extent.y / 2.0f, centre.x + extent.x / 2.0f,
                 centre.y + extent.y / 2.0f};
    // The rectangles and the player position are handed over before mapView.Update, so that call
    // works with this frame's values.
    mapView.SetViewRect(R);
    mapView.SetCameraRect(R);
    mapView.SetPlayerPos(m_view->GetPlayerPosition());
    mapView.Update(dt);
}

void CMapWorldLayer::OnNotify(uint32_t code, intptr_t argument) {
    switch (code) {
    // The argument is not read; only a square around the player is refreshed, reaching
    // kGmMapExploredRadius map units to each side.
    case kUiCharExploredMap: {
        const Vector2 p = m_view->GetPlayerPosition();
        mapView.RefreshExplored({p.x - kGmMapExploredRadius, p.y - kGmMapExploredRadius, p.x + kGmMapExploredRadius,
                                 p.y + kGmMapExploredRadius});
        break;
    }
    case 0x100000CAu: mapView.RefreshFrontier(); break;
    case kUiCharQuestSet:
    case kUiCharQuestMoved:
    case kUiCharQuestActive:
    case kUiCharQuestMarked: {
        const auto* note = reinterpret_cast<const CharCliQuestNote*>(argument);
        if (!note) break;
        uint32_t active = 0, mapId = 0;
        SvcPathPos position{};
        // The note is used when it concerns the active quest or when no active quest marker is
        // known; news of another quest must not replace the ring.
        if (!CharCliGetActiveQuestMarker(&active, &position, &mapId) || active == note->quest)
            SetQuestRing(int32_t(note->quest), {note->position.x, note->position.y});
        break;
    }
    case kUiCharQuestActiveCleared: mapView.ClearMarkers(); break;
    case kUiCharQuestRemoved: {
        const auto* quest = reinterpret_cast<const uint32_t*>(argument);
        // Removing a quest whose ring is not on display leaves the present ring alone.
        if (quest && mapView.markerQuest == int32_t(*quest)) mapView.ClearMarkers();
        break;
    }
    default: break;
    }
}

void CMapWorldLayer::Draw() { mapView.Draw(); }

void CMapWorldLayer::DrawOverlay() {
    // The overlay is a separate drawing call, so it loads the window's transforms itself and does
    // not rely on those left from Draw.
    m_view->SetupTransforms();
    mapView.DrawMarker();
}

// ---- Markers and flags ----------------------------------------------------------------------

GmMapMarkerInfo GmMapMarkerInfoOf(const CharCliMarker& r) {
    // The label points into the record's own string, so the result must not outlive r or be used
    // after r is filled again. An empty label becomes null.
    return {r.markerId, {r.position.x, r.position.y}, r.kind, r.valueA, r.valueB,
            r.label.empty() ? nullptr : r.label.c_str()};
}

// The explored map holds one bit per square of 32 by 32 map units, row by row. With width 40, the
// point (100, 70) falls in column 3, row 2, which is bit 83: word 2, bit 19.
uint32_t GmMapIsExplored(const Vector2& map) {
    uint32_t width = 0, height = 0;
    CharCliGetExploredMapSize(&width, &height);
    // With no explored map, everything counts as explored and no marker is hidden for that reason.
    if (width == 0) return 1;
    const float fx = std::floor(map.x / 32.0f), fy = std::floor(map.y / 32.0f);
    // Checked while still float, because converting a negative value to unsigned is undefined. The
    // negated form also turns NaN away, since its comparisons are false.
    if (!(fx >= 0.0f && fy >= 0.0f && fx < float(width) && fy < float(height))) return 0;
    const uint64_t bit = uint64_t(fx) + uint64_t(fy) * width;
    const CharCliBitSet* bits = CharCliGetExploredMap();
    // The bit set can be absent or shorter than the reported size; squares beyond its end count as
    // unexplored.
    if (!bits || bit / 32 >= bits->size()) return 0;
    return ((*bits)[size_t(bit / 32)] >> (bit % 32)) & 1u;
}

// Distances are compared squared and in world units, while the explored test needs the marker's
// position in map units. A marker that is not shown to the player does not count as near.
uint32_t GmMapNearMarker(const CMapWindowView* view, const Vector2& world) {
    const uint32_t ownImage = GmMapUsesOwnImage();
    uint32_t cursor = 0;
    CharCliMarker record;
    while (CharCliEnumMarkers(&cursor, &record)) {
        const GmMapMarkerInfo m = GmMapMarkerInfoOf(record);
        const bool visible = (m.flags & kGmMapMarkerUnexploredShown) || ownImage ||
                             GmMapIsExplored(view->WorldToMap(m.position));
        const float dx = m.position.x - world.x, dy = m.position.y - world.y;
        if (visible && dx * dx + dy * dy < kGmMapNearMarkerSquared) return 1;
    }
    return 0;
}

// The texture has four columns, one per slot, and two rows chosen by alternate. Slot 2 with
// alternate set takes u from 0.5 to 0.75 and v from 0.5 to 1. Slots 0 to 3 stay within the
// texture.
void GmMapFlagQuad(uint32_t slot, uint32_t alternate, float v[4][6]) {
    const float u0 = float(slot) / 4.0f, u1 = u0 + 0.25f;
    const float b = alternate ? 0.5f : 0.0f;
    const float corners[4][2] = {{-16.0f, 16.0f}, {16.0f, 16.0f}, {-16.0f, -16.0f}, {16.0f, -16.0f}};
    const float uv[4][2] = {{u0, b}, {u1, b}, {u0, b + 0.5f}, {u1, b + 0.5f}};
    for (uint32_t k = 0; k < 4; ++k) {
        v[k][0] = corners[k][0];
        v[k][1] = corners[k][1];
        v[k][2] = 0.0f;
        const uint32_t white = 0xFFFFFFFFu;
        // Copies the bits; assigning the integer would convert it to a float number and lose the
        // packed colour.
        std::memcpy(&v[k][3], &white, 4);
        v[k][4] = uv[k][0];
        v[k][5] = uv[k][1];
    }
}

namespace {

// The caller owns the returned geoset and closes it once a model has received it.
HGrGeoset FlagGeoset(uint32_t slot, uint32_t alternate) {
    float v[4][6];
    GmMapFlagQuad(slot, alternate, v);
    return GrGeosetCreate(4, kFvfColourUv, v, 6, kQuadIndices, 0);
}

} // namespace

// The flags share one material but have a model each, because they move and change picture
// separately.
CMapFlagLayer::CMapFlagLayer(CMapWindowView* view) : CMapWindowLayer(view) {
    wchar_t name[8] = {};
    FileIdToName(kGmMapFlagTexture, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 32);
    const uint32_t op = 7, value = 402;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    for (uint32_t i = 0; i < kGmMapFlagSlots; ++i) {
        // Filled before anything can fail, so a slot without geometry has a valid empty model and
        // can still store a position.
        slots[i] = {GmMapUnsetPoint(), HGrModel::None, 0};
        const HGrGeoset geoset = FlagGeoset(i, 0);
        if (geoset == HGrGeoset::None) continue;
        const uintptr_t geometry = static_cast<uintptr_t>(geoset);
        slots[i].model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrGeosetClose(geoset);
    }
    if (material != HGrMaterial::None) GrMaterialClose(material);
    SvcPathPos party{};
    // Infinity marks the point as unset, so if the call below writes nothing, the party flag stays
    // hidden.
    party.x = party.y = std::numeric_limits<float>::infinity();
    CharCliGetTargetPosition(&party);
    SetFlag(0, FromPath(party));
    uint32_t cursor = 0;
    // Slot 0 is the party; heroes take the following slots in enumeration order. OnNotify counts
    // in the same order, and the two must agree. Slots left over after the last hero are unset.
    for (uint32_t i = 1; i < kGmMapFlagSlots; ++i) {
        const CharCliHeroAgent* h = CharCliEnumHeroAgents(&cursor);
        SetFlag(i, h ? FromPath(h->point) : GmMapUnsetPoint());
    }
}

CMapFlagLayer::~CMapFlagLayer() {
    for (Slot& s : slots)
        if (s.model != HGrModel::None) GrModelClose(s.model);
}

void CMapFlagLayer::SetFlag(uint32_t i, const Vector2& position) {
    Slot& s = slots[i];
    // Stored even without a model or for an unset point, since OnZoomChanged uses it to decide
    // which flags to place again.
    s.position = position;
    if (s.model == HGrModel::None) return;
    const bool set = PointSet(position);
    // Showing zero parts hides the flag while its model stays ready for the next position.
    GrModelShowParts(s.model, set ? 1 : 0);
    if (!set) return;
    // The alternate picture is for a flag close to a visible marker. It is decided only when the
    // flag is set, not on later marker changes.
    s.alternate = GmMapNearMarker(m_view, position);
    if (const HGrGeoset geoset = FlagGeoset(i, s.alternate); geoset != HGrGeoset::None) {
        GrModelSetPartGeometry(s.model, 0, static_cast<uintptr_t>(geoset));
        GrGeosetClose(geoset);
    }
    PlaceFlag(i);
}

void CMapFlagLayer::PlaceFlag(uint32_t i) {
    const Slot& s = slots[i];
    if (s.model == HGrModel::None) return;
    const Vector2 m = m_view->WorldToMap(s.position);
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vector3{m.x, -m.y, 0.0f});
    // Dividing by the zoom cancels the enlargement of the view: at zoom 2 the half size of 16
    // becomes 8 map units, which is 16 on screen again.
    GrTransScale(GrStackObject, 1.0f / m_view->GetZoom());
    GrModelSetTransform(s.model, 0);
    // Popping restores the object stack, so placing a flag leaves no transform behind for other
    // models.
    GrTransPop(GrStackObject, 1);
}

void CMapFlagLayer::OnNotify(uint32_t code, intptr_t argument) {
    if (code == kUiCharTargetPosition) {
        if (const auto* p = reinterpret_cast<const SvcPathPos*>(argument)) SetFlag(0, FromPath(*p));
        return;
    }
    if (code != kUiHeroMoveToPoint || !argument) return;
    // Mirrors the layout of the notification's data, so the order and types of these fields must
    // not change.
    struct Move {
        uint32_t agent;
        SvcPathPos position;
    };
    const auto* move = reinterpret_cast<const Move*>(argument);
    // Counting starts at 1 because slot 0 belongs to the party: the third hero in the enumeration
    // gets slot 3.
    uint32_t cursor = 0, n = 1;
    while (const CharCliHeroAgent* h = CharCliEnumHeroAgents(&cursor)) {
        if (h->agent == move->agent) break;
        ++n;
    }
    if (n < kGmMapFlagSlots) SetFlag(n, FromPath(move->position));
}

// Only the transform depends on the zoom, so the flag's geometry and picture are kept.
void CMapFlagLayer::OnZoomChanged() {
    for (uint32_t i = 0; i < kGmMapFlagSlots; ++i)
        if (PointSet(slots[i].position)) PlaceFlag(i);
}

void CMapFlagLayer::Draw() {
    m_view->SetupTransforms();
    HGrModel models[kGmMapFlagSlots];
    uint32_t n = 0;
    // Hidden flags are submitted too; they show zero parts, so nothing appears for them.
    for (const Slot& s : slots)
        if (s.model != HGrModel::None) models[n++] = s.model;
    if (n) DrawModels(n, models);
}

// ---- Marker layer ----------------------------------------------------------------------------

CMapMarkerLayer::CMapMarkerLayer(CMapWindowView* view) : CMapWindowLayer(view) {
    slots.reserve(21);
    atlases.reserve(21);
    wchar_t name[8] = {};
    FileIdToName(kGmMapTargetRingTexture, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 32);
    const uint32_t op = 4;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 992, 0);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    // A quad one unit wide; Update gives it its place and its size for the current zoom.
    targetModel = GrModelCreateQuad(Rect{-0.5f, -0.5f, 0.5f, 0.5f}, 1, 0.0f, material);
    if (targetModel != HGrModel::None) GrModelSetLayer(targetModel, 6);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    // Comes last and gives known markers their cells; their geometry and the marker model follow
    // in the first Update.
    LoadAll();
}

CMapMarkerLayer::~CMapMarkerLayer() {
    // The tooltip belongs to the frame, not to this layer, so it would stay up after the layer is
    // gone.
    if (hovered) FrameClearTooltip(m_view->frame);
    if (markerModel != HGrModel::None) GrModelClose(markerModel);
    if (targetModel != HGrModel::None) GrModelClose(targetModel);
    for (Atlas& a : atlases) {
        if (a.geometry != HGrGeoset::None) GrGeosetClose(a.geometry);
        if (a.material != HGrMaterial::None) GrMaterialClose(a.material);
        // Unlike the other layers' textures, an atlas texture stays open for the layer's whole
        // life, because SetMarker copies icons into it later.
        if (a.texture != HGrTexture::None) GrTextureClose(a.texture);
    }
}

// Returns 1 when the icon loads, even if there is no atlas to copy it to, and 0 when it does not.
// The logged set belongs to the caller and limits the log to one line per icon id.
uint32_t GmMapMarkerIconToCell(const GmMapMarkerInfo& info, HGrTexture atlas, uint32_t cell,
                               std::set<uint32_t>* logged, const char* who) {
    // The icon id is server data: one that names no file leaves the cell empty.
    wchar_t name[8] = {};
    const bool named = info.icon != 0 && info.icon <= kFileIdLargest;
    if (named) FileIdToName(info.icon, name);
    const HGrTexture icon = named ? GrTextureCreateFromFile(name, 112) : HGrTexture::None;
    if (icon == HGrTexture::None) {
        if (logged->insert(info.icon).second)
            LogPrintfA(LogProblem, "%s: marker icon %u does not load; its cell stays empty\n", who, info.icon);
        return 0;
    }
    // A colour of 0, or one with no tint row, leaves the icon as loaded. The tint goes on before
    // the copy, so neighbouring cells of the atlas are not affected.
    if (info.colour)
        if (const ConstColorAdjust* tint = ConstColorGetTeamTint(info.colour))
            GrTextureAdjustColor(icon, tint->brightness, tint->contrast, tint->hue, tint->saturation, tint->value);
    // Cells are 32 texels wide, four to a row, and the position repeats in each atlas: cell 22
    // goes to column 2, row 1, at (64, 32).
    if (atlas != HGrTexture::None) GrTextureBlt(atlas, {(cell % 4) * 32, ((cell / 4) % 4) * 32}, icon, 0);
    GrTextureClose(icon);
    return 1;
}

void CMapMarkerLayer::LoadAll() {
    uint32_t cursor = 0;
    CharCliMarker record;
    while (CharCliEnumMarkers(&cursor, &record)) SetMarker(record.markerId);
}

// Slots are indexed by marker id, while cells are dealt out in order of first appearance and never
// given back. A change is only recorded here; Update does the rebuilding.
void CMapMarkerLayer::SetMarker(uint32_t id) {
    if (id == 0) return;
    // Id 5 needs six entries. Growing can move the slots, so the reference is taken only
    // afterwards.
    if (slots.size() < size_t(id) + 1) slots.resize(size_t(id) + 1, Slot{0, 0, 0});
    Slot& slot = slots[id];
    // An empty geometry handle is the sign that makes Update build that atlas's quads again.
    const auto dropGeometry = [this](uint32_t cell) {
        Atlas& a = atlases[cell / kGmMapAtlasCells];
        if (a.geometry != HGrGeoset::None) GrGeosetClose(a.geometry);
        a.geometry = HGrGeoset::None;
    };
    CharCliMarker record;
    if (!CharCliGetMarker(id, &record)) {
        // The record is gone: the slot keeps its cell and hides until it returns.
        if (slot.id) {
            slot.shown = 0;
            dropGeometry(slot.cell);
        }
        return;
    }
    const GmMapMarkerInfo info = GmMapMarkerInfoOf(record);
    const Vector2 p = m_view->WorldToMap(info.position);
    const uint32_t shown =
        (info.flags & kGmMapMarkerUnexploredShown) || GmMapUsesOwnImage() || GmMapIsExplored(p) ? 1 : 0;
    if (!slot.id) {
        // At a multiple of the atlas size every earlier atlas is full. The new one adds a part to
        // the model, and parts cannot be added to the existing model by swapping geometry, hence
        // the full rebuild.
        if (cellCount % kGmMapAtlasCells == 0) {
            Atlas a{HGrGeoset::None, HGrMaterial::None, GrTextureCreate(ImgFormat::Argb8888, {128, 128}, 1, 112 | kGrTexLevelCount)};
            const uint32_t op = 7, value = 66;
            a.material = GrMaterialCreate(1, &a.texture, &op, &value, nullptr, nullptr, 992, 0);
            atlases.push_back(a);
            rebuildModel = 1;
        }
        slot = Slot{id, cellCount, shown};
        // The id goes in at the index equal to the slot's cell, so Update can get from a cell back
        // to its marker; both must grow together.
        m_cellIds.push_back(id);
        ++cellCount;
        dropGeometry(slot.cell);
    } else if (slot.shown != shown) {
        // Visibility is written into the vertex colours, so a change needs new quads.
        slot.shown = shown;
        dropGeometry(slot.cell);
    }
    // Looked up only now, since push_back above can move the atlases. The icon is copied on every
    // call, so a changed icon or tint reaches the cell without new geometry.
    Atlas& atlas = atlases[slot.cell / kGmMapAtlasCells];
    GmMapMarkerIconToCell(info, atlas.texture, slot.cell, &m_loggedIcons, "CMapMarkerLayer");
}

// Builds the missing quads first, then the model if an atlas was added, and last places the ring
// of the observed marker.
void CMapMarkerLayer::Update(float dt) {
    (void)dt;
    const float zoom = m_view->GetZoom();
    bool complete = true;
    for (const Atlas& a : atlases) complete = complete && a.geometry != HGrGeoset::None;
    if (!complete) {
        // The icon size is part of the vertices: at zoom 0.5 half is 32 map units, so an icon is
        // 64 wide.
        const float half = 16.0f / zoom;
        for (uint32_t k = uint32_t(atlases.size()); k-- > 0;) {
            if (atlases[k].geometry != HGrGeoset::None) continue;
            m_vertices.clear();
            // The last atlas may be partly filled: with 16 cells per atlas and 20 in use, atlas 1
            // covers cells 16 to 19.
            const uint32_t last = std::min(cellCount, (k + 1) * kGmMapAtlasCells);
            for (uint32_t cell = k * kGmMapAtlasCells; cell < last; ++cell) {
                const Slot& s = slots[m_cellIds[cell]];
                CharCliMarker record;
                // A cell without a record still gets a quad, at the origin, so there is one quad
                // for each cell.
                Vector2 p{0.0f, 0.0f};
                if (CharCliGetMarker(s.id, &record)) p = m_view->WorldToMap({record.position.x, record.position.y});
                // Zero alpha hides a marker while its quad keeps its place in the geometry.
                const uint32_t colour = s.shown ? 0xFFFFFFFFu : 0x00FFFFFFu;
                float colourWord;
                std::memcpy(&colourWord, &colour, 4);
                // Texture coordinates of the cell in the 128 texel atlas: cell 22 starts at u =
                // 0.5, v = 0.25.
                const float u0 = float((s.cell % 4) * 32) / 128.0f, v0 = float(((s.cell / 4) % 4) * 32) / 128.0f;
                const float u1 = u0 + 0.25f, v1 = v0 + 0.25f;
                const float q[4][6] = {{p.x - half, -p.y + half, 0.0f, colourWord, u0, v0},
                                       {p.x + half, -p.y + half, 0.0f, colourWord, u1, v0},
                                       {p.x - half, -p.y - half, 0.0f, colourWord, u0, v1},
                                       {p.x + half, -p.y - half, 0.0f, colourWord, u1, v1}};
                m_vertices.insert(m_vertices.end(), &q[0][0], &q[0][0] + 24);
            }
            const uint32_t n = uint32_t(m_vertices.size() / 6);
            // SetMarker creates an atlas together with its first cell, so an atlas always has at
            // least one quad.
            ED_ASSERT(n && n % 4 == 0, "CMapMarkerLayer", 10);
            if (!n) continue;
            m_indices.clear();
            // Each quad adds four vertices, so the second one uses indices 4, 5, 6, 6, 5, 7.
            for (uint32_t b = 0; b < n; b += 4)
                for (uint16_t i : kQuadIndices) m_indices.push_back(uint16_t(b + i));
            atlases[k].geometry = GrGeosetCreate(n, kFvfColourUv, m_vertices.data(), uint32_t(m_indices.size()),
                                                 m_indices.data(), 0);
            ++quadBuilds;
            // Part k matches atlas k. With a rebuild pending, the present model may have no such
            // part, and the new one takes the geometry below anyway.
            if (markerModel != HGrModel::None && !rebuildModel)
                GrModelSetPartGeometry(markerModel, k, static_cast<uintptr_t>(atlases[k].geometry));
        }
    }
    // Must follow the loop above, which fills in the geometry handles collected here.
    if (rebuildModel) {
        std::vector<uintptr_t> geometries;
        std::vector<HGrMaterial> materials;
        for (const Atlas& a : atlases) {
            geometries.push_back(static_cast<uintptr_t>(a.geometry));
            materials.push_back(a.material);
        }
        if (markerModel != HGrModel::None) GrModelClose(markerModel);
        markerModel = GrModelCreate(uint32_t(atlases.size()), geometries.data(), materials.data(), nullptr, nullptr);
        if (markerModel != HGrModel::None) {
            GrModelSetLayer(markerModel, 6);
            GrTransPush(GrStackObject);
            // The vertices already hold map positions, so the model itself needs no movement or
            // scale.
            GrTransLoadIdentity(GrStackObject);
            GrModelSetTransform(markerModel, 0);
            GrTransPop(GrStackObject, 1);
        }
        ++modelBuilds;
        rebuildModel = 0;
    }
    if (const uint32_t target = AgentViewGetObservedMarker(); target && targetModel != HGrModel::None) {
        CharCliMarker record;
        if (!CharCliGetMarker(target, &record)) return;
        const Vector2 p = m_view->WorldToMap({record.position.x, record.position.y});
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrTransTranslate(GrStackObject, Vector3{p.x, -p.y, 0.0f});
        // The quad is one unit wide, so this is its full width: 16 map units at zoom 2, as wide as
        // a marker icon.
        GrTransScale(GrStackObject, 32.0f / zoom);
        GrModelSetTransform(targetModel, 0);
        GrTransPop(GrStackObject, 1);
    }
}

// The vertices hold the old icon size, so all quads are dropped and the next Update builds them
// for the new zoom. The model and atlas textures are kept.
void CMapMarkerLayer::OnZoomChanged() {
    for (Atlas& a : atlases) {
        if (a.geometry != HGrGeoset::None) GrGeosetClose(a.geometry);
        a.geometry = HGrGeoset::None;
    }
}

void CMapMarkerLayer::Draw() {
    uint32_t target = AgentViewGetObservedMarker();
    CharCliMarker record;
    if (target && !CharCliGetMarker(target, &record)) {
        LogPrintfA(LogProblem, "CMapMarkerLayer: the followed marker %u has no record; no ring\n", target);
        // Clearing the local value drops the ring for this frame; the markers are still drawn.
        target = 0;
    }
    if (markerModel == HGrModel::None && !target) return;
    m_view->SetupTransforms();
    HGrModel models[2];
    uint32_t n = 0;
    if (target && targetModel != HGrModel::None) models[n++] = targetModel;
    if (markerModel != HGrModel::None) models[n++] = markerModel;
    if (n) DrawModels(n, models);
}

// Finds the visible marker nearest to the pointer, comparing in map units with y downward.
uint32_t CMapMarkerLayer::Pick(const Vector2& content) {
    const Vector2 q = m_view->ContentToMap(content);
    // A fixed reach on screen: at zoom 2 it is 6.5 map units, so best starts at 42.25.
    const float limit = 13.0f / m_view->GetZoom();
    float best = limit * limit;
    uint32_t found = 0;
    for (const Slot& s : slots) {
        if (!s.id || !s.shown) continue;
        CharCliMarker record;
        if (!CharCliGetMarker(s.id, &record)) continue;
        const Vector2 p = m_view->WorldToMap({record.position.x, record.position.y});
        const float dx = p.x - q.x, dy = p.y - q.y, d = dx * dx + dy * dy;
        // With equal distances the later slot wins, which is the marker with the higher id.
        if (d <= best) {
            best = d;
            found = s.id;
        }
    }
    return found;
}

uint32_t CMapMarkerLayer::OnMouseDown(const FrameMouseMsg& m) {
    const uint32_t id = Pick({m.x, m.y});
    // Returning 0 reports that no marker was hit; a hit returns 1 even when the player is not
    // observing and nothing is requested.
    if (!id) return 0;
    // The server chooses what the observer watches: its answer focuses the marker.
    if (MissionCliIsObserving()) CharCliRequestObserve(id);
    return 1;
}

void CMapMarkerLayer::OnMouseMove(const FrameMouseMsg& m) {
    const uint32_t id = Pick({m.x, m.y});
    // Moving within the same marker leaves the tooltip where it first appeared.
    if (id == hovered) return;
    CharCliMarker record;
    if (id && CharCliGetMarker(id, &record) && !record.label.empty()) {
        ShowTip(m_view, m, record.label.c_str());
        // Only a marker whose tooltip is up is remembered; one without a label or record takes
        // down the previous tooltip instead.
        hovered = id;
    } else if (hovered) {
        hovered = 0;
        FrameClearTooltip(m_view->frame);
    }
}

void CMapMarkerLayer::OnNotify(uint32_t code, intptr_t argument) {
    // Newly explored ground can reveal any marker, so every record is checked again. For a single
    // marker the argument is the id itself, not a pointer.
    if (code == kUiCharExploredMap) LoadAll();
    else if (code == kUiCharMarker) SetMarker(uint32_t(argument));
}

// ---- Agent layer -----------------------------------------------------------------------------

namespace {

// In kind, bit 0 darkens the dot and bit 1 selects the right half of the dot texture.
struct DotGroup {
    uint32_t mask, kind;
};
// Groups are collected in table order, which is also the order of their dots in the vertex buffer.
constexpr DotGroup kDotGroups[] = {{0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2},
                                   {0x1F808, 0},  {0x5F900, 0},  {0x801, 0}};

void SetModelTransform(HGrModel model, const Vector2& at, float scale) {
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vector3{at.x, at.y, 0.0f});
    GrTransScale(GrStackObject, scale);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

// The scale narrows the quad's coordinates to half the texture; u0 = 0 selects the left half and
// 0.5 the right.
void SetTextureOffset(HGrModel model, float u0) {
    const float half[3] = {0.5f, 0.5f, 1.0f};
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrTransTranslate(GrStackTexture, Vector3{u0, 0.0f, 0.0f});
    GrTransScale3(GrStackTexture, half);
    GrModelSetTextureTransform(model, 0);
    GrTransPop(GrStackTexture, 1);
}

} // namespace

void GmMapDot(Color32 colour, uint32_t kind, const Vector2& p, float zoom, GmMapDotVertex out[4]) {
    // Halves red, green and blue and keeps alpha. The mask removes the bit that each channel
    // shifts into its neighbour: 0xFFFF8040 becomes 0xFF7F4020.
    if (kind & 1) colour = (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
    // Seven pixels to each side of the centre whatever the zoom: 3.5 map units at zoom 2.
    const float half = 7.0f / zoom;
    const float u0 = (kind & 2) ? 0.5f : 0.0f, u1 = u0 + 0.5f;
    out[0] = {p.x - half, p.y + half, 0.0f, colour, u0, 0.0f};
    out[1] = {p.x + half, p.y + half, 0.0f, colour, u1, 0.0f};
    out[2] = {p.x - half, p.y - half, 0.0f, colour, u0, 0.484375f};
    out[3] = {p.x + half, p.y - half, 0.0f, colour, u1, 0.484375f};
}

CMapAgentLayer::CMapAgentLayer(CMapWindowView* view) : CMapWindowLayer(view) {
    agents.SetStep(64);
    positions.reserve(64);
    wchar_t name[8] = {};
    FileIdToName(kGmMapDotTexture, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 32);
    uint32_t op = 7, value = 482;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 10);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    dots = GrDynasetCreate(kFvfColourUv, 0);
    if (dots != HGrDynaset::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(dots);
        dotsModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (dotsModel != HGrModel::None) {
            GrModelSetLayer(dotsModel, 6);
            // Dots are written directly at their map positions with y already negated, so their
            // model keeps the identity transform.
            SetModelTransform(dotsModel, {0.0f, 0.0f}, 1.0f);
        }
    }
    if (material != HGrMaterial::None) GrMaterialClose(material);
    FileIdToName(kGmMapDotRingTexture, name);
    texture = GrTextureCreateFromFile(name, 32);
    op = 4;
    value = 2458;
    const int32_t slot = 0;
    material = GrMaterialCreate(1, &texture, &op, &value, nullptr, &slot, 992, 11);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    highlight = GrModelCreateQuad(Rect{-0.5f, -0.5f, 0.5f, 0.5f}, 1, 0.0f, material);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (highlight != HGrModel::None) {
        GrModelSetLayer(highlight, 6);
        SetModelTransform(highlight, {0.0f, 0.0f}, 7.0f);
        // A colour of zero keeps the highlight invisible until Update finds the player among the
        // dots.
        const Color32 none = 0;
        GrModelSetColor(highlight, &none);
        SetTextureOffset(highlight, 0.0f);
    }
}

CMapAgentLayer::~CMapAgentLayer() {
    if (hovered) FrameClearTooltip(m_view->frame);
    if (dotsModel != HGrModel::None) GrModelClose(dotsModel);
    if (highlight != HGrModel::None) GrModelClose(highlight);
    if (dots != HGrDynaset::None) GrDynasetClose(dots);
}

// Collects all dots again each frame. agents, positions and kinds run in parallel, so one index
// must mean the same agent in all three; Pick relies on this between updates.
void CMapAgentLayer::Update(float dt) {
    (void)dt;
    const float inf = std::numeric_limits<float>::infinity();
    // Starts inside out, so the first position sets both limits.
    boundsMin = {inf, inf, 0.0f};
    boundsMax = {-inf, -inf, 0.0f};
    player = AgentViewGetPlayerAgent();
    if (highlight != HGrModel::None) {
        // Hidden first, so the highlight disappears when the player is not in the lists this time.
        const Color32 none = 0;
        GrModelSetColor(highlight, &none);
    }
    agents.Truncate(0);
    positions.clear();
    kinds.clear();
    for (const DotGroup& g : kDotGroups) {
        scratch.Truncate(0);
        AgentViewCollectByFlags(g.mask, &scratch);
        for (AgentId id : scratch) {
            // An agent that left since it was listed gets no dot this frame.
            if (!AgentViewIsValid(id)) continue;
            Vector3 w{0.0f, 0.0f, 0.0f};
            AgentViewGetPosition(id, &w);
            const Vector2 m = m_view->WorldToMap({w.x, w.y});
            agents.Add(id);
            // Stored in drawing space with y negated; Pick has to negate the pointer's y to match.
            positions.push_back({m.x, -m.y});
            kinds.push_back(g.kind);
        }
    }
    // The lists are complete by now, so picking and tooltips work even without a vertex buffer.
    if (dots == HGrDynaset::None) return;
    // Indices are 16 bits wide: 16384 dots of four vertices use indices up to 65535, the largest
    // that fits.
    const uint32_t n = std::min<uint32_t>(agents.Count(), 16384);
    const float zoom = m_view->GetZoom();
    auto* v = n ? static_cast<GmMapDotVertex*>(GrDynasetLockVertices(dots, 4 * n)) : nullptr;
    if (n && !v) return;
    for (uint32_t k = 0; k < n; ++k) {
        const Vector2 p = positions[k];
        GmMapDot(AgentViewGetNameColour(agents[k], 0), kinds[k], p, zoom, v + 4 * k);
        boundsMin = {std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), 0.0f};
        boundsMax = {std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), 0.0f};
        if (agents[k] == player && highlight != HGrModel::None) {
            // The unit quad becomes 21 pixels wide, one and a half times the 14 of a dot, and
            // takes the same half of its texture as the player's dot.
            SetModelTransform(highlight, p, 21.0f / zoom);
            SetTextureOffset(highlight, (kinds[k] & 2) ? 0.5f : 0.0f);
            const Color32 c = 0xFFFFFF00u;
            GrModelSetColor(highlight, &c);
        }
    }
    // With no dots the buffers are emptied, or last frame's dots would remain. Zero bounds are
    // passed because boundsMin and boundsMax are still infinite.
    if (!n) {
        GrDynasetLockVertices(dots, 0);
        GrDynasetUnlockVertices(dots, Vector3{0, 0, 0}, Vector3{0, 0, 0});
        GrDynasetSetIndices(dots, 0, nullptr);
        return;
    }
    GrDynasetUnlockVertices(dots, boundsMin, boundsMax);
    uint16_t* idx = GrDynasetLockIndices(dots, 6 * n);
    if (!idx) return;
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t i = 0; i < 6; ++i) idx[6 * k + i] = uint16_t(4 * k + kQuadIndices[i]);
    GrDynasetUnlockIndices(dots);
}

AgentId CMapAgentLayer::Pick(const Vector2& content) const {
    Vector2 q = m_view->ContentToMap(content);
    // The stored positions have y negated, so the pointer must have it too.
    q.y = -q.y;
    const float limit = 7.0f / m_view->GetZoom();
    float best = limit * limit;
    AgentId found = 0;
    for (uint32_t k = 0; k < agents.Count() && k < positions.size(); ++k) {
        const float dx = positions[k].x - q.x, dy = positions[k].y - q.y, d = dx * dx + dy * dy;
        // With equal distances the later dot wins. Validity is asked again because an agent may
        // have left since the last Update.
        if (d <= best && AgentViewIsValid(agents[k])) {
            best = d;
            found = agents[k];
        }
    }
    return found;
}

uint32_t CMapAgentLayer::OnMouseDown(const FrameMouseMsg& m) {
    const AgentId id = Pick({m.x, m.y});
    if (!id) return 0;
    // Choosing an agent on the map may change the controlled agent; the flag makes OnNotify leave
    // the view in place that one time.
    holdFollow = 1;
    // The array lives on the stack, so receivers must not keep the pointer after this method
    // returns. The first word tells a double click (3) from a single one (6).
    const uint32_t words[2] = {m.doubleClick ? 3u : 6u, uint32_t(id)};
    FrameBroadcast(kGmMapSelectAgent, intptr_t(words), 0);
    return 1;
}

void CMapAgentLayer::OnMouseMove(const FrameMouseMsg& m) {
    const AgentId id = Pick({m.x, m.y});
    if (id == hovered) return;
    const wchar_t* text = id ? CharCliGetAgentName(uint32_t(id)) : nullptr;
    if (text && *text) {
        ShowTip(m_view, m, text);
        // Set only when a tooltip is shown, so the destructor knows whether there is one to clear.
        hovered = id;
    } else if (hovered) {
        hovered = 0;
        FrameClearTooltip(m_view->frame);
    }
}

void CMapAgentLayer::OnNotify(uint32_t code, intptr_t argument) {
    (void)argument;
    if (code != kAvNotifyControlled) return;
    // One notification uses up the flag; otherwise the view centres on the player.
    if (holdFollow) holdFollow = 0;
    else m_view->SetCenter(m_view->GetPlayerPosition(), false);
}

void CMapAgentLayer::Draw() {
    m_view->SetupTransforms();
    HGrModel models[2];
    uint32_t n = 0;
    if (dotsModel != HGrModel::None) models[n++] = dotsModel;
    if (highlight != HGrModel::None) models[n++] = highlight;
    if (n) DrawModels(n, models);
}

// ---- Installation ----------------------------------------------------------------------------

void GmMapWindowLayersInstall() {
    // The makers capture nothing and take all they need from the view. The caller of a maker
    // receives ownership of the new layer.
    MapWindowSetLayerMaker(kMapLayerImage, [](CMapWindowView* v) -> CMapWindowLayer* { return new CMapImageLayer(v); });
    MapWindowSetLayerMaker(kMapLayerWorld, [](CMapWindowView* v) -> CMapWindowLayer* { return new CMapWorldLayer(v); });
    MapWindowSetLayerMaker(kMapLayerFlags, [](CMapWindowView* v) -> CMapWindowLayer* { return new CMapFlagLayer(v); });
    // The window forwards the notifications its frame receives to every layer.
    MapWindowSetLayerMaker(kMapLayerMarkers, [](CMapWindowView* v) -> CMapWindowLayer* {
        // Subscribing comes before the constructor reads the existing markers, so later changes
        // arrive as notifications.
        FrameSubscribe(v->frame, kUiCharMarker);
        return new CMapMarkerLayer(v);
    });
    MapWindowSetLayerMaker(kMapLayerAgents, [](CMapWindowView* v) -> CMapWindowLayer* {
        FrameSubscribe(v->frame, kAvNotifyControlled);
        return new CMapAgentLayer(v);
    });
}
