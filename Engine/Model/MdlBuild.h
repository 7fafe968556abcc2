// MdlBuild: the renderer objects of a model instance, built from its file's shared records: one
// geoset per level of detail for every geoset (made once per geometry and shared), one streak
// object per streak, one light per model light, the ambient sounds, and the graphics model that
// draws their parts in a fixed order (geosets, emitters, cloth, lightning, streaks). A file
// without drawable content or sequences shows a 72-inch placeholder column instead.
// Main thread only; no lock.
#pragma once

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Model/MdlInstance.h"

#include <cstdint>
#include <vector>

// The per-geometry objects of the build, made at its first build and freed with the record.
struct ModelGeometryGraphics {
    std::vector<HGrGeoset> levels;      // 3G: level 1, level 2, level 4 of each geoset
    std::vector<uint32_t> textureWords; // one word per texture name (filled by the texture code)
    bool resolved = false;              // the track and slot references are resolved (first build)
};

// The state of one streak endpoint: its colour track row and six direction values.
struct ModelEndpointState {
    uint32_t colorRow;
    float directions[6];
};

// A part that the renderer refused (left out of the graphics model).
constexpr uint32_t kModelNoPart = 0xFFFFFFFFu;

// The per-instance objects of the build. Parts are numbered in a fixed order (geosets,
// emitters, cloth, lightning, streaks); an object the renderer refused is left out of the
// graphics model, so partIndex maps that numbering to the graphics model's parts.
struct ModelBuilt {
    uint32_t parts = 0; // parts of the graphics model
    uint32_t geosetParts = 0;
    uint32_t emitterPart = 0, clothPart = 0, lightningPart = 0, streakPart = 0; // first number of each kind
    std::vector<uint32_t> partIndex; // numbered part -> graphics model part, or kModelNoPart
    uint32_t rootBone = 0;
    uint32_t identitySlot = 0xFFFFFFFFu, projectionSlot = 0xFFFFFFFFu;
    std::vector<HGrCloud> clouds;         // per emitter (None when the renderer refused it)
    std::vector<uint32_t> cloudSlots;     // per emitter: the transform slot its cloud is drawn with
    std::vector<uint32_t> emitterActive;  // per emitter: 1 active, 0 hidden by a visibility track
    std::vector<uint32_t> layerSources;   // per layer: its source in its cloud (-1 refused)
    std::vector<HGrCloth> cloths;         // per cloth set (None when refused)
    std::vector<HGrLightning> lightnings; // per lightning (None when refused)
    // Per source and target record: its index in its lightning (-1 refused).
    std::vector<uint32_t> lightningSources, lightningTargets;
    std::vector<HGrStreak> streaks; // per streak (None when refused)
    std::vector<uint32_t> ribbons;  // per endpoint: its ribbon in its streak
    std::vector<ModelEndpointState> endpoints;
    std::vector<HGrLight> lights;
    std::vector<uint32_t> partMaterials; // per graphics model part: its material slot
};

// The graphics model part of a numbered part (kModelNoPart when left out or past the parts).
inline uint32_t ModelBuiltPart(const ModelBuilt* b, uint32_t numbered) {
    return b && numbered < b->partIndex.size() ? b->partIndex[numbered] : kModelNoPart;
}

// The geometry's per-level geosets (null until its first build or its level geosets are made).
const ModelGeometryGraphics* ModelGeometryGraphicsOf(const ModelGeometry* geometry);
// Makes the geometry's level geosets when it has none yet; false when the renderer refused one
// (the geometry then has none).
bool ModelMakeLevelGeosets(ModelGeometry* geometry);
// Frees the per-geometry objects (with the record).
void ModelReleaseGeometryGraphics(ModelGeometryData* geometry);

// The colour every part starts with: the tint (instance property 3) times 255, truncated, with
// the applied opacity as alpha.
Color32 ModelPartBaseColour(const ModelInstance* model);

// The spread kind of a lightning source or target record (kinds past the three known give 0).
uint32_t ModelLightningShape(uint32_t shape);

// The deepest chain of models that creation events may spawn inside one another.
constexpr uint32_t kModelSpawnDepthLimit = 4;
// Runs the model events of [from, to) (absolute units) of the instance's current sequence file;
// creation events link their model without the remove-when-finished flag.
void ModelRunEvents(ModelInstance* model, const ModelAnimation* file, int64_t from, int64_t to, uint32_t creation);
// The sound name of a name index, joined to the model's folder when the model is a path.
bool ModelSoundName(const ModelInstance* model, uint32_t index, std::wstring* out);
