// GrModel: graphics models, their render queues and the back end's transform callbacks.
#include "Engine/Gr/GrModel.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Holds models as lists of parts, each joining a geometry and a material, and feeds them to the
// renderer. Transforms written to a model's slots go through a combiner, which yields the matrices
// and bounds per part; Combine refreshes these lazily before they are read. A model needs a
// captured transform snapshot before GrModelQueue culls its parts and sorts the rest into draw
// buckets. Queues and buckets keep plain pointers, so geometry, materials, snapshot and light zone
// must stay put until GrModelQueueClear has run. The Ddi functions then give the back end matrices
// by model id.
constexpr char kSource[] = "GrModel";
constexpr uint32_t kLoggedBadTransforms = 8;
constexpr float kTranslationLimit = 1000000.0f;
constexpr uint32_t kStageSlotLimit = 256;

struct ModelState {
    // Entries carry no reference. A model counts its own entries in queuedCount, and its
    // destructor refuses to run while that is not zero.
    std::vector<Array<GrModel*>> queues; // by device id
    Array<GrMatrix> scratch;             // slot transforms kept across a rebuild
    uint32_t badTransforms = 0;
};

ModelState& State() {
    static ModelState state;
    return state;
}

GrModel* Lookup(HGrModel model) {
    // The pointer is borrowed from the handle; callers that keep it must add their own reference.
    GrModel* m = GrObjectFromHandleAs<GrModel>(GrKindModel, model);
    ED_ASSERT(m != nullptr, kSource, 10);
    return m;
}

// The geometry behind a 'grgm' handle: a geometry set or a dynamic vertex object.
GrIdObject* GeometryFromHandle(uintptr_t handle) {
    CRefObject* found = HandleGetObject(reinterpret_cast<HandleRecord*>(handle), HandleTagGrGeometry);
    ED_ASSERT(found != nullptr, kSource, 20);
    auto* object = static_cast<GrIdObject*>(found);
    // Both kinds are accepted because AttachGeometry branches on the kind and casts accordingly.
    if (object->Kind() != GrKindGeoset && object->Kind() != GrKindDynamic) {
        LogPrintfA(LogProblem, "Unexpected type on id object.  Expected %u, got %u.\n", GrKindGeoset, object->Kind());
        ED_ASSERT(false, kSource, 21);
    }
    return object;
}

// Takes the geometry's references into the part and refreshes its ids.
void AttachGeometry(GrModelPart* p, GrCombinerPart* c, GrIdObject* geometry) {
    // Overwrites the part's pointers without releasing them, so a part already in use must go
    // through DetachGeometry first.
    if (geometry->Kind() == GrKindGeoset) {
        GrGeoset* g = GrGeosetFromObject(geometry);
        // Two references, one for geometrySet and one for pickGeometrySet, because DetachGeometry
        // releases the two fields separately.
        GrGeosetAddRef(g);
        GrGeosetAddRef(g);
        p->geometrySet = p->pickGeometrySet = g;
        p->dynamicGeometry = nullptr;
        p->dynamicGeometryId = GrIdNone;
        p->indexSetId = GrGeosetGetId(g);
        p->vertexDataId = GrGeosetGetVertexDataId(g);
        *c = GrCombinerPart{g, nullptr, {}};
    } else {
        auto* d = static_cast<GrDynObject*>(geometry);
        d->AddRef();
        // Without a pick geometry, GrModelIntersect passes over dynamic parts.
        p->geometrySet = p->pickGeometrySet = nullptr;
        p->dynamicGeometry = d;
        p->dynamicGeometryId = d->Id();
        p->indexSetId = GrIdNone;
        p->vertexDataId = GrIdNone;
        *c = GrCombinerPart{nullptr, d, {}};
    }
}

void DetachGeometry(GrModelPart* p) {
    if (p->geometrySet) GrGeosetRelease(p->geometrySet);
    if (p->pickGeometrySet) GrGeosetRelease(p->pickGeometrySet);
    if (p->dynamicGeometry) p->dynamicGeometry->Release();
    // Cleared so that a second call, or the destructor, does not release the same references
    // again. The ids stay until AttachGeometry rewrites them.
    p->geometrySet = p->pickGeometrySet = nullptr;
    p->dynamicGeometry = nullptr;
}

void AttachMaterial(GrModelPart* p, GrMaterial* material) {
    // The material the part held before is not released here. A caller replacing one must save the
    // old pointer beforehand, as GrModelSetPartMaterial does.
    GrMaterialAddRef(material);
    p->material = material;
    GrMaterialDrawInfo info;
    GrMaterialGetDrawInfo(material, &info);
    // The part keeps its own copy of the draw info, so picking and queueing can test state and
    // sort order without asking the material again.
    p->implementationId = info.implId;
    p->implementationState = info.implState;
    p->textureListId = info.textureListId;
    p->materialFlags = info.flags;
    p->sortOrder = info.sortOrder;
}

// Grows slots to n, new ones zero-filled (the back end may read a slot before it is written).
void GrowSlots(Array<GrMatrix>* slots, uint32_t n) {
    // Callers may ask for less than there is, such as 3 slots when 8 exist, and count on the
    // existing slots staying.
    slots->Extend(n, true);
}

void GrowSlotsFor(GrModel* m, GrMaterial* material, uint32_t implState) {
    uint32_t n = GrMaterialGetTransformCount(material);
    GrowSlots(&m->textureSlots, n);
    // Bump slots matter just for materials with the bump state, so others leave that array alone.
    if (implState & kGrMatStateBump) GrowSlots(&m->bumpSlots, n);
}

// Runs the combiner when a slot changed or a part is dynamic, then copies the part bounds.
void Combine(GrModel* m) {
    // Dynamic geometry can change its bounds without a slot being written, so a model with such
    // parts is combined on each call. Code that reads part bounds or group matrices has to come
    // through here first.
    if (!m->combiner.changed && m->combiner.dynamicBounds.Count() == 0) return;
    GrCombinerUpdate(&m->combiner, m->combinerParts.Count(), m->combinerParts.Data(), m->tag);
    // combinerParts and parts run in parallel: index j is the same part in both.
    for (uint32_t j = 0; j < m->combinerParts.Count(); ++j) m->parts[j].bounds = m->combinerParts[j].bound;
}

// Rebuilds the combiner after a geometry change, keeping the slot transforms.
void Rebuild(GrModel* m) {
    Array<GrMatrix>& saved = State().scratch;
    // Saved before the build and restored after it, so that new geometry does not lose the
    // transforms set so far. The scratch array is shared by all models, so one rebuild must finish
    // before the next begins.
    GrCombinerSaveSlots(&m->combiner, &saved);
    GrCombinerBuild(&m->combiner, m->combinerParts.Count(), m->combinerParts.Data());
    GrCombinerRestoreSlots(&m->combiner, saved.Count(), saved.Data());
    Combine(m);
    GrIdRelease(GrKindModel, m->Id());
}

bool PartIndexValid(GrModel* m, uint32_t part, const char* what) {
    // A bad index is logged and refused instead of asserted; what goes into the message to name
    // the operation.
    if (part < m->parts.Count()) return true;
    LogPrintfA(LogProblem, "GrModel: %s of part %u on model 0x%x with %u parts refused.\n", what, part, m->tag,
               m->parts.Count());
    return false;
}

// Texture and bump slots are named by a byte (the back end reads the low byte of a selector).
bool StageSlotValid(GrModel* m, uint32_t slot) {
    // Slot 256 would be read back as 256 & 0xFF = 0, another slot, so it is refused here.
    if (slot < kStageSlotLimit) return true;
    LogPrintfA(LogProblem, "GrModel: texture slot %u of model 0x%x refused (at most %u).\n", slot, m->tag,
               kStageSlotLimit - 1);
    return false;
}

HGrModel ToHandle(GrModel* m) {
    // A refused creation arrives as null and leaves as None, so callers can pass the result
    // straight on.
    if (!m) return HGrModel::None;
    ED_ASSERT(PropIsInteractive(), kSource, 30);
    // The handle must take its reference before the creator's is released; the other way round the
    // count would reach zero and the model would be destroyed.
    HandleRecord* h = HandleCreate(m, "HGrModel", HandleTagGrModel);
    m->Release(); // the handle holds the one reference now
    return static_cast<HGrModel>(reinterpret_cast<uintptr_t>(h));
}

// Implausible: a non-finite element anywhere, or a translation a million units or more away.
bool Plausible(const GrMatrix& t, float lengths[3]) {
    bool finite = true;
    for (int r = 0; r < 3; ++r) {
        // These are squared lengths. The loop runs through all rows even after a bad element,
        // because the caller logs the three values when the answer is false.
        lengths[r] = t.m[r][0] * t.m[r][0] + t.m[r][1] * t.m[r][1] + t.m[r][2] * t.m[r][2];
        for (int c = 0; c < 4; ++c) finite = finite && std::isfinite(t.m[r][c]);
    }
    if (!finite) return false;
    // Tested per axis: 999999 passes, while 1000000 or -1000000 is refused.
    for (int r = 0; r < 3; ++r)
        if (std::fabs(t.m[r][3]) >= kTranslationLimit) return false;
    return true;
}

void SetSnapshot(GrModel* m, GrTransformSnapshot* s) {
    // Parts already queued carry the id of the current snapshot, so it may not be swapped under
    // them.
    ED_ASSERT(m->queuedCount == 0, kSource, 40);
    // Adding before releasing keeps the snapshot alive when the model is given the one it already
    // holds.
    GrTransSnapshotAddRef(s);
    if (m->snapshot) GrTransSnapshotRelease(m->snapshot);
    m->snapshot = s;
}

void SetZone(GrModel* m, CGrLightZone* zone) {
    // Queued parts hold the zone as a plain pointer backed by the model's reference, so it must
    // not be released while they wait. A null zone is allowed and leaves the model without one.
    ED_ASSERT(m->queuedCount == 0, kSource, 41);
    if (zone) GrLightZoneAddRef(zone);
    if (m->lightZone) GrLightZoneRelease(m->lightZone);
    m->lightZone = zone;
}

} // namespace

// ---- Object ---------------------------------------------------------------------------------

GrModel::GrModel() : GrIdObject(GrKindModel) {
    combinerParts.SetStep(4);
}

GrModel::~GrModel() {
    // The device queue would keep a pointer to freed memory, and the draw buckets pointers to this
    // model's parts.
    if (queuedCount) {
        LogPrintfA(LogProblem, "Model 0x%x closed while queued for render.\n", tag);
        EdErrorAssertFailed("Model closed while in render queue", kSource, 50);
    }
    if (cachedCount) {
        LogPrintfA(LogProblem, "Model 0x%x closed while cached.\n", tag);
        EdErrorAssertFailed("Model closed while cached", kSource, 51);
    }
    for (uint32_t j = parts.Count(); j-- > 0;) {
        GrModelPart& p = parts[j];
        if (p.material) GrMaterialRelease(p.material);
        DetachGeometry(&p);
    }
    if (snapshot) GrTransSnapshotRelease(snapshot);
    if (lightZone) GrLightZoneRelease(lightZone);
    GrIdObjectReleaseId(this);
}

// ---- Creation -------------------------------------------------------------------------------

GrModel* GrModelCreateObject(uint32_t count, GrIdObject* const* geometries, GrMaterial* const* materials,
                             const uint32_t* visible, const Color32* colors) {
    // On success the caller receives the model with one reference; ToHandle passes that on to a
    // handle. Geometries and materials are borrowed, and the parts add their own references.
    if (count == 0) {
        LogPrintfA(LogProblem, "GrModel: a model without parts refused.\n");
        return nullptr;
    }
    ED_ASSERT(geometries != nullptr && materials != nullptr, kSource, 60);
    auto* m = new ("GrModel", 61) GrModel();
    m->AddRef();
    m->parts.Extend(count, true);
    m->combinerParts.Extend(count, true);
    // Slots are shared by the parts, so the largest need decides: materials asking for 1, 3 and 2
    // transforms give 3 texture slots. The bump count is taken the same way over the bump parts
    // alone.
    uint32_t textureSlots = 0, bumpSlots = 0;
    for (uint32_t j = 0; j < count; ++j) {
        GrModelPart& p = m->parts[j];
        AttachGeometry(&p, &m->combinerParts[j], geometries[j]);
        AttachMaterial(&p, materials[j]);
        p.modelId = m->Id();
        p.partIndex = j;
        p.visible = visible ? visible[j] : 1;
        // Without arrays the parts start visible, in white with full alpha.
        p.color = colors ? colors[j] : 0xFFFFFFFFu;
        p.snapshotId = GrIdNone;
        uint32_t n = GrMaterialGetTransformCount(materials[j]);
        if (n > textureSlots) textureSlots = n;
        if ((p.implementationState & kGrMatStateBump) && n > bumpSlots) bumpSlots = n;
    }
    GrowSlots(&m->textureSlots, textureSlots);
    GrowSlots(&m->bumpSlots, bumpSlots);
    // Needs the geometry that AttachGeometry put into combinerParts, so it follows the loop.
    // Combine then gives the parts their first bounds.
    GrCombinerBuild(&m->combiner, count, m->combinerParts.Data());
    Combine(m);
    return m;
}

HGrModel GrModelCreate(uint32_t count, const uintptr_t* geometries, const HGrMaterial* materials,
                       const uint32_t* visible, const Color32* colors) {
    ED_ASSERT(geometries != nullptr && materials != nullptr, kSource, 60);
    // Goes through the same refusal and log message as the object version. The array pointers must
    // be non-null even for a count of 0.
    if (count == 0) return ToHandle(GrModelCreateObject(0, nullptr, nullptr, nullptr, nullptr));
    std::vector<GrIdObject*> g(count);
    std::vector<GrMaterial*> mats(count);
    for (uint32_t j = 0; j < count; ++j) {
        // The handles are resolved before a model exists, so a bad one fails before there is
        // anything to undo.
        g[j] = GeometryFromHandle(geometries[j]);
        mats[j] = GrMaterialFromHandle(materials[j]);
    }
    return ToHandle(GrModelCreateObject(count, g.data(), mats.data(), visible, colors));
}

HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material, const float (*row0)[4],
                             const float (*row1)[4], const float (*row2)[4], const Vector3* texA,
                             const Vector3* texB, uint32_t texCodes) {
    // Bakes several geometry sets into one, each moved by its own placement, and makes a
    // single-part model of the result. Set i takes its placement from row0[i], row1[i] and
    // row2[i], and its texture mapping from texA[i] and texB[i].
    ED_ASSERT(geosets && row0 && row1 && row2 && texA && texB, kSource, 70);
    if (count == 0) {
        LogPrintfA(LogProblem, "GrModel: a merged model without geometry refused.\n");
        return HGrModel::None;
    }
    GrMaterial* mat = GrMaterialFromHandle(material);
    uint32_t vertexTotal = 0, indexTotal = 0;
    std::vector<GrGeoset*> sets(count);
    for (uint32_t i = 0; i < count; ++i) {
        sets[i] = GrGeosetFromHandle(geosets[i]);
        // One placement is given per set, which leaves nothing to move further vertex groups
        // separately. Refusing here needs no cleanup, as nothing has been allocated for the merge.
        if (GrGeosetGetGroupCount(sets[i]) > 1) {
            LogPrintfA(LogProblem, "GrModel: geometry %u of a merge has %u vertex groups; merge refused.\n", i,
                       GrGeosetGetGroupCount(sets[i]));
            return HGrModel::None;
        }
        vertexTotal += GrGeosetGetVertexCount(sets[i]);
        indexTotal += GrGeosetGetIndexCount(sets[i]);
    }
    // Indices are 16 bits wide, so the merged set has to stay within what they can address.
    if (vertexTotal > 65535) {
        LogPrintfA(LogProblem, "GrModel: a merge of %u vertices refused (at most 65535).\n", vertexTotal);
        return HGrModel::None;
    }
    // Each texture coordinate set has a 4-bit code in texCodes, and the highest set bit tells how
    // many sets are named. For 0x120 that is bit 8, so 8 / 4 + 1 = 3 sets, with codes 0, 2 and 1
    // from set 0 upwards.
    uint32_t codeSets = 0;
    for (uint32_t bit = 32; bit-- > 0;)
        if (texCodes >> bit & 1) {
            codeSets = bit / 4 + 1;
            break;
        }
    // The material may read more sets than the codes name, or fewer, so the larger count wins, up
    // to the 8 codes that fit in 32 bits.
    uint32_t setCount = GrMaterialGetTexCoordCount(mat);
    if (codeSets > setCount) setCount = codeSets;
    if (setCount > 8) setCount = 8;
    void* vertices;
    uint16_t* indices;
    uint32_t fvf;
    // The storage is sized from the totals above, and the loop below fills it through these
    // pointers.
    GrGeoset* merged = GrGeosetNewForFill(vertexTotal, setCount, indexTotal, &vertices, &fvf, &indices);
    const uint32_t stride = GrFvfVertexSize(fvf);
    uint32_t vertexCursor = 0, indexCursor = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float rows[3][4] = {{row0[i][0], row0[i][1], row0[i][2], row0[i][3]},
                                  {row1[i][0], row1[i][1], row1[i][2], row1[i][3]},
                                  {row2[i][0], row2[i][1], row2[i][2], row2[i][3]}};
        GrMatrix placement, texture;
        GrMatrixFromRows(&placement, rows);
        const float a[3] = {texA[i].x, texA[i].y, texA[i].z};
        const float b[3] = {texB[i].x, texB[i].y, texB[i].z};
        GrMatrixFrom2D(&texture, a, b);
        // Remembered because the append moves the cursor past this set's vertices, and the texture
        // codes below still have to find them.
        const uint32_t first = vertexCursor;
        if (GrGeosetAppendTo(sets[i], vertices, &vertexCursor, fvf, indices, &indexCursor, &placement, texture) ==
            GrIdNone) {
            // No model exists yet, so releasing the half-filled set is the whole cleanup.
            GrGeosetRelease(merged);
            return HGrModel::None;
        }
        // The first vertex of this set: with 100 vertices before it and a stride of 32, it lies
        // 3200 bytes in.
        uint8_t* appended = static_cast<uint8_t*>(vertices) + static_cast<size_t>(first) * stride;
        for (uint32_t k = 0; k < setCount && k < 8; ++k) {
            // Code 1 fills the coordinates with the help of the placement's x and y translation,
            // and code 2 clears them. Other codes keep what the append wrote.
            uint32_t code = texCodes >> (4 * k) & 0xF;
            if (code == 1)
                GrGeosetFillTexCoords(sets[i], appended, fvf, stride, placement.m[0][3], placement.m[1][3], k);
            else if (code == 2)
                GrGeosetClearTexCoords(sets[i], appended, fvf, stride, k);
        }
    }
    // The buffers were sized from the counts, so a mismatch would mean vertices or indices left
    // unwritten or written past the end.
    ED_ASSERT(vertexCursor == vertexTotal && indexCursor == indexTotal, kSource, 71);
    GrIdObject* g = GrGeosetAsObject(merged);
    GrModel* m = GrModelCreateObject(1, &g, &mat, nullptr, nullptr);
    GrGeosetRelease(merged); // the model holds its own references
    return ToHandle(m);
}

HGrModel GrModelClone(HGrModel model) {
    GrModel* src = Lookup(model);
    auto* m = new ("GrModel", 80) GrModel();
    m->AddRef();
    // Transforms and slots are copied, while geometry and materials are shared. Tag, layer and the
    // queued and cached counts are not carried over, so the clone starts outside the render
    // queues.
    m->combiner = src->combiner;
    m->bumpSlots = src->bumpSlots;
    m->textureSlots = src->textureSlots;
    m->combinerParts = src->combinerParts;
    m->parts = src->parts;
    for (GrModelPart& p : m->parts) {
        // The copied part still names the source model. Its pointers were copied without
        // references, so each is counted again here; the destructor will release them for both
        // models.
        p.modelId = m->Id();
        if (p.geometrySet) GrGeosetAddRef(p.geometrySet);
        if (p.pickGeometrySet) GrGeosetAddRef(p.pickGeometrySet);
        if (p.dynamicGeometry) p.dynamicGeometry->AddRef();
        GrMaterialAddRef(p.material);
    }
    if (src->snapshot) {
        GrTransSnapshotAddRef(src->snapshot);
        m->snapshot = src->snapshot;
    }
    if (src->lightZone) {
        GrLightZoneAddRef(src->lightZone);
        m->lightZone = src->lightZone;
    }
    return ToHandle(m);
}

void GrModelClose(HGrModel model) {
    // Called for its assertion, so that a wrong handle is caught before it is closed.
    Lookup(model);
    HandleClose(reinterpret_cast<HandleRecord*>(model));
}

GrModel* GrModelFromHandle(HGrModel model) {
    return Lookup(model);
}

// ---- Transforms -------------------------------------------------------------------------------

void GrModelSetTransform(HGrModel model, uint32_t slot) {
    GrModel* m = Lookup(model);
    // A copy, because a bad transform is replaced by identity below and the stack must not change
    // with it.
    GrMatrix t = *GrTransGetTop(GrStackObject);
    ED_ASSERT(!(t.kind & GrMatrixSheared), kSource, 90);
    float lengths[3];
    if (!Plausible(t, lengths)) {
        // The first 8 are logged and later ones just counted, so a model that goes wrong each
        // frame does not flood the log.
        if (State().badTransforms++ < kLoggedBadTransforms) {
            LogPrintfA(LogProblem, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)",
                       static_cast<int32_t>(slot), m->tag, lengths[0], lengths[1], lengths[2]);
            for (int r = 0; r < 3; ++r)
                LogPrintfA(LogProblem, "(%f, %f, %f, %f)", t.m[r][0], t.m[r][1], t.m[r][2], t.m[r][3]);
        }
        // The identity is stored in place of the bad transform, so the slot does not keep its
        // former value.
        GrMatrixIdentity(&t);
    }
    if (slot >= GrCombinerSlotCount(&m->combiner)) {
        LogPrintfA(LogProblem, "GrModel: transform slot %u of model 0x%x with %u slots refused.\n", slot, m->tag,
                   GrCombinerSlotCount(&m->combiner));
        return;
    }
    *GrCombinerSlot(&m->combiner, slot) = t;
}

void GrModelLoadTransform(HGrModel model, uint32_t slot) {
    GrModel* m = Lookup(model);
    ED_ASSERT(slot < GrCombinerSlotCount(&m->combiner), kSource, 95);
    // slotMatrix translates the slot number into a position in matrices; the two need not be
    // equal.
    const GrMatrix value = m->combiner.matrices[m->combiner.slotMatrix[slot]];
    GrTransLoadIdentity(GrStackObject);
    const float(*rows)[4] = value.m;
    // The identity just loaded times the slot gives the slot with its own kind.
    GrTransMultiply(GrStackObject, rows);
}

void GrModelSetTextureTransform(HGrModel model, uint32_t slot) {
    GrModel* m = Lookup(model);
    if (!StageSlotValid(m, slot)) return;
    // Writing slot 3 of an array of 1 grows it to 4 and leaves slots 1 and 2 zero. The check above
    // also keeps slot + 1 from wrapping to 0.
    GrowSlots(&m->textureSlots, slot + 1);
    m->textureSlots[slot] = *GrTransGetTop(GrStackTexture);
}

void GrModelSetBumpMatrix(HGrModel model, uint32_t slot) {
    GrModel* m = Lookup(model);
    if (!StageSlotValid(m, slot)) return;
    GrowSlots(&m->bumpSlots, slot + 1);
    m->bumpSlots[slot] = *GrTransGetTop(GrStackBump);
}

uint32_t GrModelCaptureTransforms(HGrModel model) {
    GrModel* m = Lookup(model);
    ED_ASSERT(m->queuedCount == 0, kSource, 40);
    GrTransformSnapshot* s = GrTransGetSnapshot();
    // When the stacks still give the same snapshot, the reference the model has is enough.
    if (m->snapshot != s) SetSnapshot(m, s);
    return GrTransSnapshotRefCount(s);
}

GrTransformSnapshot* GrModelCaptureTransformsList(uint32_t count, const HGrModel* models) {
    // Taken once, so the models in the list share one snapshot. The returned pointer carries no
    // reference for the caller; the models hold theirs.
    GrTransformSnapshot* s = GrTransGetSnapshot();
    for (uint32_t i = 0; i < count; ++i) {
        GrModel* m = Lookup(models[i]);
        ED_ASSERT(m->queuedCount == 0, kSource, 40);
        if (m->snapshot != s) SetSnapshot(m, s);
    }
    return s;
}

void GrModelObjectResetTransform(GrModel* m, uint32_t slot) {
    GrMatrixIdentity(GrCombinerSlot(&m->combiner, slot));
}

// ---- Parts ------------------------------------------------------------------------------------

void GrModelSetPartGeometry(HGrModel model, uint32_t part, uintptr_t geometry) {
    GrModel* m = Lookup(model);
    if (!PartIndexValid(m, part, "geometry")) return;
    // The draw buckets point at the part itself, so its geometry must not change while it is
    // queued.
    ED_ASSERT(m->queuedCount == 0, kSource, 100);
    GrIdObject* g = GeometryFromHandle(geometry);
    // Detach comes first because AttachGeometry overwrites the pointers without releasing them.
    DetachGeometry(&m->parts[part]);
    AttachGeometry(&m->parts[part], &m->combinerParts[part], g);
    Rebuild(m);
}

void GrModelSetGeometry(HGrModel model, uint32_t count, const uintptr_t* geometries) {
    GrModel* m = Lookup(model);
    if (count == 0) return;
    // A shorter list is fine: it replaces the first count parts and leaves the rest as they are.
    if (count > m->parts.Count()) {
        LogPrintfA(LogProblem, "GrModel: geometry for %u parts of model 0x%x with %u parts refused.\n", count,
                   m->tag, m->parts.Count());
        return;
    }
    ED_ASSERT(m->queuedCount == 0, kSource, 100);
    std::vector<GrIdObject*> g(count);
    // Resolves the handles before the first part is touched, so a bad one cannot leave the model
    // half changed.
    for (uint32_t j = 0; j < count; ++j) g[j] = GeometryFromHandle(geometries[j]);
    for (uint32_t j = 0; j < count; ++j) {
        DetachGeometry(&m->parts[j]);
        AttachGeometry(&m->parts[j], &m->combinerParts[j], g[j]);
    }
    // One rebuild serves the whole list, where repeated GrModelSetPartGeometry calls would rebuild
    // per part.
    Rebuild(m);
}

void GrModelSetPartMaterial(HGrModel model, uint32_t part, HGrMaterial material) {
    GrModel* m = Lookup(model);
    GrMaterial* mat = GrMaterialFromHandle(material);
    if (!PartIndexValid(m, part, "material")) return;
    ED_ASSERT(m->queuedCount == 0, kSource, 110);
    GrModelPart& p = m->parts[part];
    GrMaterial* old = p.material;
    AttachMaterial(&p, mat);
    // Released after the new one is attached, so giving a part the material it already has cannot
    // destroy it in between.
    GrMaterialRelease(old);
    // The new material may use more transforms than the slots there are. This touches the slot
    // arrays and not parts, so p stays valid.
    GrowSlotsFor(m, mat, p.implementationState);
    GrIdRelease(GrKindModel, m->Id());
}

void GrModelSetMaterial(HGrModel model, HGrMaterial material) {
    GrModel* m = Lookup(model);
    for (uint32_t j = m->parts.Count(); j-- > 0;) GrModelSetPartMaterial(model, j, material);
}

void GrModelSetPartColor(HGrModel model, uint32_t part, const Color32* color) {
    GrModel* m = Lookup(model);
    if (PartIndexValid(m, part, "colour")) m->parts[part].color = *color;
}

void GrModelSetColor(HGrModel model, const Color32* color) {
    for (GrModelPart& p : Lookup(model)->parts) p.color = *color;
}

void GrModelSetAlpha(HGrModel model, uint8_t alpha) {
    // Alpha is the top byte: 0xFF336699 with alpha 0x80 becomes 0x80336699.
    for (GrModelPart& p : Lookup(model)->parts) p.color = (p.color & 0x00FFFFFFu) | static_cast<uint32_t>(alpha) << 24;
}

void GrModelShowPart(HGrModel model, uint32_t part, uint32_t visible) {
    GrModel* m = Lookup(model);
    if (PartIndexValid(m, part, "visibility")) m->parts[part].visible = visible;
}

void GrModelShowParts(HGrModel model, uint32_t visible) {
    for (GrModelPart& p : Lookup(model)->parts) p.visible = visible;
}

void GrModelSetPartConstant(HGrModel model, uint32_t part, uint32_t constantId, const float value[4]) {
    GrModel* m = Lookup(model);
    if (!PartIndexValid(m, part, "constant")) return;
    Array<GrModelConstant>& list = m->parts[part].constants;
    list.SetStep(12);
    // The list is kept sorted by id with no duplicates, and this finds the first id not below
    // constantId. In {2, 5, 9}, id 5 ends at index 1 and is replaced; id 7 ends at index 2 and is
    // inserted before 9.
    uint32_t lo = 0, hi = list.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (list[mid].id < constantId)
            lo = mid + 1;
        else
            hi = mid;
    }
    GrModelConstant c{constantId, {value[0], value[1], value[2], value[3]}};
    if (lo < list.Count() && list[lo].id == constantId)
        list[lo] = c;
    else
        list.InsertAt(lo, c);
}

void GrModelSetLayer(HGrModel model, uint32_t layer) {
    Lookup(model)->layer = layer;
}

void GrModelObjectSetLayer(GrModel* m, uint32_t layer) {
    m->layer = layer;
}

void GrModelSetTag(HGrModel model, uint32_t tag) {
    Lookup(model)->tag = tag;
}

void GrModelSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone) {
    // None turns into a null zone, which takes the present zone away from the models.
    CGrLightZone* z = zone != HGrLightZone::None ? GrLightZoneFromHandle(zone) : nullptr;
    for (uint32_t i = 0; i < count; ++i) SetZone(Lookup(models[i]), z);
}

void GrModelUseDefaultLightZone(uint32_t count, const HGrModel* models) {
    CGrLightZone* z = GrLightZoneGetDefault();
    for (uint32_t i = 0; i < count; ++i) SetZone(Lookup(models[i]), z);
}

void GrModelCacheAdd(uint32_t count, const HGrModel* models) {
    // Needs a matching GrModelCacheRemove, since a model that is destroyed while the count is not
    // zero fails an assertion.
    for (uint32_t i = 0; i < count; ++i) ++Lookup(models[i])->cachedCount;
}

void GrModelCacheRemove(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i) {
        GrModel* m = Lookup(models[i]);
        // The count is unsigned, so going below zero would wrap to a huge value.
        ED_ASSERT(m->cachedCount != 0, kSource, 120);
        --m->cachedCount;
    }
}

uint32_t GrModelGetQueuedCount(HGrModel model) {
    return Lookup(model)->queuedCount;
}

// ---- Picking and bounds -----------------------------------------------------------------------

uint32_t GrModelIntersect(HGrModel model, const Vector3& origin, const Vector3& direction, float slope,
                          float* nearest, uint32_t flags) {
    GrModel* m = Lookup(model);
    // This is the squared length, so the tolerance of 0.02 allows about one percent of real
    // length. The negated test also catches NaN.
    const float length = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    if (!(std::fabs(length - 1.0f) <= 0.02f)) {
        LogPrintfA(LogProblem, "(%g, %g, %g) magnitude %g", direction.x, direction.y, direction.z, std::sqrt(length));
        EdErrorAssertFailed("Invalid unit vector", kSource, 130);
    }
    // The bounds and group matrices read below have to reflect the latest transforms.
    Combine(m);
    uint32_t hit = 0;
    for (uint32_t j = m->parts.Count(); j-- > 0;) {
        GrModelPart& p = m->parts[j];
        // Hidden parts cannot be picked, nor can dynamic ones, which have no pick geometry.
        if (!p.visible || !p.pickGeometrySet) continue;
        if ((flags & 1) && (p.implementationState & kGrMatStateTranslucent)) continue;
        const GrSphere sphere = GrBoundSphere(p.bounds);
        // A slope of 0 means a plain ray, and its distance test drops parts that start no nearer
        // than *nearest. The caller must therefore set *nearest beforehand, for example to the
        // maximum distance. Other slopes test a cone against the sphere without using *nearest.
        if (slope == 0.0f) {
            if (!(GrBoundRayDistance(sphere, origin, direction) < *nearest)) continue;
        } else if (!GrBoundTouchesCone(sphere, origin, direction, slope)) {
            continue;
        }
        // The part's matrices lie together in the combined array, so a pointer to the first of
        // them is enough.
        const GrMatrix* groups = &m->combiner.matrices[m->combiner.partGroupStart[j]];
        hit |= GrGeosetIntersectTransformed(p.pickGeometrySet, groups, origin, direction, slope, nearest);
    }
    return hit;
}

void GrBoundModelsCylinder(uint32_t count, const HGrModel* models, float x, float y, float* radius,
                           float zRange[2]) {
    float r = 0.0f;
    // Starts as an inverted range. If no part has a bound, the caller gets radius 0 and zRange
    // still (infinity, -infinity).
    zRange[0] = INFINITY;
    zRange[1] = -INFINITY;
    for (uint32_t i = 0; i < count; ++i) {
        GrModel* m = Lookup(models[i]);
        Combine(m);
        for (const GrModelPart& p : m->parts) {
            const GrBound& b = p.bounds;
            // A radius of 0 is taken as no bound; its centre would otherwise stretch the result.
            if (b.radius == 0.0f) continue;
            const float dx = b.center.x - x, dy = b.center.y - y;
            // Distance from the axis to the sphere's centre. A centre 3 and 4 units off with
            // radius 2 reaches 5 + 2 = 7; at height 10 it spans z from 8 to 12.
            const float h = std::sqrt(dx * dx + dy * dy);
            if (h + b.radius > r) r = h + b.radius;
            if (b.center.z - b.radius < zRange[0]) zRange[0] = b.center.z - b.radius;
            if (b.center.z + b.radius > zRange[1]) zRange[1] = b.center.z + b.radius;
        }
    }
    *radius = r;
}

// ---- Queueing ---------------------------------------------------------------------------------

void GrModelQueue(uint32_t deviceId, GrModel* m, uint32_t flags, Array<GrModelPart*>* buckets) {
    ModelState& st = State();
    // Device ids index the vector directly. It is resized before the reference below is taken, as
    // resizing can move the arrays.
    if (deviceId >= st.queues.size()) st.queues.resize(deviceId + 1);
    Array<GrModel*>& queue = st.queues[deviceId];
    queue.SetStep(16);
    queue.Add(m);
    // Counted once per entry, even if no part passes the tests below. A model queued twice has two
    // entries and a count of 2, which GrModelQueueClear takes back one by one.
    ++m->queuedCount;
    Combine(m);
    // GrModelCaptureTransforms, or its list form, has to have run for this model first.
    ED_ASSERT(m->snapshot != nullptr, kSource, 140);
    uint32_t snapshotId, occluderPlanes;
    const float(*planes)[4];
    const float(*occluders)[4];
    float depthLength;
    GrTransSnapshotGetInfo(m->snapshot, &snapshotId, &planes, &depthLength, &occluderPlanes, &occluders);
    const auto* frustum = reinterpret_cast<const GrFrustum*>(planes);
    const auto* occluderList = reinterpret_cast<const GrOccluder*>(occluders);
    const uint32_t quality = GrDeviceGetShaderQuality(deviceId);
    const bool lastBucket = (flags & GrDrawLastBucketOnly) != 0;
    uint32_t queued = 0;
    for (GrModelPart& p : m->parts) {
        if (!p.visible || !GrMaterialObjectIsReady(p.material)) continue;
        float depth = 0.0f;
        // The snapshot counts occluder planes, five to an occluder, so 10 planes are passed as 2
        // occluders.
        if (!GrBoundCull(p.bounds, *frustum, depthLength, occluderPlanes / 5, occluderList, &depth)) continue;
        // Brings negative depths to 0, and NaN too, which is why the test is negated.
        if (!(depth >= 0.0f)) depth = 0.0f;
        p.depth = depth;
        // Parts of sort order 16 are taken just when the flag is set and the others just when it
        // is not, so drawing both groups needs two calls.
        if ((p.sortOrder == 16) != lastBucket) continue;
        uint32_t triangles, vertices;
        if (p.dynamicGeometry) {
            uint32_t indices = p.dynamicGeometry->GetIndexCount();
            vertices = p.dynamicGeometry->GetVertexCount();
            // Without indices the vertices are drawn directly: 36 vertices make 12 triangles.
            triangles = (indices ? indices : vertices) / 3;
        } else {
            triangles = GrGeosetGetIndexCount(p.geometrySet) / 3;
            vertices = GrGeosetGetVertexCount(p.geometrySet);
            // Read again at each queueing, so the part does not rely on the ids stored when the
            // geometry was attached.
            p.indexSetId = GrGeosetGetId(p.geometrySet);
            p.vertexDataId = GrGeosetGetVertexDataId(p.geometrySet);
        }
        if (triangles == 0 || vertices == 0) continue; // nothing to draw
        p.snapshotId = snapshotId;
        // No reference is added; the model's own keeps the zone alive, and SetZone refuses changes
        // while the model is queued.
        p.drawLightZone = m->lightZone;
        // sortOrder comes from the material and indexes buckets, which must have GrDrawBucketCount
        // entries.
        ED_ASSERT(p.sortOrder < GrDrawBucketCount, kSource, 141);
        // Taken before the Add, so it is the position the part is about to get. The bucket points
        // into m->parts, so that array must not be resized while the model is queued.
        p.queueIndex = buckets[p.sortOrder].Count();
        buckets[p.sortOrder].Add(&p);
        GrMaterialRequestTextures(p.material, deviceId, quality, depth);
        GrPerfAdd(GrPerfTriangles, triangles);
        GrPerfAdd(GrPerfVertices, vertices);
        ++queued;
    }
    GrPerfAdd(GrPerfParts, m->parts.Count());
    GrPerfAdd(GrPerfPartsQueued, queued);
    GrPerfAdd(GrPerfQueueTransforms, m->textureSlots.Count() + GrCombinerSlotCount(&m->combiner));
}

void GrModelQueueClear(uint32_t deviceId) {
    ModelState& st = State();
    // Nothing has been queued for this device yet.
    if (deviceId >= st.queues.size()) return;
    Array<GrModel*>& queue = st.queues[deviceId];
    for (GrModel* m : queue) {
        ED_ASSERT(m->queuedCount != 0, kSource, 150);
        --m->queuedCount;
    }
    // Emptied after the counts went down, so a second call finds no entries and cannot lower them
    // twice.
    queue.Truncate(0);
}

// ---- Internal queries -------------------------------------------------------------------------

const GrMatrix* GrModelGetPartTransforms(GrModel* m, uint32_t part, uint32_t* count) {
    ED_ASSERT(part < m->parts.Count(), kSource, 160);
    Combine(m);
    // partGroupStart has one entry more than there are parts, so the next start ends this part.
    // Starts {0, 2, 5} give part 1 three matrices from index 2. The pointer goes into the
    // combiner's array, so use it before the model changes again.
    const uint32_t first = m->combiner.partGroupStart[part];
    *count = m->combiner.partGroupStart[part + 1] - first;
    return &m->combiner.matrices[first];
}

GrIdObject* GrModelGetPartGeometry(GrModel* m, uint32_t part) {
    ED_ASSERT(part < m->parts.Count(), kSource, 161);
    const GrModelPart& p = m->parts[part];
    if (p.dynamicGeometry) return p.dynamicGeometry;
    return GrGeosetAsObject(p.geometrySet);
}

GrMatrix* GrModelGetTransformSlot(GrModel* m, uint32_t slot) {
    return GrCombinerSlot(&m->combiner, slot);
}

const GrSphere* GrModelGetSlotSpheres(GrModel* m, uint32_t* count) {
    // The spheres are combiner output, unlike the texture and bump slots below, which are handed
    // out as they were set.
    Combine(m);
    *count = m->combiner.groupSpheres.Count();
    return m->combiner.groupSpheres.Data();
}

const GrMatrix* GrModelGetBumpSlots(GrModel* m, uint32_t* count) {
    *count = m->bumpSlots.Count();
    return m->bumpSlots.Data();
}

const GrMatrix* GrModelGetTextureSlots(GrModel* m, uint32_t* count) {
    *count = m->textureSlots.Count();
    return m->textureSlots.Data();
}

uint32_t GrModelGetTag(GrModel* m) {
    return m->tag;
}

uint32_t GrModelTestBadTransformCount() {
    return State().badTransforms;
}

void GrModelTestResetBadTransforms() {
    State().badTransforms = 0;
}

// ---- Back-end callbacks -----------------------------------------------------------------------

namespace {

GrModel* ModelFromId(uint32_t modelId) {
    return GrObjectFromIdAs<GrModel>(GrKindModel, modelId);
}

// The back end's plain 4x4 form (row vectors): rows (m00, m10, m20, 0) ... (m03, m13, m23, 1).
void Plain4x4(float* out, const GrMatrix& m) {
    GrTransToPlain4x4(out, m);
}

// A selector's slot (its low byte) when it names one of count slots; logs the rest, which
// come from material data.
bool SlotOf(int32_t selector, uint32_t count, uint32_t modelTag, uint32_t* slot) {
    // There are three outcomes: false for a stage without a matrix, true with a usable slot, and
    // true with GrIdNone, for which callers supply an identity. A selector of 0x103 names slot 3.
    if (selector == -1) return false;
    *slot = static_cast<uint32_t>(selector) & 0xFF;
    if (*slot < count) return true;
    LogPrintfA(LogProblem, "GrModel: texture slot %u of model 0x%x with %u slots; identity used.\n", *slot,
               modelTag, count);
    *slot = GrIdNone;
    return true;
}

} // namespace

uint32_t DdiGetModelTag(uint32_t modelId) {
    return ModelFromId(modelId)->tag;
}

const float* DdiGetModelDepthPlanes(uint32_t snapshotId, uint32_t modelId, uint32_t part) {
    // Shared by later calls, so the caller must use the result before asking again. The other
    // static scratch arrays below work the same way.
    static Array<float> scratch;
    GrTransformSnapshot* s = GrTransSnapshotFromId(snapshotId);
    GrModel* m = ModelFromId(modelId);
    uint32_t count;
    const GrMatrix* t = GrModelGetPartTransforms(m, part, &count);
    const GrMatrix& v = *GrTransSnapshotGetView(s);
    const float* p2 = GrTransSnapshotGetProjection(s)->m[2];
    float r[4];
    // Multiplies the projection's third row by the view. The view's implied last row (0, 0, 0, 1)
    // adds p2[3] to the last term alone, which the next line does.
    for (int j = 0; j < 4; ++j) r[j] = p2[0] * v.m[0][j] + p2[1] * v.m[1][j] + p2[2] * v.m[2][j];
    r[3] += p2[3];
    scratch.Truncate(0);
    scratch.Extend(count * 4, false);
    for (uint32_t i = 0; i < count; ++i) {
        float* out = &scratch[i * 4];
        // Carries the combined row on through each group's matrix, so the four floats times a
        // model-space point (x, y, z, 1) give the projected z directly.
        for (int j = 0; j < 4; ++j) out[j] = r[0] * t[i].m[0][j] + r[1] * t[i].m[1][j] + r[2] * t[i].m[2][j];
        out[3] += r[3];
    }
    return scratch.Data();
}

const GrMatrix* DdiGetModelTransforms(uint32_t modelId, uint32_t part) {
    uint32_t count;
    // The count is dropped: the caller gets the matrices in place, 52 bytes apart with their kind
    // words.
    return GrModelGetPartTransforms(ModelFromId(modelId), part, &count);
}

const float* DdiGetModelMatrices(uint32_t modelId, uint32_t part, uint32_t* count) {
    static Array<float> scratch;
    const GrMatrix* t = GrModelGetPartTransforms(ModelFromId(modelId), part, count);
    scratch.Truncate(0);
    // Sixteen floats per matrix, each written below, so they need no zero fill.
    scratch.Extend(*count * 16, false);
    for (uint32_t i = 0; i < *count; ++i) Plain4x4(&scratch[i * 16], t[i]);
    return scratch.Data();
}

const float* DdiGetModelTransformRows(uint32_t modelId, uint32_t part, uint32_t* count) {
    static Array<float> scratch;
    const GrMatrix* t = GrModelGetPartTransforms(ModelFromId(modelId), part, count);
    scratch.Truncate(0);
    scratch.Extend(*count * 12, false);
    // Copies 48 of the 52 bytes, leaving out the kind word, so the result is tightly packed rows.
    for (uint32_t i = 0; i < *count; ++i) std::memcpy(&scratch[i * 12], t[i].m, 48);
    return scratch.Data();
}

const float* DdiGetModelBumpMatrices(uint32_t modelId, uint32_t stageCount, const int32_t* selectors) {
    static Array<float> scratch;
    GrModel* m = ModelFromId(modelId);
    scratch.Extend(stageCount * 4, true);
    for (uint32_t i = 0; i < stageCount; ++i) {
        uint32_t slot;
        // A selector of -1 skips the stage and leaves its four floats unwritten, so they carry no
        // meaning for the reader.
        if (!SlotOf(selectors[i], m->bumpSlots.Count(), m->tag, &slot)) continue;
        float* out = &scratch[i * 4];
        if (slot == GrIdNone) {
            const float identity[4] = {1, 0, 0, 1};
            std::memcpy(out, identity, sizeof identity);
            continue;
        }
        const GrMatrix& b = m->bumpSlots[slot];
        // Written column by column: m00, m10, then m01, m11.
        out[0] = b.m[0][0];
        out[1] = b.m[1][0];
        out[2] = b.m[0][1];
        out[3] = b.m[1][1];
    }
    return scratch.Data();
}

const float* DdiGetModelTextureMatrices(uint32_t modelId, uint32_t stageCount, const int32_t* selectors,
                                        const uint32_t* flags) {
    static Array<float> scratch;
    GrModel* m = ModelFromId(modelId);
    scratch.Extend(stageCount * 16, true);
    for (uint32_t i = 0; i < stageCount; ++i) {
        uint32_t slot;
        if (!SlotOf(selectors[i], m->textureSlots.Count(), m->tag, &slot)) continue;
        float* out = &scratch[i * 16];
        GrMatrix t;
        if (slot == GrIdNone)
            GrMatrixIdentity(&t);
        else
            t = m->textureSlots[slot];
        // A set flag asks for the full 4x4 form. Otherwise the 2-D map is packed with its
        // translation in the third row, so the row vector (u, v, 1, 0) gives u * m00 + v * m01 +
        // m03. With scale 2 and shift 0.5, u = 0.25 becomes 1.
        if (flags[i]) {
            Plain4x4(out, t);
        } else {
            const float form[16] = {t.m[0][0], t.m[1][0], 0, 0, t.m[0][1], t.m[1][1], 0, 0,
                                    t.m[0][3], t.m[1][3], 1, 0, 0,         0,         0, 1};
            std::memcpy(out, form, sizeof form);
        }
    }
    return scratch.Data();
}

void GrModelInstall() {
    // Lets code that knows just the hook table clear the model queues. Running the function again
    // stores the same pointers.
    GrHooksGet().modelQueueClear = &GrModelQueueClear;
    GrDdiCallbacks& c = GrDdiCallbackTable();
    c.DdiGetModelTag = &DdiGetModelTag;
    c.DdiGetModelDepthPlanes = &DdiGetModelDepthPlanes;
    c.DdiGetModelTransforms = &DdiGetModelTransforms;
    c.DdiGetModelMatrices = &DdiGetModelMatrices;
    c.DdiGetModelBumpMatrices = &DdiGetModelBumpMatrices;
    c.DdiGetModelTextureMatrices = &DdiGetModelTextureMatrices;
}

namespace {
// Runs during static initialization, whose order between source files is not fixed, so the hook
// and callback tables have to be usable that early.
const bool s_installed = [] {
    GrModelInstall();
    return true;
}();
} // namespace
