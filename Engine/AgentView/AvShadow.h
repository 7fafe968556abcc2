// AvShadow: the characters' shadows on the ground (prefix AgentShadow). A nearby character's
// shadow is a picture of its own animated model seen from the sun, rendered each frame into one
// of a few shared slot textures; a far or oversized character's shadow is a round blob. Both are
// ground overlays of the map. The nearest characters (the player's own first) get the slots;
// a character that gains or loses one fades out for a quarter second, swaps, and fades in.
// CAgentShadowCache is the slot allocator; each character view holds one HShadow.
//
// Content (model bounds, environment records) is checked and clamped with a log line; the
// cache's own contracts (slot indices, a free slot when completing a change, a change asked for
// a shadow already changing) are assertions (source "AvShadow").
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

// A shadow handle (type name "HShadow", lookups unchecked); closing it destroys the shadow.
enum class HShadow : uintptr_t { None = 0 };

// One tier of slots: earlier tiers go to nearer characters.
struct AvShadowTier {
    uint32_t slotCount;
    uint32_t width;
    uint32_t height;
};

constexpr uint32_t kAgentShadowMaxTiers = 4;
constexpr uint32_t kAgentShadowDefaultLevel = 3;
// Device capability (property 19) that allows picture shadows.
constexpr uint32_t kAgentShadowCapPictures = 0x80000;
// Content file of the blob texture.
constexpr uint32_t kAgentShadowBlobFile = 0x237F;
// Casters this wide (radius) or this tall keep a blob.
constexpr float kAgentShadowMaxRadius = 150.0f;
constexpr float kAgentShadowMaxHeight = 200.0f;
constexpr float kAgentShadowFadeStart = 1000.0f;
constexpr float kAgentShadowFadeEnd = 1500.0f;
constexpr float kAgentShadowFadeEndBest = 2500.0f; // "ShadowQuality" 4
constexpr uint32_t kAgentShadowTargetSize = 256;

class CAgentShadow;

class CAgentShadowCache {
public:
    CAgentShadowCache();
    // Replaces the tier table (null or count 0: no tiers); see AgentShadowSetLevel.
    void SetQuality(uint32_t count, const AvShadowTier* table, Array<CAgentShadow*>* liveShadows);
    // Makes the slots and their textures of the table in use (none without the capability).
    void Build();
    // Frees the slot textures and the lists.
    void Free();
    // The last free slot of the tier (asserting one is free); -1 for tier -1.
    int32_t TakeSlot(int32_t tier);
    void ReturnSlot(int32_t tier, int32_t slot);
    HGrTexture SlotTexture(int32_t slot) const;

    uint32_t tierCount = 0;
    const AvShadowTier* tiers = nullptr;
    uint32_t builtTiers = 0; // tiers whose slots exist (0 without the capability)
    Array<int32_t> freeSlots[kAgentShadowMaxTiers];
    uint32_t reserved[kAgentShadowMaxTiers] = {};
    Array<HGrTexture> slotTextures;
};

// One character's shadow (the object behind HShadow).
class CAgentShadow : public CRefObject {
public:
    CAgentShadow();
    ~CAgentShadow() override;

    float radiusExtent = 0.0f;
    float heightExtent = 0.0f;
    float maxRadiusSeen = 0.0f;
    float maxHeightSeen = 0.0f;
    uint32_t framesSinceChange = 0;
    float alpha = 1.0f;
    float fadeRate = 0.0f;
    HMapOverlay overlay = HMapOverlay::None;
    Vector3 position{0, 0, 0};
    float sortKey = 0.0f;
    uint32_t shapeDirty = 0;
    int32_t tier = -1;
    int32_t slot = -1;
    int32_t pendingTier = -1;
    uint32_t transitionFading = 0;
    uint32_t priority = 0;
    uint32_t live = 0;         // in the list of slot-capable shadows
    uint32_t fadedThisUpdate = 0; // its fade advanced (drawn) since the last update
};

// ---- Start, stop and the level ------------------------------------------------------------------
void AgentShadowInit();
void AgentShadowShutdown();
// Level 0-4 (other values assert).
void AgentShadowSetLevel(uint32_t level);
uint32_t AgentShadowGetLevel();
void AgentShadowCreateTarget();
void AgentShadowReleaseTarget();

// ---- Shadows ------------------------------------------------------------------------------------
HShadow AgentShadowCreate(HModel model, const Vector3& position, uint32_t priority);
// The same for a caster already measured (blob: 1 when it keeps a blob at every level); without
// a model (null) no overlay is made until its first draw. For tests and benchmarks.
HShadow AgentShadowCreateMeasured(HModel model, uint32_t blob, const Vector3& position, uint32_t priority);
// Per frame for a character that shows a shadow (distance from the camera); *drawn is 1 when the
// caster's model was rendered (and its animation advanced by elapsed x animationRate).
void AgentShadowDraw(HShadow shadow, HModel model, const Vector3& position, uint32_t plane, float elapsed,
                     float animationRate, float distance, uint32_t* drawn);
void AgentShadowFadeOut(HShadow shadow, float seconds);
// Per rendered frame, around the player's position.
void AgentShadowSort(const Vector3& centre);
// Per updated frame: completes the pending tier changes once their fades have ended.
void AgentShadowUpdate(float elapsed);
// The object behind a handle (the handle keeps its reference).
CAgentShadow* AgentShadowFromHandle(HShadow shadow);

// Sets the shadow entries of the agent view's module table.
void AgentShadowBindModule();

// ---- Tests and diagnostics ----------------------------------------------------------------------
struct AgentShadowStats {
    uint32_t initialised;
    uint32_t liveCount;
    uint32_t pendingCount;
    uint32_t slotCount;       // slot textures in existence
    uint32_t tierCount;       // tiers with slots
    uint32_t freeCount[kAgentShadowMaxTiers];
    uint32_t reserved[kAgentShadowMaxTiers];
    HGrTexture blobTexture;
    HGrTexture target;        // the 256 x 256 render target (null when released)
    HGrModel copyQuad;
    float sinE, cosE, cotE;
};
AgentShadowStats AgentShadowGetStats();
