// GrModel: graphics models (prefix GrModel), the renderer's unit of drawing and picking. A model
// is a list of parts, each pairing one piece of geometry (a geometry set, or a dynamic vertex
// object) with one material, a colour and a visible flag, and the transform slots that place the
// geometry (turned into per-group matrices by the model's combiner, GrCombiner.h). Callers fill
// the slots from the object stack every frame, capture the current camera snapshot and hand
// lists of models to GrDeviceDrawModels, which has each model queue its visible parts into the
// draw buckets. Back ends read a part's matrices and the texture and bump slots by model id.
//
// Models are built from content: a zero part count, a part or slot index out of range or a
// transform that is not plausible (non-finite, or translated a million units or more) is logged
// and refused or replaced, never asserted. Misuse by the renderer's own callers (a wrong
// handle, a structural change while queued, no snapshot at queue time, a sheared transform, a
// non-unit picking direction, destruction while queued or cached) is an assertion failure
// (source "GrModel"). Main thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/grint.h"

#include <cstdint>

class GrGeoset;
class GrDynObject;
class GrMaterial;
class CGrLightZone;
class GrTransformSnapshot;

// A per-part value of a named shader constant (as the draw records hand them to the back end).
struct GrModelConstant {
    uint32_t id;
    float value[4];
};
static_assert(sizeof(GrModelConstant) == 20, "constant record");

struct GrModelPart {
    uint32_t modelId;
    uint32_t partIndex;
    uint32_t dynamicGeometryId; // GrIdNone for a geometry-set part
    uint32_t indexSetId;        // GrIdNone for a dynamic part
    uint32_t vertexDataId;      // GrIdNone for a dynamic part
    uint32_t sortOrder;         // draw bucket 1-16
    float depth;                // written when queued, never below 0
    uint32_t implementationId;
    uint32_t implementationState;
    uint32_t textureListId;
    uint32_t materialFlags;
    uint32_t snapshotId; // written when queued
    uint32_t queueIndex; // its place in its bucket, written when queued: parts of equal keys keep it
    Color32 color;
    CGrLightZone* drawLightZone; // written when queued (no reference)
    GrBound bounds;              // world bounds, refreshed by the combiner
    uint32_t lightSet;           // chosen by the draw's light assignment
    Array<GrModelConstant> constants; // sorted by id, unique
    GrDynObject* dynamicGeometry;     // one reference, or null
    GrGeoset* geometrySet;            // one reference, or null
    GrGeoset* pickGeometrySet;        // the same set, a second reference (picking)
    GrMaterial* material;             // one reference
    uint32_t visible;
};

class GrModel final : public GrIdObject {
public:
    GrModel();
    ~GrModel() override;

    uint32_t cachedCount = 0;
    GrCombiner combiner;
    uint32_t tag = 0;
    GrTransformSnapshot* snapshot = nullptr;
    CGrLightZone* lightZone = nullptr;
    uint32_t layer = 0;
    Array<GrMatrix> bumpSlots;
    uint32_t queuedCount = 0;
    Array<GrModelPart> parts;
    Array<GrMatrix> textureSlots;
    Array<GrCombinerPart> combinerParts; // the combiner's view of the parts, kept in step
};

// Installs the model hooks of the device (end of scene) and back-end callbacks 19 and 39-43.
void GrModelInstall();

// ---- Public calls ---------------------------------------------------------------------------
// Geometry handles are 'grgm' handles (geometry sets or dynamic vertex objects). Optional arrays
// may be null (visible 1, colour 0xFFFFFFFF). A count of 0 is logged and gives a null handle.
HGrModel GrModelCreate(uint32_t count, const uintptr_t* geometries, const HGrMaterial* materials,
                       const uint32_t* visible, const Color32* colors);
// One part: n geometry sets of at most one vertex group each, merged into one, each placed by
// its 3x4 rows and texture transform; codes: four bits per texture-coordinate set (1 = the x, y
// translation of the placement, 2 = zeros). Null when a set cannot be merged (logged).
HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                             const float (*row0)[4], const float (*row1)[4], const float (*row2)[4],
                             const Vector3* texA, const Vector3* texB, uint32_t texCodes);
HGrModel GrModelClone(HGrModel model);
void GrModelClose(HGrModel model);
void GrModelSetTransform(HGrModel model, uint32_t slot);
void GrModelLoadTransform(HGrModel model, uint32_t slot);
void GrModelSetTextureTransform(HGrModel model, uint32_t slot);
void GrModelSetBumpMatrix(HGrModel model, uint32_t slot);
uint32_t GrModelCaptureTransforms(HGrModel model);
GrTransformSnapshot* GrModelCaptureTransformsList(uint32_t count, const HGrModel* models);
void GrModelSetPartGeometry(HGrModel model, uint32_t part, uintptr_t geometry);
void GrModelSetGeometry(HGrModel model, uint32_t count, const uintptr_t* geometries);
void GrModelSetPartMaterial(HGrModel model, uint32_t part, HGrMaterial material);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
void GrModelSetPartColor(HGrModel model, uint32_t part, const Color32* color);
void GrModelSetColor(HGrModel model, const Color32* color);
void GrModelSetAlpha(HGrModel model, uint8_t alpha);
void GrModelShowPart(HGrModel model, uint32_t part, uint32_t visible);
void GrModelShowParts(HGrModel model, uint32_t visible);
void GrModelSetPartConstant(HGrModel model, uint32_t part, uint32_t constantId, const float value[4]);
void GrModelSetLayer(HGrModel model, uint32_t layer);
void GrModelSetTag(HGrModel model, uint32_t tag);
void GrModelSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone);
void GrModelUseDefaultLightZone(uint32_t count, const HGrModel* models);
void GrModelCacheAdd(uint32_t count, const HGrModel* models);
void GrModelCacheRemove(uint32_t count, const HGrModel* models);
// Hit test of the visible parts; flags bit 0 ignores translucent parts. Non-zero when a nearer
// hit was found and stored in *nearest.
uint32_t GrModelIntersect(HGrModel model, const Vector3& origin, const Vector3& direction, float slope,
                          float* nearest, uint32_t flags);
void GrBoundModelsCylinder(uint32_t count, const HGrModel* models, float x, float y, float* radius, float zRange[2]);

// ---- Renderer-internal ----------------------------------------------------------------------
// Draw flags shared with GrDeviceDrawModels.
enum : uint32_t {
    GrDrawKeepDepths = 0x1,
    GrDrawLastBucketOnly = 0x2,
};
constexpr uint32_t GrDrawBucketCount = 17;

GrModel* GrModelFromHandle(HGrModel model);
GrModel* GrModelCreateObject(uint32_t count, GrIdObject* const* geometries, GrMaterial* const* materials,
                             const uint32_t* visible, const Color32* colors);
void GrModelObjectSetLayer(GrModel* model, uint32_t layer);
void GrModelObjectResetTransform(GrModel* model, uint32_t slot);
void GrModelQueue(uint32_t deviceId, GrModel* model, uint32_t flags, Array<GrModelPart*>* buckets);
void GrModelQueueClear(uint32_t deviceId);
const GrMatrix* GrModelGetPartTransforms(GrModel* model, uint32_t part, uint32_t* count);
GrIdObject* GrModelGetPartGeometry(GrModel* model, uint32_t part);
GrMatrix* GrModelGetTransformSlot(GrModel* model, uint32_t slot);
const GrSphere* GrModelGetSlotSpheres(GrModel* model, uint32_t* count);
const GrMatrix* GrModelGetBumpSlots(GrModel* model, uint32_t* count);
const GrMatrix* GrModelGetTextureSlots(GrModel* model, uint32_t* count);
uint32_t GrModelGetTag(GrModel* model);

// ---- Back-end callbacks -----------------------------------------------------------------------
uint32_t DdiGetModelTag(uint32_t modelId);
const float* DdiGetModelDepthPlanes(uint32_t snapshotId, uint32_t modelId, uint32_t part);
const GrMatrix* DdiGetModelTransforms(uint32_t modelId, uint32_t part);
const float* DdiGetModelMatrices(uint32_t modelId, uint32_t part, uint32_t* count);
const float* DdiGetModelBumpMatrices(uint32_t modelId, uint32_t stageCount, const int32_t* selectors);
const float* DdiGetModelTextureMatrices(uint32_t modelId, uint32_t stageCount, const int32_t* selectors,
                                        const uint32_t* flags);
const float* DdiGetModelTransformRows(uint32_t modelId, uint32_t part, uint32_t* count);
