// MdlApi: the model interface (prefix Model). An HModel is one placed instance of a model file
// (a path, or a packed file name); instances of one file share its loaded records, which stay
// cached for a second after their last instance goes. Instances are placed, linked to the link
// locations of other instances, faded, probed against their hit-test meshes, and closed with
// HandleClose (a parent's link holds a reference on each child). A missing or invalid file still
// gives an instance, which shows the placeholder. Times are seconds (kept as 10-microsecond
// units). Main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

enum class HModel : uintptr_t { None = 0 }; // 'mdl '

// A 16-byte record of the collision stream.
struct ModelCollisionRecord {
    uint32_t words[4];
};

// ---- Module-wide ----------------------------------------------------------------------------
// Advances the model clock; every 10 s of model time the shared records whose delay has passed
// are destroyed.
void ModelAdvanceTime(float seconds);
// 1 when every instance drawn at the current model clock is shown in full: none waited for its
// textures or was still fading in (a frame's drawing follows its ModelAdvanceTime).
uint32_t ModelAllShown();
// 1 when the last pose at the current model clock queued the instance for drawing shown in full:
// built, its textures there, faded in and not transparent. A model still waiting for its
// pieces, its textures or its first pose, or one the frame did not draw, answers 0.
uint32_t ModelShownInFull(HModel model);
// Nesting counters: non-zero adds one, zero takes one away.
void ModelDisableImpostors(uint32_t flag);
void ModelForceFullDetail(uint32_t flag);
uint32_t ModelImpostorsDisabled();
uint32_t ModelFullDetailForced();
void ModelSetWind(const Vector3& wind);
const Vector3& ModelGetWind();
// Destroys the preload entries and every cached record whose instances have gone.
void ModelShutdown();
// The placement rows: scale folded into the rotation built from forward and up, position as the
// translation column.
void ModelPlacementMatrix(const Vector3& position, const Vector3& forward, const Vector3& up, float scale,
                          float rows[3][4]);

// The collision stream of a model file (expanded from the stored stream when missing); null,
// logged, when it cannot be opened.
HFile ModelOpenCollisionFile(const wchar_t* name, uint32_t* error);
// Chunks 4012 (a: collision word, b: model flags), 4004 and 4007 of a collision stream.
void ModelReadCollisionTables(HFile file, uint32_t* a, uint32_t* b, Array<ModelCollisionRecord>* records,
                              Array<ModelCollisionRecord>* bounds);
// Chunk 4011: per group its mapped kind, its record count and its records. Groups of an unknown
// kind are logged and skipped.
void ModelReadCollisionGroups(HFile file, Array<uint32_t>* types, Array<uint32_t>* counts,
                              Array<ModelCollisionRecord>* records);

// ---- Creation and placement -----------------------------------------------------------------
HModel ModelCreate(const wchar_t* name, const Vector3& position, uint32_t flags, const HGrTexture* textures);
HModel ModelCreateAt(const wchar_t* name, const Vector3& position);
// An instance with a private copy of the file's animation and an empty geometry, filled by
// ModelCombine.
HModel ModelCreateComposite(const wchar_t* name, const Vector3& position, uint32_t flags,
                            const HGrTexture* textures);
// Replaces the instance's geometry by the combination of the named files' geometry and builds
// it again; links whose key survives keep their children. scratch: count words or null.
void ModelCombine(HModel model, uint32_t count, const wchar_t* const* names, uint32_t* scratch);
void ModelCombineFileIds(HModel model, uint32_t count, const FileId* ids, uint32_t* scratch);
// Forward is a unit vector (a vector that is not is logged, then normalised; zero takes the
// default); up becomes the default.
void ModelSetPosition(HModel model, const Vector3& position, const Vector3& forward);
// Both unit vectors, else logged and the defaults are used.
void ModelSetPositionUp(HModel model, const Vector3& position, const Vector3& forward, const Vector3& up);
// Translation only.
void ModelSetTranslation(HModel model, const Vector3& position);
float ModelGetScale(HModel model);
void ModelSetScale(HModel model, float scale);
void ModelSetOpacity(HModel model, uint32_t opacity);
void ModelSetLayer(HModel model, uint32_t layer);
void ModelSetImpostorDistance(HModel model, float distance);

// ---- Queries --------------------------------------------------------------------------------
uint32_t ModelHasGraphics(HModel model);
uint32_t ModelIsPosed(HModel model);
void ModelGetFileName(HModel model, uint32_t capacity, wchar_t* buffer);
void ModelGetBounds(HModel model, uint32_t index, float* radius, float* top, float* bottom);
uint32_t ModelGetFileFlags(HModel model);
uint32_t ModelGetCollisionWord(HModel model);
float ModelGetDefaultScale(HModel model);
uint32_t ModelGetLinkLocation(HModel model);
void ModelGetLinkKeys(HModel model, Array<uint32_t>* keys);
void ModelGetLinkPositions(HModel model, uint32_t key, Array<Vector3>* positions, Array<Vector3>* directions);
uint32_t ModelGetAnchor(HModel model, uint32_t kind, Vector3* position, float* radius);
void ModelGetKeyedSounds(HModel model, uint32_t key, Array<const wchar_t*>* names);

// ---- Links ----------------------------------------------------------------------------------
void ModelAttach(HModel parent, uint32_t key, HModel child, uint32_t linkFlags);
void ModelDetach(HModel parent, uint32_t key, HModel child);

// ---- Probes against the hit-test meshes (numbered from 1) -------------------------------------
uint32_t ModelProbeHeight(HModel model, const Vector3& point, uint32_t mesh, float radius, float* height);
uint32_t ModelProbeRay(HModel model, const Vector3& origin, const Vector3& direction, float radius, float* distance,
                       uint32_t* mesh);
void ModelProbeArea(HModel model, const Vector3& point, uint32_t mesh, float radius, HGrGeoset* geoset,
                    uint32_t* hash, uint32_t* changed);

// ---- Per-frame update, sequences, textures and material effects ------------------------------
// Declared for their callers; their bodies arrive with the per-frame update, the sequence code
// and the material code.
void ModelViewChanged(float cameraX, float cameraY, float cameraZ, float directionX, float directionY,
                      float directionZ);
void ModelViewPush();
void ModelViewPop();
void ModelSetSequenceSubstitutes(uint32_t count, const uint32_t* pairs);
void ModelRender(HModel model, Array<HGrModel>* models, float seconds, uint32_t renderFlags);
float ModelHideForRemoval(HModel model, uint32_t hide);
void ModelSetSoundArgument(HModel model, uint32_t key, uint32_t value);

struct ModelSequenceInfo {
    uint32_t id;
    float duration; // seconds
    uint32_t value;
};
void ModelGetSequenceRange(HModel model, uint32_t id, uint32_t* count, uint32_t* first);
uint32_t ModelGetSequenceInfo(HModel model, uint32_t index, ModelSequenceInfo* info);
void ModelGetSequenceIds(HModel model, Array<uint32_t>* ids);
void ModelPlaySequence(HModel model, uint32_t id, uint32_t playFlags);
void ModelPlaySequenceIndex(HModel model, uint32_t index, uint32_t playFlags);
void ModelPlayTimedSequence(HModel model, uint32_t index, float startOffset, float duration, float rampIn,
                            float rampOut, float weight);
void ModelPlayDeformer(HModel model, uint32_t id, float weight, uint32_t playFlags);
void ModelStopDeformer(HModel model, uint32_t id);
void ModelSetDeformerPosition(HModel model, uint32_t id, float fraction);
const void* ModelGetSequenceEventData(HModel model, uint32_t index, uint32_t* count);

void ModelGetTexture(HModel model, uint32_t blitId, HGrTexture* replacement, HGrTexture* fileTexture);
void ModelSetTexture(HModel model, uint32_t blitId, HGrTexture texture);
// Copies the model file's texture of the slot back over the instance's own copy: 1 when it
// copied, 0 when the instance has no copy of its own for that slot.
uint32_t ModelResetTexture(HModel model, uint32_t blitId);
// The name other modules call ModelResetTexture by.
uint32_t ModelRestoreTexture(HModel model, uint32_t blitId);
void ModelAddEffect(HModel model, uint32_t effectId);
void ModelRemoveEffect(HModel model, uint32_t effectId);
void ModelSetMaterialMode(HModel model, uint32_t mode);
void ModelSetOverlayEffect(HModel model, uint32_t overlayType);
void ModelSetProperty(HModel model, uint32_t index, const float values[4]);

// The instance's flags word (bit 8: the agent view tilts the model with the ground).
uint32_t ModelGetFlags(HModel model);
