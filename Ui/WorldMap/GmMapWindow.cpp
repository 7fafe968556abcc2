/*
 * Runs a flat map picture that glides after the player, can be dragged and zoomed, and is drawn by
 * a stack of layers. MapWindowProc turns frame messages into calls on one CMapWindow per frame.
 * Create builds that object with its view and layers, layout sets the view's size, and each
 * pre-draw message moves the centre and places the arrow before the render pass draws. The view
 * holds the centre spring and the conversions between content, map and world coordinates, which
 * input and drawing share. Layer makers must be installed before a window is created, because they
 * are consulted only then.
 */
#include "Ui/WorldMap/GmMapWindow.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/WorldMap/GmMapTest.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace {

constexpr char kSource[] = "GmMapWindow";
constexpr uint32_t kButtonLeft = 1u << 0, kButtonRight = 1u << 2; // bit n: button n (0 left, 2 right)
// Both modifiers must be held for a go-to press; MouseDown compares the masked bits with the whole
// mask.
constexpr uint32_t kModGoTo = kFrameModCtrl | kFrameModShift;
// The square of 0.02 map units, compared with a squared distance so that no root is needed.
constexpr float kMovedSquared = 0.0004f;

MapWindowLayerMaker s_makers[kMapLayerKindCount] = {};
std::map<FrameId, CMapWindow*> s_windows; // the live windows by frame

Vector2 Centre(const GmMapArea& a) { return {(float(a.x0) + float(a.x1)) / 2.0f, (float(a.y0) + float(a.y1)) / 2.0f}; }

// Leaves *r untouched when there is no current map, so the caller must initialise it.
bool CurrentMapRect(Rect* r) {
    if (!MapGetCurrent()) return false;
    MapGetRect(r);
    return true;
}

} // namespace

HGrModel MapWindowMakeArrow(bool observing) {
    wchar_t name[8] = {};
    FileIdToName(observing ? kMapWindowArrowObserving : kMapWindowArrowTexture, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 16);
    const uint32_t op = 7, value = 402;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
    // The material has been built from the texture by now, so only this function's own handle is
    // dropped. The geoset and the material are released the same way after the model is made.
    if (texture != HGrTexture::None) GrTextureClose(texture);
    // The quad runs from y -11.5 to 20.5, so its origin, the point it turns about, lies 4.5 units
    // below its middle. The texture coordinates stop 1/64 short of each edge, which is half a
    // texel on a 32-texel image and keeps filtering off the border.
    const float v[4][5] = {{-16.0f, 20.5f, 0.0f, 0.015625f, 0.015625f},
                           {16.0f, 20.5f, 0.0f, 0.984375f, 0.015625f},
                           {-16.0f, -11.5f, 0.0f, 0.015625f, 0.984375f},
                           {16.0f, -11.5f, 0.0f, 0.984375f, 0.984375f}};
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    const HGrGeoset geoset = GrGeosetCreate(4, GrFvfPosition | GrFvfTexCoord0, v, 6, kIndices, 0);
    HGrModel model = HGrModel::None;
    if (geoset != HGrGeoset::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(geoset);
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrGeosetClose(geoset);
    }
    if (material != HGrMaterial::None) GrMaterialClose(material);
    return model;
}

// An out-of-range kind is reported and then ignored. Installing a maker does not touch windows
// that already exist.
void MapWindowSetLayerMaker(uint32_t kind, MapWindowLayerMaker maker) {
    ED_ASSERT(kind < kMapLayerKindCount, kSource, 10);
    if (kind < kMapLayerKindCount) s_makers[kind] = maker;
}

// ---- Placing the view --------------------------------------------------------------------------

MapWindowPlace MapWindowPlaceOf(const ConstMissionRow& map, uint32_t instanceType, bool ownImage, const Rect& r) {
    MapWindowPlace p{map.group, {}, {}};
    if (ownImage) {
        // Fractions are dropped: a map 10000 inches wide gives 10000 / 96 = 104.17, so 104 units.
        const uint32_t w = MathFloorU((r.right - r.left) / kGmMapInchesPerUnit);
        const uint32_t h = MathFloorU((r.bottom - r.top) / kGmMapInchesPerUnit);
        p.area = p.clamp = GmMapArea{0, 0, w, h};
        return p;
    }
    p.area = GmMapGetAreaRectOf(map, instanceType);
    // The point rectangle never passes the overlap test below, so it becomes its own clamp.
    // ClampCenter then finds no room on either axis and pins the view to the mark.
    if (GmMapAreaIsZero(p.area)) p.area = GmMapArea{map.markX, map.markY, map.markX, map.markY};
    if (p.world >= kConstWorldLayoutCount) {
        // A world index without a layout has no bounds: the area keeps the view in place.
        p.clamp = p.area;
        return p;
    }
    const ConstWorldRow* w = ConstWorldGet(p.world);
    // The layout's last four words are the bounds x0, y0, x1, y1.
    p.clamp = GmMapArea{w->originX, w->originY, w->width, w->height};
    const GmMapArea& a = p.area;
    const GmMapArea& b = p.clamp;
    // Rectangles that merely touch count as separate: an area of x 100..200 against bounds of
    // 200..900 gives 200 >= 200, and the area becomes the clamp.
    if (std::max(a.x0, b.x0) >= std::min(a.x1, b.x1) || std::max(a.y0, b.y0) >= std::min(a.y1, b.y1)) p.clamp = a;
    return p;
}

// ---- View --------------------------------------------------------------------------------------

CMapWindowView::CMapWindowView(FrameId f, const MapWindowPlace& place, const Rect& rect, bool hasRect)
    : lastKnown(Centre(place.area)), frame(f), spring{1.0f, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
      clamp(place.clamp), world(place.world), area(place.area), mapRect(rect), hasMapRect(hasRect) {}

// The visible extent depends on the zoom, so the centre has to be clamped again after a change.
// Passing the spring's target with immediate set also ends a glide that is still under way.
void CMapWindowView::SetZoom(float zoom) {
    GmMapSetWindowZoom(zoom);
    SetCenter(spring.target, true);
}

// A window 400 units wide at zoom 2 shows 200 map units. The zoom must not be zero.
Vector2 CMapWindowView::GetExtent() const {
    const float z = GetZoom();
    return {size.x / z, size.y / z};
}

// Each axis is handled alone. With a clamp of 0..1000 and an extent of 200, the centre stays
// within 100..900, so 950 becomes 900. With an extent of 1200 there is no room to move and the
// centre is fixed at 500.
Vector2 CMapWindowView::ClampCenter(const Vector2& p) const {
    const Vector2 e = GetExtent();
    const float x0 = float(clamp.x0), x1 = float(clamp.x1), y0 = float(clamp.y0), y1 = float(clamp.y1);
    Vector2 c;
    c.x = x1 - x0 > e.x ? std::max(std::min(p.x, x1 - e.x / 2.0f), x0 + e.x / 2.0f) : (x0 + x1) / 2.0f;
    c.y = y1 - y0 > e.y ? std::max(std::min(p.y, y1 - e.y / 2.0f), y0 + e.y / 2.0f) : (y0 + y1) / 2.0f;
    return c;
}

// Uses the spring's current centre, which is what is on screen, not its target. The y term is
// subtracted because content y goes up and map y goes down: with centre (500, 300) and extent 200
// x 100, content (1, 1) is map (600, 250).
Vector2 CMapWindowView::ContentToMap(const Vector2& p) const {
    const Vector2 e = GetExtent();
    return {spring.current.x + p.x * e.x / 2.0f, spring.current.y - p.y * e.y / 2.0f};
}

// Does not check hasMapRect itself. The callers in this file pass the result through IsInMap,
// which refuses every point when there is no map rectangle.
Vector2 CMapWindowView::MapToWorld(const Vector2& m) const { return GmMapMapToWorldIn(area, mapRect, m); }

Vector2 CMapWindowView::WorldToMap(const Vector2& w) const {
    if (!hasMapRect) return {float(area.x0), float(area.y0)};
    return GmMapWorldToMapIn(area, mapRect, w);
}

bool CMapWindowView::IsInMap(const Vector2& w) const {
    return hasMapRect && w.x >= mapRect.left && w.x < mapRect.right && w.y >= mapRect.top && w.y < mapRect.bottom;
}

bool CMapWindowView::IsInside(const Vector2& p, float margin) const {
    const Vector2 e = GetExtent(), c = spring.current;
    return c.x - e.x / 2.0f + margin < p.x && p.x < c.x + e.x / 2.0f - margin && c.y - e.y / 2.0f + margin < p.y &&
           p.y < c.y + e.y / 2.0f - margin;
}

// lastKnown starts as the area's centre, so there is a usable answer before an agent or a marker
// has been found. A failed marker lookup leaves it as it was.
Vector2 CMapWindowView::GetPlayerPosition() {
    const AgentId agent = AgentViewGetPlayerAgent();
    if (agent && AgentViewIsValid(agent)) {
        Vector3 at{};
        AgentViewGetPosition(agent, &at);
        lastKnown = WorldToMap({at.x, at.y});
        return lastKnown;
    }
    // Without a player agent: the world marker the camera follows, when the service has it.
    if (const uint32_t marker = AgentViewGetObservedMarker()) {
        CharCliMarker record;
        if (CharCliGetMarker(marker, &record)) lastKnown = WorldToMap({record.position.x, record.position.y});
    }
    return lastKnown;
}

// Overwrites the tops of the view and projection stacks, so the caller must push both first and
// pop them afterwards. AdjustExtent works on local copies; the spring and the input conversions
// keep the unadjusted values.
void CMapWindowView::SetupTransforms() {
    Vector2 extent = GetExtent(), centre = spring.current;
    AdjustExtent(&extent, &centre);
    const float left = centre.x - extent.x / 2.0f, top = centre.y - extent.y / 2.0f;
    GrTransLoadIdentity(GrStackView);
    // Moves the visible rectangle's lower left corner to the origin. With top 250 and height 100,
    // map y 350 is drawn at -350 + 350 = 0 and map y 250 at 100, which fits the projection's
    // 0..extent range.
    GrTransTranslate(GrStackView, Vector3{-left, top + extent.y, 0.0f});
    GrTransLoadIdentity(GrStackProjection);
    GrTransOrtho(GrStackProjection, Rect{0.0f, 0.0f, extent.x, extent.y}, 1.0f);
}

// Without immediate only the target moves, and the spring step in Follow brings the current centre
// after it over later frames.
void CMapWindowViewDialog::SetCenter(const Vector2& point, bool immediate) {
    spring.target = ClampCenter(point);
    if (immediate) spring.current = spring.target;
}

void CMapWindowViewInset::SetCenter(const Vector2& point, bool immediate) {
    (void)point, (void)immediate;
    // Current and target are set together so that the spring has no distance to cover and the
    // inset stays still while the player moves.
    spring.target = spring.current = ClampCenter(Centre(area));
}

void CMapWindowViewInset::AdjustExtent(Vector2* extent, Vector2* centre) {
    const FrameRect r = FrameGetFrameRect(frame);
    const Vector2 old = *extent;
    const Vector2 visible{r.x2 - r.x1, r.y2 - r.y1};
    *extent = visible;
    const float unshiftedX = centre->x;
    // A left edge below 1 is taken to mean that the frame is cut off on its left, so the right
    // part of the picture must stay in place.
    if (r.x1 < 1.0f) centre->x += old.x - visible.x;
    if (r.y1 < 1.0f) centre->y -= old.y - visible.y;
    // With 300 units before and 200 visible, a cut on the left shifts the centre by 100 - 50 =
    // +50, which keeps the right-hand 200 units. A cut on the right shifts it by -50 and keeps the
    // left-hand ones. The y axis works alike with the signs reversed.
    if (visible.x < old.x) centre->x += (visible.x - old.x) * (centre->x < unshiftedX ? -1.5f : 0.5f);
    if (visible.y < old.y) centre->y += (visible.y - old.y) * -0.5f;
}

// ---- Window ------------------------------------------------------------------------------------

CMapWindow::CMapWindow(FrameId f, CMapWindowView* v) : frame(f), view(v) { layers.SetStep(64); }

// The layers go first because they hold a pointer to the view.
CMapWindow::~CMapWindow() {
    for (CMapWindowLayer* layer : layers) delete layer;
    delete view;
    if (arrow != HGrModel::None) GrModelClose(arrow);
}

// The movement test compares this frame's point with the last frame's, and lastPlayer advances
// even during a hold. When a hold runs out in normal play, the view therefore stays where it is
// until the player next moves.
void CMapWindow::Follow(float dt, const Vector2& p, bool observing) {
    const float dx = p.x - lastPlayer.x, dy = p.y - lastPlayer.y;
    const bool moved = dx * dx + dy * dy > kMovedSquared;
    lastPlayer = p;
    if (holdTime != 0.0f) holdTime = std::max(0.0f, holdTime - dt);
    MathSmoothDamp2(&view->spring, dt);
    // The hold is set again on each qualifying frame of a drag, so it counts down in full only
    // after the release. In normal play it is set only if the player moves during the drag; a
    // player standing still causes no re-centring anyway.
    if (dragging) {
        if (observing) holdTime = kMapWindowHoldObserving;
        else if (moved) holdTime = kMapWindowHold;
    } else if (observing) {
        const Vector2 e = view->GetExtent();
        // The followed point may wander until it comes within an eighth of the shorter side from
        // an edge: 15 units for an extent of 200 x 120.
        const float margin = std::min(e.x, e.y) * 0.125f;
        if (!view->IsInside(p, margin) && holdTime == 0.0f) view->SetCenter(p, false);
    } else if (moved && holdTime == 0.0f) {
        view->SetCenter(p, false);
    }
    // Layers are updated last, so they see this frame's centre and target.
    for (CMapWindowLayer* layer : layers) layer->Update(dt);
}

void CMapWindow::MouseDown(const FrameMouseMsg& m) {
    if (MissionCliGetPlayFlag2() && (m.modifiers & kModGoTo) == kModGoTo) {
        // The go-to request: the service checks the map rectangle again and answers whether it
        // was sent.
        const Vector2 world = view->MapToWorld(view->ContentToMap({m.x, m.y}));
        if (view->IsInMap(world)) CharCliSendMapPoint(world.x, world.y, 0);
        return;
    }
    // Layers are asked from the last added to the first, the reverse of the drawing order, so the
    // topmost one gets the press first.
    for (uint32_t i = layers.Count(); i-- > 0;)
        if (layers[i]->OnMouseDown(m)) return;
    dragLast = {m.x, m.y};
    // Any button that no layer took starts a drag; MouseMove decides from the pressed buttons
    // whether it pans or zooms.
    dragging = 1;
    wchar_t name[8] = {};
    FileIdToName(kMapWindowDragCursor, name);
    const int32_t hotSpot[2] = {6, 6};
    FrameCursorAdd(frame, name, hotSpot);
}

void CMapWindow::MouseMove(const FrameMouseMsg& m) {
    if (!dragging) {
        for (CMapWindowLayer* layer : layers) layer->OnMouseMove(m);
        return;
    }
    const Vector2 at{m.x, m.y};
    if (m.pressed & kButtonLeft) {
        // Both points are converted with the same centre, so their difference is the pure pointer
        // movement. With an extent of 200, moving right from 0 to 0.5 gives -50, and the centre
        // shifts left so that the map follows the pointer.
        const Vector2 from = view->ContentToMap(dragLast), to = view->ContentToMap(at);
        view->SetCenter({view->spring.current.x + (from.x - to.x), view->spring.current.y + (from.y - to.y)}, true);
    }
    if (m.pressed & kButtonRight) {
        // Dragging over the whole content height, 2 units, changes the zoom by 0.5.
        view->SetZoom(view->GetZoom() + (at.y - dragLast.y) * 0.25f);
        for (CMapWindowLayer* layer : layers) layer->OnZoomChanged();
    }
    dragLast = at;
}

void CMapWindow::MouseUp() {
    dragging = 0;
    FrameCursorClear(frame);
}

void CMapWindow::Wheel(const FrameMouseMsg& m) {
    // For a wheel message the button field carries the turn, read as signed so that turning back
    // lowers the zoom: 120 adds 0.5 and -120 takes 0.5 away.
    view->SetZoom(view->GetZoom() + float(int32_t(m.button)) / 240.0f);
    for (CMapWindowLayer* layer : layers) layer->OnZoomChanged();
}

uint32_t CMapWindow::Drop(const FrameDragMsg& d) {
    const Vector2 world = view->MapToWorld(view->ContentToMap({d.x, d.y}));
    if (!view->IsInMap(world)) return 0;
    // Kept in a member because the notification passes its address; the value stays valid until
    // the next accepted drop or the window's end.
    dropPoint = world;
    FrameNotify(frame, kMapWindowNotifyDrop, reinterpret_cast<intptr_t>(&dropPoint), 0);
    return 1;
}

uint32_t CMapWindow::DragOver(const FrameDragMsg& d) const {
    return d.kind == 0 && view->IsInMap(view->MapToWorld(view->ContentToMap({d.x, d.y}))) ? 1 : 0;
}

// ---- Frame procedure ---------------------------------------------------------------------------

void MapWindowAddWedge(FrameId frame, const FrameDrawRecord* d, const Vector2& pointerTarget) {
    if (!d || !(d->layerMask & 1)) return;
    // The target comes in the parent's coordinates and is converted to this frame's, in which the
    // drawn rectangle is given.
    const FramePoint P = FrameMapPoint(FrameGetParent(frame), FramePoint{pointerTarget.x, pointerTarget.y}, frame);
    const FrameRect R{d->frame.x1 + 5.0f, d->frame.y1 + 4.0f, d->frame.x2 - 4.0f, d->frame.y2 + 3.0f};
    const bool outsideY = P.y > R.y2 || P.y < R.y1, outsideX = P.x > R.x2 || P.x < R.x1;
    if (!outsideX && !outsideY) return;
    const float mx = (R.x1 + R.x2) / 2.0f, my = (R.y1 + R.y2) / 2.0f;
    // Near and far are chosen by the half of the rectangle the point falls in. For x 10..110, y
    // 10..60 and a point at (200, 30), the near corner is (110, 10) and the wedge spans the right
    // edge, from (110, 10) to (110, 60).
    const float xNear = P.x < mx ? R.x1 : R.x2, xFar = P.x < mx ? R.x2 : R.x1;
    const float yNear = P.y < my ? R.y1 : R.y2, yFar = P.y < my ? R.y2 : R.y1;
    const float v[4][3] = {{P.x, P.y, 0.0f}, {xNear, yNear, 0.0f}, {xFar, yNear, 0.0f}, {xNear, yFar, 0.0f}};
    uint16_t indices[6];
    uint32_t n = 0;
    // One triangle covers the near horizontal edge and one the near vertical edge, so n ends as 3
    // or, for a point beyond a corner, 6. Both share the line from the point to the near corner
    // and do not overlap.
    for (uint16_t k : {0, 2, 1})
        if (outsideY) indices[n++] = k;
    for (uint16_t k : {0, 1, 3})
        if (outsideX) indices[n++] = k;
    const HGrGeoset geoset = GrGeosetCreate(4, GrFvfPosition, v, n, indices, 0);
    if (geoset == HGrGeoset::None) return;
    const Color32 colour = 0x60000000u;
    HGrTexture texture = GrTextureCreateSolid(&colour);
    const uint32_t op = 7;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 992, 0);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
    const HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrGeosetClose(geoset);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (model == HGrModel::None) return;
    GrTransPush(GrStackObject);
    // The vertices are already in frame coordinates, so the model gets an identity transform; the
    // push and pop preserve the caller's object transform.
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
    FrameAddModels(frame, 1, &model, 0);
    GrModelClose(model);
}


namespace {

CMapWindow* Create(FrameId frame) {
    const ConstMissionRow* map = ConstMissionFind(MissionCliGetMapId());
    Rect rect{0.0f, 0.0f, 0.0f, 0.0f};
    const bool hasRect = CurrentMapRect(&rect);
    // The own-image layout is measured from the map rectangle, so without one the world layout is
    // used.
    const bool ownImage = GmMapUsesOwnImage() && hasRect;
    const ConstMissionRow none{};
    MapWindowPlace place = MapWindowPlaceOf(map ? *map : none, MissionCliGetInstanceType(), ownImage, rect);
    // Without a map row the place worked out from the blank row is discarded for world 0 with zero
    // rectangles, and the zero area also keeps Render from drawing the arrow.
    if (!map) place = MapWindowPlace{0, {}, {}};
    CMapWindowView* view;
    if (FrameStyleTest(frame, kMapWindowInsetStyle)) view = new CMapWindowViewInset(frame, place, rect, hasRect);
    else view = new CMapWindowViewDialog(frame, place, rect, hasRect);
    auto* w = new CMapWindow(frame, view);
    const bool observing = MissionCliIsObserving() != 0;
    if (ownImage) view->SetZoom(kMapWindowOwnImageZoom);
    const auto make = [w, view](uint32_t kind) {
        if (s_makers[kind])
            if (CMapWindowLayer* layer = s_makers[kind](view)) w->AddLayer(layer);
    };
    // The order of these calls is the drawing order from back to front, and the reverse of the
    // order in which presses are offered.
    make(ownImage ? kMapLayerImage : kMapLayerWorld);
    const bool party = PartyCliIsLeader() && PartyCliGetAgentMemberCount(PartyCliGetMyPartyId()) != 0;
    if (MissionCliGetInstanceType() != 0 && (party || CharCliGetHeroAgentCount() != 0)) make(kMapLayerFlags);
    make(kMapLayerMarkers);
    if (observing) make(kMapLayerAgents);
    FrameSetMouseFlags(frame, kFrameMouseRight | kFrameMouseWheel, 0);
    if (map && map->name != 0) {
        // Each encoding uses the thread's scratch buffer: the nested texts are copied first.
        const std::wstring title = TextEncode(kMapWindowTitle), name = TextEncode(map->name);
        FrameSetTitle(frame, TextEncodeParams(kMapWindowTitleNamed, uint32_t(kTextParamCoded1), title.c_str(),
                                              uint32_t(kTextParamCoded1 + 1), name.c_str(), uint32_t(kTextParamEnd)));
    } else {
        FrameSetTitle(frame, TextEncode(kMapWindowTitle));
    }
    FrameSetMouseFlags(frame, kFrameMouseDropTarget, 0);
    FrameSubscribe(frame, kFrameMsgPreDraw);
    // These codes all lie in the range that MapWindowProc hands to the layers' OnNotify. A layer
    // that needs another one must have it subscribed here too.
    for (uint32_t code : {0x1000008Du, 0x1000009Du, 0x1000009Eu, 0x100000CAu, 0x10000148u, 0x1000014Au, 0x1000014Bu,
                          0x1000014Cu, 0x1000014Du, 0x1000014Eu})
        FrameSubscribe(frame, code);
    FrameSetCustomDraw(frame, 1);
    w->arrow = MapWindowMakeArrow(observing);
    // Set before the first Follow, which would otherwise take the step from (0, 0) to the player
    // as movement.
    w->lastPlayer = view->GetPlayerPosition();
    // The size is still zero here, so the clamp only keeps the centre inside the rectangle; the
    // first layout message clamps it again with the real extent.
    view->SetCenter(w->lastPlayer, true);
    return w;
}

// The arrow's place and heading for this frame (drawn in the render pass).
void PlaceArrow(CMapWindow* w, bool observing) {
    if (w->arrow == HGrModel::None) return;
    CMapWindowView* v = w->view;
    Vector2 p = v->GetPlayerPosition();
    Vector3 look{0.0f, 1.0f, 0.0f};
    GmCamGetViewDirection(&look, 0);
    if (observing) {
        Vector3 eye{}, at{};
        float fov = 0.0f;
        if (GmCamGetView(&eye, &at, &fov)) p = v->WorldToMap({eye.x, eye.y});
    }
    float d2 = look.x * look.x + look.y * look.y;
    Vector2 d{0.0f, 1.0f};
    // A camera looking straight down has no horizontal direction. The guard avoids dividing by
    // zero and leaves the arrow pointing up the map.
    if (d2 > 0.0f) {
        MathFastInvSqrt(&d2);
        d = {look.x * d2, look.y * d2};
    }
    GrTransPush(GrStackProjection);
    GrTransPush(GrStackView);
    v->SetupTransforms();
    // The model keeps this view and projection for the later render pass, so the centre must
    // already be final for the frame.
    GrModelCaptureTransformsList(1, &w->arrow);
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackProjection, 1);
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vector3{p.x, -p.y, 0.0f});
    // The unit direction supplies the sine and cosine of the heading directly; (0, 1) gives the
    // identity. A direction that was not normalised would also stretch the arrow.
    const float rows[3][4] = {{d.y, -d.x, 0.0f, 0.0f}, {d.x, d.y, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    GrTransMultiply(GrStackObject, rows);
    // Cancels the zoom so the arrow keeps its size on screen: at zoom 2 its 32 units cover 16 map
    // units, which is 32 screen units again.
    GrTransScale(GrStackObject, 1.0f / v->GetZoom());
    GrModelSetTransform(w->arrow, 0);
    GrTransPop(GrStackObject, 1);
    const float alpha = FrameGetAlpha(w->frame) * w->arrowAlpha;
    // Clamped before the conversion so the alpha always fits its byte: 0.5 gives 127, and the
    // colour 0x7FFFFFFF.
    const Color32 colour = (uint32_t(std::floor(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)) << 24) | 0x00FFFFFFu;
    GrModelSetColor(w->arrow, &colour);
}

void Render(CMapWindow* w) {
    GrTransPush(GrStackProjection);
    GrTransPush(GrStackView);
    for (CMapWindowLayer* layer : w->layers) layer->Draw();
    // A second pass, so that overlays of lower layers still lie above the main drawing of higher
    // ones. The arrow follows on top of both.
    for (CMapWindowLayer* layer : w->layers) layer->DrawOverlay();
    if (!GmMapAreaIsEmpty(w->view->area) && w->arrow != HGrModel::None)
        GrDeviceDrawModels(HGrDevice::None, 1, &w->arrow, 0);
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackProjection, 1);
}

// The inset's wedge from its rectangle toward the point its parent names.
void DrawWedge(CMapWindow* w, const FrameDrawRecord* d) {
    if (!w->view->IsStandalone()) MapWindowAddWedge(w->frame, d, w->pointerTarget);
}

} // namespace

CMapWindow* MapWindowGet(FrameId frame) {
    const auto it = s_windows.find(frame);
    return it == s_windows.end() ? nullptr : it->second;
}

intptr_t MapWindowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t code = msg->code;
    if (code == kFrameMsgTraits) {
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam); t && t->style) *t->style |= 0x40;
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (code == kFrameMsgFirstUse || code == kFrameMsgLastFrame) return FrameDefaultProc(msg, wparam, lparam);
    if (code == kFrameMsgAttach) {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 100);
        CMapWindow* created = Create(msg->frame);
        *msg->instance = reinterpret_cast<uintptr_t>(created);
        s_windows[msg->frame] = created;
        return FrameDefaultProc(msg, wparam, lparam);
    }
    CMapWindow* w = msg->instance ? reinterpret_cast<CMapWindow*>(*msg->instance) : nullptr;
    // Before attach and after detach there is no window object, so such messages get the default
    // handling.
    if (!w) return FrameDefaultProc(msg, wparam, lparam);
    if (code >= 0x10000000u && code <= 0x10000165u) {
        for (CMapWindowLayer* layer : w->layers) layer->OnNotify(code, wparam);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    switch (code) {
    case kFrameMsgDetach:
        // The map entry goes before the object is deleted, and the instance word is cleared after
        // it, so neither MapWindowGet nor a later message can reach the deleted window.
        s_windows.erase(msg->frame);
        delete w;
        *msg->instance = 0;
        return 0;
    case kFrameMsgDrawContent: DrawWedge(w, reinterpret_cast<const FrameDrawRecord*>(wparam)); break;
    case kFrameMsgMouseDown:
        if (wparam) w->MouseDown(*reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgDrop:
        if (wparam) w->Drop(*reinterpret_cast<const FrameDragMsg*>(wparam));
        return 0;
    case kFrameMsgDragOver:
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam); d && d->result)
            *reinterpret_cast<int32_t*>(d->result) = int32_t(w->DragOver(*d));
        return 0;
    case kFrameMsgMouseMove:
        if (wparam) w->MouseMove(*reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgMouseUp: w->MouseUp(); break;
    case kFrameMsgWheel:
        if (wparam) w->Wheel(*reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgCustomDraw: Render(w); break;
    case kFrameMsgLayout:
        if (const auto* r = reinterpret_cast<const FrameLayoutRecord*>(wparam)) {
            w->size = w->view->size = {r->clientWidth, r->clientHeight};
            // A new size changes the extent, so the target is clamped again and taken at once;
            // resizing does not start a glide.
            w->view->SetCenter(w->view->spring.target, true);
        }
        break;
    case kFrameMsgPreDraw: {
        const float dt = wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f;
        const bool observing = MissionCliIsObserving() != 0;
        // Follow must run before PlaceArrow, which captures the transforms for the centre that
        // Follow has just moved.
        w->Follow(dt, w->view->GetPlayerPosition(), observing);
        PlaceArrow(w, observing);
        break;
    }
    case kMapWindowCtlPointer:
        if (const auto* p = reinterpret_cast<const float*>(wparam)) w->pointerTarget = {p[0], p[1]};
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
