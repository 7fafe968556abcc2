// AvGround: checked access to the map's ground, environment and overlays for the agent view.
#include "Engine/AgentView/AvGround.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"

#include <cmath>
#include <cstring>

namespace {

// Answers questions about the current map and drives its ground overlays, mostly through the
// function table that AgentMapGetCalls returns. Queries call the map, test the result and either
// pass it on or substitute a fixed fallback, logging a value they refuse. Overlay functions
// forward to their table entry when both the overlay and the entry exist. Nothing is stored here:
// the table is fetched again at each use, so a changed entry takes effect on the next call.
const AgentMapCalls& Map() { return AgentMapGetCalls(); }

// The limit itself is excluded: 999999 passes, while 1000000 and -1000000 are refused.
bool Usable(float v) { return std::isfinite(v) && std::fabs(v) < kAvGroundAltitudeLimit; }

// Environment records are plain 32-bit words, some of which carry float bits. Copying the bytes
// keeps the bit pattern, so 0x3F800000 becomes 1.0, where a cast of the value would give about
// 1.07e9.
float FloatOf(uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

} // namespace

// The caller's rectangle is written only on success; on 0 it keeps its earlier contents.
uint32_t AvGroundGetRect(Rect* rect) {
    Rect r{};
    if (!AgentMapGetRect(&r)) return 0;
    // An empty rectangle is refused too: left 0 with right 0 fails the strict comparison.
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom) ||
        !(r.right > r.left) || !(r.bottom > r.top)) {
        LogPrintfA(LogProblem, "Agent view: the map rectangle (%g, %g, %g, %g) is not usable", double(r.left),
                   double(r.top), double(r.right), double(r.bottom));
        return 0;
    }
    *rect = r;
    return 1;
}

// On 0 the caller's z is left as it was, so the result must be tested before z is used.
uint32_t AvGroundAltitude(float x, float y, float* z) {
    const float h = AgentMapGetAltitude(PathPos{x, y, 0, 0}, 0.0f);
    if (!Usable(h)) {
        LogPrintfA(LogProblem, "Agent view: ground altitude %g at (%g, %g) refused", double(h), double(x), double(y));
        return 0;
    }
    *z = h;
    return 1;
}

// Up is negative z here, which is why flat ground answers (0, 0, -1).
Vector3 AvGroundNormal(const PathPos& p) {
    const Vector3 up{0.0f, 0.0f, -1.0f};
    if (!Map().MapGetGroundNormal) return up;
    Vector3 n = up;
    if (!Map().MapGetGroundNormal(p, &n, 0.0f)) return up;
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A NaN in one component spreads to the length, so this one test covers all three. The lower
    // bound keeps the division below from blowing up on a near-zero vector.
    if (!std::isfinite(len) || len < 1e-6f) {
        LogPrintfA(LogProblem, "Agent view: ground normal at (%g, %g) is not usable", double(p.x), double(p.y));
        return up;
    }
    return {n.x / len, n.y / len, n.z / len};
}

// Without a map entry the answer is kind 4. Multiples of 4 pass, and so does 0xFFFFFFFF, which
// needs its own test because its remainder is 3; a 6 is logged and becomes 0xFFFFFFFF.
uint32_t AvGroundKind(const PathPos& p) {
    if (!Map().MapGetSurfaceKind) return 4;
    const uint32_t kind = Map().MapGetSurfaceKind(p);
    if (kind % 4 != 0 && kind != 0xFFFFFFFFu) {
        LogPrintfA(LogProblem, "Agent view: ground kind %u at (%g, %g) is not a kind", kind, double(p.x), double(p.y));
        return 0xFFFFFFFFu;
    }
    return kind;
}

float AvGroundSunElevation() {
    uint32_t rec[5] = {};
    if (!Map().MapGetEnvironmentRecord || !Map().MapGetEnvironmentRecord(1, rec)) return 0.0f;
    // The elevation travels as float bits in word 4 of record 1.
    const float e = FloatOf(rec[4]);
    if (std::isnan(e)) {
        LogPrintfA(LogProblem, "Agent view: the sun's elevation is not a number; taken as 0");
        return 0.0f;
    }
    return e;
}

// Record 0 alternates colour words (0 and 2) with float words (1 and 3).
AvShadowLight AvGroundShadowLight() {
    uint32_t rec[5] = {};
    if (!Map().MapGetEnvironmentRecord || !Map().MapGetEnvironmentRecord(0, rec)) return {0, 0.0f, 0, 0.0f};
    AvShadowLight l{rec[0], FloatOf(rec[1]), rec[2], FloatOf(rec[3])};
    if (!std::isfinite(l.x) || !std::isfinite(l.y)) {
        LogPrintfA(LogProblem, "Agent view: the shadow lighting record has values that are not finite");
        // The floats are replaced one by one, so a usable one survives beside a bad one.
        if (!std::isfinite(l.x)) l.x = 0.0f;
        if (!std::isfinite(l.y)) l.y = 0.0f;
    }
    return l;
}

// ---- Overlays ---------------------------------------------------------------------------------

HMapOverlay AvOverlayCreate(float radius, HGrTexture texture, uint32_t layerFlags) {
    if (!Map().MapOverlayCreate) return HMapOverlay::None;
    // The layer count is 1, so the addresses of the two parameters serve as one-element arrays.
    return Map().MapOverlayCreate(1, &texture, radius, &layerFlags);
}

HMapOverlay AvOverlayCreateRect(const Rect& rect, HGrTexture texture, uint32_t layerFlags) {
    if (!Map().MapOverlayCreateRect) return HMapOverlay::None;
    return Map().MapOverlayCreateRect(rect, 1, &texture, &layerFlags);
}

// The entry is a member name of the call table. The overlay argument is expanded more than once,
// so pass a plain variable, and the ## drops the comma for calls without further arguments, such
// as hide and show.
#define AV_OVERLAY_CALL(entry, overlay, ...)                                                                         \
    do {                                                                                                           \
        if ((overlay) != HMapOverlay::None && Map().entry) Map().entry(overlay, ##__VA_ARGS__);                   \
    } while (0)

void AvOverlaySetRect(HMapOverlay overlay, const Rect& rect) { AV_OVERLAY_CALL(MapOverlaySetRect, overlay, rect); }
void AvOverlaySetRadius(HMapOverlay overlay, float radius) { AV_OVERLAY_CALL(MapOverlaySetRadius, overlay, radius); }
void AvOverlaySetPosition(HMapOverlay overlay, const PathPos& at, const Vector2& direction) {
    AV_OVERLAY_CALL(MapOverlaySetPosition, overlay, at, direction);
}
void AvOverlaySetColor(HMapOverlay overlay, Color32 colour) { AV_OVERLAY_CALL(MapOverlaySetColor, overlay, colour); }
void AvOverlaySetTexture(HMapOverlay overlay, uint32_t layer, HGrTexture texture) {
    AV_OVERLAY_CALL(MapOverlaySetTexture, overlay, layer, texture);
}
HGrTexture AvOverlayGetTexture(HMapOverlay overlay, uint32_t layer) {
    if (overlay == HMapOverlay::None || !Map().MapOverlayGetTexture) return HGrTexture::None;
    return Map().MapOverlayGetTexture(overlay, layer);
}
void AvOverlaySetScale(HMapOverlay overlay, float scale) { AV_OVERLAY_CALL(MapOverlaySetScale, overlay, scale); }
void AvOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha) { AV_OVERLAY_CALL(MapOverlaySetAlpha, overlay, alpha); }
void AvOverlayHide(HMapOverlay overlay) { AV_OVERLAY_CALL(MapOverlayHide, overlay); }
void AvOverlayShow(HMapOverlay overlay) { AV_OVERLAY_CALL(MapOverlayShow, overlay); }

// Clearing the caller's variable makes a second close return at the first test.
void AvOverlayClose(HMapOverlay* overlay) {
    if (*overlay == HMapOverlay::None) return;
    HandleClose(reinterpret_cast<HandleRecord*>(*overlay));
    *overlay = HMapOverlay::None;
}
