// GmMapHelpers: the coordinate conversions and map queries every world-map window shares (the
// map window, the world map frame, its location tags and information panel, the frontier lines
// and the compass).
//
// Map units: the flat coordinates of a world, 1 unit = 96 inches, x east, y south (down the
// screen, opposite to world y). Every map has an area rectangle and a location point in map
// units; a world has its bounds. Map models are built with model y = -(map y).
//
// Map ids from outside (quest markers, ports, redirects) go through ConstMissionFind: 877 and
// above is "no map". An unset point has both coordinates +infinity.
// Threads: the main thread only (the services' state is read).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"

#include <cstdint>

struct ConstMissionRow;

// A rectangle in map units {x0, y0, x1, y1}; empty unless x0 < x1 and y0 < y1.
struct GmMapArea {
    uint32_t x0, y0, x1, y1;
};

constexpr float kGmMapInchesPerUnit = 96.0f;
constexpr uint32_t kGmMapNone = 877;
// Map record flags (word 4).
constexpr uint32_t kGmMapFlagHidden = 0x20;
constexpr uint32_t kGmMapFlagPort = 0x10000;     // no travel request to the map itself
constexpr uint32_t kGmMapFlagOwnImage = 0x40000; // drawn from its own image
constexpr uint32_t kGmMapFlagRedirect = 0x8000000;
// Allegiance 4: held by nobody.
constexpr uint32_t kGmMapAllegianceNone = 4;

const ConstMissionRow* GmMapFindRow(uint32_t map);

inline bool GmMapAreaIsEmpty(const GmMapArea& a) { return !(a.x0 < a.x1 && a.y0 < a.y1); }
inline bool GmMapAreaIsZero(const GmMapArea& a) { return (a.x0 | a.y0 | a.x1 | a.y1) == 0; }
// The unset point (+infinity, +infinity) and its test (set when x is finite).
Vector2 GmMapUnsetPoint();
bool GmMapPointIsSet(const Vector2& p);

// The area rectangle of a map: in an instance (instance type non-zero) rectangle B (rect2) when
// any of its words is non-zero, else A (rect1); outside an instance A when any of its words is
// non-zero, else B. The first form reads the mission service's instance type.
GmMapArea GmMapGetAreaRect(uint32_t mapId); // all zero for no map
GmMapArea GmMapGetAreaRectOf(const ConstMissionRow& row, uint32_t instanceType);

// A world point (inches of the current map) in map units over an area rectangle:
// (x0 + (x - minX) / 96, y0 + (maxY - y) / 96) with the map's rectangle; (x0, y0) for an empty
// area. The first form reads MapGetRect (without a current map: the area's corner).
Vector2 GmMapWorldToMap(const GmMapArea& area, const Vector2& world);
Vector2 GmMapWorldToMapIn(const GmMapArea& area, const Rect& mapRect, const Vector2& world);
// The inverse over the map rectangle: ((m.x - x0) 96 + minX, maxY - (m.y - y0) 96).
Vector2 GmMapMapToWorldIn(const GmMapArea& area, const Rect& mapRect, const Vector2& map);

// Where a map is drawn on the current world: unset for no map, an empty current area or a map
// of another world (MissionCliGetMapWorldIndex); else its location point (x, y - 35) when either
// word is non-zero, else the centre of its area rectangle (unsigned halving) when that is not
// all zero, else unset.
Vector2 GmMapGetLocation(const GmMapArea& currentArea, uint32_t mapId);

// 1 while observing, or when the current map has its own image, its flags have 0x40000 and the
// instance type is non-zero.
uint32_t GmMapUsesOwnImage();

// The two-dimensional critically damped spring: the one-dimensional step of UiSpringStep per
// component, with one smoothing time.
struct GmMapSpring {
    float smoothTime;
    Vector2 current;
    Vector2 target;
    Vector2 velocity;
};
void MathSmoothDamp2(GmMapSpring* state, float dt);

// The map of the active quest's marker, 877 when there is none (or the service's map id is not
// a map).
uint32_t GmMapGetQuestMapId();

// Availability bits of a location: 1 travel target, 2 icon shown, 4 name shown (see the cpp).
enum : uint32_t { kGmMapTravel = 1, kGmMapIcon = 2, kGmMapName = 4 };
uint32_t GmMapGetAvailability(uint32_t mapId);
// The side that holds a map: 0, 1, or 4 for nobody (see the cpp).
uint32_t GmMapGetAllegiance(uint32_t mapId);
// The team colour index of an allegiance (ConstColorGetTeamTint): 0 -> 1, 1 -> 2, else 5.
uint32_t GmMapAllegianceColor(uint32_t allegiance);
// The maps through which the player can sail from a world (world <= 8).
void GmMapListPorts(uint32_t world, Array<uint32_t>* out);

// The stand-alone map window's zoom, kept in the game-view context (its inventoryScale slot:
// no inventory window uses it) so that it survives closing the window until the context is
// reset (1.0 then). Set clamps into 1 to 3.5. Without a context Get gives 1 and Set does nothing.
constexpr float kGmMapZoomMin = 1.0f;
constexpr float kGmMapZoomMax = 3.5f;
float GmMapGetWindowZoom();
void GmMapSetWindowZoom(float zoom);
