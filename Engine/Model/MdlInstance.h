// MdlInstance: the record behind an HModel and the model module's state, shared by the model
// interface (MdlApi) and the code that builds, poses, animates and draws instances. A model
// instance is one placed copy of a model file; it holds one reference on the file's shared
// geometry and animation records (or owns private ones for composite models), and one on each
// child linked to it. Main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Snd/SndSound.h"

#include <cstdint>
#include <vector>

// Instance flags: the low byte comes from the create call, the rest is state.
enum : uint32_t {
    kModelCombineFlag = 0x1,
    kModelNoImpostor = 0x2,
    kModelNoSounds = 0x4,
    kModelQuietSequenceSounds = 0x8,
    kModelFullDetail = 0x10,
    kModelReadyChecked = 0x20,
    kModelImpostorCreateFlag = 0x40,
    kModelTextureBuildFlag = 0x80,
    kModelOverlay = 0x400,
    kModelPartCountColours = 0x1000,
    kModelFollowsOpacity = 0x2000,
    kModelFollowsSequences = 0x4000,
    kModelPlacedApart = 0x8000,
    kModelTimedOverlay = 0x10000,
    kModelOriented = 0x20000,
    kModelAnimates = 0x40000,
    kModelRemoveWhenFinished = 0x80000,
    kModelHiddenForRemoval = 0x100000,
    kModelAlwaysDrawn = 0x200000,
    kModelSoundsFollow = 0x400000,
    kModelLinked = 0x800000,
    kModelBuilt = 0x1000000,
    kModelPosed = 0x2000000,
    kModelChanged = 0x4000000,
    kModelImpostorAllowed = 0x8000000,
    kModelEmittersAlive = 0x10000000,
    kModelColoursRefresh = 0x20000000,
    kModelColourAnimations = 0x40000000,
    kModelControllers = 0x80000000u,
};

// Link flags of ModelAttach.
enum : uint32_t {
    kModelLinkRemoveWhenFinished = 0x1, // the child must be built; removed when it has finished
    kModelLinkOwnOpacity = 0x2,
    kModelLinkAlwaysDrawn = 0x4,
    kModelLinkPlacedApart = 0x8,
    kModelLinkOwnSequences = 0x10,
};

class ModelInstance;
struct ModelBuilt;

struct ModelSound {
    HSound handle;
    Vector3 position; // model space
};

struct ModelLinkRecord {
    Vector3 position;  // world; +infinity until the instance is first posed
    Vector3 direction; // world
    uint32_t visible;
    uint32_t key;
    Array<ModelInstance*>* children; // created at the first link (growth step 64)
};

struct ModelSequenceSlot {
    uint32_t playFlags;
    int32_t time;
    const ModelSequenceRec* record;
};

struct ModelSoundArgument {
    uint32_t key, value;
};

class ModelInstance : public CRefObject {
public:
    ModelInstance();
    ~ModelInstance() override;

    ModelGeometry* geometry = nullptr;
    ModelAnimation* animation = nullptr;
    bool ownsGeometry = false;  // composite: an empty geometry outside the cache
    bool ownsAnimation = false; // composite: a private copy of the file's animation
    Vector3 position = {0, 0, 0};
    Vector3 forward = {0, 1, 0};
    Vector3 up = {0, 0, -1};
    float scale = 1.0f;
    HGrModel graphics = HGrModel::None;
    HGrModel overlayGraphics = HGrModel::None;
    void* impostor = nullptr;
    float impostorDistance2 = 0;
    int32_t blendElapsed = 0;
    float blendWeight = 0;
    int32_t blendDuration = 0, rampIn = 0, rampOut = 0;
    uint32_t fadeStart = 0;
    // The model clock of the last pose that queued the instance for drawing shown in full (built,
    // its textures there, faded in, not transparent); shownSeen once that happened.
    uint32_t shownAt = 0;
    bool shownSeen = false;
    uint32_t childCount = 0;
    ModelSequenceSlot current = {0, 0, nullptr};
    ModelSequenceSlot blendSource = {0, 0, nullptr};
    void* emitters = nullptr;
    HGrCloth* cloth = nullptr;
    HGrLight* lights = nullptr;
    HGrLightning* lightning = nullptr;
    void* streaks = nullptr;
    void* streakEndpoints = nullptr;
    uint32_t emitterTime = 0;
    void* opaqueMaterials = nullptr;
    void* translucentMaterials = nullptr;
    Array<ModelLinkRecord> links;
    Array<uint8_t> deformers; // deformer slots, filled by the sequence code
    HGrTexture textures[6] = {};
    uint8_t effects[4] = {};
    uint32_t materialMode = 0, overlayType = 0;
    uint32_t visibility = 0xFFFFFFFFu;
    uint32_t opacity = 255;
    uint32_t appliedOpacity = 255;
    uint32_t flags = 0;
    uint32_t detail = 0;
    Array<ModelSound> eventSounds;
    Array<ModelSoundArgument> soundArguments;
    Array<ModelSound> ambientSounds;
    float properties[4][4] = {};
    ModelBuilt* built = nullptr; // the graphics build's per-instance objects
};

// The instance behind a handle (an assertion failure for a handle that is not a model).
ModelInstance* ModelFromHandle(HModel model);

// Links and opacity, shared with the per-frame update.
void ModelLink(ModelInstance* parent, uint32_t key, ModelInstance* child, uint32_t linkFlags);
void ModelUnlink(ModelInstance* parent, uint32_t key, ModelInstance* child);
// Sets the requested opacity (applied 0) or the applied opacity (applied 1), passing it on to
// every child that follows its parent's opacity.
void ModelSetOpacityValue(ModelInstance* model, uint32_t opacity, uint32_t applied);
// Loads the instance's placement as the top of the renderer's object stack.
void ModelLoadPlacement(const ModelInstance* model);
// The 24-byte link location i of an animation record.
MdlLinkLocation ModelAnimationLink(const ModelAnimation* animation, uint32_t i);
// The model clock (10-microsecond units).
uint32_t ModelClock();

// ---- Filled by the graphics build, the impostors, the sequences and the material code -----
// Until they exist an instance shows the placeholder: it is never built, has no impostor and
// no material sets, and plays nothing.
// Builds the instance's graphics (or the placeholder, which clears kModelBuilt).
void ModelBuildGraphics(ModelInstance* model);
// Closes the graphics models, cloth, emitter, lightning, streak and light handles.
void ModelReleaseGraphics(ModelInstance* model);
// Releases both material sets.
void ModelReleaseMaterials(ModelInstance* model);
// Chooses the material set for the applied opacity and gives every part its material.
void ModelApplyMaterials(ModelInstance* model);
// Appends the controller records that the instance's material set (translucent when
// translucent is 1) lists for a material slot.
void ModelMaterialControllers(const ModelInstance* model, uint32_t translucent, uint32_t material,
                              std::vector<uint32_t>* out);
// Attaches (attach 1) or detaches (0) the child's host-mesh emitters to the parent's graphics.
void ModelAttachHostMeshes(ModelInstance* parent, ModelInstance* child, uint32_t attach);
// Plays the parent's current sequence on a child that follows its sequences.
void ModelFollowSequence(ModelInstance* parent, ModelInstance* child, uint32_t playFlags);
// The impostor of an instance (null when none can be made), its move, and its release.
void* ModelImpostorCreate(ModelInstance* model, uint32_t viewCount, uint32_t flags);
void ModelImpostorMove(ModelInstance* model);
void ModelImpostorRelease(void* impostor);
// The impostor's per-frame calls from ModelRender: whether impostors are in use, the update
// (1 when the impostor can be drawn; counted is set when the instance was counted), its fade
// value, its quad, the quad's placement by the view's billboard rows, the horizontal direction
// and the scale, and its fade (1 when fully shown; opacity is what is left for the real model).
uint32_t ModelImpostorsEnabled();
uint32_t ModelImpostorUpdate(void* impostor, const Vector3& camera, float distance2, uint32_t clock,
                             uint32_t renderFlags, uint32_t* counted);
int32_t ModelImpostorGetFade(void* impostor);
HGrModel ModelImpostorGetModel(void* impostor);
void ModelImpostorPlace(void* impostor, float rows[3][4], const float direction[2], float scale);
uint32_t ModelImpostorFade(void* impostor, uint8_t* opacity, float requested);
// 1 when every material of the instance can be drawn now.
uint32_t ModelValidateMaterials(ModelInstance* model);
// The build's material calls: the instance's textures and its two material sets are built, and
// a set's material for a material slot is handed out (None while the sets do not exist: the
// build then draws the slot in solid white). The overlay effect's second graphics model is
// made again after a build.
void ModelBuildMaterials(ModelInstance* model);
HGrMaterial ModelSetMaterialOf(const ModelInstance* model, uint32_t translucent, uint32_t slot);
// Makes the second graphics model of the instance's overlay type again (MdlOverlay).
void ModelRebuildOverlay(ModelInstance* model);
// Combines the parts' geometry into the instance's empty geometry (the animation is the
// instance's own, the textures its replacement textures).
void ModelCombineGeometry(ModelGeometry* geometry, uint32_t count, ModelGeometry* const* parts,
                          ModelAnimation* animation, HGrTexture* textures, uint32_t* scratch);
// Plays again the deformer slots taken away before a combine.
void ModelReplayDeformers(ModelInstance* model, const Array<uint8_t>& slots);
// Flushes the material cache, the default textures and the model-effects tables.
void ModelFlushMaterialCaches();
// Destroys every preload entry.
void ModelPreloadShutdown();
// The model clock's step: the impostors advance (with the clock before the step), pending
// preloads finish, and idle material sets age (by the step in 10-microsecond units).
void ModelImpostorsAdvance(uint32_t clockBefore);
void ModelPreloadUpdate();
void ModelMaterialCacheAge(int32_t units);
