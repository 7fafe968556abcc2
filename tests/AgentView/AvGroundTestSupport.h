// Agent view ground tests: a fake current map behind the agent map table: a rectangle, an
// altitude function (slopes), ground kinds by region, a fixed environment record and
// overlays that record what is done to them.
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace avground {

// An overlay of the fake map: what its creator and owner did to it.
class CFakeOverlay : public CRefObject {
public:
    // Defined further down because it needs Fake(), which in turn needs this class.
    ~CFakeOverlay() override;
    // Tells which shape counts: radius when true, rect when false. Setting either shape later
    // switches it.
    bool circle = false;
    float radius = 0.0f;
    Rect rect{};
    // Only the first layer's texture is kept, and it is borrowed: the overlay neither duplicates
    // nor closes it.
    HGrTexture texture = HGrTexture::None;
    uint32_t layerFlags = 0;
    PathPos position{};
    Vector2 direction{};
    uint32_t positioned = 0; // SetPosition calls
    Color32 colour = 0xFFFFFFFFu;
    // Counted apart from the value, so a test can tell a colour set again to the same value from
    // one never set.
    uint32_t colourCalls = 0;
    float scale = 1.0f;
    // Every scale in the order it was set, while scale holds just the latest; alphas and alpha
    // work the same way.
    std::vector<float> scales;
    uint32_t alpha = 255;
    std::vector<uint32_t> alphas;
    uint32_t hidden = 0;
    uint32_t textureSets = 0;
};

// The area includes its left and top edges and excludes right and bottom, so of two regions
// sharing an edge only one matches a point on it.
struct KindRegion {
    Rect area;
    uint32_t kind;
};

// The state behind the map calls. They read it at each call, so a test can change the ground after
// the map is installed.
struct FakeMap {
    Rect rect{-20000.0f, -20000.0f, 20000.0f, 20000.0f};
    bool hasRect = true;
    std::function<float(float, float)> altitude = [](float, float) { return 0.0f; };
    // Up is -z, so flat ground has the normal (0, 0, -1).
    std::function<Vector3(float, float)> normal = [](float, float) { return Vector3{0.0f, 0.0f, -1.0f}; };
    std::vector<KindRegion> kinds; // first match wins; 4 elsewhere
    // Answered for environment kind 0; every other kind gets sunRecord.
    uint32_t shadowRecord[5] = {};
    uint32_t sunRecord[5] = {};
    bool hasEnvironment = true;
    // Pointers that own nothing: an overlay adds itself through NewOverlay and leaves in its
    // destructor. An empty list therefore means that every overlay has been released.
    std::vector<CFakeOverlay*> live;
    uint32_t closed = 0;
    std::vector<std::string> calls;
};

// One map for the whole program, reached through a function because the table's lambdas capture
// nothing.
inline FakeMap& Fake() {
    static FakeMap s_map;
    return s_map;
}

// Runs when the overlay object is destroyed. It counts in closed even if the overlay was never
// listed as live.
inline CFakeOverlay::~CFakeOverlay() {
    auto& live = Fake().live;
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i] == this) {
            live.erase(live.begin() + long(i));
            break;
        }
    ++Fake().closed;
}

// The static_cast relies on every handle with this tag having been made by NewOverlay; the map
// calls use the result directly, so they need a live handle.
inline CFakeOverlay* Overlay(HMapOverlay h) {
    return static_cast<CFakeOverlay*>(HandleGetObject(reinterpret_cast<HandleRecord*>(h), HandleTagMapOverlay));
}

// Gives the bits of the float, not its rounded value: 1.0f becomes 0x3F800000. This is the form
// for putting a float into a word array such as an environment record.
inline uint32_t FloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Lists the overlay as live and wraps it in a handle, which the caller must close for the overlay
// to go away.
inline HMapOverlay NewOverlay(CFakeOverlay* o) {
    Fake().live.push_back(o);
    return HMapOverlay(reinterpret_cast<uintptr_t>(HandleCreate(o, "HMapOverlay", HandleTagMapOverlay)));
}

// Builds the table once, on the first call. Entries not assigned here stay null.
inline const AgentMapCalls& FakeCalls() {
    static AgentMapCalls c = [] {
        AgentMapCalls t{};
        t.MapGetRect = [](Rect* r) -> uint32_t {
            // Without a rectangle the call answers 0 and leaves the output untouched.
            if (!Fake().hasRect) return 0;
            *r = Fake().rect;
            return 1;
        };
        t.MapGetAltitude = [](const PathPos& p, float) { return Fake().altitude(p.x, p.y); };
        // Answers 1 everywhere, even outside the map's rectangle; only the altitude and normal
        // functions decide the result.
        t.MapQueryAltitude = [](const PathPos& p, float* a, float, Vector3* n) -> uint32_t {
            *a = Fake().altitude(p.x, p.y);
            *n = Fake().normal(p.x, p.y);
            return 1;
        };
        t.MapGetEnvironmentRecord = [](uint32_t kind, uint32_t rec[5]) -> uint32_t {
            if (!Fake().hasEnvironment) return 0;
            // 20 bytes are the five words of a record.
            std::memcpy(rec, kind == 0 ? Fake().shadowRecord : Fake().sunRecord, 20);
            return 1;
        };
        t.MapGetSurfaceKind = [](const PathPos& p) -> uint32_t {
            // The order of the regions matters: where two overlap, the one added first gives the
            // kind.
            for (const KindRegion& k : Fake().kinds)
                if (p.x >= k.area.left && p.x < k.area.right && p.y >= k.area.top && p.y < k.area.bottom) return k.kind;
            return 4;
        };
        t.MapGetGroundNormal = [](const PathPos& p, Vector3* n, float) -> uint32_t {
            *n = Fake().normal(p.x, p.y);
            return 1;
        };
        t.MapOverlayCreate = [](uint32_t count, const HGrTexture* tex, float radius, const uint32_t* flags) {
            CFakeOverlay* o = new CFakeOverlay();
            o->circle = true;
            o->radius = radius;
            o->texture = count ? tex[0] : HGrTexture::None;
            o->layerFlags = flags ? flags[0] : 0;
            // Only the two create calls write to this log; later changes show in the overlay's own
            // fields.
            Fake().calls.push_back("create circle");
            return NewOverlay(o);
        };
        t.MapOverlayCreateRect = [](const Rect& r, uint32_t count, const HGrTexture* tex, const uint32_t* flags) {
            CFakeOverlay* o = new CFakeOverlay();
            o->rect = r;
            o->texture = count ? tex[0] : HGrTexture::None;
            o->layerFlags = flags ? flags[0] : 0;
            Fake().calls.push_back("create rect");
            return NewOverlay(o);
        };
        t.MapOverlaySetRect = [](HMapOverlay h, const Rect& r) {
            Overlay(h)->circle = false;
            Overlay(h)->rect = r;
        };
        t.MapOverlaySetRadius = [](HMapOverlay h, float r) {
            Overlay(h)->circle = true;
            Overlay(h)->radius = r;
        };
        t.MapOverlaySetPosition = [](HMapOverlay h, const PathPos& p, const Vector2& d) {
            Overlay(h)->position = p;
            Overlay(h)->direction = d;
            ++Overlay(h)->positioned;
        };
        t.MapOverlaySetColor = [](HMapOverlay h, Color32 c) {
            Overlay(h)->colour = c;
            ++Overlay(h)->colourCalls;
        };
        t.MapOverlaySetTexture = [](HMapOverlay h, uint32_t, HGrTexture tex) {
            Overlay(h)->texture = tex;
            ++Overlay(h)->textureSets;
        };
        t.MapOverlayGetTexture = [](HMapOverlay h, uint32_t) {
            // Returns a new handle that the caller must close. None is passed back as it is, since
            // there is nothing to duplicate.
            HGrTexture tex = Overlay(h)->texture;
            if (tex == HGrTexture::None) return tex;
            return HGrTexture(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(tex))));
        };
        t.MapOverlaySetScale = [](HMapOverlay h, float s) {
            Overlay(h)->scale = s;
            Overlay(h)->scales.push_back(s);
        };
        t.MapOverlaySetAlpha = [](HMapOverlay h, uint8_t a) {
            Overlay(h)->alpha = a;
            Overlay(h)->alphas.push_back(a);
        };
        t.MapOverlayHide = [](HMapOverlay h) { Overlay(h)->hidden = 1; };
        t.MapOverlayShow = [](HMapOverlay h) { Overlay(h)->hidden = 0; };
        return t;
    }();
    return c;
}

// Resets the fake map to a flat 40,000-inch square with no environment values and installs it.
inline void InstallFakeMap() {
    // Resets every field but live, since overlays that are still held take themselves off that
    // list when they are released.
    FakeMap& m = Fake();
    m.rect = {-20000.0f, -20000.0f, 20000.0f, 20000.0f};
    m.hasRect = true;
    m.altitude = [](float, float) { return 0.0f; };
    m.normal = [](float, float) { return Vector3{0.0f, 0.0f, -1.0f}; };
    m.kinds.clear();
    std::memset(m.shadowRecord, 0, sizeof m.shadowRecord);
    std::memset(m.sunRecord, 0, sizeof m.sunRecord);
    m.hasEnvironment = true;
    m.closed = 0;
    m.calls.clear();
    AgentSetMapCalls(&FakeCalls());
}

// Takes away only the table. The state in Fake() remains, so live and closed can still be read
// afterwards.
inline void RemoveFakeMap() { AgentSetMapCalls(nullptr); }

// A new overlay of the fake map (for decals).
inline HMapOverlay MakeOverlay() {
    // Made without the map table, so nothing is added to calls. The caller owns the handle until
    // it passes it on.
    CFakeOverlay* o = new CFakeOverlay();
    o->circle = true;
    o->radius = 10.0f;
    return NewOverlay(o);
}

} // namespace avground
