// AvProj: launching, flying, drawing and retiring projectiles.
#include "Engine/AgentView/AvProj.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlPreload.h"

#include <cmath>

namespace {

// Launches projectiles on a parabolic arc, draws them each frame and recycles their records.
// AgentProjectileLaunch checks its input, takes a record from the free list or the heap and has
// ComputePath solve the arc. AgentProjectileRenderAll then advances the live records, places their
// models and hands finished ones to Release. The live and free lists own the records until
// AgentProjectileShutdown, and the profile and model arrays are scratch space shared by all
// projectiles. The module table entries for sound, projectiles and streaks are also set here.
constexpr uint32_t kProfileStep = 21;
constexpr uint32_t kCreateFlags = 2;
constexpr uint32_t kPlayFlags = 6;

struct ProjectileModule {
    ProjectileModule() {
        profile.SetStep(kProfileStep);
        models.SetStep(16);
    }
    Array<AgentProjectile*> live;
    Array<AgentProjectile*> freeList;
    Array<Vector3> profile; // the terrain profile of a launch
    Array<HGrModel> models; // a projectile's models of one frame
};
ProjectileModule s;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Closes the model and keeps the record for reuse. Taking it out of the live list is the caller's
// job.
void Release(AgentProjectile* p) {
    if (p->model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(p->model));
    p->model = HModel::None;
    s.freeList.Add(p);
}

// The arc from start to end over the terrain profile: 1 when it is accepted.
uint32_t ComputePath(AgentProjectile* p) {
    Array<Vector3>& profile = s.profile;
    profile.Truncate(0);
    const uint32_t answered = AgentMapQueryTerrainLine({p->start.x, p->start.y}, {p->end.x, p->end.y}, &profile);
    if (!answered || profile.Count() == 0) {
        profile.Truncate(0);
        return 0;
    }
    // (s, 0, h): horizontal distance from the start, height against the start (z grows down).
    for (Vector3& q : profile) {
        const double dx = double(q.x) - p->start.x, dy = double(q.y) - p->start.y;
        q = {float(std::sqrt(dx * dx + dy * dy)), 0.0f, q.z - p->start.z};
    }
    const uint32_t last = profile.Count() - 1;
    float z = p->end.z - p->start.z;
    // Smaller z is higher, so terrain above the requested end lifts the landing point: an end at
    // 10 over ground at 4 lands at 4.
    if (profile[last].z < z) z = profile[last].z;
    const float t = p->flightTime;
    const float v = profile[last].x / t;
    uint32_t ok = v != 0.0f && std::isfinite(v);
    float a = kProjectileAccel;
    // Chosen so that t * (vz + a * t) equals z when the flight time is up. Each change of the
    // acceleration below has to recompute it, or the arc would miss its end.
    float vz = z / t - kProjectileAccel * t;
    // Flights of a quarter second or less keep the default arc without a terrain check.
    if (ok && t > 0.25f) {
        for (uint32_t i = 1; i < last; ++i) {
            const float si = profile[i].x, hi = profile[i].z;
            const float ti = si / v;
            // A larger z is lower, so this holds when the arc runs under the ground at this point.
            if (ti * (vz + a * ti) > hi) {
                const float den = t * si * (si - v * t);
                if (den == 0.0f) continue;
                // Solves for the arc that touches this point and still ends at z. With t 2, v 100,
                // z 0 and ground at -50 after 100 units, a becomes 50 and vz -100, which gives
                // -100 + 50 = -50 after one second. Later points are tested against the new arc.
                a = v * (t * v * hi - si * z) / den;
                if (a > kProjectileAccelMax) a = kProjectileAccelMax;
                vz = z / t - t * a;
            }
        }
    }
    profile.Truncate(0);
    if (!ok) return 0;
    const float angle = std::atan2(p->end.y - p->start.y, p->end.x - p->start.x);
    p->velocity = {v * std::cos(angle), v * std::sin(angle), vz};
    p->accel = a;
    return (p->velocity.x != 0.0f || p->velocity.y != 0.0f) && std::fabs(a) <= kProjectileAccelMax &&
           std::fabs(vz) <= 5000.0f;
}

void LogForward(const Vector3& f) {
    LogPrintfA(LogProblem, "Projectile forward: (%g,%g,%g)", double(f.x), double(f.y), double(f.z));
}

Vector3 Normalised(const Vector3& v) {
    float k = v.x * v.x + v.y * v.y + v.z * v.z;
    MathFastInvSqrt(&k);
    return {v.x * k, v.y * k, v.z * k};
}

// Orients the model along the arc at its elapsed time.
void Place(AgentProjectile* p) {
    const float t = p->elapsed;
    const Vector3 pos = AgentProjectilePosition(p, t);
    // The derivative of AgentProjectilePosition; the 2 is there because that formula has no factor
    // of one half.
    Vector3 f{p->velocity.x, p->velocity.y, p->velocity.z + 2.0f * p->accel * t};
    if (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f) {
        LogForward(f);
        f = {0.57735f, 0.57735f, 0.57735f};
    } else {
        f = Normalised(f);
    }
    // Perpendicular to the flight direction and leaning towards negative z, which is up. It would
    // vanish on a vertical flight, which ComputePath refuses by requiring horizontal speed.
    const Vector3 u = Normalised({f.x * f.z, f.y * f.z, -(f.x * f.x + f.y * f.y)});
    Vector3 side{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float len = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
    // The x component is left unscaled because it is not used again.
    side.y /= len;
    side.z /= len;
    // These take the y and z components of the three axes, not the axes themselves.
    const Vector3 forward{side.y, f.y, u.y}, up{side.z, f.z, u.z};
    if (!Finite(f) || !Finite(u) || !Finite(forward) || !Finite(up) || !Finite(pos)) {
        LogForward(f);
        return; // this frame keeps the last placement
    }
    if (forward.x == 0.0f && forward.y == 0.0f && forward.z == 0.0f) LogForward(f);
    ModelSetPositionUp(p->model, pos, forward, up);
}

// 1 while the projectile flies on.
uint32_t Advance(AgentProjectile* p, Array<HGrModel>* drawList, float dt) {
    // Read before the time is added, so that a streak is created on the first advance, once the
    // model has been placed.
    const bool first = p->elapsed == 0.0f;
    p->elapsed += dt;
    if (p->elapsed <= p->flightTime) {
        Place(p);
        s.models.Truncate(0);
        ModelRender(p->model, &s.models, dt, 0);
        for (HGrModel m : s.models)
            drawList->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
        s.models.Truncate(0);
        if (first && p->streakKind) {
            // The streak lives as long as the rest of the flight.
            const float remaining = p->flightTime - p->elapsed;
            if (remaining > 0.0f) StreakCreate(p->streakKind, p->model, remaining, kStreakNoHandle);
        }
        return 1;
    }
    // A frame that overshoots the landing by a second or more drops the impact sound: a 2 second
    // flight found at 3.5 stays silent. The sound is placed at the landing point, not at the
    // overshot position.
    if (p->elapsed - p->flightTime < 1.0f)
        AgentSoundPlayModelSlot(p->model, 0, AgentProjectilePosition(p, p->flightTime), 0);
    return 0;
}

} // namespace

Vector3 AgentProjectilePosition(const AgentProjectile* p, float t) {
    return {p->start.x + p->velocity.x * t, p->start.y + p->velocity.y * t,
            p->start.z + t * (p->velocity.z + p->accel * t)};
}

AgentProjectile* AgentProjectileLaunch(const wchar_t* modelFile, const Vector3& start, const Vector3& end,
                                       float flightTime) {
    // Zero is refused silently, while the negated test below also catches NaN and logs it.
    if (flightTime == 0.0f) return nullptr;
    if (!(flightTime > 0.0f) || !std::isfinite(flightTime)) {
        LogPrintfA(LogProblem, "Projectile: flight time %g s refused", double(flightTime));
        return nullptr;
    }
    // The model file is asked for first: a shot refused for its positions still starts the load.
    if (!modelFile || !ModelPreload(modelFile)) return nullptr;
    if (!Finite(start) || !Finite(end)) {
        LogPrintfA(LogProblem, "Projectile: launch (%g,%g,%g) to (%g,%g,%g) refused", double(start.x),
                   double(start.y), double(start.z), double(end.x), double(end.y), double(end.z));
        return nullptr;
    }
    // Only the horizontal distance is limited; a height difference does not count.
    const double dx = double(end.x) - start.x, dy = double(end.y) - start.y;
    const double d2 = dx * dx + dy * dy;
    if (d2 > double(kProjectileMaxDistance) * kProjectileMaxDistance ||
        d2 < double(kProjectileMinDistance) * kProjectileMinDistance)
        return nullptr;

    AgentProjectile* p;
    if (s.freeList.Count()) {
        p = s.freeList[s.freeList.Count() - 1];
        s.freeList.RemoveLast();
    } else {
        p = new AgentProjectile;
    }
    *p = AgentProjectile{};
    // The model exists before the path is known, so a refused path has to go through Release to
    // close it.
    p->model = ModelCreate(modelFile, start, kCreateFlags, nullptr);
    // ComputePath reads these three fields, so they must be set before the call below.
    p->start = start;
    p->end = end;
    p->flightTime = flightTime;
    if (p->model == HModel::None || !ComputePath(p)) {
        Release(p);
        return nullptr;
    }
    ModelPlaySequence(p->model, kProjectileSequence, kPlayFlags);
    s.live.Add(p);
    return p;
}

void AgentProjectileSetStreak(AgentProjectile* projectile, uint32_t kind) {
    if (!projectile) return;
    if (kind > kStreakKindMax) {
        LogPrintfA(LogProblem, "Projectile: streak kind %u does not exist", kind);
        return;
    }
    // Only the first advance reads the kind, so it has to be set between the launch and the first
    // rendered frame.
    projectile->streakKind = kind;
}

void AgentProjectileRenderAll(Array<HGrModel>* drawList, float elapsed) {
    const uint32_t before = drawList->Count();
    uint32_t kept = 0;
    // A retiring projectile's impact sound or a new streak never launches projectiles, so the
    // list does not change under the loop.
    for (uint32_t i = 0; i < s.live.Count(); ++i) {
        // Survivors are packed to the front while the loop runs; kept never passes i, so no unread
        // entry is overwritten. With B of A, B, C retiring, C moves to slot 1 and the list is cut
        // to 2.
        AgentProjectile* p = s.live[i];
        if (Advance(p, drawList, elapsed))
            s.live[kept++] = p;
        else
            Release(p);
    }
    s.live.Truncate(kept);
    // The list may already hold other models, so only the entries added by this call are captured.
    if (drawList->Count() > before)
        GrModelCaptureTransformsList(drawList->Count() - before, drawList->Data() + before);
}

void AgentProjectileShutdown() {
    for (AgentProjectile* p : s.live) {
        // Live records still hold their models, whereas those on the free list had theirs closed
        // in Release.
        if (p->model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(p->model));
        delete p;
    }
    s.live.Release();
    for (AgentProjectile* p : s.freeList) delete p;
    s.freeList.Release();
    s.profile.Release();
    s.models.Release();
}

uint32_t AgentProjectileTestLiveCount() { return s.live.Count(); }
AgentProjectile* AgentProjectileTestLive(uint32_t index) { return index < s.live.Count() ? s.live[index] : nullptr; }
uint32_t AgentProjectileTestFreeCount() { return s.freeList.Count(); }

// ---- Module table ----------------------------------------------------------------------------

namespace {
// The module table passes the time first and the list second, so these two wrappers swap the
// arguments.
void ProjectileRender(float elapsed, Array<HGrModel>* drawList) { AgentProjectileRenderAll(drawList, elapsed); }
void StreakRender(float elapsed, Array<HGrModel>* drawList) { StreakUpdateAll(drawList, elapsed); }
} // namespace

void AgentViewRegisterEffects() {
    AgentViewModuleCalls& m = AgentViewModules();
    m.AvSoundInit = &AgentSoundInit;
    m.AvSoundShutdown = &AgentSoundShutdown;
    m.AgentProjectileRenderAll = &ProjectileRender;
    m.AgentProjectileShutdown = &AgentProjectileShutdown;
    m.AvStreakRender = &StreakRender;
    m.AvStreakShutdown = &StreakShutdown;
}
