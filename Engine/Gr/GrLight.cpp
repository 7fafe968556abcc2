// GrLight: lights, zones (lists and optional grids) and the least-recently-bound slot table.
#include "Engine/Gr/GrLight.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Services/Partition.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Keeps lights in zones, picks those that reach a given bound and gives them device light slots. A
// light sits in its zone's list, or in the zone's grid if it is a point light of finite range;
// Insert decides which and runs again when enabling, position or range changes. GrLightSelect
// walks the list, then the grid, and Bind sends a light's values only when the light does not
// already own its slot. Setters therefore call ReleaseSlot, so that the next Bind sends again.
// Slot table, default zone and current zone are shared through State().
constexpr char kSource[] = "GrLight";
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// What a zone's grid holds for a light: the grid's own entry first, then the light.
struct LightNode {
    IPartition::Entry entry;
    CGrLight* light;
};

} // namespace

// Holds a reference to its zone from NewLight until the destructor, so the zone outlives the plain
// light pointers in its list and grid.
class CGrLight final : public CRefObject {
public:
    ~CGrLight() override;
    CGrLightZone* zone = nullptr;
    uint32_t type = 0;
    float mainColor[3] = {};   // blue, green, red
    float secondColor[3] = {}; // blue, green, red
    float vector[3] = {};      // direction or position
    // Infinity here means the light reaches everything; secondRange sizes the box tested
    // otherwise, and must be finite for a place in the grid.
    float firstRange = kInfinity;
    float secondRange = kInfinity;
    uint32_t enabled = 1;
    // The slot last bound. It means something only while the slot table names this light as that
    // slot's owner; another light may have taken it since.
    uint32_t slot = 0;
    // 1 while zone->lights holds this light; stays 0 for a light in the grid or a disabled one.
    uint32_t inList = 0;
    LightNode node{};
};

class CGrLightZone final : public CRefObject {
public:
    ~CGrLightZone() override;
    Array<CGrLight*> lights; // directional lights first, point lights after
    uint32_t flags = 0;
    CPartition* partition = nullptr;
};

namespace {

// Owned slots form one unbroken run at the back of the order: binding moves a slot to the back,
// releasing moves it to the front. Bind's search and GrLightEndScene both rely on this.
struct SlotTable {
    CGrLight* owner[GrLightSlotCount] = {};
    uint8_t order[GrLightSlotCount]; // slot numbers, least recently bound first
    SlotTable() {
        for (uint32_t i = 0; i < GrLightSlotCount; ++i) order[i] = static_cast<uint8_t>(i);
    }
    uint32_t PositionOf(uint32_t slot) const {
        for (uint32_t i = 0; i < GrLightSlotCount; ++i)
            if (order[i] == slot) return i;
        return 0;
    }
    // Closes the gap, then writes the slot last. With four slots in order 0 1 2 3, moving slot 1
    // gives 0 2 3 1.
    void MoveToBack(uint32_t slot) {
        uint32_t p = PositionOf(slot);
        std::memmove(order + p, order + p + 1, GrLightSlotCount - 1 - p);
        order[GrLightSlotCount - 1] = static_cast<uint8_t>(slot);
    }
    void MoveToFront(uint32_t slot) {
        uint32_t p = PositionOf(slot);
        std::memmove(order + 1, order, p);
        order[0] = static_cast<uint8_t>(slot);
    }
};

struct LightState {
    // Neither zone pointer holds a reference; ~CGrLightZone resets them when the zone goes.
    CGrLightZone* defaultZone = nullptr;
    CGrLightZone* currentZone = nullptr;
    SlotTable slots;
    uint32_t frameMaximum = 0;
    // Scratch result of grid queries, reused between calls; its contents last only until the next
    // query.
    Array<void*> gathered;
};

LightState& State() {
    static LightState state;
    return state;
}

constexpr uint32_t NodeOffset() {
    return static_cast<uint32_t>(offsetof(LightNode, entry));
}

// The partition's cells are n x 96 units: n is the power of two from 2 to 32 nearest to
// 2^exponent / 96.
uint32_t GridCellsFromExponent(uint32_t exponent) {
    // Exponent 9 asks for 512 / 96 = 5.33 cells; 4 is 1.33 away and 8 is 2.67 away, so the result
    // is 4.
    const double wanted = std::ldexp(1.0, static_cast<int>(exponent > 64 ? 64 : exponent)) / IPartition::kCellUnits;
    uint32_t best = 2;
    for (uint32_t n = 4; n <= 32; n *= 2)
        if (std::fabs(n - wanted) < std::fabs(best - wanted)) best = n;
    return best;
}

// The lowest byte is blue and the top byte is ignored. Results are not clamped: a byte of 255 at
// intensity 2 gives 2.0.
void ColorFrom(float out[3], const Color32* color, float intensity) {
    Color32 c = *color;
    out[0] = static_cast<float>(c & 0xFF) / 255.0f * intensity;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f * intensity;
    out[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f * intensity;
}

// Does nothing if another light has taken the slot. Otherwise the slot becomes the first to be
// reused, and the light's next Bind has to send its values.
void ReleaseSlot(CGrLight* l) {
    SlotTable& t = State().slots;
    if (t.owner[l->slot] == l) {
        t.owner[l->slot] = nullptr;
        t.MoveToFront(l->slot);
    }
}

void RemoveFromZone(CGrLight* l) {
    CGrLightZone* z = l->zone;
    if (l->inList) {
        for (uint32_t i = 0; i < z->lights.Count(); ++i) {
            if (z->lights[i] == l) {
                z->lights.RemoveAt(i);
                break;
            }
        }
        l->inList = 0;
    }
    // Runs for listed lights too, so Remove must accept a node that the grid does not hold.
    if (z->partition) z->partition->Remove(&l->node);
}

bool Gridded(const CGrLight* l) {
    return l->type == GrLightPoint && l->zone->partition && std::isfinite(l->secondRange);
}

// Also serves to move a light: it is taken out of its old place first, so it is never held twice.
// A disabled light ends up in neither list nor grid.
void Insert(CGrLight* l) {
    RemoveFromZone(l);
    if (!l->enabled) return;
    CGrLightZone* z = l->zone;
    if (Gridded(l)) {
        // A position that is not a finite number lights nothing and stays out of the grid.
        if (std::isfinite(l->vector[0]) && std::isfinite(l->vector[1]))
            z->partition->UpdateCircle(&l->node, {l->vector[0], l->vector[1]}, l->secondRange);
        return;
    }
    if (l->type == GrLightDirectional) {
        // Grows the array by one, then shifts the old entries up: D1 P1 becomes D2 D1 P1.
        // Directional lights thus get slots before the list's point lights when slots run short.
        // Data() is read after Add, which may move the storage.
        z->lights.Add(nullptr);
        std::memmove(z->lights.Data() + 1, z->lights.Data(), (z->lights.Count() - 1) * sizeof(CGrLight*));
        z->lights[0] = l;
    } else {
        z->lights.Add(l);
    }
    l->inList = 1;
}

CGrLightZone* EnsureDefault() {
    LightState& s = State();
    if (!s.defaultZone) {
        s.defaultZone = new CGrLightZone();
        // A zone chosen earlier stays current; the new default takes over only when there is none.
        if (!s.currentZone) s.currentZone = s.defaultZone;
    }
    return s.defaultZone;
}

CGrLight* LightFrom(HGrLight h) {
    auto* o = static_cast<CGrLight*>(HandleGetObject(reinterpret_cast<HandleRecord*>(h), HandleTagGrLight));
    ED_ASSERT(o != nullptr, kSource, 20);
    return o;
}

HGrLight NewLight(CGrLightZone* zone, uint32_t type, const Color32* color, float intensity) {
    ED_ASSERT(PropIsInteractive(), kSource, 10);
    ED_ASSERT(type <= GrLightPoint, kSource, 11);
    auto* l = new CGrLight();
    l->zone = zone;
    zone->AddRef();
    l->type = type;
    ColorFrom(l->mainColor, color, intensity);
    l->node.light = l;
    Insert(l);
    return static_cast<HGrLight>(
        reinterpret_cast<uintptr_t>(HandleCreate(l, "HGrLight", HandleTagGrLight)));
}

// Copies bit patterns, not converted numbers, so infinite ranges survive: 1 type word, 9 for
// colours and vector, 2 for ranges.
void Words(const CGrLight* l, uint32_t words[12]) {
    words[0] = l->type;
    std::memcpy(words + 1, l->mainColor, 12);
    std::memcpy(words + 4, l->secondColor, 12);
    std::memcpy(words + 7, l->vector, 12);
    std::memcpy(words + 10, &l->firstRange, 4);
    std::memcpy(words + 11, &l->secondRange, 4);
}

// The light's slot on the device, sending its values when it was not bound in this scene;
// GrLightSlotCount when every slot is taken by the part's own lights.
uint32_t Bind(uint32_t deviceId, CGrLight* l, uint32_t mask) {
    SlotTable& t = State().slots;
    if (t.owner[l->slot] == l) {
        t.MoveToBack(l->slot);
        return l->slot;
    }
    uint32_t slot = GrLightSlotCount;
    // Returning to the previous slot if it is free leaves other lights' slots undisturbed.
    if (!t.owner[l->slot]) {
        slot = l->slot;
    } else {
        // Takes the least recently bound slot outside the mask. Free slots come first in the
        // order; after them a bound light loses its slot and is sent again when next needed.
        for (uint32_t i = 0; i < GrLightSlotCount; ++i) {
            if (!(mask & (1u << t.order[i]))) {
                slot = t.order[i];
                break;
            }
        }
    }
    if (slot == GrLightSlotCount) return slot;
    t.owner[slot] = l;
    t.MoveToBack(slot);
    l->slot = slot;
    auto* rec = static_cast<GrDdiLight*>(GrDeviceAppendCommand(deviceId, 2, sizeof(GrDdiLight)));
    rec->h.code = GrDdiCmdLight;
    rec->slot = slot;
    Words(l, rec->words);
    return slot;
}

// Tests a box, not a sphere, so it may accept too much: with range 10 around the origin, the point
// (9, 9, 9) passes although it is about 15.6 away.
bool Reaches(const CGrLight* l, const GrBound& bounds) {
    if (l->firstRange == kInfinity) return true;
    float r = l->secondRange;
    return GrBoundTouchesBox(bounds, {l->vector[0] - r, l->vector[1] - r, l->vector[2] - r},
                             {l->vector[0] + r, l->vector[1] + r, l->vector[2] + r}) != 0;
}

bool Take(uint32_t deviceId, CGrLight* l, uint32_t* lightSet, uint32_t* mask, uint32_t* count) {
    uint32_t slot = Bind(deviceId, l, *mask);
    if (slot == GrLightSlotCount) return false;
    *lightSet |= 1u << slot;
    *mask |= 1u << slot;
    ++*count;
    return true;
}

// Stops at the first light that finds no slot and returns false; lights taken before that stay in
// lightSet and mask.
bool ChooseFromZone(uint32_t deviceId, CGrLightZone* z, const GrBound& bounds, uint32_t pointLights,
                    uint32_t* lightSet, uint32_t* mask) {
    uint32_t count = 0;
    bool ok = true;
    // The list holds directional lights and, in a zone with a grid, only infinite-range point lights.
    for (uint32_t i = 0; ok && i < z->lights.Count(); ++i) {
        CGrLight* l = z->lights[i];
        if (l->type == GrLightPoint && !pointLights) continue;
        if (!Reaches(l, bounds)) continue;
        ok = Take(deviceId, l, lightSet, mask, &count);
    }
    if (ok && z->partition && pointLights) {
        Array<void*>& found = State().gathered;
        found.Truncate(0);
        const Vector3& c = bounds.center;
        float r = bounds.radius;
        // The grid knows only x and y, so height is left to the Reaches test below.
        z->partition->Gather({c.x - r, c.y - r, c.x + r, c.y + r}, &found);
        for (uint32_t i = 0; ok && i < found.Count(); ++i) {
            CGrLight* l = static_cast<LightNode*>(found[i])->light;
            if (std::isfinite(l->firstRange) && !Reaches(l, bounds)) continue;
            ok = Take(deviceId, l, lightSet, mask, &count);
        }
    }
    // Counts one zone in one call: 3 lights from the model's zone and 2 from the default zone
    // record 3, not 5.
    if (count > State().frameMaximum) State().frameMaximum = count;
    return ok;
}

// Initialised at program start purely for its side effect of installing the two hooks.
const bool s_installed = [] {
    GrHooks& h = GrHooksGet();
    h.lightEndScene = &GrLightEndScene;
    h.lightEndFrame = &GrLightEndFrame;
    return true;
}();

} // namespace

// The zone reference goes last, since RemoveFromZone still uses the zone and Release may destroy
// it.
CGrLight::~CGrLight() {
    RemoveFromZone(this);
    ReleaseSlot(this);
    zone->Release();
}

CGrLightZone::~CGrLightZone() {
    LightState& s = State();
    // The default is cleared before the current zone falls back to it; otherwise a zone that is
    // both would leave a dangling current pointer.
    if (s.defaultZone == this) s.defaultZone = nullptr;
    if (s.currentZone == this) s.currentZone = s.defaultZone;
    delete partition;
}

HGrLight GrLightCreate(uint32_t type, const Color32* color, float intensity) {
    return NewLight(EnsureDefault(), type, color, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const Color32* color, float intensity) {
    return NewLight(GrLightZoneFromHandle(zone), type, color, intensity);
}

void GrLightClose(HGrLight light) {
    HandleClose(reinterpret_cast<HandleRecord*>(light));
}

static void SetEnabled(HGrLight h, uint32_t enabled) {
    CGrLight* l = LightFrom(h);
    if (l->enabled == enabled) return;
    l->enabled = enabled;
    // Insert alone would only take a disabled light out of its zone; its slot has to be given up
    // separately.
    ReleaseSlot(l);
    Insert(l);
}

void GrLightEnable(HGrLight light) {
    SetEnabled(light, 1);
}

void GrLightDisable(HGrLight light) {
    SetEnabled(light, 0);
}

void GrLightSetDiffuse(HGrLight light, const Color32* color, float intensity) {
    CGrLight* l = LightFrom(light);
    ColorFrom(l->mainColor, color, intensity);
    ReleaseSlot(l);
}

void GrLightSetAmbient(HGrLight light, const Color32* color, float intensity) {
    CGrLight* l = LightFrom(light);
    ColorFrom(l->secondColor, color, intensity);
    ReleaseSlot(l);
}

void GrLightSetDirection(HGrLight light, const Vector3* direction, uint32_t transform) {
    CGrLight* l = LightFrom(light);
    ED_ASSERT(l->type == GrLightDirectional, kSource, 30);
    Vector3 d = *direction;
    if (transform) GrTransTransformVectors(GrStackObject, 0, 1, &d);
    // Holds the squared length, which is then replaced in place by its inverse root: (0, 3, 4)
    // gives 25, then about 0.2, so the stored direction is about (0, 0.6, 0.8).
    float inv = d.x * d.x + d.y * d.y + d.z * d.z;
    MathFastInvSqrt(&inv);
    l->vector[0] = d.x * inv;
    l->vector[1] = d.y * inv;
    l->vector[2] = d.z * inv;
    ReleaseSlot(l);
}

void GrLightSetPosition(HGrLight light, const Vector3* position, uint32_t transform) {
    CGrLight* l = LightFrom(light);
    ED_ASSERT(l->type == GrLightPoint, kSource, 40);
    Vector3 p = *position;
    if (transform) GrTransTransformPoints(GrStackObject, 0, 1, &p);
    if (p.x == l->vector[0] && p.y == l->vector[1] && p.z == l->vector[2]) return;
    l->vector[0] = p.x;
    l->vector[1] = p.y;
    l->vector[2] = p.z;
    ReleaseSlot(l);
    // The grid files the light by position and range, so a change to either must place it again;
    // colour and direction do not affect placement.
    Insert(l);
}

void GrLightSetRange(HGrLight light, float firstRange, float secondRange) {
    CGrLight* l = LightFrom(light);
    ED_ASSERT(l->type == GrLightPoint, kSource, 50);
    if (firstRange == l->firstRange && secondRange == l->secondRange) return;
    l->firstRange = firstRange;
    l->secondRange = secondRange;
    ReleaseSlot(l);
    Insert(l);
}

void GrLightGetWords(HGrLight light, uint32_t words[12]) {
    Words(LightFrom(light), words);
}

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    ED_ASSERT(PropIsInteractive(), kSource, 12);
    auto* z = new CGrLightZone();
    z->flags = flags;
    return static_cast<HGrLightZone>(
        reinterpret_cast<uintptr_t>(HandleCreate(z, "HGrLightZone", HandleTagGrLightZone)));
}

void GrLightZoneClose(HGrLightZone zone) {
    HandleClose(reinterpret_cast<HandleRecord*>(zone));
}

CGrLightZone* GrLightZoneFromHandle(HGrLightZone zone) {
    auto* z = static_cast<CGrLightZone*>(
        HandleGetObject(reinterpret_cast<HandleRecord*>(zone), HandleTagGrLightZone));
    ED_ASSERT(z != nullptr, kSource, 21);
    return z;
}

void GrLightZoneSetCurrent(HGrLightZone zone) {
    State().currentZone = GrLightZoneFromHandle(zone);
}

void GrLightZoneResetCurrent() {
    // May set null if no default zone exists; EnsureDefault then makes the default current when it
    // creates it.
    State().currentZone = State().defaultZone;
}

CGrLightZone* GrLightZoneGetCurrent() {
    return State().currentZone;
}

void GrLightZoneAddRef(CGrLightZone* zone) {
    zone->AddRef();
}

void GrLightZoneRelease(CGrLightZone* zone) {
    zone->Release();
}

CGrLightZone* GrLightZoneGetDefault() {
    return State().defaultZone;
}

uint32_t GrLightZoneSetPartition(HGrLightZone zone, const Rect& bounds, uint32_t cellShift) {
    CGrLightZone* z = zone == HGrLightZone::None ? EnsureDefault() : GrLightZoneFromHandle(zone);
    const uint32_t n = GridCellsFromExponent(cellShift);
    // Checked before anything is changed, so a refusal leaves the zone's lights and any old grid
    // intact.
    if (!CPartition::BoundsFit(bounds, n)) {
        LogPrintfA(LogProblem,
                   "GrLight: light zone grid over (%g, %g, %g, %g) with cells of %u units refused; the zone keeps "
                   "its lights as they were.\n",
                   bounds.left, bounds.top, bounds.right, bounds.bottom, n * IPartition::kCellUnits);
        return 0;
    }
    auto* grid = new CPartition(NodeOffset());
    grid->SetBounds(bounds, n);
    if (z->partition) {
        // Lights in the old grid go back to the list first; Insert below places them again.
        Array<void*> all;
        z->partition->Gather({-3e38f, -3e38f, 3e38f, 3e38f}, &all);
        delete z->partition;
        // Must be null before the Insert calls: Gridded then fails and sends each light to the
        // list, and RemoveFromZone does not touch the deleted grid.
        z->partition = nullptr;
        for (void* node : all) Insert(static_cast<LightNode*>(node)->light);
    }
    z->partition = grid;
    // Loops over a separate array because Insert removes entries from z->lights. The new grid is
    // already set, as Gridded requires it.
    Array<CGrLight*> listed = z->lights;
    for (CGrLight* l : listed)
        if (l->enabled && Gridded(l)) Insert(l);
    return 1;
}

// Returns 0 when slots run out, 1 otherwise, even with no zone at all. Unlike lightSet, slotsUsed
// is added to, not cleared: entering with slots 0 and 1 marked and binding slot 2 gives lightSet 4
// and slotsUsed 7.
uint32_t GrLightSelect(uint32_t deviceId, CGrLightZone* modelZone, const GrBound& bounds, uint32_t pointLights,
                       uint32_t* lightSet, uint32_t* slotsUsed) {
    *lightSet = 0;
    CGrLightZone* z = modelZone ? modelZone : State().currentZone;
    if (!z) return 1;
    if (!ChooseFromZone(deviceId, z, bounds, pointLights, lightSet, slotsUsed)) return 0;
    CGrLightZone* d = State().defaultZone;
    if (d && z != d && !(z->flags & GrLightZoneExclusive))
        if (!ChooseFromZone(deviceId, d, bounds, pointLights, lightSet, slotsUsed)) return 0;
    return 1;
}

void GrLightEndScene() {
    SlotTable& t = State().slots;
    // Owned slots sit together at the back, so the first free one ends the walk. The order and
    // each light's slot number are kept, so a light can return to its slot in the next scene,
    // sending its values again.
    for (uint32_t i = GrLightSlotCount; i-- > 0;) {
        uint32_t slot = t.order[i];
        if (!t.owner[slot]) break;
        t.owner[slot] = nullptr;
    }
}

void GrLightEndFrame() {
    GrPerfAdd(GrPerfLights, State().frameMaximum);
    State().frameMaximum = 0;
}

uint32_t GrLightFrameMaximum() {
    return State().frameMaximum;
}
