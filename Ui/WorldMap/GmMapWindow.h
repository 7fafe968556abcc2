// GmMapWindow: the world map window (MapWindowProc), a flat top-down map of the map the player
// is on that follows the player, pans with a left-button drag and zooms with the right button
// or the wheel. It is the in-game view's window "MapWindow" (a stand-alone dialog) and the
// world map frame's inset (frame style bit 0x1000), which also draws a pointer wedge toward the
// point its parent names with control message 70.
//
// What the window shows comes from its layers (CMapWindowLayer), made at creation by the layer
// makers that their modules install (MapWindowSetLayerMaker); a kind without a maker is left
// out. The window owns its layers and deletes them with itself. Every layer draws after CMapWindowView::SetupTransforms, in drawing space: a map-unit
// point (mx, my) at (mx, -my, 0).
//
// Drops (message 38, drag kind 0) inside the current map's rectangle raise notification 6 with a
// pointer to the world point; elsewhere nothing is raised and the drag is not accepted.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/WorldMap/GmMapHelpers.h"

#include <cstdint>

constexpr uint32_t kMapWindowInsetStyle = 0x1000;
constexpr uint32_t kMapWindowNotifyDrop = 6;
constexpr uint32_t kMapWindowCtlPointer = 70;
constexpr uint32_t kMapWindowArrowTexture = 23867;
constexpr uint32_t kMapWindowArrowObserving = 158487;
// The player's arrow: a 32 x 32 quad around the position, its point up the model's y (the
// compass draws it too).
HGrModel MapWindowMakeArrow(bool observing);
constexpr uint32_t kMapWindowDragCursor = 89821;
constexpr uint32_t kMapWindowTitle = 699;
constexpr uint32_t kMapWindowTitleNamed = 55784;
constexpr float kMapWindowHold = 1.0f;
constexpr float kMapWindowHoldObserving = 6.0f;
constexpr float kMapWindowOwnImageZoom = 2.5f;

class CMapWindowView;

// A layer of the window: drawing and input of one kind of content.
class CMapWindowLayer {
public:
    explicit CMapWindowLayer(CMapWindowView* view) : m_view(view) {}
    virtual ~CMapWindowLayer() = default;
    virtual void Update(float dt) { (void)dt; }
    // A press no other layer took: non-zero takes it (no drag starts).
    virtual uint32_t OnMouseDown(const FrameMouseMsg& m) { return (void)m, 0; }
    virtual void OnMouseMove(const FrameMouseMsg& m) { (void)m; }
    virtual void OnNotify(uint32_t code, intptr_t argument) { (void)code, (void)argument; }
    virtual void OnZoomChanged() {}
    virtual void Draw() {}
    virtual void DrawOverlay() {}

protected:
    CMapWindowView* m_view;
};

// The layer kinds in creation order, and the makers that build them.
enum MapWindowLayerKind : uint32_t {
    kMapLayerImage = 0,  // the map's own image (maps drawn from their own image)
    kMapLayerWorld = 1,  // the world picture around the area (every other map)
    kMapLayerFlags = 2,  // party and hero flags (in an instance with a party or heroes)
    kMapLayerMarkers = 3,
    kMapLayerAgents = 4, // while observing
    kMapLayerKindCount = 5,
};
using MapWindowLayerMaker = CMapWindowLayer* (*)(CMapWindowView* view);
void MapWindowSetLayerMaker(uint32_t kind, MapWindowLayerMaker maker);

// Where a view of the current map lies: its world, area rectangle and the rectangle the visible
// part must stay inside (map units).
struct MapWindowPlace {
    uint32_t world;
    GmMapArea area;
    GmMapArea clamp;
};
// With its own image: area = clamp = {0, 0, floor(map width / 96), floor(map height / 96)}.
// Otherwise the map's area rectangle (an all-zero one becomes the empty rectangle at the
// location point) inside the world's bounds (an area that does not overlap them is its own
// clamp).
MapWindowPlace MapWindowPlaceOf(const ConstMissionRow& map, uint32_t instanceType, bool ownImage, const Rect& mapRect);

class CMapWindowView {
public:
    CMapWindowView(FrameId frame, const MapWindowPlace& place, const Rect& mapRect, bool hasMapRect);
    virtual ~CMapWindowView() = default;
    // May change the visible extent and the centre just before drawing.
    virtual void AdjustExtent(Vector2* extent, Vector2* centre) { (void)extent, (void)centre; }
    virtual float GetZoom() const = 0; // screen units per map unit
    virtual uint32_t IsStandalone() const = 0;
    virtual void SetCenter(const Vector2& point, bool immediate) = 0;

    // Stores the dialog's zoom (1 to 3.5) in the game-view context, then re-centres at once.
    void SetZoom(float zoom);
    Vector2 ClampCenter(const Vector2& point) const;
    Vector2 GetExtent() const;
    // Content coordinates (-1 to 1, y up) to map units, around the current centre.
    Vector2 ContentToMap(const Vector2& p) const;
    // Map units to the current map's world units (inches).
    Vector2 MapToWorld(const Vector2& m) const;
    Vector2 WorldToMap(const Vector2& w) const;
    // Whether a world point lies inside the current map's rectangle (minX <= x < maxX, ...).
    bool IsInMap(const Vector2& world) const;
    bool IsInside(const Vector2& point, float margin) const;
    // The player's position in map units (the player agent, else the world marker the camera
    // follows), kept as the last known one; the last known one when there is neither.
    Vector2 GetPlayerPosition();
    // The camera's transforms of the drawing space (stacks 0 and 1).
    void SetupTransforms();

    Vector2 lastKnown;
    FrameId frame;
    Vector2 size{0.0f, 0.0f};
    GmMapSpring spring;
    GmMapArea clamp;
    uint32_t world;
    GmMapArea area;
    Rect mapRect;
    bool hasMapRect;
};

// The stand-alone window: zoom from the game-view context.
class CMapWindowViewDialog : public CMapWindowView {
public:
    using CMapWindowView::CMapWindowView;
    float GetZoom() const override { return GmMapGetWindowZoom(); }
    uint32_t IsStandalone() const override { return 1; }
    void SetCenter(const Vector2& point, bool immediate) override;
};

// The world map frame's inset: zoom 1, always the area's centre, fitted to the visible part of
// its frame.
class CMapWindowViewInset : public CMapWindowView {
public:
    using CMapWindowView::CMapWindowView;
    void AdjustExtent(Vector2* extent, Vector2* centre) override;
    float GetZoom() const override { return 1.0f; }
    uint32_t IsStandalone() const override { return 0; }
    void SetCenter(const Vector2& point, bool immediate) override;
};

class CMapWindow {
public:
    CMapWindow(FrameId frame, CMapWindowView* view);
    ~CMapWindow();
    CMapWindow(const CMapWindow&) = delete;
    CMapWindow& operator=(const CMapWindow&) = delete;

    // Following: one frame of dt seconds with the followed point (map units).
    void Follow(float dt, const Vector2& player, bool observing);
    // Input in content coordinates; each returns what the frame answers.
    void MouseDown(const FrameMouseMsg& m);
    void MouseMove(const FrameMouseMsg& m);
    void MouseUp();
    void Wheel(const FrameMouseMsg& m);
    // A drop: 1 (and notification 6 with the world point) when it lies inside the map.
    uint32_t Drop(const FrameDragMsg& d);
    uint32_t DragOver(const FrameDragMsg& d) const;
    void AddLayer(CMapWindowLayer* layer) { layers.Add(layer); }

    Vector2 size{0.0f, 0.0f};
    uint32_t dragging = 0;
    Vector2 dragLast{0.0f, 0.0f};
    FrameId frame;
    Vector2 lastPlayer{0.0f, 0.0f};
    Array<CMapWindowLayer*> layers;
    float arrowAlpha = 1.0f;
    HGrModel arrow = HGrModel::None;
    float holdTime = 0.0f;
    CMapWindowView* view;
    Vector2 pointerTarget{0.0f, 0.0f};
    Vector2 dropPoint{0.0f, 0.0f}; // the world point of the last accepted drop
};

intptr_t MapWindowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The pointer wedge (draw message 8, layer bit 0): a translucent triangle pair from the drawn
// rectangle toward a point of the frame's parent (the inset's and the information panel's).
void MapWindowAddWedge(FrameId frame, const FrameDrawRecord* d, const Vector2& pointerTarget);
