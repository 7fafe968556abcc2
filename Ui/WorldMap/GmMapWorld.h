// GmMapWorld: the full-screen world map (MapWorldProc), the in-game view's child 133. It shows
// the whole world the player is in through an animated GmMapView, with two resting states: the
// map view (one map unit per frame unit around the player) and, for worlds wider or taller than
// 2048 map units, the world view that fits the world into the frame; holding the left button
// switches between them with a 0.4-second zoom, a drag or the middle button pans. It places a
// location label on every location of the world, the player's position and heading, the
// active quest's markers, the inset map of an area below the world picture, opens the location
// information panel and sends travel requests to the "Game" frame.
//
// Frame units: the frame's client rectangle, x right and y up from its lower-left corner. Map
// units: x right, y down (GmMapHelpers.h).
//
// Travel: only through the "Game" frame's broadcasts, only for maps the character may travel
// to; after a broadcast the frame presses its own close button 0.5 s later and sends nothing
// more meanwhile.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/WorldMap/GmMapHelpers.h"
#include "Ui/WorldMap/GmMapView.h"

#include <cstdint>

// Children of the frame.
enum : uint32_t {
    kMapWorldChildClose = 0,
    kMapWorldChildLeave = 1,
    kMapWorldChildInsetButton = 2,
    kMapWorldChildTravel = 3, // made by nobody here; its notification 11 still travels
    kMapWorldChildHere = 4,
    kMapWorldChildInfo = 5,
    kMapWorldChildInset = 6,
    kMapWorldChildTitle = 7,
    kMapWorldChildTagFirst = 8, // + map id
    kMapWorldChildTagLast = 8 + 876,
};
enum MapWorldState : uint32_t {
    kMapWorldPanning = 0,
    kMapWorldMapView = 2,
    kMapWorldWorldView = 3,
    kMapWorldZoomIn = 4,
    kMapWorldZoomOut = 5,
    kMapWorldCreating = 6,
};
constexpr uint32_t kMapWorldInsetFlag = 70; // flag preference: the inset is open
constexpr float kMapWorldZoomRate = 2.5f;   // per second: 0.4 s
constexpr float kMapWorldCloseDelay = 0.5f;
constexpr float kMapWorldHoldDelay = 0.2f;
constexpr uint32_t kMapWorldTitleNamed = 688, kMapWorldTitleObserving = 689;

// The camera: a centre easing toward its target, the frame's extent and the blend between the
// world view (0) and the map view (1).
struct CMapWorldCamera {
    float smoothTime = 0.25f;
    Vector2 current{0.0f, 0.0f};
    Vector2 target{0.0f, 0.0f};
    Vector2 velocity{0.0f, 0.0f};
    Vector2 extent{1.0f, 1.0f};
    float blend = 1.0f;
    Rect visible{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t visibleValid = 0;
    GmMapArea bounds{0, 0, 0, 0};
    Vector2 hover{0.0f, 0.0f}; // unset at first

    Rect VisibleRect();
    void SetTarget(const Vector2& p, bool immediate);
    void Clamp(bool immediate);
    void SetExtent(const Vector2& size);
    void SetBlend(float b);
    // One spring step; true when the cached rectangle is still valid (nothing moved).
    bool Step(float dt);
};

class CMapWorld {
public:
    CMapWorld(FrameId frame, uint32_t world);
    ~CMapWorld();
    CMapWorld(const CMapWorld&) = delete;
    CMapWorld& operator=(const CMapWorld&) = delete;

    void Create();
    // Conversions between frame units and map units over the visible rectangle.
    Vector2 FrameUnitsToMap(const Vector2& p);
    Vector2 MapToFrame(const Vector2& m);
    Vector2 MouseToFrame(float x, float y) const;
    float MarkerScale();
    Vector2 MapLocation(uint32_t map) const;
    Vector2 PlayerMapPosition();
    Vector2 MapToWorldPoint(const Vector2& m) const;

    void Update(float dt);
    void Layout(float w, float h);
    void MouseDown(const FrameMouseMsg& m);
    void MouseMove(const FrameMouseMsg& m);
    void MouseUp(const FrameMouseMsg& m);
    void Timer(uint32_t id);
    void HotKey(const FrameKeyMsg& k);
    uint32_t ChildNotify(FrameNotifyRecord* n);
    void QuestNotice(uint32_t code, intptr_t argument);

    void UpdateTags(bool visibleOnly);
    void PlaceTags();
    void RefreshTags();
    uint32_t TagsCollapsed() const;
    uint32_t TagsEnabled() const;
    void PlaceHere();
    void PlaceQuestMarkers(uint32_t quest, uint32_t map, const Vector2& position);
    void OpenInset();
    void ToggleInset();
    void PlaceInset();
    GmMapArea InsetRect() const;
    void OpenInfo(FrameId tag);
    // Sends the travel request of a map; true when a broadcast left.
    bool RequestTravel(uint32_t map, int32_t region, uint32_t language, intptr_t argument);
    void StartZoomIn(const Vector2& at);
    void StartZoomOut();
    void ZoomInStep(float dt);
    void ZoomOutStep(float dt);
    void StartPan();

    FrameId frame;
    uint32_t world;
    uint32_t wideWorld = 0;
    Vector2 downPoint;
    CMapWorldCamera camera;
    GmMapView view;
    uint32_t insetAllowed = 0;
    uint32_t state = kMapWorldCreating;
    float progress = 1.0f;
    GmMapArea area{0, 0, 0, 0};
    uint32_t phase = 3;
    Vector2 lastPlayer{0.0f, 0.0f};
    uint32_t closePending = 0; // a travel request left: the close button is pressed soon
    Vector2 size{0.0f, 0.0f};

private:
    void SetCursor(uint32_t file, int32_t hotX, int32_t hotY);
    void FadeTags(float from, float to, float seconds);
    void AfterStep();
};

intptr_t MapWorldProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
