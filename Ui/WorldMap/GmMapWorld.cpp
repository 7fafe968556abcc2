/*
 * Runs a frame that shows one world's map picture with location tags, the player's position, quest
 * markers and an optional inset of the current map. MapWorldProc creates a CMapWorld at attach,
 * stores it in the frame's instance and in s_worlds, and turns each frame message into a call on
 * it. The object's state and phase decide what input does and how tags look: a click zooms from
 * the whole world into the map view, a held button zooms out again, and a drag pans. Positions
 * pass through the camera's visible rectangle, which is cached, so code that changes the camera
 * must drop the cache before anything is placed.
 */
#include "Ui/WorldMap/GmMapWorld.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmCam.h"
#include "Ui/UiApi.h"
#include "Ui/UiGame.h"
#include "Ui/UiMsg.h"
#include "Ui/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/WorldMap/GmMapInfo.h"
#include "Ui/WorldMap/GmMapTest.h"
#include "Ui/WorldMap/GmMapWindow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace {

// Prefix of the log lines and the source name given to the assertions.
constexpr char kSource[] = "GmMapWorld";
constexpr uint32_t kCursorWorld = 52793, kCursorMap = 52795, kCursorPan = 89821;
constexpr uint32_t kHereTexture = 23867;
constexpr uint32_t kKeyGoTo = 84, kKeyInset = 182;
// The pressed-button mask has bit n for button n; button 2 pans.
constexpr uint32_t kButtonLeft = 1u << 0, kButtonPan = 1u << 2;
// Create subscribes the frame to each of these codes. MapWorldProc must have a case for a code if
// it is to do more than reach the default procedure.
constexpr uint32_t kCodes[] = {kFrameMsgTimeTick, 0x1000008D, 0x100000C8, 0x100000C9, 0x100000D8, 0x100000CA,
                               0x10000148,        0x1000014A, 0x1000014B, 0x1000014D, 0x1000014C};
constexpr float kWideWorld = 2048.0f;

// Live objects by frame, for MapWorldGet. Attach adds the entry and detach removes it before the
// object is deleted, so a lookup does not return a dead pointer.
std::map<FrameId, CMapWorld*> s_worlds;

// Eases a zoom: 0 gives 0, 0.25 gives 0.15625, 0.5 gives 0.5 and 1 gives 1. The slope is zero at
// both ends, so the zoom starts and stops softly. The argument must lie in 0 to 1.
float Smooth(float x) { return 3.0f * x * x - 2.0f * x * x * x; }

bool IsTag(uint32_t id) { return id >= kMapWorldChildTagFirst && id <= kMapWorldChildTagLast; }

FrameId Child(FrameId frame, uint32_t id) { return FrameGetChild(frame, id); }

// The map a tag or panel names (877 when it answers nothing).
uint32_t MapOf(FrameId f) {
    // Set before the send, so a null frame or a child that leaves the value alone reads as no map.
    uint32_t map = kGmMapNone;
    if (f) FrameSend(f, kGmMapTagCtlMap, reinterpret_cast<intptr_t>(&map), 0);
    return map;
}

// The map a redirected map stands for; a redirect that names no map is logged and ignored.
uint32_t Redirect(uint32_t map) {
    const ConstMissionRow* r = GmMapFindRow(map);
    if (!r || !(r->flags & kGmMapFlagRedirect)) return map;
    if (!GmMapFindRow(r->returnMap)) {
        LogPrintfA(LogProblem, "%s: map %u redirects to %u, which is no map; no redirect\n", kSource, map, r->returnMap);
        return map;
    }
    // Only one step is taken: a redirect on the map returned here is not followed.
    return r->returnMap;
}

} // namespace

// ---- Camera ------------------------------------------------------------------------------------

Rect CMapWorldCamera::VisibleRect() {
    // The rectangle is worked out again only after a change has cleared visibleValid.
    if (visibleValid) return visible;
    const float bw = float(bounds.x1) - float(bounds.x0), bh = float(bounds.y1) - float(bounds.y0);
    // Map units per frame unit in the whole-world view, taken from the shorter side of the window
    // so that the world fits along it. A world of 4096 x 4096 in a window of 1000 x 500 gives 4096
    // / 500 = 8.192, a rectangle of 8192 x 4096.
    const float g = extent.y > extent.x ? bw / extent.x : bh / extent.y;
    // Blend 0 centres on the world and blend 1 on the camera's current position; values between
    // mix the two.
    const Vector2 c{(1.0f - blend) * (float(bounds.x0) + float(bounds.x1)) / 2.0f + blend * current.x,
                    (1.0f - blend) * (float(bounds.y0) + float(bounds.y1)) / 2.0f + blend * current.y};
    // The size is mixed the same way. At blend 1 it is the extent itself, so one map unit is one
    // frame unit.
    const Vector2 half{((1.0f - blend) * extent.x * g + blend * extent.x) / 2.0f,
                       ((1.0f - blend) * extent.y * g + blend * extent.y) / 2.0f};
    visible = Rect{c.x - half.x, c.y - half.y, c.x + half.x, c.y + half.y};
    visibleValid = 1;
    return visible;
}

// Keeps the target far enough inside the world that the blend 1 rectangle does not pass its edge.
// With bounds 0 to 4096 and an extent of 1000, a target of 100 becomes 500 and one of 4000 becomes
// 3596. An axis on which the world is no larger than the window is centred instead. With immediate
// set the current position jumps there too; otherwise Step moves it.
void CMapWorldCamera::Clamp(bool immediate) {
    const float b0[2] = {float(bounds.x0), float(bounds.y0)}, b1[2] = {float(bounds.x1), float(bounds.y1)};
    const float e[2] = {extent.x, extent.y};
    float* t[2] = {&target.x, &target.y};
    for (int i = 0; i < 2; ++i) {
        if (b1[i] - b0[i] > e[i]) *t[i] = std::min(std::max(*t[i], b0[i] + e[i] / 2.0f), b1[i] - e[i] / 2.0f);
        else *t[i] = (b0[i] + b1[i]) / 2.0f;
    }
    if (immediate) current = target;
}

// Takes a point in map units. The stored target is the clamped one, so it can differ from p.
// Without immediate the camera glides there over the following Step calls.
void CMapWorldCamera::SetTarget(const Vector2& p, bool immediate) {
    if (p.x == target.x && p.y == target.y) return;
    target = p;
    if (immediate) current = p;
    visibleValid = 0;
    Clamp(immediate);
}

void CMapWorldCamera::SetExtent(const Vector2& size) {
    if (size.x == extent.x && size.y == extent.y) return;
    extent = size;
    visibleValid = 0;
    // A new size moves the clamp limits, so the target is clamped again, and the camera jumps
    // there rather than gliding after a resize.
    Clamp(true);
}

void CMapWorldCamera::SetBlend(float b) {
    if (b == blend) return;
    blend = b;
    visibleValid = 0;
}

// Moves the camera one step towards its target and returns true when the visible rectangle is
// unchanged. False means it must be fetched again, because the camera was still moving or because
// a setter cleared the cache since it was last read.
bool CMapWorldCamera::Step(float dt) {
    // Tested before the spring runs, so the step that arrives at the target still counts as a
    // movement.
    if (current.x != target.x || current.y != target.y) visibleValid = 0;
    GmMapSpring s{smoothTime, current, target, velocity};
    MathSmoothDamp2(&s, dt);
    current = s.current;
    velocity = s.velocity;
    return visibleValid != 0;
}

// ---- Frame object ------------------------------------------------------------------------------

CMapWorld::CMapWorld(FrameId f, uint32_t w) : frame(f), world(w), downPoint(GmMapUnsetPoint()) {
    camera.hover = GmMapUnsetPoint();
    // A world number outside the layout table leaves the bounds as they were and creates no view;
    // UpdateTags tests the same limit.
    if (world < kConstWorldLayoutCount) {
        const ConstWorldRow* def = ConstWorldGet(world);
        camera.bounds = GmMapArea{def->originX, def->originY, def->width, def->height};
        view.Create(world, 1);
    }
}

CMapWorld::~CMapWorld() { view.Destroy(); }

// Frame y runs against map y: p.y = 0 lies on R.bottom and p.y = size.y on R.top. The lower limit
// of 1 on the size avoids a division by zero before the first layout. MapToFrame is the reverse.
Vector2 CMapWorld::FrameUnitsToMap(const Vector2& p) {
    const Rect R = camera.VisibleRect();
    ED_ASSERT(R.left <= R.right && R.top <= R.bottom, kSource, 10);
    const float w = std::max(size.x, 1.0f), h = std::max(size.y, 1.0f);
    return {R.left + p.x / w * (R.right - R.left), R.top + (1.0f - p.y / h) * (R.bottom - R.top)};
}

Vector2 CMapWorld::MapToFrame(const Vector2& m) {
    const Rect R = camera.VisibleRect();
    const float dx = R.right - R.left, dy = R.bottom - R.top;
    // An empty rectangle has no scale to divide by, so each point then lands on the frame's
    // origin.
    if (dx == 0.0f || dy == 0.0f) return {0.0f, 0.0f};
    return {(m.x - R.left) / dx * size.x, (1.0f - (m.y - R.top) / dy) * size.y};
}

// Mouse coordinates run from -1 to 1 across the frame: x = 0 in a frame 800 wide gives 400.
Vector2 CMapWorld::MouseToFrame(float x, float y) const { return {(x + 1.0f) / 2.0f * size.x, (y + 1.0f) / 2.0f * size.y}; }

// Map units per frame unit, never above 1. It is below 1 only when the visible rectangle is
// narrower than the window: 512 units across 1024 give 0.5.
float CMapWorld::MarkerScale() {
    const Rect R = camera.VisibleRect();
    return std::min(1.0f, (R.right - R.left) / camera.extent.x);
}

// The point a map's tag is centred on: its marker if either coordinate is non-zero, else the
// middle of its area. A map without a row gives the unset point.
Vector2 CMapWorld::MapLocation(uint32_t map) const {
    const ConstMissionRow* r = GmMapFindRow(map);
    if (!r) return GmMapUnsetPoint();
    if (r->markX || r->markY) return {float(r->markX), float(r->markY)};
    const GmMapArea a = GmMapGetAreaRect(map);
    return {(float(a.x0) + float(a.x1)) / 2.0f, (float(a.y0) + float(a.y1)) / 2.0f};
}

// The area and insetAllowed must be set first, which Create does. An observer gets (0, 0), which
// Create takes as no position. With insetAllowed the current map's location stands in for the
// player, since its own area is not on the picture. Otherwise the controlled agent's position is
// converted and kept in lastPlayer, which answers while the agent is missing.
Vector2 CMapWorld::PlayerMapPosition() {
    if (MissionCliIsObserving()) return {0.0f, 0.0f};
    if (insetAllowed) return MapLocation(MissionCliGetMapId());
    const uint32_t agent = CharCliGetControlledAgent();
    if (agent && AgentViewIsValid(agent)) {
        Vector3 at{};
        AgentViewGetPosition(agent, &at);
        lastPlayer = GmMapWorldToMap(area, {at.x, at.y});
    }
    return lastPlayer;
}

// Must not be called while observing, because it converts through the area of the map the player
// is on. HotKey returns early for observers for this reason.
Vector2 CMapWorld::MapToWorldPoint(const Vector2& m) const {
    ED_ASSERT(!MissionCliIsObserving(), kSource, 11);
    Rect r{0.0f, 0.0f, 0.0f, 0.0f};
    if (MapGetCurrent()) MapGetRect(&r);
    return GmMapMapToWorldIn(GmMapGetAreaRect(MissionCliGetMapId()), r, m);
}

void CMapWorld::SetCursor(uint32_t file, int32_t hotX, int32_t hotY) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    const int32_t hotSpot[2] = {hotX, hotY};
    FrameCursorAdd(frame, name, hotSpot);
}

// Builds the window's state and children in an order that matters: the area and insetAllowed come
// before PlayerMapPosition, which reads them, and the camera is settled before anything is placed
// on it.
void CMapWorld::Create() {
    // The map stays drawn while the interface is hidden.
    FrameSetNoCache(frame, 0);
    const bool observing = MissionCliIsObserving() != 0;
    const uint32_t current = MissionCliGetMapId();
    const ConstMissionRow* map = observing ? nullptr : GmMapFindRow(current);
    uint32_t trail = 0;
    std::wstring name;
    bool hasPoint = false;
    if (!observing) {
        area = GmMapGetAreaRect(current);
        // A map without an area shrinks to a point at its marker, with x0 = x1 and y0 = y1.
        if (GmMapAreaIsZero(area) && map) area = GmMapArea{map->markX, map->markY, map->markX, map->markY};
        trail = GmMapTrailAllowed(MissionCliGetInstanceType(), map ? map->flags : 0);
        if (map) name = TextEncode(map->name);
        hasPoint = map && (map->markX || map->markY);
        // The area starts beyond the last row of the world picture, so the player cannot be shown
        // on it directly. The current map may then be opened in an inset beside its marker.
        if (area.y0 > camera.bounds.y1) insetAllowed = 1;
    }
    // Only a world over 2048 units on a side has a whole-world view to zoom out to. Smaller ones
    // stay in the map view, and a held left button does nothing there.
    wideWorld = (camera.bounds.x1 - camera.bounds.x0 > 2048 || camera.bounds.y1 - camera.bounds.y0 > 2048) ? 1 : 0;
    const Vector2 p = PlayerMapPosition();
    // Either coordinate within 0.0001 of zero counts as no position. A wide world then opens
    // whole, and a smaller one opens on its middle.
    const bool hasPosition = std::fabs(p.x) >= 0.0001f && std::fabs(p.y) >= 0.0001f;
    if (wideWorld && !hasPosition) {
        state = kMapWorldWorldView;
        camera.blend = 0.0f;
        SetCursor(kCursorWorld, 11, 11);
    } else {
        state = kMapWorldMapView;
        camera.blend = 1.0f;
        camera.SetTarget(hasPosition ? p
                                     : Vector2{(float(camera.bounds.x0) + float(camera.bounds.x1)) / 2.0f,
                                               (float(camera.bounds.y0) + float(camera.bounds.y1)) / 2.0f},
                         true);
        if (wideWorld) SetCursor(kCursorMap, 11, 11);
    }
    // The blend was written straight to the field above, without SetBlend, so the cached rectangle
    // has to be dropped by hand.
    camera.visibleValid = 0;
    view.SetZoomBlend(camera.blend);
    view.SetMarkerScale(MarkerScale());
    view.SetZoneRect(area);
    view.ShowTrail(trail);
    uint32_t quest = 0, questMap = kGmMapNone;
    SvcPathPos position{};
    if (CharCliGetActiveQuestMarker(&quest, &position, &questMap)) PlaceQuestMarkers(quest, questMap, {position.x, position.y});

    // The position image, turned to the camera's heading each frame.
    const FrameId here = FrameCreate(frame, 0, kMapWorldChildHere, &CtlImgProc, 0, nullptr);
    // Layers in use: tags on 0, this image and the inset on 1, title and buttons on 2, the
    // information panel on 3.
    FrameSetLayer(here, 1);
    {
        wchar_t file[kFilePackedNameSize] = {};
        FileIdToName(kHereTexture, file);
        HGrTexture texture = GrTextureCreateFromFile(file, 16);
        const uint32_t op = 7, value = 2450;
        const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
        // The texture handle is closed once the material is made, and the material's once the
        // image control has been sent it. A failed load gives None, which is not closed.
        if (texture != HGrTexture::None) GrTextureClose(texture);
        CtlImgImage image{material, {1.0f, 1.0f}, {0.0f, 0.0f}, {32.0f, 32.0f}};
        FrameSend(here, 72, reinterpret_cast<intptr_t>(&image), 0);
        if (material != HGrMaterial::None) GrMaterialClose(material);
        FrameSetSize(here, FrameSize{32.0f, 32.0f});
    }
    FrameShow(here, GmMapAreaIsEmpty(area) ? 0 : 1);

    const FrameId title = FrameCreate(frame, 0x4100, kMapWorldChildTitle, &CtlTextProc, 0, nullptr);
    FramePushProc(title, &UiCtlTipProc, 0);
    FrameSetLayer(title, 2);
    FrameSetTextStyle(title, 8);
    Array<wchar_t> text;
    if (observing || name.empty()) TextBufferEncode(text, kMapWorldTitleObserving);
    else TextBufferEncodeParams(text, kMapWorldTitleNamed, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamEnd));
    TextBufferAppend(text, 2);
    TextBufferAppend(text, 698);
    CtlTextSetText(title, text.Data());

    const FrameId close =
        FrameCreate(frame, 0x22100, kMapWorldChildClose, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(40)), nullptr);
    FrameSetLayer(close, 2);
    if (MissionCliGetMapType() == 4) {
        const FrameId leave = FrameCreate(frame, 0x20100, kMapWorldChildLeave, &UiCtlBtnProc,
                                          reinterpret_cast<intptr_t>(TextEncode(512)), nullptr);
        FrameSetLayer(leave, 2);
    }
    if (MissionCliGetSessionFlag3()) FrameHotKeyAdd(frame, kKeyGoTo, 41);
    for (uint32_t code : kCodes) FrameSubscribe(frame, code);
    // The inset is placed beside the map's marker, so a map without a point gets neither the key
    // nor the button.
    if (insetAllowed && hasPoint) {
        FrameHotKeyAdd(frame, kKeyInset, 4);
        const FrameId button = FrameCreate(frame, 0x20100, kMapWorldChildInsetButton, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(kMapWindowTitle)), nullptr);
        FrameSetLayer(button, 2);
        // Opens the inset again when the stored flag says it was open. This comes last because
        // OpenInset hides the position image and reads the camera, so both must be ready.
        if (PrGetFlag(kMapWorldInsetFlag)) OpenInset();
    }
}

// ---- Per frame ---------------------------------------------------------------------------------

void CMapWorld::Update(float dt) {
    // The view's rectangles and the tags are redone only when the camera's rectangle has changed.
    // UpdateTags comes first so that PlaceTags also reaches the tags it has just made.
    if (!camera.Step(dt)) {
        const Rect R = camera.VisibleRect();
        view.SetViewRect(R);
        view.SetCameraRect(R);
        UpdateTags(true);
        PlaceTags();
    }
    // The player can move and the camera heading can turn while the map camera rests, so the
    // position image is placed on every frame here.
    if (state == kMapWorldMapView) {
        PlaceHere();
        PlaceInset();
    } else if (state == kMapWorldZoomIn) {
        ZoomInStep(dt);
    } else if (state == kMapWorldZoomOut) {
        ZoomOutStep(dt);
    }
    view.Update(dt);
    // The picture is custom drawn, so the frame's alpha is passed on for it to fade with the
    // window.
    view.SetOpacity(std::clamp(FrameGetAlpha(frame), 0.0f, 1.0f));
}

void CMapWorld::Layout(float w, float h) {
    // An empty layout is ignored and the last usable size stays, which keeps zero out of the
    // divisions by size and extent.
    if (w == 0.0f || h == 0.0f) return;
    size = {w, h};
    camera.SetExtent({w, h});
    const Rect R = camera.VisibleRect();
    view.SetCameraRect(R);
    view.SetMarkerScale(MarkerScale());
    // Relies on the numeric order of the state constants: a state numbered above kMapWorldMapView
    // keeps its view rectangle, and its tags are not limited to the visible part. Mind this when
    // adding a state.
    if (state <= kMapWorldMapView) view.SetViewRect(R);
    UpdateTags(state <= kMapWorldMapView);
    PlaceTags();
    FrameRect r{0.0f, 0.0f, w, h};
    FrameRectInset(kFrameAlignRight, &r, 4.0f);
    float buttonsTop = 0.0f;
    for (uint32_t id : {kMapWorldChildClose, kMapWorldChildLeave}) {
        const FrameId b = Child(frame, id);
        if (!b) continue;
        FramePlaceLimits limits{4, 120.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        FramePlace(b, 137, &r, &limits);
        // Ends as the upper edge of the highest button, or 0 when there is none.
        buttonsTop = std::max(buttonsTop, limits.y + limits.resultHeight);
    }
    if (const FrameId title = Child(frame, kMapWorldChildTitle)) {
        const FrameSize s = FrameCalcSize(title, FrameSize{w, h});
        const float x = (w - s.w) / 2.0f;
        // The title is centred at y = 0 and moves above the buttons when it would pass the right
        // margin. In a frame 400 wide, a title of 396 starts at 2 and ends at 398, past 396, so it
        // is raised.
        FrameSetRect(title, FramePoint{x, x + s.w > w - 4.0f ? buttonsTop : 0.0f}, s);
    }
    if (const FrameId button = Child(frame, kMapWorldChildInsetButton)) {
        const FrameSize s = FrameCalcSize(button, FrameSize{w, h});
        FrameSetRect(button, FramePoint{4.0f, 4.0f}, FrameSize{std::max(s.w, 120.0f), s.h});
    }
}

// ---- Tags --------------------------------------------------------------------------------------

uint32_t CMapWorld::TagsCollapsed() const {
    switch (state) {
    case kMapWorldWorldView: return 1;
    case kMapWorldZoomIn: return phase == 2 ? 1 : 0;
    case kMapWorldZoomOut: return phase == 1 || phase == 2 ? 1 : 0;
    default: return 0;
    }
}

// Tags take input only at rest, in the world view or the map view, so a drag or a zoom cannot set
// one off.
uint32_t CMapWorld::TagsEnabled() const {
    return state == kMapWorldPanning || state == 1 || state == kMapWorldZoomIn || state == kMapWorldZoomOut ? 0 : 1;
}

// Makes the tags that are wanted and missing and destroys those no longer wanted. With visibleOnly
// a tag outside the widened rectangle is not wanted and goes away; without it the whole world's
// tags exist, as zooming out needs. Tags that already exist are not moved: PlaceTags does that.
void CMapWorld::UpdateTags(bool visibleOnly) {
    if (size.x == 0.0f || size.y == 0.0f || world >= kConstWorldLayoutCount) return;
    Rect R = camera.VisibleRect();
    const float sx = (R.right - R.left) / size.x, sy = (R.bottom - R.top) / size.y;
    // Widened by 200 x 100 frame units, so that a label whose centre is just outside still shows
    // its edge. With 8192 units across 1000 the side margin is 200 x 8.192 = 1638.4 map units.
    R = Rect{R.left - 200.0f * sx, R.top - 100.0f * sy, R.right + 200.0f * sx, R.bottom + 100.0f * sy};
    const uint32_t hall = GuildCliGetGuildHallMap();
    Array<uint32_t> portList;
    GmMapListPorts(world, &portList);
    const bool ports = portList.Count() != 0;
    // In world 3 a character without this flag and without ports sees only maps of type 4. The
    // filter below further limits those to the guild's own hall.
    const bool hallOnly = world == 3 && !CharCliGetControlledPlayerFlag11() && !ports;
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        const ConstMissionRow* r = GmMapFindRow(m);
        if (!r || r->group != world) continue;
        bool wanted = false;
        // A location without a point or an area is on no world picture.
        const bool placed = r->markX || r->markY ||
                            !GmMapAreaIsZero(GmMapArea{r->rect1[0], r->rect1[1], r->rect1[2], r->rect1[3]}) ||
                            !GmMapAreaIsZero(GmMapArea{r->rect2[0], r->rect2[1], r->rect2[2], r->rect2[3]});
        if (placed && (!(r->flags & kGmMapFlagPort) || ports) && (!hallOnly || r->type == 4) && (r->type != 4 || m == hall) &&
            (GmMapGetAvailability(m) & (kGmMapIcon | kGmMapName))) {
            wanted = true;
            if (visibleOnly) {
                const Vector2 p = MapLocation(m);
                wanted = p.x >= R.left && p.x <= R.right && p.y >= R.top && p.y <= R.bottom;
            }
        }
        // The child id carries the map number; ChildNotify subtracts the same base to get it back.
        const FrameId tag = Child(frame, kMapWorldChildTagFirst + m);
        if (wanted && !tag) {
            const FrameId made = FrameCreate(frame, 256, kMapWorldChildTagFirst + m, &GmMapLocationLabelProc, intptr_t(m), nullptr);
            FrameSetLayer(made, 0);
            // The form is set before the size is asked for, so that a size that depends on the
            // form comes out right.
            FrameSend(made, kGmMapTagCtlState, TagsCollapsed(), 0);
            FrameEnable(made, TagsEnabled());
            const FrameSize s = FrameCalcSize(made, FrameSize{0.0f, 0.0f});
            const Vector2 at = MapToFrame(MapLocation(m));
            FrameSetRect(made, FramePoint{at.x - s.w / 2.0f, at.y - s.h / 2.0f}, s);
        } else if (!wanted && tag) {
            FrameDestroy(tag);
        }
    }
}

// Centres each tag on its map's location. Needed whenever the visible rectangle has changed.
void CMapWorld::PlaceTags() {
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c)) {
        if (!IsTag(FrameGetChildId(c))) continue;
        const uint32_t map = MapOf(c);
        if (map == kGmMapNone) continue;
        const FrameSize s = FrameCalcSize(c, FrameSize{0.0f, 0.0f});
        const Vector2 at = MapToFrame(MapLocation(map));
        FrameSetRect(c, FramePoint{at.x - s.w / 2.0f, at.y - s.h / 2.0f}, s);
    }
}

// Gives every tag the form and the enabled state that follow from state and phase. Call it after
// changing either one, not before.
void CMapWorld::RefreshTags() {
    const uint32_t collapsed = TagsCollapsed(), enabled = TagsEnabled();
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c)) {
        if (!IsTag(FrameGetChildId(c))) continue;
        FrameSend(c, kGmMapTagCtlState, collapsed, 0);
        FrameEnable(c, enabled);
    }
}

void CMapWorld::FadeTags(float from, float to, float seconds) {
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c))
        if (IsTag(FrameGetChildId(c))) FrameFadeAlpha(c, 0, from, to, seconds);
}

// ---- Position, quest markers, inset --------------------------------------------------------------

void CMapWorld::PlaceHere() {
    const Vector2 p = PlayerMapPosition();
    Vector3 look{0.0f, 1.0f, 0.0f};
    GmCamGetViewDirection(&look, 0);
    // A view straight up or down has no heading in the plane; the image then keeps its upright
    // position.
    Vector2 d{0.0f, 1.0f};
    const float len = std::sqrt(look.x * look.x + look.y * look.y);
    if (len > 0.0f) d = {look.x / len, look.y / len};
    // The view gets the position even when the image below is hidden or missing, so it stays ahead
    // of the early returns.
    view.SetPlayerPos(p);
    if (GmMapAreaIsEmpty(area)) return;
    const FrameId here = Child(frame, kMapWorldChildHere);
    if (!here) return;
    const Vector2 at = MapToFrame(p);
    FrameSetPos(here, FramePoint{at.x - 16.0f, at.y - 16.0f});
    // Turns the image around its own centre: the last column keeps (0.5, 0.5) in place for any
    // heading. d = (0, 1) gives the identity, and d = (1, 0) maps (u, v) to (v, 1 - u).
    const CtlImgTransform turn{0,
                               {{d.y, d.x, 0.0f, (1.0f - d.x - d.y) / 2.0f},
                                {-d.x, d.y, 0.0f, (1.0f + d.x - d.y) / 2.0f},
                                {0.0f, 0.0f, 1.0f, 0.0f}}};
    const CtlImgTransforms transforms{1, &turn};
    FrameSend(here, 73, reinterpret_cast<intptr_t>(&transforms), 0);
}

void CMapWorld::PlaceQuestMarkers(uint32_t quest, uint32_t map, const Vector2& position) {
    const auto toMap = [this](const Vector2& p) { return GmMapPointIsSet(p) ? GmMapWorldToMap(area, p) : GmMapUnsetPoint(); };
    Vector2 ring, arrow;
    // A quest on this map, or one that names no known map, gets its ring at the position itself. A
    // quest on another map gets the ring at that map's location, and the position becomes the
    // arrow.
    if (map == kGmMapNone || map == MissionCliGetMapId() || !GmMapFindRow(map)) {
        ring = toMap(position);
        arrow = GmMapUnsetPoint();
    } else {
        ring = GmMapGetLocation(area, map);
        arrow = toMap(position);
    }
    view.SetMarkers(int32_t(quest), arrow, ring);
    UpdateTags(false);
}

// The inset covers the current map's true size in map units, 28 units from the marker and on the
// side with more room. In a world 4096 wide, a marker at x = 3000 and a map 200 wide give 2772 to
// 2972.
GmMapArea CMapWorld::InsetRect() const {
    const ConstMissionRow* r = GmMapFindRow(MissionCliGetMapId());
    const float lx = r ? float(r->markX) : 0.0f, ly = r ? float(r->markY) : 0.0f;
    Rect mapRect{0.0f, 0.0f, 0.0f, 0.0f};
    if (MapGetCurrent()) MapGetRect(&mapRect);
    const float sx = (mapRect.right - mapRect.left) / kGmMapInchesPerUnit, sy = (mapRect.bottom - mapRect.top) / kGmMapInchesPerUnit;
    const float x = lx >= float(camera.bounds.x1 - camera.bounds.x0) / 2.0f ? lx - sx - 28.0f : lx + 28.0f;
    const float y = ly >= float(camera.bounds.y1 - camera.bounds.y0) / 2.0f ? ly - sy - 28.0f : ly + 28.0f;
    // Area fields are unsigned, so a negative edge becomes 0. This cuts the rectangle rather than
    // shifting it: -50 to 150 becomes 0 to 150.
    const auto u = [](float v) { return v <= 0.0f ? 0u : uint32_t(v); };
    return GmMapArea{u(x), u(y), u(x + sx), u(y + sy)};
}

void CMapWorld::PlaceInset() {
    const FrameId inset = Child(frame, kMapWorldChildInset);
    if (!inset) return;
    const ConstMissionRow* r = GmMapFindRow(MissionCliGetMapId());
    const Vector2 L = MapToFrame({r ? float(r->markX) : 0.0f, r ? float(r->markY) : 0.0f});
    const float target[2] = {L.x, L.y};
    FrameSend(inset, kMapWindowCtlPointer, reinterpret_cast<intptr_t>(target), 0);
    const GmMapArea a = InsetRect();
    // Because frame y runs the other way, the map corner (x0, y1) becomes the frame rectangle's
    // origin and (x1, y0) its far corner.
    const Vector2 p0 = MapToFrame({float(a.x0), float(a.y1)}), p1 = MapToFrame({float(a.x1), float(a.y0)});
    FrameSetRect(inset, FramePoint{p0.x, p0.y}, FrameSize{p1.x - p0.x, p1.y - p0.y});
    FrameInvalidate(inset);
}

// Does no harm when the inset is already open: it is placed again but not created twice. The
// position image is hidden for as long as the inset is shown.
void CMapWorld::OpenInset() {
    if (const FrameId here = Child(frame, kMapWorldChildHere)) FrameShow(here, 0);
    if (!Child(frame, kMapWorldChildInset)) {
        const FrameId inset = FrameCreate(frame, 0x1300, kMapWorldChildInset, &MapWindowProc, 0, nullptr);
        FramePushProc(inset, &UiCtlDlgProc, 7);
        FrameSetLayer(inset, 1);
    }
    PlaceInset();
    PrSetFlag(kMapWorldInsetFlag, 1);
    const GmMapArea a = InsetRect();
    const Vector2 c{(float(a.x0) + float(a.x1)) / 2.0f, (float(a.y0) + float(a.y1)) / 2.0f};
    const Rect R = camera.VisibleRect();
    // Glides to the inset when its centre is out of view; a visible one leaves the camera alone.
    if (c.x < R.left || c.x > R.right || c.y < R.top || c.y > R.bottom) camera.SetTarget(c, false);
}

void CMapWorld::ToggleInset() {
    if (const FrameId inset = Child(frame, kMapWorldChildInset)) {
        FrameDestroy(inset);
        if (const FrameId here = Child(frame, kMapWorldChildHere)) FrameShow(here, 1);
        PrSetFlag(kMapWorldInsetFlag, 0);
        return;
    }
    OpenInset();
}

// ---- Information panel and travel ------------------------------------------------------------

void CMapWorld::OpenInfo(FrameId tag) {
    const uint32_t map = MapOf(tag);
    // Tested before the old panel is closed, so a click on a map without travel leaves an open
    // panel as it is.
    if (!(GmMapGetAvailability(map) & kGmMapTravel)) return;
    if (const FrameId old = Child(frame, kMapWorldChildInfo)) FrameDestroy(old);
    const ConstMissionRow* r = GmMapFindRow(map);
    if (!r) return;
    const Vector2 P = MapToFrame({float(r->markX), float(r->markY)});
    // Lives on the stack, so the panel has to read it during FrameCreate.
    const MapInfoCreate record{map, P.x, P.y};
    const FrameId info = FrameCreate(frame, 0, kMapWorldChildInfo, &MapInfoProc, reinterpret_cast<intptr_t>(&record), nullptr);
    if (!info) return;
    FrameSetLayer(info, 3);
    const FrameSize S = FrameCalcSize(info, FrameSize{size.x, size.y});
    // The panel opens towards the middle of the window, 28 units from the marker. In a window of
    // 800 x 600, a marker at (700, 100) and a panel of 200 x 150 give x = 700 - 200 - 28 = 472 and
    // y = 128.
    const float y = P.y >= size.y / 2.0f ? P.y - S.h - 28.0f : P.y + 28.0f;
    const float x = P.x >= size.x / 2.0f ? P.x - S.w - 28.0f : P.x + 28.0f;
    FrameSetRect(info, FramePoint{x, y}, S);
}

// Returns true once a request has been broadcast. The window then closes after a delay, and no
// method here clears closePending, so later calls return false.
bool CMapWorld::RequestTravel(uint32_t map, int32_t region, uint32_t language, intptr_t argument) {
    if (closePending) return false;
    if (!(GmMapGetAvailability(map) & kGmMapTravel)) {
        LogPrintfA(LogProblem, "%s: no travel to map %u, which is not open to the character\n", kSource, map);
        return false;
    }
    // Availability was tested for the map that was chosen; the row checks below apply to the map
    // it redirects to.
    map = Redirect(map);
    const ConstMissionRow* r = GmMapFindRow(map);
    if (!r || (r->flags & kGmMapFlagPort)) return false;
    if (r->type == 4) {
        const GuildId* id = GuildCliGetMyGuildGuid();
        if (!id) {
            LogPrintfA(LogProblem, "%s: no guild to travel to the hall of\n", kSource);
            return false;
        }
        // Both broadcasts pass an address, the second one that of a local, so receivers must copy
        // what they want to keep.
        FrameBroadcast(kUiMsgTravelTarget, reinterpret_cast<intptr_t>(id), 0);
    } else {
        const DistrictChoice choice{map, region, language, int32_t(argument)};
        FrameBroadcast(kUiMsgTravelDistrict, reinterpret_cast<intptr_t>(&choice), 0);
    }
    closePending = 1;
    FrameSetTimer(frame, 0, kMapWorldCloseDelay);
    return true;
}

// ---- Transitions and input ---------------------------------------------------------------------

void CMapWorld::AfterStep() {
    camera.SetBlend(camera.blend);
    // Both zoom steps end here: the view takes the new blend, then everything whose place depends
    // on the visible rectangle is moved to match.
    view.SetZoomBlend(camera.blend);
    view.SetMarkerScale(MarkerScale());
    PlaceTags();
    PlaceHere();
    PlaceInset();
    view.SetCameraRect(camera.VisibleRect());
}

void CMapWorld::StartZoomIn(const Vector2& at) {
    state = kMapWorldZoomIn;
    progress = 0.0f;
    // Set before RefreshTags, which works out the tag form from state and phase.
    phase = 2;
    RefreshTags();
    // Converted while the camera still shows the whole world, so the clicked place becomes the
    // centre of the map view, within the clamp. With a world of 4096 x 4096 in a window of 1000 x
    // 500, a click at x = 250 is map x 0, which is clamped to 500.
    camera.SetTarget(FrameUnitsToMap(at), true);
    // The rectangle the zoom will end on, the one VisibleRect gives at blend 1.
    view.SetViewRect(Rect{camera.current.x - camera.extent.x / 2.0f, camera.current.y - camera.extent.y / 2.0f,
                          camera.current.x + camera.extent.x / 2.0f, camera.current.y + camera.extent.y / 2.0f});
    FadeTags(1.0f, 0.0f, 0.16f);
}

void CMapWorld::ZoomInStep(float dt) {
    progress += kMapWorldZoomRate * dt;
    // The two phase tests are separate and in order, so a long frame passes through both and no
    // fade or refresh is lost.
    if (phase == 2 && progress >= 0.4f) {
        phase = 1;
        RefreshTags();
    }
    if (phase == 1 && progress >= 0.8f) {
        FadeTags(0.0f, 1.0f, 0.08f);
        if (const FrameId here = Child(frame, kMapWorldChildHere)) FrameFadeAlpha(here, 0, 0.0f, 1.0f, 0.08f);
        phase = 0;
        RefreshTags();
    }
    float blend;
    if (progress >= 1.0f) {
        state = kMapWorldMapView;
        // Undoes the hiding done by StartZoomOut.
        for (uint32_t id : {kMapWorldChildInset, kMapWorldChildInsetButton})
            if (const FrameId c = Child(frame, id)) FrameShow(c, 1);
        UpdateTags(true);
        RefreshTags();
        SetCursor(kCursorMap, 11, 11);
        blend = 1.0f;
    } else {
        blend = Smooth(progress);
    }
    camera.SetBlend(blend);
    AfterStep();
}

void CMapWorld::StartZoomOut() {
    state = kMapWorldZoomOut;
    for (uint32_t id : {kMapWorldChildInset, kMapWorldChildInsetButton})
        if (const FrameId c = Child(frame, id)) FrameShow(c, 0);
    progress = 0.0f;
    phase = 0;
    // All of the world's tags are needed before the wider view uncovers them.
    UpdateTags(false);
    RefreshTags();
    FadeTags(1.0f, 0.0f, 0.08f);
    if (const FrameId here = Child(frame, kMapWorldChildHere)) FrameFadeAlpha(here, 0, 1.0f, 0.0f, 0.08f);
    if (const FrameId info = Child(frame, kMapWorldChildInfo)) {
        // The panel destroys itself at the end of its fade. It is disabled meanwhile so that it
        // cannot start a journey.
        FrameFadeAlpha(info, kFrameFadeDestroy, FrameGetAlpha(info), 0.0f, 0.08f);
        FrameEnable(info, 0);
    }
}

void CMapWorld::ZoomOutStep(float dt) {
    progress += kMapWorldZoomRate * dt;
    // The thresholds mirror those of ZoomInStep: 0.2 is 1 - 0.8 and 0.6 is 1 - 0.4. The position
    // image is not faded back in, so it stays faded out in the world view.
    if (phase == 0 && progress >= 0.2f) {
        phase = 1;
        RefreshTags();
    }
    if (phase == 1 && progress >= 0.6f) {
        FadeTags(0.0f, 1.0f, 0.16f);
        phase = 2;
        RefreshTags();
    }
    float blend;
    if (progress >= 1.0f) {
        state = kMapWorldWorldView;
        RefreshTags();
        SetCursor(kCursorWorld, 11, 11);
        blend = 0.0f;
    } else {
        blend = Smooth(1.0f - progress);
    }
    camera.SetBlend(blend);
    AfterStep();
}

void CMapWorld::StartPan() {
    // The panel was placed beside a point of the frame, and panning would move the map away from
    // under it.
    if (const FrameId info = Child(frame, kMapWorldChildInfo)) FrameDestroy(info);
    state = kMapWorldPanning;
    RefreshTags();
    SetCursor(kCursorPan, 6, 6);
}

void CMapWorld::MouseDown(const FrameMouseMsg& m) {
    const Vector2 at = MouseToFrame(m.x, m.y);
    if (state == kMapWorldWorldView && m.button == 0) {
        StartZoomIn(at);
    } else if (state == kMapWorldMapView && m.button == 0 && wideWorld) {
        // A left press in the map view can end in three ways: a release stops the timer, a drag
        // stops it and pans, and holding still lets it run out and zoom out.
        FrameSetTimer(frame, 1, kMapWorldHoldDelay);
        downPoint = at;
    } else if (state == kMapWorldMapView && m.button == 2) {
        StartPan();
    }
}

void CMapWorld::MouseMove(const FrameMouseMsg& m) {
    const Vector2 at = MouseToFrame(m.x, m.y);
    // The first move has no earlier point to measure from, so both points start here and the map
    // does not jump.
    if (!GmMapPointIsSet(camera.hover)) downPoint = camera.hover = at;
    if (state == kMapWorldMapView && (m.pressed & kButtonLeft) && GmMapPointIsSet(downPoint)) {
        const float dx = at.x - downPoint.x, dy = at.y - downPoint.y;
        // A drag begins 3 frame units from the press: an offset of (2, 2) gives 8 and does not
        // start it, (3, 0) gives 9 and does. This lets a slightly shaky hand still hold to zoom
        // out.
        if (dx * dx + dy * dy >= 9.0f) {
            FrameKillTimer(frame, 1);
            StartPan();
        }
    }
    if (state == kMapWorldPanning) {
        // The camera moves against the pointer, so the map point that was grabbed stays under it.
        // A move of 10 units to the right takes 10 off the camera's x. Both points are converted
        // before the camera changes.
        const Vector2 a = FrameUnitsToMap(at), b = FrameUnitsToMap(camera.hover);
        camera.SetTarget({camera.current.x - (a.x - b.x), camera.current.y - (a.y - b.y)}, true);
        const Rect R = camera.VisibleRect();
        view.SetViewRect(R);
        view.SetCameraRect(R);
        UpdateTags(true);
        PlaceTags();
        PlaceHere();
        PlaceInset();
    }
    // Updated last, because the pan above measures from the previous position.
    camera.hover = at;
}

void CMapWorld::MouseUp(const FrameMouseMsg& m) {
    FrameKillTimer(frame, 1);
    // Panning goes on while either the left or the panning button is still held, whichever one
    // started it.
    if ((state == kMapWorldPanning || state == 1) && !(m.pressed & (kButtonLeft | kButtonPan))) {
        state = kMapWorldMapView;
        RefreshTags();
        // Only wide worlds have a resting cursor, as in Create; in the others the panning cursor
        // is simply removed.
        if (wideWorld) SetCursor(kCursorMap, 11, 11);
        else FrameCursorClear(frame);
    }
}

// Timer 0 follows a travel request and closes the window through its own close button. Timer 1 is
// the hold delay from MouseDown; the state is tested again because a pan with the other button
// does not stop that timer.
void CMapWorld::Timer(uint32_t id) {
    if (id == 0) {
        if (const FrameId close = Child(frame, kMapWorldChildClose)) FrameSend(close, 70, 0, 0);
    } else if (id == 1 && state == kMapWorldMapView && wideWorld) {
        StartZoomOut();
    }
}

void CMapWorld::HotKey(const FrameKeyMsg& k) {
    // Both modifiers must be down; one alone does not match. The session flag is read again at the
    // time of the key press.
    if (k.code == kKeyGoTo && (k.modifiers & (kFrameModCtrl | kFrameModShift)) == (kFrameModCtrl | kFrameModShift) &&
        MissionCliGetSessionFlag3()) {
        // Observers have no map under them to go to.
        if (MissionCliIsObserving() || !GmMapPointIsSet(camera.hover)) return;
        const Vector2 w = MapToWorldPoint(FrameUnitsToMap(camera.hover));
        CharCliSendMapPoint(w.x, w.y, 0);
    } else if (k.code == kKeyInset && state == kMapWorldMapView) {
        ToggleInset();
    }
}

// Returns 1 for the children it knows, whether or not the code meant anything, and MapWorldProc
// then skips the default procedure. Unknown children give 0.
uint32_t CMapWorld::ChildNotify(FrameNotifyRecord* n) {
    const uint32_t id = n->childId;
    if (IsTag(id)) {
        const uint32_t map = id - kMapWorldChildTagFirst;
        if (n->code == kGmMapTagNotifyOpen) {
            OpenInfo(n->sender);
        } else if (n->code == kGmMapTagNotifyTravel && (GmMapGetAvailability(map) & kGmMapTravel)) {
            int32_t region = kDistrictTerritoryNone;
            uint32_t language = kDistrictLanguageAny;
            UiTravelDistrictDefaults(map, &region, &language);
            RequestTravel(map, region, language, 0);
        }
        return 1;
    }
    switch (id) {
    case kMapWorldChildClose:
        if (n->code == 6) FrameNotify(frame, 6, 0, 0);
        return 1;
    case kMapWorldChildLeave:
        if (n->code == 6) FrameBroadcast(kUiMsgTravelThird, 0, 0);
        return 1;
    case kMapWorldChildInsetButton:
        if (n->code == 6) ToggleInset();
        return 1;
    case kMapWorldChildTravel:
        if (n->code == 11) {
            // Starts as no map, so a sender that fills in nothing starts no journey.
            DistrictChoice c{kGmMapNone, kDistrictTerritoryNone, kDistrictLanguageAny, 0};
            FrameSend(n->sender, 80, reinterpret_cast<intptr_t>(&c), 0);
            if (c.map != kGmMapNone) RequestTravel(c.map, c.territory, c.language, c.district);
        }
        return 1;
    case kMapWorldChildInfo:
        if (n->code == 6) {
            MapInfoTravel t{kDistrictLanguageAny, -1, kGmMapNone, kDistrictTerritoryNone};
            FrameSend(n->sender, kMapInfoCtlTravel, reinterpret_cast<intptr_t>(&t), 0);
            const FrameId panel = n->sender;
            // The result is not used: the panel closes whether or not the request went out.
            RequestTravel(t.map, t.region, t.language, t.argument);
            if (FrameIsValid(frame) && FrameIsValid(panel)) FrameDestroy(panel);
        }
        return 1;
    case kMapWorldChildInset:
        if (n->code == 1) {
            // Leaves the same state as closing through ToggleInset: position image shown, stored
            // flag cleared.
            if (const FrameId here = Child(frame, kMapWorldChildHere)) FrameShow(here, 1);
            PrSetFlag(kMapWorldInsetFlag, 0);
        }
        return 1;
    default: return 0;
    }
}

void CMapWorld::QuestNotice(uint32_t code, intptr_t argument) {
    switch (code) {
    case kUiCharQuestSet:
    case kUiCharQuestMoved:
    case kUiCharQuestActive: {
        const auto* note = reinterpret_cast<const CharCliQuestNote*>(argument);
        if (!note) return;
        uint32_t active = 0;
        // A notice about another quest must not move the markers of the active one. When no quest
        // is reported active, the notice's own quest is shown.
        if (!CharCliGetActiveQuestMarker(&active, nullptr, nullptr) || active == note->quest)
            PlaceQuestMarkers(note->quest, note->mapId, {note->position.x, note->position.y});
        return;
    }
    case kUiCharQuestActiveCleared: view.ClearMarkers(); return;
    case kUiCharQuestRemoved:
        // Removing a quest clears the markers only if they belong to it.
        if (const auto* quest = reinterpret_cast<const uint32_t*>(argument); quest && view.markerQuest == int32_t(*quest))
            view.ClearMarkers();
        return;
    default: return;
    }
}

// ---- Frame procedure ---------------------------------------------------------------------------

CMapWorld* MapWorldGet(FrameId frame) {
    const auto it = s_worlds.find(frame);
    return it == s_worlds.end() ? nullptr : it->second;
}

intptr_t MapWorldProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t code = msg->code;
    // These messages are answered before the instance is looked at, so they need no object.
    if (code == kFrameMsgTraits) {
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam); t && t->style) *t->style |= 0x40;
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (code == kFrameMsgFirstUse || code == kFrameMsgLastFrame) return FrameDefaultProc(msg, wparam, lparam);
    if (code == kFrameMsgAttach) {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 100);
        // The creation argument points to the world number; a null pointer means world 0.
        intptr_t world = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0;
        if (world < 0 || world >= intptr_t(kConstWorldLayoutCount)) {
            LogPrintfA(LogProblem, "%s: world %d has no map; world 0 is shown\n", kSource, int(world));
            world = 0;
        }
        auto* w = new CMapWorld(msg->frame, uint32_t(world));
        *msg->instance = reinterpret_cast<uintptr_t>(w);
        // The object is registered before Create runs, so a message that reaches the frame while
        // children are being added finds it.
        s_worlds[msg->frame] = w;
        w->Create();
        FrameSetCustomDraw(msg->frame, 1);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    CMapWorld* w = msg->instance ? reinterpret_cast<CMapWorld*>(*msg->instance) : nullptr;
    if (!w) return FrameDefaultProc(msg, wparam, lparam);
    switch (code) {
    case kFrameMsgDetach:
        // The lookup entry goes first, then the object, whose destructor destroys the view. The
        // instance is then zeroed, so later messages fall through to the default procedure.
        s_worlds.erase(msg->frame);
        delete w;
        *msg->instance = 0;
        return 0;
    case kFrameMsgKeyDown:
        if (wparam) w->HotKey(*reinterpret_cast<const FrameKeyMsg*>(wparam));
        break;
    case kFrameMsgMouseDown:
        if (wparam) w->MouseDown(*reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgMouseMove:
        if (wparam) w->MouseMove(*reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgMouseUp:
        if (wparam) w->MouseUp(*reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgChildNotify:
        if (auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam); n && w->ChildNotify(n)) {
            n->result = 1;
            return 1;
        }
        break;
    case kFrameMsgCustomDraw:
        // Both matrix stacks are saved around the drawing and restored in reverse order, so the
        // view's own transforms do not reach what is drawn afterwards.
        GrTransPush(GrStackProjection);
        GrTransPush(GrStackView);
        w->view.Draw();
        w->view.DrawMarker();
        GrTransPop(GrStackView, 1);
        GrTransPop(GrStackProjection, 1);
        break;
    case kFrameMsgLayout:
        if (const auto* r = reinterpret_cast<const FrameLayoutRecord*>(wparam)) w->Layout(r->clientWidth, r->clientHeight);
        return 0;
    case kFrameMsgSizeQuery:
        // Asks for all the space on offer.
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{q->availableWidth, q->availableHeight};
        return 0;
    case kFrameMsgTimer:
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam)) w->Timer(t->id);
        return 0;
    case kFrameMsgTimeTick: w->Update(wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f); break;
    case 70:
        if (wparam) FrameSetMouseFlags(msg->frame, 21, 0);
        else FrameSetMouseFlags(msg->frame, 0, 21);
        return 0;
    case kUiCharExploredMap: {
        // Only the square around the player is refreshed, not the whole explored picture.
        const Vector2 p = w->PlayerMapPosition();
        w->view.RefreshExplored(Rect{p.x - kGmMapExploredRadius, p.y - kGmMapExploredRadius, p.x + kGmMapExploredRadius,
                                     p.y + kGmMapExploredRadius});
        break;
    }
    case 0x100000C8u:
    case 0x100000C9u:
    case 0x100000D8u: w->UpdateTags(false); break;
    case 0x100000CAu: w->view.RefreshFrontier(); break;
    case kUiCharQuestSet:
    case kUiCharQuestMoved:
    case kUiCharQuestActive:
    case kUiCharQuestActiveCleared:
    case kUiCharQuestRemoved: w->QuestNotice(code, wparam); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
