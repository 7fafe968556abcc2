// The model interface: instances, their placement, links, opacity, probes and the collision
// stream readers.
#include "Engine/Model/MdlApi.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Implements model instances behind handles. Creation takes the file's records from the loader, or
// private ones for a composite, adds link records and perhaps an impostor, and builds the
// graphics. Later changes of placement, scale, opacity or links mostly store values and raise
// kModelChanged. Linked children sit in arrays under the parent's link records, each holding a
// reference, and the clock, the switches and the count of live instances are shared in s_module.
// The probes load the instance's placement into the object transform stack before they intersect
// its hit meshes. The collision readers need no instance and work from an open file.
const char kSource[] = "MdlApi";
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr uint32_t kPurgePeriod = 1000000; // 10 s of model time
constexpr uint32_t kAnchorKey = 0x64B0B3FAu;
const Vector3 kDefaultForward = {0, 1, 0};
const Vector3 kDefaultUp = {0, 0, -1};
const Vector3 kDown = {0, 0, 1};

// clock and purgeAccumulator count hundred-thousandths of a second in 32 bits, so the clock wraps
// after about 42949 seconds, close to 12 hours. The two switches are nesting counts, not flags.
struct ModelModule {
    uint32_t clock = 0;
    uint32_t purgeAccumulator = 0;
    uint32_t live = 0;
    uint32_t disableImpostors = 0;
    uint32_t forceFullDetail = 0;
    Vector3 wind = {0, 0, 0};
};
ModelModule s_module;

const wchar_t* NameOf(const ModelInstance* m) { return m->animation ? m->animation->name.c_str() : L""; }

void FullPurge() {
    ModelCachePurge(1);
    ModelFlushMaterialCaches();
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The tolerance applies to the squared length, so lengths from about 0.995 to 1.005 pass. A value
// that is not a number fails the comparison and is refused.
bool IsUnit(float lengthSquared) { return std::fabs(lengthSquared - 1.0f) <= 0.01f; }

// Every placement change: position, forward and up together, the oriented flag, changed, and
// the impostor follows.
void Place(ModelInstance* m, const Vector3& position, const Vector3& forward, const Vector3& up, bool oriented) {
    m->position = position;
    m->forward = forward;
    m->up = up;
    if (oriented)
        m->flags |= kModelOriented;
    else
        m->flags &= ~kModelOriented;
    m->flags |= kModelChanged;
    if (m->impostor) ModelImpostorMove(m);
}

// A file's records for a new instance: the shared ones, or for a composite a private copy of the
// animation and an empty geometry of its own.
void TakeRecords(ModelInstance* m, const wchar_t* name, bool composite, HFile* file) {
    // Shared records get one reference each here, given back in the destructor.
    if (!composite) {
        ModelFileLoad(name, &m->geometry, &m->animation, file);
        ModelCacheAddRef(m->geometry);
        ModelCacheAddRef(m->animation);
        return;
    }
    // The null geometry argument asks the loader for the animation alone. A composite needs its
    // own records because ModelCombine restores the animation and refills the geometry in place,
    // which would otherwise change other instances of the file. The owns flags make the destructor
    // delete them instead of releasing them to the cache.
    ModelAnimation* shared = nullptr;
    ModelFileLoad(name, nullptr, &shared, file);
    ModelAnimation* copy = ModelAnimationCopy(shared);
    m->animation = copy;
    m->ownsAnimation = true;
    auto* geometry = new ModelGeometry();
    geometry->kind = kModelKindGeometry;
    geometry->refs = 1;
    m->geometry = geometry;
    m->ownsGeometry = true;
}

HModel Create(const wchar_t* name, const Vector3& position, uint32_t flags, const HGrTexture* textures,
              bool composite) {
    ED_ASSERT(name != nullptr, kSource, 100);
    auto* m = new (kSource, 101) ModelInstance();
    HFile file = HFile::None;
    TakeRecords(m, name, composite, &file);
    if (composite) flags |= kModelNoImpostor;
    m->position = position;
    // Only the low byte of the caller's flags is taken, the higher bits being state kept by the
    // module. The composite's kModelNoImpostor has to be added before this mask, and the impostor
    // test below reads the masked result.
    m->flags = (flags & 0xFF) | kModelChanged | kModelOriented;
    ++s_module.live;

    const ModelAnimationData& a = m->animation->data;
    // Link records stand at the same index as the link locations of the animation. Their positions
    // start at infinity, and until the model is posed LinkPlace answers with the model's own
    // placement.
    for (uint32_t i = 0; i < a.linkCount; ++i) {
        const MdlLinkLocation l = ModelAnimationLink(m->animation, i);
        m->links.Add({{kInfinity, kInfinity, kInfinity}, {0, 0, 0}, 1, l.key, nullptr});
    }
    if (!a.sequences.empty()) m->current = {0, a.sequences[0].start, &a.sequences[0]};
    // Compared squared, infinity is a distance nothing goes beyond; it stays in place when no
    // impostor is made.
    m->impostorDistance2 = kInfinity;
    if (!(m->flags & kModelNoImpostor) && (a.flags & kModelAnimFlagBounded)) {
        m->impostor = ModelImpostorCreate(m, 8, m->flags & kModelImpostorCreateFlag);
        if (m->impostor) {
            m->flags |= kModelImpostorAllowed;
            m->impostorDistance2 = a.impostorDistance * a.impostorDistance;
        }
    }
    // A texture array must have six entries, with None for those not replaced. The instance keeps
    // duplicated handles and closes them in its destructor, so the caller's handles remain the
    // caller's to close.
    if (textures)
        for (int i = 0; i < 6; ++i)
            if (textures[i] != HGrTexture::None)
                m->textures[i] = HGrTexture(
                    reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(textures[i]))));
    ModelBuildGraphics(m);
    if (file != HFile::None) HandleClose(file);
    return HModel(reinterpret_cast<uintptr_t>(HandleCreate(m, "HModel", HandleTagModel)));
}

// Link record i's world position and direction as the interface reports them.
void LinkPlace(const ModelInstance* m, uint32_t i, Vector3* position, Vector3* direction) {
    // Without a pose the link records hold no usable place, so the model's origin and forward are
    // given for every link.
    if (m->flags & kModelPosed) {
        *position = m->links[i].position;
        *direction = m->links[i].direction;
    } else {
        *position = m->position;
        *direction = m->forward;
    }
}

// Whether m is root or hangs below it.
bool InSubtree(const ModelInstance* root, const ModelInstance* m) {
    // The recursion ends because ModelLink refuses a link that would close a loop.
    if (root == m) return true;
    for (const ModelLinkRecord& l : root->links)
        if (l.children)
            for (const ModelInstance* c : *l.children)
                if (InSubtree(c, m)) return true;
    return false;
}

// The whole of an open file from its start, as a chunk file of type 2.
struct CollisionData {
    // Owns the file's bytes, the riff opened on them and the chunks taken from it, and gives them
    // back in reverse order of taking. A cursor from Chunk points into these bytes and must not
    // outlive the object. The file handle itself is not closed here.
    HFile file;
    void* data = nullptr;
    uint32_t size = 0;
    HRiff riff = HRiff::None;
    std::vector<uint32_t> held; // chunks being read
    explicit CollisionData(HFile f) : file(f) {
        data = FileReadAll(f, &size);
        if (data && RiffGetType(size, data) == MdlFileTypeModel) riff = RiffOpen(0, size, data);
    }
    ~CollisionData() {
        for (uint32_t id : held) RiffReleaseChunk(riff, id);
        if (riff != HRiff::None) RiffClose(riff);
        if (data) FileReleaseData(file, data);
    }
    // The chunk's cursor (empty when absent).
    MdlCursor Chunk(uint32_t id) {
        uint32_t n = 0;
        const uint8_t* p = riff != HRiff::None ? static_cast<const uint8_t*>(RiffGetChunk(riff, id, &n)) : nullptr;
        if (p) held.push_back(id);
        return p ? MdlCursor{p, p + n} : MdlCursor{nullptr, nullptr};
    }
};

// The callers compare the bytes left with the count first, so a list is appended whole or not at
// all.
void AppendRecords(MdlCursor* c, uint32_t n, Array<ModelCollisionRecord>* out) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p;
        if (!c->Take(16, &p)) return;
        ModelCollisionRecord r;
        std::memcpy(&r, p, sizeof r);
        out->Add(r);
    }
}

} // namespace

// ---- Instances ------------------------------------------------------------------------------

ModelInstance::ModelInstance() {
    eventSounds.SetStep(16);
    soundArguments.SetStep(32);
    ambientSounds.SetStep(16);
    deformers.SetStep(12);
    properties[3][0] = 0.4f;
    properties[3][1] = 0.4f;
    properties[3][2] = 0.5f;
    properties[3][3] = 1.0f;
}

ModelInstance::~ModelInstance() {
    ModelReleaseMaterials(this);
    for (HGrTexture& t : textures)
        if (t != HGrTexture::None) {
            HandleClose(reinterpret_cast<HandleRecord*>(t));
            t = HGrTexture::None;
        }
    for (Array<ModelSound>* sounds : {&eventSounds, &ambientSounds})
        for (ModelSound& s : *sounds)
            if (s.handle != HSound::None) HandleClose(reinterpret_cast<HandleRecord*>(s.handle));
    // The list is taken off its record before the children are released, so code run by a release
    // finds no children there. A child somebody else still holds lives on and, with kModelLinked
    // cleared, can be linked again.
    for (ModelLinkRecord& l : links) {
        if (!l.children) continue;
        Array<ModelInstance*>* children = l.children;
        l.children = nullptr;
        for (ModelInstance* c : *children) {
            c->flags &= ~kModelLinked;
            c->Release();
        }
        delete children;
    }
    ModelReleaseGraphics(this);
    if (impostor) ModelImpostorRelease(impostor);
    impostor = nullptr;
    // Private records of a composite are deleted, shared ones lose the reference taken in
    // TakeRecords.
    if (ownsGeometry)
        delete geometry;
    else if (geometry)
        ModelCacheRelease(geometry, 0);
    if (ownsAnimation)
        delete animation;
    else if (animation)
        ModelCacheRelease(animation, 0);
    // The last instance to go empties the caches, unless they are to be kept. The test for a count
    // above zero keeps it from wrapping.
    if (s_module.live && --s_module.live == 0 && !ModelGetKeepCache()) FullPurge();
}

uint32_t ModelLiveCount() { return s_module.live; }

// The cast rests on the tag: Create gives HandleTagModel to handles around a ModelInstance. No
// reference is added here, so the pointer is good only as long as something else keeps the
// instance.
ModelInstance* ModelFromHandle(HModel model) {
    CRefObject* o = HandleGetObject(reinterpret_cast<HandleRecord*>(model), HandleTagModel);
    ED_ASSERT(o != nullptr, kSource, 200);
    return static_cast<ModelInstance*>(o);
}

MdlLinkLocation ModelAnimationLink(const ModelAnimation* animation, uint32_t i) {
    MdlLinkLocation l{};
    const ModelAnimationData& a = animation->data;
    // An index outside the table gives a zeroed location, key 0 included. The end of the record is
    // computed in 64 bits and compared with the chunk copy: link 2 takes the bytes from linkOffset
    // + 48 up to linkOffset + 72.
    if (i < a.linkCount && a.linkOffset + 24ull * (i + 1) <= a.chunk.size())
        std::memcpy(&l, a.chunk.data() + a.linkOffset + 24ull * i, sizeof l);
    return l;
}

uint32_t ModelClock() { return s_module.clock; }

HModel ModelCreate(const wchar_t* name, const Vector3& position, uint32_t flags, const HGrTexture* textures) {
    return Create(name, position, flags, textures, false);
}

HModel ModelCreateAt(const wchar_t* name, const Vector3& position) {
    return Create(name, position, 0, nullptr, false);
}

HModel ModelCreateComposite(const wchar_t* name, const Vector3& position, uint32_t flags,
                            const HGrTexture* textures) {
    return Create(name, position, flags, textures, true);
}

// ---- Combining ------------------------------------------------------------------------------

void ModelCombine(HModel model, uint32_t count, const wchar_t* const* names, uint32_t* scratch) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(count > 0 && names != nullptr, kSource, 700);
    ModelAnimation* a = m->animation;
    // Only a composite's own geometry is replaced: a shared record belongs to every instance.
    ED_ASSERT(m->ownsGeometry && m->ownsAnimation, kSource, 703);
    // Whether a file is made to have parts combined onto it is the file's own flag: another
    // file is content the combine cannot use (logged, the instance left as it is).
    if (!(a->data.flags & kModelAnimFlagBit0) && !a->data.sequences.empty()) {
        LogPrintfA(LogProblem, "Model: '%S' is not a skeleton parts combine onto", MdlShownName(a->name.c_str()).c_str());
        return;
    }
    // Materials and graphics were made from the geometry that is cleared below, so they go first.
    ModelReleaseMaterials(m);
    ModelReleaseGraphics(m);

    // The link records and deformer slots wait while the animation is restored.
    Array<ModelLinkRecord> oldLinks = m->links;
    m->links = Array<ModelLinkRecord>();
    Array<uint8_t> deformers = m->deformers;
    m->deformers.Truncate(0);
    // current and blendSource point into the sequences of the animation data. Restoring replaces
    // that data, so both are reset and current is set again from the restored list.
    if (a->pristine) {
        ModelAnimationRestore(a);
        m->current = {0, 0, nullptr};
        m->blendSource = {0, 0, nullptr};
        if (!a->data.sequences.empty()) m->current = {0, a->data.sequences[0].start, &a->data.sequences[0]};
    }
    m->geometry->Clear();
    // The low three bits go back to 1 and the others stay: 0x14 becomes 0x11. The 0x10 tested next
    // is therefore still the old value.
    m->detail = (m->detail & ~0x7u) | 0x1;
    if (m->detail & 0x10) m->flags &= ~kModelReadyChecked;
    if (m->flags & kModelCombineFlag) m->geometry->combineFlag = 1;

    std::vector<ModelGeometry*> parts(count, nullptr);
    // Combining is all or nothing. One part without any geosets, emitters, cloth, lightning or
    // streaks, or one animation file that is null or has no sequences, leaves the geometry empty;
    // graphics, links and deformers are still handled after that.
    bool whole = !a->data.sequences.empty();
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(names[i] != nullptr, kSource, 702);
        ModelFileLoad(names[i], &parts[i], nullptr, nullptr);
        ModelCacheAddRef(parts[i]);
        const ModelGeometry* g = parts[i];
        if (g->geosetRecords.empty() && !g->emitterCount && g->clothRecords.empty() && !g->lightningCount &&
            !g->streakCount)
            whole = false;
    }
    for (const ModelAnimation* file : a->animFiles)
        if (!file || file->data.sequences.empty()) whole = false;
    if (whole) ModelCombineGeometry(m->geometry, count, parts.data(), a, m->textures, scratch);
    // The references taken in the loop only keep the parts alive while they are merged.
    for (ModelGeometry* g : parts) ModelCacheRelease(g, 0);

    ModelBuildGraphics(m);
    if (m->graphics != HGrModel::None) GrModelSetLayer(m->graphics, 1);
    if (m->overlayGraphics != HGrModel::None) GrModelSetLayer(m->overlayGraphics, 1);

    // Fresh link records; a record whose key still exists moves there with its children.
    for (uint32_t i = 0; i < a->data.linkCount; ++i) {
        const MdlLinkLocation l = ModelAnimationLink(a, i);
        m->links.Add({{kInfinity, kInfinity, kInfinity}, {0, 0, 0}, 1, l.key, nullptr});
    }
    // A new record that already has children is passed over, so two old records with the same key
    // and children of their own go to two different new records. Children whose key is gone are
    // unlinked, and the list's reference to them is dropped.
    for (ModelLinkRecord& old : oldLinks) {
        ModelLinkRecord* now = nullptr;
        for (ModelLinkRecord& l : m->links)
            if (l.key == old.key && !l.children) {
                now = &l;
                break;
            }
        if (now) {
            now->children = old.children;
            now->visible = 1;
            continue;
        }
        if (!old.children) continue;
        for (ModelInstance* c : *old.children) {
            c->flags &= ~kModelLinked;
            --m->childCount;
            c->Release();
        }
        delete old.children;
    }
    // The saved deformers are applied again only now, after the new graphics and link records are
    // in place.
    ModelReplayDeformers(m, deformers);
    m->visibility = 0xFFFFFFFFu;
    m->flags |= kModelChanged;
    if (m->appliedOpacity != 255) m->flags |= kModelColoursRefresh;
}

void ModelCombineFileIds(HModel model, uint32_t count, const FileId* ids, uint32_t* scratch) {
    ED_ASSERT(ids != nullptr, kSource, 710);
    // Both vectors get their full size up front. Growing names would move the strings, and with
    // them the characters of short ones, while pointers still refers to the old places.
    std::vector<std::wstring> names(count);
    std::vector<const wchar_t*> pointers(count);
    for (uint32_t i = 0; i < count; ++i) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(ids[i], name);
        names[i] = name;
        pointers[i] = names[i].c_str();
    }
    ModelCombine(model, count, pointers.data(), scratch);
}

// ---- Module-wide ----------------------------------------------------------------------------

void ModelAdvanceTime(float seconds) {
    // Time only goes forward; a value that is not a number advances nothing.
    const double units = seconds > 0.0f ? std::min(double(seconds) * 100000.0, 4294967295.0) : 0.0;
    // Half a second gives 50000 units. The limit above keeps a very long step within 32 bits, as
    // converting a larger value would be undefined.
    const uint32_t step = uint32_t(units);
    // Called before the clock moves, so the impostors are given the time of the previous step.
    ModelImpostorsAdvance(s_module.clock);
    s_module.clock += step;
    ModelPreloadUpdate();
    s_module.purgeAccumulator += step;
    // The second test catches a sum that wrapped: 500000 plus a step of 4294967295 gives 499999,
    // which is below the period but also below the step. The surplus over a period is dropped, not
    // carried over.
    if (s_module.purgeAccumulator >= kPurgePeriod || s_module.purgeAccumulator < step) {
        s_module.purgeAccumulator = 0;
        ModelCachePurge(0);
    }
    ModelMaterialCacheAge(int32_t(std::min<uint32_t>(step, 0x7FFFFFFF)));
}

// Calls nest: after two calls with a nonzero flag it takes two with 0 to allow impostors again. A
// surplus 0 is ignored, so the count cannot wrap.
void ModelDisableImpostors(uint32_t flag) {
    if (flag)
        ++s_module.disableImpostors;
    else if (s_module.disableImpostors)
        --s_module.disableImpostors;
}

void ModelForceFullDetail(uint32_t flag) {
    if (flag)
        ++s_module.forceFullDetail;
    else if (s_module.forceFullDetail)
        --s_module.forceFullDetail;
}

uint32_t ModelImpostorsDisabled() { return s_module.disableImpostors ? 1 : 0; }
uint32_t ModelFullDetailForced() { return s_module.forceFullDetail ? 1 : 0; }
void ModelSetWind(const Vector3& wind) { s_module.wind = wind; }
const Vector3& ModelGetWind() { return s_module.wind; }

void ModelShutdown() {
    ModelPreloadShutdown();
    FullPurge();
}

// With the default forward (0, 1, 0) and up (0, 0, -1) the cross product is (-1, 0, 0), and the
// signs below turn the three axes into the identity times s. Forward (1, 0, 0) with the same up
// sends local (0, 1, 0) to (s, 0, 0), the new forward.
void ModelPlacementMatrix(const Vector3& p, const Vector3& f, const Vector3& u, float s, float rows[3][4]) {
    const Vector3 c = Cross(f, u);
    const Vector3 axes[3] = {c, f, u};
    const float t[3] = {p.x, p.y, p.z};
    for (int r = 0; r < 3; ++r) {
        rows[r][0] = -s * axes[r].x;
        rows[r][1] = s * axes[r].y;
        rows[r][2] = -s * axes[r].z;
        rows[r][3] = t[r];
    }
}

// ---- Placement ------------------------------------------------------------------------------

void ModelSetPosition(HModel model, const Vector3& position, const Vector3& forward) {
    ModelInstance* m = ModelFromHandle(model);
    Vector3 f = forward;
    const float l = f.LengthSquared();
    // A forward of (0, 2, 0) has squared length 4, is scaled by 0.5 and becomes (0, 1, 0). The
    // position is taken over whatever the direction was.
    if (!IsUnit(l)) {
        LogPrintfA(LogProblem, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(f.x), double(f.y), double(f.z));
        // A direction that is not of unit length is made one; none at all takes the default.
        if (l > 0.0f && std::isfinite(l)) {
            const float k = 1.0f / std::sqrt(l);
            f = {f.x * k, f.y * k, f.z * k};
        } else {
            f = kDefaultForward;
        }
    }
    Place(m, position, f, kDefaultUp, true);
}

void ModelSetPositionUp(HModel model, const Vector3& position, const Vector3& forward, const Vector3& up) {
    ModelInstance* m = ModelFromHandle(model);
    const float lf = forward.LengthSquared(), lu = up.LengthSquared();
    if (IsUnit(lf) && IsUnit(lu)) {
        Place(m, position, forward, up, true);
        return;
    }
    LogPrintfA(LogProblem, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
               double(forward.x), double(forward.y), double(forward.z), double(lf), double(up.x), double(up.y),
               double(up.z), double(lu));
    // Unlike ModelSetPosition nothing is normalised here: if either vector is off, both are
    // replaced by the defaults. The position still applies.
    Place(m, position, kDefaultForward, kDefaultUp, true);
}

void ModelSetTranslation(HModel model, const Vector3& position) {
    // Clearing the oriented flag makes ModelLoadPlacement use a plain translation. The default
    // axes stored along with it describe the same orientation.
    Place(ModelFromHandle(model), position, kDefaultForward, kDefaultUp, false);
}

float ModelGetScale(HModel model) { return ModelFromHandle(model)->scale; }

void ModelSetScale(HModel model, float scale) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(scale > 0.0f && scale < 10000.0f, kSource, 300);
    m->scale = scale;
    m->flags |= kModelChanged;
}

// Overwrites the current object transform, so a caller that needs the old one has to save it. The
// matrix is built with scale 1 because the instance's scale is applied once at the end, for both
// branches.
void ModelLoadPlacement(const ModelInstance* m) {
    GrTransLoadIdentity(GrStackObject);
    if (m->flags & kModelOriented) {
        float rows[3][4];
        ModelPlacementMatrix(m->position, m->forward, m->up, 1.0f, rows);
        GrTransMultiply(GrStackObject, rows);
    } else {
        GrTransTranslate(GrStackObject, m->position);
    }
    if (m->scale != 1.0f) GrTransScale(GrStackObject, m->scale);
}

// ---- Opacity and impostor distance ---------------------------------------------------------

void ModelSetOpacityValue(ModelInstance* m, uint32_t opacity, uint32_t applied) {
    // applied chooses between the two values an instance keeps: opacity, which was asked for, and
    // appliedOpacity, which is in effect. Children that follow the opacity get the same call, down
    // the whole tree.
    opacity &= 0xFF;
    if (applied) {
        if (opacity == m->appliedOpacity) return;
        // Materials are chosen again only when the value enters or leaves 255: going from 255 to
        // 128 does it, from 128 to 64 only refreshes the colours.
        const bool choose = opacity == 255 || m->appliedOpacity == 255;
        m->appliedOpacity = opacity;
        if (choose) ModelApplyMaterials(m);
    } else {
        m->opacity = opacity;
    }
    m->flags |= kModelChanged | kModelColoursRefresh;
    for (const ModelLinkRecord& l : m->links)
        if (l.children)
            for (ModelInstance* c : *l.children)
                if (c->flags & kModelFollowsOpacity) ModelSetOpacityValue(c, opacity, applied);
}

void ModelSetOpacity(HModel model, uint32_t opacity) {
    ModelInstance* m = ModelFromHandle(model);
    if (!(m->flags & kModelBuilt) || (opacity & 0xFF) == m->opacity) return;
    ModelSetOpacityValue(m, opacity, 0);
}

void ModelSetLayer(HModel model, uint32_t layer) {
    ModelInstance* m = ModelFromHandle(model);
    if (m->graphics != HGrModel::None) GrModelSetLayer(m->graphics, layer);
    if (m->overlayGraphics != HGrModel::None) GrModelSetLayer(m->overlayGraphics, layer);
}

void ModelSetImpostorDistance(HModel model, float distance) {
    ModelInstance* m = ModelFromHandle(model);
    if (!(m->animation->data.flags & kModelAnimFlagBounded) || !(m->flags & kModelBuilt)) return;
    // A distance of 0 brings back the file's own. The product with the absolute value squares but
    // keeps the sign, so 10 gives 100 and -10 gives -100. Infinity switches the impostor off.
    const float d = distance == 0.0f ? m->animation->data.impostorDistance : distance;
    m->impostorDistance2 = d * std::fabs(d);
    if (d == kInfinity) {
        m->flags &= ~kModelImpostorAllowed;
        m->flags |= kModelChanged;
    } else if (m->impostor) {
        m->flags |= kModelImpostorAllowed;
    }
}

// ---- Queries --------------------------------------------------------------------------------

uint32_t ModelHasGraphics(HModel model) { return (ModelFromHandle(model)->flags & kModelBuilt) ? 1 : 0; }
uint32_t ModelIsPosed(HModel model) { return (ModelFromHandle(model)->flags & kModelPosed) ? 1 : 0; }

void ModelGetFileName(HModel model, uint32_t capacity, wchar_t* buffer) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(buffer != nullptr, kSource, 400);
    if (!capacity) return;
    const wchar_t* name = NameOf(m);
    uint32_t i = 0;
    // One place is kept for the terminator, so a longer name is cut: capacity 4 leaves three
    // characters and the zero. Capacity 0 writes nothing at all.
    for (; i + 1 < capacity && name[i]; ++i) buffer[i] = name[i];
    buffer[i] = 0;
}

void ModelGetBounds(HModel model, uint32_t index, float* radius, float* top, float* bottom) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(index < 3, kSource, 410);
    const ModelBoundsRec& b = m->animation->data.bounds[index];
    if (radius) *radius = b.radius;
    if (top) *top = b.top;
    if (bottom) *bottom = b.bottom;
}

uint32_t ModelGetFileFlags(HModel model) { return ModelFromHandle(model)->geometry->modelFlags; }
uint32_t ModelGetCollisionWord(HModel model) { return ModelFromHandle(model)->animation->data.collisionWord; }

float ModelGetDefaultScale(HModel model) {
    const float s = ModelFromHandle(model)->animation->data.defaultScale;
    return s == 0.0f ? 1.0f : s;
}

uint32_t ModelGetLinkLocation(HModel model) { return ModelFromHandle(model)->animation->data.attachKey; }

void ModelGetLinkKeys(HModel model, Array<uint32_t>* keys) {
    ModelInstance* m = ModelFromHandle(model);
    for (uint32_t i = 0; i < m->animation->data.linkCount; ++i) keys->Add(ModelAnimationLink(m->animation, i).key);
}

// Several links can share a key, and each adds one entry. The arrays are appended to and not
// cleared, and the outputs stay empty-handed when the graphics are not built.
void ModelGetLinkPositions(HModel model, uint32_t key, Array<Vector3>* positions, Array<Vector3>* directions) {
    ModelInstance* m = ModelFromHandle(model);
    if (!(m->flags & kModelBuilt)) return;
    for (uint32_t i = 0; i < m->links.Count(); ++i) {
        if (m->links[i].key != key) continue;
        Vector3 p, d;
        LinkPlace(m, i, &p, &d);
        positions->Add(p);
        if (directions) directions->Add(d);
    }
}

uint32_t ModelGetAnchor(HModel model, uint32_t kind, Vector3* position, float* radius) {
    ModelInstance* m = ModelFromHandle(model);
    if (kind != 2) return 0;
    uint32_t found = 0, at = 0;
    for (uint32_t i = 0; i < m->links.Count(); ++i)
        if (m->links[i].key == kAnchorKey) {
            ++found;
            at = i;
        }
    // The anchor must be unambiguous: no link with the anchor key, or more than one, gives 0 and
    // leaves the outputs untouched.
    if (found != 1) return 0;
    Vector3 d;
    LinkPlace(m, at, position, &d);
    if (radius) *radius = m->animation->data.bounds[2].radius;
    return 1;
}

void ModelGetKeyedSounds(HModel model, uint32_t key, Array<const wchar_t*>* names) {
    const ModelAnimation* a = ModelFromHandle(model)->animation;
    const auto& list = a->data.keyedSounds;
    // The binary search needs the list sorted by key and lands on the first entry of a run of
    // equal keys. Name indices beyond the name list are left out.
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const ModelAnimationData::KeyedSound& s, uint32_t k) { return s.key < k; });
    for (; it != list.end() && it->key == key; ++it)
        if (it->nameIndex < a->names.size()) names->Add(a->names[it->nameIndex].c_str());
}

// ---- Links ----------------------------------------------------------------------------------

void ModelLink(ModelInstance* parent, uint32_t key, ModelInstance* child, uint32_t linkFlags) {
    if (child->flags & kModelLinked) {
        LogPrintfA(LogProblem, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    // A model cannot hang below itself: the pose would recurse without end.
    if (InSubtree(child, parent)) {
        LogPrintfA(LogProblem, "Model %S: cannot be linked to itself or its own child",
                   MdlShownName(NameOf(child)).c_str());
        return;
    }
    ModelLinkRecord* link = nullptr;
    for (ModelLinkRecord& l : parent->links)
        if (l.key == key) {
            link = &l;
            break;
        }
    if (!link) {
        LogReport(LogInfo, kSource, 500, "Model %S missing link location %#x for model %S",
                  MdlShownName(NameOf(parent)).c_str(), unsigned(key), MdlShownName(NameOf(child)).c_str());
        return;
    }
    // The refusals all come before the first change, so a refused link leaves parent and child as
    // they were.
    if ((linkFlags & kModelLinkRemoveWhenFinished) && !(child->flags & kModelBuilt)) {
        LogPrintfA(LogProblem, "Model %S: invalid model file cannot be linked", MdlShownName(NameOf(child)).c_str());
        return;
    }
    if (!link->children) {
        link->children = new Array<ModelInstance*>();
        link->children->SetStep(64);
    }
    link->children->Add(child);
    child->flags |= kModelLinked;
    uint32_t playFlags = 2;
    if (linkFlags & kModelLinkRemoveWhenFinished) {
        child->flags |= kModelRemoveWhenFinished;
        playFlags = 6;
    }
    ++parent->childCount;
    // This reference belongs to the child list; ModelUnlink, ModelCombine or the parent's
    // destructor gives it back.
    child->AddRef();
    if (linkFlags & kModelLinkAlwaysDrawn) child->flags |= kModelAlwaysDrawn;
    if (!(linkFlags & kModelLinkOwnOpacity)) {
        child->flags |= kModelFollowsOpacity;
        if (child->opacity != parent->opacity) ModelSetOpacityValue(child, parent->opacity, 0);
    }
    if (!(linkFlags & kModelLinkOwnSequences)) {
        child->flags |= kModelFollowsSequences;
        ModelFollowSequence(parent, child, playFlags);
    }
    if (linkFlags & kModelLinkPlacedApart) child->flags |= kModelPlacedApart;
    ModelAttachHostMeshes(parent, child, 1);
    parent->flags |= kModelChanged;
    if (parent->flags & kModelFullDetail) child->flags |= kModelFullDetail;
}

void ModelUnlink(ModelInstance* parent, uint32_t key, ModelInstance* child) {
    if (!(child->flags & kModelLinked)) return;
    ModelLinkRecord* link = nullptr;
    for (ModelLinkRecord& l : parent->links)
        if (l.key == key) {
            link = &l;
            break;
        }
    if (!link || !link->children) return;
    Array<ModelInstance*>& children = *link->children;
    uint32_t i = 0;
    while (i < children.Count() && children[i] != child) ++i;
    if (i == children.Count()) return;
    ModelAttachHostMeshes(parent, child, 0);
    // The last child fills the gap, so the order is not kept: removing A from A, B, C leaves C, B.
    children[i] = children[children.Count() - 1];
    children.Truncate(children.Count() - 1);
    child->flags &= ~(kModelLinked | kModelRemoveWhenFinished | kModelPlacedApart | kModelFollowsSequences |
                      kModelFollowsOpacity);
    child->flags |= kModelChanged;
    --parent->childCount;
    // This may drop the last reference and destroy the child, so it must come after every other
    // use of it.
    child->Release();
}

void ModelAttach(HModel parent, uint32_t key, HModel child, uint32_t linkFlags) {
    ModelInstance* p = ModelFromHandle(parent);
    ModelLink(p, key, ModelFromHandle(child), linkFlags);
}

void ModelDetach(HModel parent, uint32_t key, HModel child) {
    ModelInstance* p = ModelFromHandle(parent);
    ModelUnlink(p, key, ModelFromHandle(child));
}

// ---- Probes ---------------------------------------------------------------------------------

uint32_t ModelProbeHeight(HModel model, const Vector3& point, uint32_t mesh, float radius, float* height) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(mesh != 0, kSource, 600);
    if (mesh > m->geometry->hitMeshes.size()) return 0;
    ModelLoadPlacement(m);
    // Z grows downwards, so the probe starts 12000 above the point and looks down. With point.z at
    // 100 the start is -11900, and a hit after 11950 gives a height of 50. Meshes are numbered
    // from 1, and a number past the last one is simply a miss.
    const Vector3 start = {point.x, point.y, point.z - 12000.0f};
    float distance = kInfinity;
    if (!GrGeosetIntersectSphere(m->geometry->hitMeshes[mesh - 1], start, kDown, radius, &distance)) return 0;
    *height = point.z - 12000.0f + distance;
    return 1;
}

uint32_t ModelProbeRay(HModel model, const Vector3& origin, const Vector3& direction, float radius, float* distance,
                       uint32_t* mesh) {
    ModelInstance* m = ModelFromHandle(model);
    *mesh = 0;
    const std::vector<HGrGeoset>& meshes = m->geometry->hitMeshes;
    if (meshes.empty()) return 0;
    ModelLoadPlacement(m);
    for (uint32_t i = 0; i < meshes.size(); ++i) {
        // A copy is handed over, so the caller's distance stays as it was on a miss. The search
        // ends at the first mesh in list order that is hit, and its number counts from 1.
        float d = *distance;
        if (GrGeosetIntersectSphere(meshes[i], origin, direction, radius, &d)) {
            *distance = d;
            *mesh = i + 1;
            return 1;
        }
    }
    return 0;
}

// Keeps a geoset of the triangles around a point for the caller, who holds geoset and hash between
// calls. The geoset is made anew only when the collected corners differ by hash; the old one is
// closed here. changed tells whether the caller must look at it again.
void ModelProbeArea(HModel model, const Vector3& point, uint32_t mesh, float radius, HGrGeoset* geoset,
                    uint32_t* hash, uint32_t* changed) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(mesh >= 1 && mesh <= m->geometry->hitMeshes.size(), kSource, 620);
    ModelLoadPlacement(m);
    Array<Vector3> corners;
    const Vector3 start = {point.x, point.y, point.z - 12000.0f};
    GrGeosetCollectTriangles(m->geometry->hitMeshes[mesh - 1], start, kDown, radius, &corners);
    const GrMatrix* top = GrTransGetTop(GrStackObject);
    // The hash starts from the corner count and mixes in the bits of each world position, so
    // moving the model changes it too. One triangle starts at 3, and a first corner at the origin
    // takes it to 48.
    uint32_t h = corners.Count();
    for (Vector3& c : corners) {
        Vector3 world;
        top->TransformPoint(&world, c);
        c = world;
        uint32_t x, y, z;
        std::memcpy(&x, &c.x, 4);
        std::memcpy(&y, &c.y, 4);
        std::memcpy(&z, &c.z, 4);
        h = z ^ (h << 4) ^ x ^ y;
    }
    *changed = 1;
    if (corners.Empty()) {
        if (*geoset != HGrGeoset::None) GrGeosetClose(*geoset);
        *geoset = HGrGeoset::None;
        *hash = 0;
        return;
    }
    if (h == *hash && *geoset != HGrGeoset::None) {
        *changed = 0;
        return;
    }
    if (*geoset != HGrGeoset::None) GrGeosetClose(*geoset);
    Array<uint16_t> indices;
    for (uint32_t i = 0; i < corners.Count(); ++i) indices.Add(uint16_t(i));
    // More corners than 16-bit indices reach give no geoset.
    *geoset = corners.Count() <= 65535
                  ? GrGeosetCreate(corners.Count(), GrFvfPosition, corners.Data(), indices.Count(), indices.Data(), 0)
                  : HGrGeoset::None;
    *hash = *geoset != HGrGeoset::None ? h : 0;
}

// ---- The collision stream ---------------------------------------------------------------------

HFile ModelOpenCollisionFile(const wchar_t* name, uint32_t* error) {
    int err = 0;
    HFile f = HFile::None;
    if (FileId id = FileIdFromName(name)) {
        f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_COLLISION, kFileAccessRead, &err);
        // When the collision stream is absent, the stored model is run through MdlBloat and the
        // stream is tried once more. Names that give no file id are opened as ordinary files.
        if (f == HFile::None) {
            HFile stored = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessRead, &err);
            if (stored != HFile::None) {
                uint32_t size = 0;
                void* data = FileReadAll(stored, &size);
                if (data && size) MdlBloat(id, size, data, nullptr);
                if (data) FileReleaseData(stored, data);
                HandleClose(stored);
            }
            f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_COLLISION, kFileAccessRead, &err);
        }
    } else {
        f = FileOpen(name, kFileAccessRead, &err);
    }
    if (error) *error = f == HFile::None ? uint32_t(err) : 0;
    if (f == HFile::None)
        LogPrintfA(LogProblem, "Model: collision data for model file '%S' could not be opened (%u)",
                   MdlShownName(name).c_str(), unsigned(err));
    return f;
}

void ModelReadCollisionTables(HFile file, uint32_t* a, uint32_t* b, Array<ModelCollisionRecord>* records,
                              Array<ModelCollisionRecord>* bounds) {
    // Set first, so a file that cannot be read still gives 0. The three chunks are independent: an
    // absent one gives an empty cursor whose first read fails, and one with another version is
    // passed over, without stopping the rest.
    if (a) *a = 0;
    if (b) *b = 0;
    CollisionData d(file);
    if (d.riff == HRiff::None) return;
    MdlCursor c = d.Chunk(MdlChunkCollisionSummary);
    uint32_t version, flags, word, n;
    if (c.U32(&version) && version == 1 && c.U32(&flags) && c.U32(&word)) {
        if (a) *a = word;
        if (b) *b = flags;
    }
    c = d.Chunk(MdlChunkCollision);
    if (records && c.U32(&version) && version == 2 && c.U32(&n) && c.Left() >= 16ull * n) AppendRecords(&c, n, records);
    c = d.Chunk(MdlChunkBounds);
    if (bounds && c.U32(&version) && version == 1 && c.U32(&n) && n && c.Left() >= 16ull * n)
        AppendRecords(&c, n, bounds);
}

void ModelReadCollisionGroups(HFile file, Array<uint32_t>* types, Array<uint32_t>* counts,
                              Array<ModelCollisionRecord>* records) {
    CollisionData d(file);
    if (d.riff == HRiff::None || !records) return;
    MdlCursor c = d.Chunk(MdlChunkKeyedLists);
    uint32_t version, n;
    if (!c.U32(&version) || version != 1 || !c.U32(&n)) return;
    // The file's kinds 0 to 4 index this table, so kind 3 is reported as 4.
    static const uint32_t kKinds[] = {12, 13, 14, 4, 8};
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t kind, m;
        if (!c.U32(&kind) || !c.U32(&m) || c.Left() < 16ull * m) return;
        if (kind >= 5) {
            LogPrintfA(LogProblem, "Model: collision group of unknown kind %u skipped", unsigned(kind));
            c.Skip(16ull * m);
            continue;
        }
        // Each known group adds one type and one count, while the records go into a single flat
        // list: counts of 2 and 3 mean records 0 to 1 and 2 to 4. A group cut short ends the
        // reading and keeps those before it.
        types->Add(kKinds[kind]);
        counts->Add(m);
        AppendRecords(&c, m, records);
    }
}

uint32_t ModelGetFlags(HModel model) { return ModelFromHandle(model)->flags; }
