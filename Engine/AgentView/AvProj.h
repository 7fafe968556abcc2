// AvProj: projectiles, the models that fly from a shooter to its target along a ballistic arc
// that clears the terrain between them. They only show the shot: the hit is delivered by a
// trigger of the same flight time. Retired records are kept for reuse.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

struct AgentProjectile {
    HModel model;
    Vector3 start;
    Vector3 end;
    float flightTime;   // seconds from launch to the target, T
    Vector3 velocity;   // horizontal speed components and the initial vertical speed
    float elapsed;      // seconds since launch
    float accel;        // vertical acceleration of the arc (z grows downward)
    uint32_t streakKind; // 0 none, at most 11
};

// Horizontal distances a shot may span, inches.
constexpr float kProjectileMinDistance = 12.0f;
constexpr float kProjectileMaxDistance = 5000.0f;
constexpr float kProjectileAccel = 720.0f;
constexpr float kProjectileAccelMax = 7200.0f;
constexpr uint32_t kProjectileSequence = 0xF60D3909;

// A projectile of the model file from start to end over the flight time; null (nothing kept)
// when the shot cannot be shown.
AgentProjectile* AgentProjectileLaunch(const wchar_t* modelFile, const Vector3& start, const Vector3& end,
                                       float flightTime);
// The streak drawn behind the projectile from its first frame (kind 1 to 11, 0 none).
void AgentProjectileSetStreak(AgentProjectile* projectile, uint32_t kind);
// Moves and draws every projectile (new references in the list, for its owner to close),
// retires those whose flight is over.
void AgentProjectileRenderAll(Array<HGrModel>* drawList, float elapsed);
void AgentProjectileShutdown();
// The position at t seconds of the flight.
Vector3 AgentProjectilePosition(const AgentProjectile* projectile, float t);

// Sets the agent view's module-table entries of the sounds, the projectiles and the streaks
// (start-up, and tests after they reset the table).
void AgentViewRegisterEffects();
