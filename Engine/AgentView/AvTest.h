// AvTest: the agent view's test hooks: counters, state getters, setters and resets for tests.
#pragma once

#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvDecal.h"
#include "Engine/AgentView/AvFlag.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvItem.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvMusic.h"
#include "Engine/AgentView/AvPick.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/AgentView/avmap.h"

#include <cstdint>

// Records of each pool in use.
uint32_t ActionCharCountInUseForTest();
uint32_t EffectCharCountInUseForTest();
// Triggers waiting in the heap, and trigger nodes in use.
uint32_t AgentTriggerCountForTest();
uint32_t AgentTriggerInUseForTest();

// ---- Facade and manager --------------------------------------------------------------------------
uint32_t AgentViewIsStarted();

// Empties every entry.
void AgentViewModulesReset();

// ---- Characters ----------------------------------------------------------------------------------
uint32_t AvCharAttachmentCount(CAgentViewChar* v, uint32_t slot);

uint32_t AvCharPendingCount();

float AvCharMarkerPhase();

// The view's bar (null before its first draw) with its fill, row and rebuild count.
const CCharFloatingBar* AvCharFloatingBarOf(const CAgentViewChar* v, float* fill, uint32_t* row, uint32_t* builds);

uint32_t AvCharReservationCount();

// The stance's row (stance below kCharStanceCount).
const CharStance& CharStanceGet(uint32_t stance);

// The number of sets held and of unused ones.
uint32_t CharAnimCacheCount();
uint32_t CharAnimCacheUnusedCount();

// ---- Gadgets, items, mannequins ------------------------------------------------------------------
uint32_t AvGadgetDropCount();

uint32_t AvItemDroppedCount();
uint32_t AvItemPendingPickUpCount();

// The slot's model (no new reference), null when empty or never used.
HModel AvMannequinModel(uint32_t slot);

// ---- Decals and footprints -----------------------------------------------------------------------
// Adds a decal of kind 0 or 1 (others are refused: logged, the overlay closed) at age 0.
void DecalInsert(uint32_t kind, HMapOverlay overlay, uint32_t flags);
uint32_t DecalCount();
const Decal* DecalGet(uint32_t index);

// The texture loaded for a kind (null when it names none).
HGrTexture DecalGetTexture(uint32_t kind);

struct FootprintVertex {
    float x, y, z, u, v;
    Vector3 uAxis; // the shader path's U axis (zero without it)
};
struct FootprintCellInfo {
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t printCount;
    uint32_t freeVertices;
    uint32_t writeCursor;
    float zMin, zMax;
    HGrModel model;
};
uint32_t FootprintCellCount();
uint32_t FootprintUsesShader();
HGrMaterial FootprintGetMaterial();

// 1 when the cell exists, with its state; vertices (position and texture coordinates) and
// indices copied out when the arrays are given.
uint32_t FootprintGetCell(int32_t cellX, int32_t cellY, FootprintCellInfo* info, Array<FootprintVertex>* vertices,
                          Array<uint16_t>* indices);

// The built-in material body of the shader path.
const uint8_t* FootprintGetBody(uint32_t* size);

// ---- Flags, ghosts, projectiles, streaks ---------------------------------------------------------
// The model file of a slot's flag.
uint32_t AgentFlagModelFile(uint32_t slot);

// Counts of the three lists (live, recycle, free), for tests.
void GhostGetCounts(uint32_t* live, uint32_t* recycle, uint32_t* freeRecords);

// For tests: the live projectiles in order and the records kept for reuse.
uint32_t AgentProjectileTestLiveCount();
AgentProjectile* AgentProjectileTestLive(uint32_t index);
uint32_t AgentProjectileTestFreeCount();

// Closes the caller's handle; the streak goes on.
void StreakClose(HStreak streak);

// For tests: the live streaks and one's state.
struct StreakTestState {
    uint32_t emitted;
    uint32_t segmentsAllocated;
    int32_t lastSegment;
    uint32_t liveSegments; // segments whose end alphas are not both 0
    const uint8_t* vertices; // 24-byte vertices, 6 per segment (valid until the next update)
};
uint32_t StreakTestCount();
uint32_t StreakTestGet(uint32_t index, StreakTestState* state);

// ---- Selection, map, sequences, shadows ----------------------------------------------------------
// The cycler's current target, or null.
CAgentView* AgentViewCycleCurrent();

// The current marker, or null.
AgentGhost* AgentSelectGetWalkMarker();

// The hover hold timer, for tests.
float AgentSelectGetHoverHold();
void AgentSelectSetHoverHold(float seconds);

// The map row, or null.
const ConstMissionRow* AgentViewMapRecord();

// The compiled-in rows, in table order (kAvSeqBaseCount of them).
const AvSeqBase* AvSeqBaseTable();

HGrTexture AgentShadowGetSlotTexture(int32_t slot);

// ---- Music and sounds ----------------------------------------------------------------------------
// State, for tests.
struct AgentMusicState {
    uint32_t battle;
    float battleTimer;
    float sampleTimer;
    float ratio;
};
AgentMusicState AgentMusicGetState();
void AgentMusicSetState(const AgentMusicState& state);

// The table as set.
const AgentViewSoundCalls& AgentViewGetSoundCalls();

// The module-wide counter with a 1-second window.
AgentRateCounter* AgentRateModuleCounter();

struct AvSoundContentIds {
    FileId strike[kAvSoundStrikeKinds][kAvSoundTypeBits]; // [kind - 1][bit number]
    FileId crowd[kAvSoundKindCount];                      // 0 = none
    FileId defaults[kAvSoundKindCount];                   // 0 = none
    uint32_t bitSounds[kAvSoundTypeBits][2];              // model sound ids by type bit
    uint32_t generalSound;
    uint32_t attackResult[kAvSoundAttackResults];         // model sound ids
    uint32_t slot[kAvSoundSlots];                         // model sound ids
    FileId typeMark[4];                                   // bits 0x20, 0x2, 0x200, 0x40
    FileId interrupt;
    FileId toward;
    FileId scripted;
};
const AvSoundContentIds& AvSoundContent();
