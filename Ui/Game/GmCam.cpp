/*
 * Runs the in-game camera through one CameraDirector, which owns the current mode object, the rig
 * that the mode moves, the stored effects and the shake. Setters change a target or a switch and
 * then call SelectMode, which deletes the old mode and creates one from the director's state.
 * GmCamUpdate advances the shake, applies the held rotation, lets the mode move the rig, reads the
 * view from the rig and fades the player's agent when the eye is near. Engine and service calls go
 * through the GmCamLinks table so that a test can swap them.
 */
#include "Ui/Game/GmCam.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Cine/CiCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmCamModes.h"
#include "Ui/Game/GmCamRig.h"
#include "Ui/Game/GmCamTest.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr const char* kSource = "GmCam";
constexpr uint32_t kNoMode = 0xFFFFFFFF;

// ---- The links bound to the engine and the services ---------------------------------------------

uint32_t LinkMapIsLoaded() { return MapIsLoaded(); }
void LinkMapGetRect(Rect* out) { MapGetRect(out); }
float LinkMapGetAltitude(float x, float y) { return MapGetAltitude(PathPos{x, y, 0, 0}, 0.0f); }
uint32_t LinkMapSightTest(const Vector3& from, const Vector3& to, uint32_t kinds, float* fraction) {
    return MapSightTest(from, to, kinds, fraction, 0.0f);
}
void LinkMapQueryTerrainProfile(const Vector2& from, const Vector2& to, Array<Vector3>* out) {
    MapQueryTerrainProfile(from, to, out);
}
uint32_t LinkMapGetTerrainGridExtent(uint32_t* columns, uint32_t* rows) {
    return MapGetTerrainGridExtent(columns, rows);
}
float LinkMapGetTerrainHeight(uint32_t column, uint32_t row) {
    ITerrain::GridSpanIter it;
    // Opens a span of a single grid point, column to column + 1 and row to row + 1, and reads that
    // one height from it.
    MapBeginHeightSpan(&it, ITerrain::SampleRect{int32_t(column), int32_t(row), int32_t(column) + 1, int32_t(row) + 1});
    return it.HeightAt(int32_t(column), int32_t(row));
}
void LinkMapSetTerrainRange(uint32_t kind) {
    if (MapIsLoaded()) MapSetTerrainRange(kind);
}
void LinkCharCliGetHeading(Vector2* out) {
    // Starts at zero so that the heading is defined even if the call writes nothing.
    float f[2] = {0.0f, 0.0f};
    CharCliGetDesiredFacing(f);
    *out = Vector2{f[0], f[1]};
}
void LinkCharCliSetHeading(const Vector2& heading) {
    const float f[2] = {heading.x, heading.y};
    CharCliSetDesiredFacing(f);
}
uint32_t LinkCharCliGetMarker(uint32_t marker, float* x, float* y) {
    CharCliMarker m{};
    // A marker id of 0 counts as not found, and x and y then stay untouched.
    if (!CharCliGetMarker(marker, &m) || m.markerId == 0) return 0;
    *x = m.position.x;
    *y = m.position.y;
    return 1;
}
int LinkCineCliGetCamera(Vector3* eye, Vector3* look, float elapsed, float* fov, uint32_t* flags) {
    // Eye and look are passed in as well as out: the current values are copied to the service's
    // vector type and copied back after the call.
    SvcVector3 e{eye->x, eye->y, eye->z}, l{look->x, look->y, look->z};
    const int changed = CineCliUpdateCamera(&e, &l, elapsed, fov, flags);
    *eye = Vector3{e.x, e.y, e.z};
    *look = Vector3{l.x, l.y, l.z};
    return changed;
}
void LinkShowViewLine(const wchar_t* line) {
    // The line travels as a string parameter of coded text 8, and kTextParamEnd closes the
    // variable argument list.
    CommCliShowMessage(10, TextEncodeParams(8, uint32_t(kTextParamStr1), line, uint32_t(kTextParamEnd)));
}

// Filled by position, so the order must match the fields of GmCamLinks. Two entries of the same
// signature would change places without a compile error.
const GmCamLinks kBoundLinks = {
    &LinkMapIsLoaded,
    &LinkMapGetRect,
    &LinkMapGetAltitude,
    &LinkMapSightTest,
    &LinkMapQueryTerrainProfile,
    &LinkMapGetTerrainGridExtent,
    &LinkMapGetTerrainHeight,
    &LinkMapSetTerrainRange,
    &AgentViewIsValid,
    &AgentViewGetPosition,
    &AgentViewGetDirection,
    &AgentViewGetHeight,
    &AgentViewGetStatusFlags,
    &AgentViewGetPlayerAgent,
    &AgentViewSetAlpha,
    &AgentViewQueryRectIds,
    &AgentViewCollectByFlags,
    &AgentGetTeamCode,
    &LinkCharCliGetHeading,
    &LinkCharCliSetHeading,
    &CharCliWasRecentlyEngaged,
    &LinkCharCliGetMarker,
    &CharCliSetCameraInside,
    &LinkCineCliGetCamera,
    &MissionCliGetMapId,
    &PrGetFlag,
    &LinkShowViewLine,
};

// Not null at any time: GmCamTestSetLinks puts the bound table back when it is given null.
const GmCamLinks* s_links = &kBoundLinks;

// ---- The director --------------------------------------------------------------------------------

struct CameraShakeNoise {
    float amplitude = 0.0f;
    float period = 0.0f;
    // Position between p1 and p2, from 0 up to but not including 1 once GmCamUpdate has stepped
    // it.
    float phase = 0.0f;
    Vector3 p0{0.0f, 0.0f, 0.0f}, p1{0.0f, 0.0f, 0.0f}, p2{0.0f, 0.0f, 0.0f};
};

// Moves the window on by one point: p2 becomes p1, so a stretch starts exactly where the previous
// one ended and the shake does not jump.
void NoiseAdvance(CameraShakeNoise* n) {
    n->p0 = n->p1;
    n->p1 = n->p2;
    n->p2.x = (RandomFloat() - 0.5f) * n->amplitude;
    n->p2.y = (RandomFloat() - 0.5f) * n->amplitude;
    n->p2.z = (RandomFloat() - 0.5f) * n->amplitude;
}

void NoiseInit(CameraShakeNoise* n, float amplitude, float period) {
    *n = CameraShakeNoise{};
    // The amplitude has to be in place before the points are drawn, or they would all be zero.
    // Three steps are needed because a new point enters at p2 and takes two more to reach p0.
    n->amplitude = amplitude;
    n->period = period;
    for (int i = 0; i < 3; ++i) NoiseAdvance(n);
}

Vector3 NoiseAt(const CameraShakeNoise& n) {
    const float a = n.phase, a2 = a * a, a3 = a2 * a;
    const float w0 = 0.75f * a2 - 0.25f * a3 - 0.5f * a;
    const float w1 = 1.0f - 1.5f * a2 + 0.5f * a3;
    const float w2 = 0.5f * a + 0.75f * a2 - 0.25f * a3;
    return V3Add(V3Add(V3Scale(n.p0, w0), V3Scale(n.p1, w1)), V3Scale(n.p2, w2));
}

// One stored effect, allocated in GmCamAddEffect and deleted in GmCamRemoveEffect or ClearEffects.
// The hash finds it by instanceKey, so several instances may share one effectId.
struct CameraEffectRecord {
    uint32_t instanceKey;
    uint32_t effectId;
    uint32_t word;
    uint32_t key;
    HashLink link;
};
using EffectHash = Hash<CameraEffectRecord, HashByMember<CameraEffectRecord, uint32_t, &CameraEffectRecord::instanceKey>>;

struct CameraDirector {
    // Followed agent. GmCamSetTarget and GmCamSetTargetMarker each clear the other's field, so
    // they leave at most one of target and markerTarget set.
    AgentId target = 0;
    CameraRig rig;
    // Owned: EndMode deletes it. Null after a reset until SelectMode runs again.
    CameraMode* mode = nullptr;
    // Held rotation rates, turned into a drag on each update until they are set back to 0.
    float rotateX = 0.0f, rotateY = 0.0f;
    AgentId fadedAgent = 0;
    uint8_t fadedAlpha = 255;
    AgentId lockTarget = 0;
    // The last view with a usable direction. The starting values differ in x and y, so
    // DirectorGetView has a valid fallback before the first good view.
    Vector3 lastEye{1.0f, 1.0f, 1.0f};
    Vector3 lastLookAt{0.0f, 0.0f, 0.0f};
    uint32_t markerTarget = 0;
    uint32_t lookBehind = 0;
    // Time left; 0 means that no shake is running.
    float shakeTime = 0.0f;
    float shakeAmplitude = 0.0f;
    // Chooses the kind of shake: nonzero reads the smooth noise, 0 draws a fresh random offset on
    // each read.
    float shakePeriod = 0.0f;
    // The mode number last chosen from the switches; SelectMode creates the mode from it.
    uint32_t modeNumber = 0;
    CameraShakeNoise noise;
    EffectHash effects;
    uint32_t effectCount = 0;

    CameraDirector() {
        // The hash chains records through their own link member, so it needs that member's offset.
        effects.Init(static_cast<uint32_t>(offsetof(CameraEffectRecord, link)), 8);
        effects.SetLimit(1024);
    }
};

CameraDirector& D() {
    static CameraDirector d;
    return d;
}

// Detaches the mode before OnLeave, so a call back into the camera from there finds no mode and
// cannot delete it a second time.
void EndMode(CameraDirector& d) {
    CameraMode* mode = d.mode;
    d.mode = nullptr;
    if (!mode) return;
    mode->OnLeave(&d.rig);
    delete mode;
}

// Rebuilds the mode even if the number is unchanged, because the targets are handed over only at
// creation. The effects already stored are replayed to a mode that takes them, as it did not exist
// when they arrived.
void SelectMode(CameraDirector& d) {
    EndMode(d);
    d.mode = CameraModeCreate(d.modeNumber, &d.rig, d.target, d.lockTarget, d.markerTarget);
    if (d.mode && d.mode->TakesEffects())
        for (CameraEffectRecord* r = d.effects.First(); r; r = d.effects.Next(r)) d.mode->OnEffectAdded(r->effectId);
}

// The order of the tests is the priority: with switches 0 and 1 both on, the cinematic mode wins,
// and switch 2 beats all others. Indexes 5 and 9 choose no mode.
uint32_t ModeForSwitches(const uint32_t* s) {
    if (s[2]) return kCameraModeFree;
    if (s[8]) return kCameraModeAutoObserve;
    if (s[7]) return kCameraModeObserve;
    if (s[0]) return kCameraModeCinematic;
    if (s[1]) return kCameraModeOrbit;
    if (s[10]) return kCameraModeTwoShot;
    if (s[6]) return kCameraModeSteer;
    if (s[3]) return kCameraModeHold;
    if (s[4]) return kCameraModeKeyboard;
    return kCameraModeFollow;
}

// Takes the first record until none is left, since a record cannot be used to step onward once it
// is deleted. The mode is not told about these removals.
void ClearEffects(CameraDirector& d) {
    while (CameraEffectRecord* r = d.effects.First()) {
        d.effects.Remove(r);
        delete r;
    }
    d.effectCount = 0;
}

void DirectorReset(CameraDirector& d) {
    // The mode goes first, while the rig and the effects are still intact, because OnLeave
    // receives the rig.
    EndMode(d);
    d.target = 0;
    ClearEffects(d);
    CameraRigReset(&d.rig);
    d.rotateX = d.rotateY = 0.0f;
    d.lastEye = {1.0f, 1.0f, 1.0f};
    d.lastLookAt = {0.0f, 0.0f, 0.0f};
    d.fadedAgent = 0;
    d.fadedAlpha = 255;
    d.lockTarget = 0;
    d.markerTarget = 0;
    d.lookBehind = 0;
    d.shakeTime = d.shakeAmplitude = d.shakePeriod = 0.0f;
    d.modeNumber = 0;
}

// Reads the view from the rig and adds the shake. It is more than a getter: it updates lastEye and
// lastLookAt, and the plain shake draws new random numbers on each call, so two calls in one frame
// can differ.
void DirectorGetView(CameraDirector& d, uint32_t honourLookBehind, Vector3* eye, Vector3* lookAt, float* fov) {
    const CameraRig& rig = d.rig;
    *eye = honourLookBehind && d.lookBehind ? rig.reverseEye.current : rig.eye.current;
    *lookAt = rig.lookAt.current;
    *fov = rig.fov.current;
    ED_ASSERT(*fov != 0.0f, kSource, 400);
    if (d.shakeTime != 0.0f) {
        Vector3 offset;
        if (d.shakePeriod != 0.0f) {
            offset = NoiseAt(d.noise);
        } else {
            offset.x = (RandomFloat() - 0.5f) * d.shakeAmplitude;
            offset.y = (RandomFloat() - 0.5f) * d.shakeAmplitude;
            offset.z = (RandomFloat() - 0.5f) * d.shakeAmplitude;
        }
        *eye = V3Add(*eye, offset);
        *lookAt = V3Add(*lookAt, offset);
    }
    // With equal x and y the view has no horizontal direction, so the last good pair is returned
    // instead, without this call's shake.
    if (eye->x == lookAt->x && eye->y == lookAt->y) {
        *eye = d.lastEye;
        *lookAt = d.lastLookAt;
    } else {
        d.lastEye = *eye;
        d.lastLookAt = *lookAt;
    }
}

bool HasEffect(const CameraDirector& d, uint32_t effectId) {
    for (const CameraEffectRecord* r = d.effects.First(); r; r = d.effects.Next(r))
        if (r->effectId == effectId) return true;
    return false;
}

// Fades the player's agent by the distance from the eye to the look-at point and calls the links
// only when agent or alpha changed since the last time.
void Fade(CameraDirector& d, const Vector3& eye, const Vector3& lookAt) {
    const GmCamLinks& L = GmCamL();
    if (HasEffect(d, kCameraEffectFar)) return;
    const float d2 = V3LengthSq(V3Sub(eye, lookAt));
    AgentId agent = 0;
    uint8_t alpha = 255;
    // Squared limits: 4225 is 65 squared and 3025 is 55 squared. At 65 or more no agent is faded;
    // at 55 or less alpha is 0.
    if (d2 < 4225.0f) {
        agent = L.AgentViewGetPlayerAgent();
        if (d2 <= 3025.0f) {
            alpha = 0;
        } else {
            float dist = d2;
            MathFastSqrt(&dist);
            // Linear between the limits: distance 57 gives 0.2 * 255 = 51. The clamp keeps a
            // result just outside the range from wrapping in the cast to uint8_t.
            const long a = std::lround((dist - 55.0f) * 0.1f * 255.0f);
            alpha = uint8_t(a > 255 ? 255 : a < 0 ? 0 : a);
        }
    }
    if (agent == d.fadedAgent && alpha == d.fadedAlpha) return;
    // The agent faded before gets full alpha back before the new one is set; this also covers
    // moving out of range, where agent is 0.
    if (d.fadedAgent != agent && d.fadedAgent != 0 && L.AgentViewIsValid(d.fadedAgent)) {
        L.AgentViewSetAlpha(d.fadedAgent, 255);
        L.CharCliSetCameraInside(0);
    }
    if (agent != 0 && L.AgentViewIsValid(agent)) {
        L.AgentViewSetAlpha(agent, alpha);
        L.CharCliSetCameraInside(alpha == 0 ? 1 : 0);
    }
    d.fadedAgent = agent;
    d.fadedAlpha = alpha;
}

} // namespace

const GmCamLinks& GmCamL() { return *s_links; }

// The table is kept by pointer, not copied, so it must outlive its use; null returns to the bound
// links.
void GmCamTestSetLinks(const GmCamLinks* links) { s_links = links ? links : &kBoundLinks; }

// ---- Entry points ------------------------------------------------------------------------------------

void GmCamUpdate(Vector3* eye, Vector3* lookAt, float elapsed, float* fov) {
    ED_ASSERT(eye && lookAt && fov, kSource, 100);
    CameraDirector& d = D();
    // 1. The shake clock.
    if (d.shakeTime != 0.0f) {
        // Stops at 0 exactly, since the tests elsewhere compare with 0.0f.
        d.shakeTime = std::max(d.shakeTime - elapsed, 0.0f);
        if (d.shakePeriod != 0.0f) {
            d.noise.phase += elapsed / d.shakePeriod;
            // A long step may cross several points: with a period of 0.2 and 0.5 elapsed the phase
            // grows by 2.5, so from 0 it draws two new points and ends at 0.5.
            while (d.noise.phase >= 1.0f) {
                NoiseAdvance(&d.noise);
                d.noise.phase -= 1.0f;
            }
        }
    } else if (d.shakePeriod != 0.0f) {
        // The noise is cleared one update after the time ran out; a zero period also keeps this
        // from repeating.
        d.shakePeriod = 0.0f;
        d.noise = CameraShakeNoise{};
    }
    // 2-4. The mode.
    if (!d.mode) return;
    if (d.rotateX != 0.0f || d.rotateY != 0.0f) {
        // A rate of 1 over 0.01 of elapsed time makes a drag of 16. It goes straight to the mode,
        // because GmCamSetRotateRate has already applied the inversion and GmCamDrag would apply
        // it again.
        const float delta[2] = {d.rotateX * elapsed * 1600.0f, d.rotateY * elapsed * 1600.0f};
        d.mode->OnDrag(&d.rig, 4, delta);
        d.rig.rotationTimer = 0.0f;
    }
    // The mode may replace itself during its update (the end of a cinematic).
    if (!d.mode->Update(&d.rig, elapsed, d.target)) return;
    // 5-7. The view and the fade.
    DirectorGetView(d, 1, eye, lookAt, fov);
    // Not reached without a mode or when the mode's update returns 0; the outputs and the fade
    // then stay as they were.
    Fade(d, *eye, *lookAt);
}

uint32_t GmCamGetView(Vector3* eye, Vector3* lookAt, float* fov) {
    ED_ASSERT(eye && lookAt && fov, kSource, 130);
    *eye = Vector3{0.0f, 0.0f, 0.0f};
    *lookAt = Vector3{0.0f, 0.0f, 0.0f};
    *fov = 0.0f;
    DirectorGetView(D(), 1, eye, lookAt, fov);
    return 1;
}

void GmCamGetViewDirection(Vector3* out, uint32_t honourLookBehind) {
    ED_ASSERT(out, kSource, 140);
    Vector3 eye, lookAt;
    float fov = 0.0f;
    DirectorGetView(D(), honourLookBehind, &eye, &lookAt, &fov);
    *out = V3Sub(lookAt, eye);
}

void GmCamSetTarget(AgentId agent) {
    CameraDirector& d = D();
    d.markerTarget = 0;
    d.target = agent;
    SelectMode(d);
}

void GmCamSetTargetMarker(uint32_t marker) {
    CameraDirector& d = D();
    d.target = 0;
    d.markerTarget = marker;
    SelectMode(d);
}

void GmCamSetLockTarget(AgentId agent) {
    CameraDirector& d = D();
    // Locking the current lock target again releases it, so the call works as a toggle; 0 or the
    // followed agent releases it too. With nothing locked, a release returns early and the mode is
    // not rebuilt.
    if (agent == 0 || agent == d.target || agent == d.lockTarget) {
        if (d.lockTarget == 0) return;
        d.lockTarget = 0;
    } else {
        d.lockTarget = agent;
    }
    SelectMode(d);
}

void GmCamOnAgentRemoved(AgentId agent) {
    CameraDirector& d = D();
    if (agent == 0 || agent != d.target) return;
    d.target = 0;
    // A cinematic keeps its running mode and loses only the target; other modes are rebuilt
    // without it.
    if (d.modeNumber != kCameraModeCinematic) SelectMode(d);
}

void GmCamSetSwitch(uint32_t index, uint32_t value) {
    ED_ASSERT(index < kGmCamSwitchCount, kSource, 200);
    if (index >= kGmCamSwitchCount) return;
    CameraDirector& d = D();
    CameraSwitches* s = CameraSwitchBlock();
    // The value is stored even if the mode stays the same. Turning on switch 3 while switch 2 is
    // on changes nothing now, but counts once switch 2 goes off.
    s->value[index] = value;
    const uint32_t number = ModeForSwitches(s->value);
    // Returning here keeps the running mode and its state; SelectMode would start it afresh.
    if (number == d.modeNumber) return;
    d.modeNumber = number;
    SelectMode(d);
}

uint32_t GmCamGetSwitch(uint32_t index) {
    ED_ASSERT(index < kGmCamSwitchCount, kSource, 210);
    return index < kGmCamSwitchCount ? CameraSwitchBlock()->value[index] : 0;
}

void GmCamReset() {
    CameraSwitches* s = CameraSwitchBlock();
    for (uint32_t& v : s->value) v = 0;
    // Leaves no mode object behind, so GmCamUpdate writes no view until a setter selects a mode
    // again.
    DirectorReset(D());
}

uint32_t GmCamIsTwoShotEffect(uint32_t effectId) {
    const uint32_t map = GmCamL().MissionCliGetMapId();
    // The effect ids count only on maps 686 to 688. Id 2409 lies between the accepted values but
    // is not one of them.
    if (map < 686 || map > 688) return 0;
    return (effectId >= 2310 && effectId <= 2327) || (effectId >= 2401 && effectId <= 2408) || effectId == 2410;
}

void GmCamAddEffect(const GmCamEffect& effect) {
    CameraDirector& d = D();
    if (d.effects.Find(effect.instanceKey)) {
        LogPrintfA(2, "Camera: effect instance %u is stored already", effect.instanceKey);
        return;
    }
    if (d.effectCount >= kGmCamEffectLimit) {
        LogPrintfA(2, "Camera: effect %u dropped, %u effects are stored", effect.effectId, d.effectCount);
        return;
    }
    // Must come before the record is stored. The switch may rebuild the mode, which replays the
    // stored effects; with the record already in the hash, the new mode would hear of this effect
    // there and again at the end of this function.
    if (GmCamIsTwoShotEffect(effect.effectId)) GmCamSetSwitch(10, 1);
    auto* r = new CameraEffectRecord{effect.instanceKey, effect.effectId, effect.word, effect.instanceKey, {}};
    d.effects.Add(r, HashKey(effect.instanceKey));
    ++d.effectCount;
    if (d.mode) d.mode->OnEffectAdded(effect.effectId);
}

uint32_t GmCamRemoveEffect(uint32_t instanceKey) {
    CameraDirector& d = D();
    const uint32_t h = HashKey(instanceKey);
    CameraEffectRecord* r =
        d.effects.FindHashed(h, [instanceKey](const CameraEffectRecord& e) { return e.instanceKey == instanceKey; });
    if (!r) return kGmCamNoEffect;
    const uint32_t id = r->effectId;
    // The mode is told while the record is still stored; the id was copied first because it is
    // returned after the record is deleted.
    if (d.mode) d.mode->OnEffectRemoved(id);
    d.effects.Remove(r);
    delete r;
    --d.effectCount;
    return id;
}

void GmCamDrag(uint32_t buttons, float dx, float dy) {
    CameraDirector& d = D();
    if (d.mode) {
        // The inversion is applied here, so the modes receive a dy that already has its final
        // sign.
        if (d.rig.flags & kCameraRigInvertY) dy = -dy;
        const float delta[2] = {dx, dy};
        d.mode->OnDrag(&d.rig, buttons, delta);
    }
    d.rig.rotationTimer = 0.0f;
}

void GmCamWheel(int32_t steps) {
    CameraDirector& d = D();
    if (d.mode) d.mode->OnWheel(&d.rig, steps);
    d.rig.rotationTimer = 0.0f;
}

void GmCamSetRotateRate(float x, float y) {
    CameraDirector& d = D();
    d.rotateX = x;
    // Inverted when the rate is set, so a later change of the flag does not affect a rate that is
    // still held.
    d.rotateY = (d.rig.flags & kCameraRigInvertY) ? -y : y;
}

namespace {
void SetRigFlag(uint32_t bit, uint32_t on) {
    CameraRig& rig = D().rig;
    if (on) rig.flags |= bit;
    else rig.flags &= ~bit;
}
} // namespace

void GmCamSetInvertY(uint32_t on) { SetRigFlag(kCameraRigInvertY, on); }
void GmCamSetCameraOnly(uint32_t on) { SetRigFlag(kCameraRigCameraOnly, on); }
uint32_t GmCamIsCameraOnly() { return (D().rig.flags & kCameraRigCameraOnly) ? 1 : 0; }

void GmCamSetLookBehind(uint32_t on) {
    // Looking behind cannot be turned on while switch 2, the free camera, is on; turning it off is
    // accepted at any time.
    if (on && CameraSwitchBlock()->value[2]) return;
    D().lookBehind = on;
}

void GmCamNoteTurn() { D().rig.turnTimer = 0.0f; }
void GmCamNoteInteract() { D().rig.interactionTimer = 0.0f; }
void GmCamNoteSelect() { D().rig.selectionTimer = 0.0f; }

void GmCamSetFov(float degrees) {
    ED_ASSERT(degrees != 0.0f, kSource, 300);
    // A zero field of view is refused, since DirectorGetView asserts that the rig's value is not
    // 0. The factor turns degrees into radians: 90 becomes about 1.571.
    if (degrees == 0.0f) return;
    CameraSettingSetFov(degrees * 0.017453292f);
}

void GmCamSetSensitivity(float value) { CameraSettingSetSensitivity(value); }

void GmCamShake(float amplitude, float seconds) {
    CameraDirector& d = D();
    d.shakeAmplitude = amplitude;
    d.shakeTime = seconds;
}

void GmCamShakeSmooth(float amplitude, float period, float seconds) {
    CameraDirector& d = D();
    // Draws all the points anew, so a smooth shake started during another one begins from fresh
    // noise at phase 0.
    NoiseInit(&d.noise, amplitude, period);
    d.shakeAmplitude = 0.0f;
    d.shakeTime = seconds;
    d.shakePeriod = period;
}

void GmCamPreviewEye(const PathPos& ground, Vector3* eye, float yaw, Vector3* lookAt) {
    ED_ASSERT(eye && lookAt, kSource, 310);
    const GmCamLinks& L = GmCamL();
    // Without a map the ground counts as height 0, so the result is still defined.
    const float z = L.MapIsLoaded() ? L.MapGetAltitude(ground.x, ground.y) : 0.0f;
    *lookAt = V3(ground.x, ground.y, z - 80.0f);
    // The eye lies 400 units from the look-at point, split by the angle 0.224 into about 390 level
    // and 89 in height. With yaw 0 the eye is at ground.x - 390, the same y and about z - 169.
    const float c = std::cos(0.224f);
    *eye = V3Sub(*lookAt, V3(400.0f * c * std::cos(yaw), 400.0f * c * std::sin(yaw), 400.0f * std::sin(0.224f)));
}

// ---- The free camera's keys ---------------------------------------------------------------------------

namespace {
// One key of the free camera: the bit it holds and the bit it cancels, 0 where it has no
// counterpart.
struct FreeKeyRow {
    uint32_t key;
    uint32_t bit;
    uint32_t opposite;
};
constexpr FreeKeyRow kFreeKeys[] = {
    {87, kCameraFreeForward, kCameraFreeBack},   {83, kCameraFreeBack, kCameraFreeForward},
    {65, kCameraFreeLeft, kCameraFreeRight},     {68, kCameraFreeRight, kCameraFreeLeft},
    {27, kCameraFreeUp, kCameraFreeDown},        {26, kCameraFreeDown, kCameraFreeUp},
    {0, kCameraFreePrint, 0},                    {81, kCameraFreeYawUp, kCameraFreeYawDown},
    {69, kCameraFreeYawDown, kCameraFreeYawUp},  {50, kCameraFreePitchUp, kCameraFreePitchDown},
    {90, kCameraFreePitchDown, kCameraFreePitchUp},
};
constexpr uint32_t kKeySlower = 7;
constexpr uint32_t kKeyFaster = 8;

// Key 0 has a row of its own, so it is found like the others and does not mean no key.
const FreeKeyRow* FreeKey(uint32_t key) {
    for (const FreeKeyRow& row : kFreeKeys)
        if (row.key == key) return &row;
    return nullptr;
}
} // namespace

void GmCamFreeKeysRegister(FrameId view) {
    for (const FreeKeyRow& row : kFreeKeys) FrameHotKeyAdd(view, row.key, kFrameHotKeyAnyMods);
    FrameHotKeyAdd(view, kKeySlower, kFrameHotKeyAnyMods);
    FrameHotKeyAdd(view, kKeyFaster, kFrameHotKeyAnyMods);
}

uint32_t GmCamFreeKeyDown(uint32_t key) {
    CameraSwitches* s = CameraSwitchBlock();
    if (key == kKeySlower || key == kKeyFaster) {
        // The two factors are reciprocals, so one press of each brings the speed back to about
        // where it was. Presses multiply: two slower ones give 0.5625.
        s->freeSpeedScale *= key == kKeySlower ? 0.75f : 1.3333334f;
        return 1;
    }
    const FreeKeyRow* row = FreeKey(key);
    if (!row) return 0;
    // The newer key wins: pressing forward while back is held clears back. An opposite of 0 clears
    // nothing.
    s->freeKeys = (s->freeKeys | row->bit) & ~row->opposite;
    return 1;
}

uint32_t GmCamFreeKeyUp(uint32_t key) {
    // The speed keys act on the press alone, yet their release is reported as handled.
    if (key == kKeySlower || key == kKeyFaster) return 1;
    const FreeKeyRow* row = FreeKey(key);
    if (!row) return 0;
    // Clears only the key's own bit; an opposite key still held was cancelled by the press and
    // does not come back here.
    CameraSwitchBlock()->freeKeys &= ~row->bit;
    return 1;
}

// ---- State -------------------------------------------------------------------------------------------

CameraRig* GmCamRig() { return &D().rig; }
uint32_t GmCamModeNumber() { return D().modeNumber; }
// Asks the mode object itself, whereas GmCamModeNumber gives the number chosen from the switches
// even when no mode exists.
uint32_t GmCamCurrentMode() { return D().mode ? D().mode->Number() : kNoMode; }
// The pointer is valid only until the next SelectMode or reset deletes the mode.
const void* GmCamModeObject() { return D().mode; }
AgentId GmCamFadedAgent() { return D().fadedAgent; }
uint32_t GmCamFadedAlpha() { return D().fadedAlpha; }
