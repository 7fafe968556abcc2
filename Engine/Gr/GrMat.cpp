// GrMat: texture lists, the operations, staged and program implementations, material objects
// with their flags and sort orders, and the back-end callbacks that hand out passes.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatLocal.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTexLocal.h"

#include <cstring>

namespace {

// Builds materials from shared parts: an interned texture list, an interned implementation that
// yields stage records pass by pass, and a GrMaterial that joins the two with flags and a sort
// order. A creating call interns the list, works out the implementation and its state bits,
// resolves the sort order from those bits and interns the result. Equal input therefore gives the
// same objects and ids. The back end later uses the ids to fetch textures and passes through the
// Ddi callbacks. Objects leave their cache in their destructors, so the caches hold no references
// of their own.
constexpr char kSource[] = "GrMat";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kNoCoord = 0x7FFFFFFFu;
constexpr uint32_t kMaxSortOrder = 16;

// Texture flags the material layer sets or reads besides the splitter's.
enum : uint32_t {
    kTexRealCoords = 0x1000,        // cleared when the texture has a real coordinate set
    kTexNoTranslucency = 0x40000,   // the texture's alpha does not make the material translucent
    kTexBumpStage = 0x800000,       // staged records with operation 23
    kTexGeneratedCoords = 0x1000000,
};

uint32_t s_implLive = 0;
uint32_t s_materialLive = 0;

// The cache is created on first use, so it does not depend on the order in which globals of
// different sources are constructed. The other caches follow the same pattern.
GrMatCache<GrMatTextureList>& ListCache() {
    static GrMatCache<GrMatTextureList> cache;
    return cache;
}
GrMatCache<GrMatImpl>& ImplCache() {
    static GrMatCache<GrMatImpl> cache;
    return cache;
}
// Materials over operations, staged and program implementations, and those over files.
GrMatCache<GrMaterial>& MaterialCache() {
    static GrMatCache<GrMaterial> cache;
    return cache;
}
GrMatCache<GrMaterial>& FileMaterialCache() {
    static GrMatCache<GrMaterial> cache;
    return cache;
}

// The result depends on the order of the values, so the same stages in another order normally hash
// differently.
uint32_t Mix(uint32_t h, uint32_t v) { return (h * 0x01000193u) ^ v; }
uint32_t PtrBits(const void* p) {
    auto v = reinterpret_cast<uintptr_t>(p);
    // Folds the upper half of a 64-bit pointer into the lower. The cast to 64 bits keeps the shift
    // by 32 defined where pointers have only 32.
    return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
}

bool IsOpaqueOp(uint32_t op) { return op <= 2; }

} // namespace

// ---- Texture lists ------------------------------------------------------------------------------

GrMatTextureList::~GrMatTextureList() {
    // The list leaves the cache before its references go, so a lookup cannot find one that is half
    // torn down.
    ListCache().Remove(this);
    GrIdObjectReleaseId(this);
    for (CGrTextureRef* ref : refs) ref->Release();
}

void GrMatTextureList::Refresh() {
    uint32_t now = GrTextureGetCopyOnWriteCount();
    // The copy-on-write count is shared by all textures: while it stands still no id can be out of
    // date, and when it moves the whole list is read again. The ids change in place and their
    // number stays the same.
    if (now == countValue) return;
    countValue = now;
    for (uint32_t i = 0; i < refs.Count(); ++i) ids[i] = refs[i]->texture->Id();
}

bool GrMatTextureList::AllLoaded() {
    // The answer is remembered once it is yes, so a list that was complete is not asked again. An
    // empty list counts as loaded.
    if (loaded) return true;
    for (CGrTextureRef* ref : refs)
        if (!ref->texture->IsReady()) return false;
    loaded = 1;
    return true;
}

GrMatTextureList* GrMatInternTextureList(CGrTextureRef* const* refs, uint32_t count) {
    // The hash covers the reference pointers in order, so the same textures in another order make
    // another list. The lookup compares them one by one, as equal hashes prove nothing.
    uint32_t h = HashBytes(refs, count * static_cast<uint32_t>(sizeof(CGrTextureRef*)));
    GrMatTextureList* found = ListCache().Find(h, [&](const GrMatTextureList& l) {
        if (l.refs.Count() != count) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (l.refs[i] != refs[i]) return false;
        return true;
    });
    if (found) {
        found->AddRef();
        return found;
    }
    auto* list = new (kSource, __LINE__) GrMatTextureList;
    list->countValue = GrTextureGetCopyOnWriteCount();
    for (uint32_t i = 0; i < count; ++i) {
        // The list takes its own reference on each texture and gives it back in its destructor.
        // The pointers it is compared by can thus not be reused while it is in the cache.
        refs[i]->AddRef();
        list->refs.Add(refs[i]);
        list->ids.Add(refs[i]->texture->Id());
        // The mask has 32 bits, so later textures are not recorded; the test also keeps the shift
        // defined.
        if (i < 32 && refs[i]->texture->TexKind() == 2) list->cubeMask |= 1u << i;
    }
    ListCache().Add(list, h);
    list->AddRef();
    return list;
}

// ---- Implementations ----------------------------------------------------------------------------

GrMatImpl::~GrMatImpl() { Retire(); }

// Runs more than once for the types below: in their destructors, while their arrays still exist
// for cache comparisons, and again in the base destructor. The registered flag makes the live
// count drop only once, and not at all for an object that was deleted before it was registered.
void GrMatImpl::Retire() {
    ImplCache().Remove(this);
    if (registered) --s_implLive;
    registered = false;
    if (Id() != GrIdNone) GrIdObjectReleaseId(this);
}

// The returned reference is the caller's. The hash must be the one later lookups will use for the
// same key.
GrMatImpl* GrMatRegisterImpl(GrMatImpl* impl, uint32_t h) {
    ++s_implLive;
    impl->registered = true;
    ImplCache().Add(impl, h);
    impl->AddRef();
    return impl;
}

GrMatImpl* GrMatFindImpl(uint32_t h, bool (*matches)(const GrMatImpl& impl, const void* key), const void* key) {
    // Adds no reference, unlike the interning functions, so a caller that keeps the result must
    // add one.
    return ImplCache().Find(h, [&](const GrMatImpl& e) { return matches(e, key); });
}

namespace {

// Textures with one operation each; passes come from the stage splitter.
class OpsImpl final : public GrMatImpl {
public:
    OpsImpl() : GrMatImpl(kGrMatOps) {}
    ~OpsImpl() override { Retire(); }

    uint32_t GetPass(uint32_t pass, uint32_t* limits, GrStageRecord* records, uint32_t* lastPass) override {
        // The splitter decides which textures go into the pass and leaves its record count in
        // limits[pass]. Its records name textures by index, and the loop below uses that index to
        // add the coordinate set and transform.
        if (!GrStageSplit(ops.Count(), ops.Data(), texFlags.Data(), pass, limits, records, lastPass)) return 0;
        uint32_t count = limits[pass];
        GrStageFinish(records, count);
        // The last record closes the pass and has no texture, so the loop stops before it.
        for (uint32_t i = 0; i + 1 < count; ++i) {
            GrStageRecord& r = records[i];
            if (r.texture == kNone) continue;
            ED_ASSERT(r.texture < ops.Count(), kSource, __LINE__);
            r.texCoord = static_cast<uint32_t>(coords[r.texture]);
            r.transform = static_cast<uint32_t>(transforms[r.texture]);
        }
        return 1;
    }

    // The four arrays run in parallel, with entry i of each describing texture i.
    Array<uint32_t> ops;
    Array<uint32_t> texFlags;
    Array<int32_t> coords;
    Array<int32_t> transforms;
};

// Stage records stored once, pass after pass (staged and program materials).
class RecordsImpl final : public GrMatImpl {
public:
    explicit RecordsImpl(uint32_t v) : GrMatImpl(v) {}
    ~RecordsImpl() override {
        Retire();
        for (GrMatProgram* p : programs) p->Release();
        for (GrMatProgram* p : fallbacks)
            if (p) p->Release();
    }

    // limits[pass] is the room on entry and the record count on return. A pass past the end or a
    // buffer that is too small returns 0 with nothing written. With pass counts 3, 2 and 4, pass 2
    // starts at record 5 and copies 4.
    uint32_t GetPass(uint32_t pass, uint32_t* limits, GrStageRecord* out, uint32_t* lastPass) override {
        if (pass >= passCounts.Count()) return 0;
        uint32_t first = 0;
        for (uint32_t i = 0; i < pass; ++i) first += passCounts[i];
        uint32_t count = passCounts[pass];
        if (limits[pass] < count) return 0;
        limits[pass] = count;
        std::memcpy(out, records.Data() + first, count * sizeof(GrStageRecord));
        *lastPass = pass + 1 == passCounts.Count() ? 1 : 0;
        return 1;
    }

    Array<GrStageRecord> records;
    Array<uint32_t> passCounts; // records per pass, closing record included
    // Program materials only.
    Array<uint32_t> textureCounts;
    Array<GrMatProgram*> programs;  // one reference each
    Array<GrMatProgram*> fallbacks; // one reference each, or null
};

GrMatImpl* Register(GrMatImpl* impl, uint32_t h) { return GrMatRegisterImpl(impl, h); }

// The creator's state bits of operations, staged and program implementations.
uint32_t CreatorState(uint32_t flags, uint32_t sortOrder) {
    uint32_t s = 0;
    // Exactly one of three bits is chosen here, with 0x80 winning over 0x200000. The longer chain
    // further down likewise takes only its first match, and 0x200000 can count in both.
    if (flags & 0x80)
        s |= 0x10;
    else if (flags & 0x200000)
        s |= 0x08;
    else
        s |= 0x04;
    if (flags & 0x1) s |= 0x2;
    if (flags & 0x8) s |= 0x20;
    if (flags & 0x10) s |= 0x40;
    if (flags & 0x40) s |= 0x100;
    if (flags & 0x20) s |= 0x80;
    if (flags & 0x100000)
        s |= 0x800000;
    else if (flags & 0x200000)
        s |= 0x1000000;
    else if (flags & 0x400000)
        s |= 0x2000000;
    else if (flags & 0x10000)
        s |= 0x10000;
    if (flags & 0x1000000) s |= 0x80000;
    if (flags & 0x800000) s |= 0x20000;
    if (flags & 0x400) s |= 0x800 | 0x20000000;
    if (flags & 0x8000) s |= 0x8000 | 0x20000000;
    // Sort order 1 is part of the state, so two materials that differ only in using order 1 or
    // another may get different implementations, depending on the mask below.
    if (sortOrder == 1) s |= 0x2000;
    return s & kGrMatStateCreatorMask;
}

// 1 + the largest coordinate set >= 0, and 1 + the largest transform slot of a stage that uses
// its transform.
void CountSets(GrMatImpl* impl, uint32_t n, const int32_t* coords, const int32_t* transforms,
               const uint32_t* texFlags) {
    // The 64-bit start value of -1 makes the result 0 when nothing is used, and adding 1 to the
    // largest 32-bit value does not overflow. Coordinate sets 0, 2 and -2 give a count of 3.
    int64_t maxCoord = -1, maxTransform = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if (coords[i] > maxCoord) maxCoord = coords[i];
        if ((texFlags[i] & kGrStageUsesTransform) && transforms[i] > maxTransform) maxTransform = transforms[i];
    }
    impl->texCoordCount = static_cast<uint32_t>(maxCoord + 1);
    impl->transformCount = static_cast<uint32_t>(maxTransform + 1);
}

GrMatImpl* InternOps(uint32_t state, uint32_t n, const uint32_t* ops, const uint32_t* texFlags,
                     const int32_t* coords, const int32_t* transforms) {
    // Only the low byte of each value enters the hash. That is enough to find candidates, because
    // the lookup compares the full arrays.
    uint32_t h = state;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t low = (ops[i] & 0xFF) | (texFlags[i] & 0xFF) << 8 | (static_cast<uint32_t>(coords[i]) & 0xFF) << 16 |
                       (static_cast<uint32_t>(transforms[i]) & 0xFF) << 24;
        h = Mix(h, low);
    }
    GrMatImpl* found = ImplCache().Find(h, [&](const GrMatImpl& e) {
        if (e.variant != kGrMatOps || e.keyState != state) return false;
        const auto& o = static_cast<const OpsImpl&>(e);
        return o.ops.Count() == n && !std::memcmp(o.ops.Data(), ops, n * 4) &&
               !std::memcmp(o.texFlags.Data(), texFlags, n * 4) && !std::memcmp(o.coords.Data(), coords, n * 4) &&
               !std::memcmp(o.transforms.Data(), transforms, n * 4);
    });
    if (found) {
        found->AddRef();
        return found;
    }
    auto* impl = new (kSource, __LINE__) OpsImpl;
    impl->ops = Array<uint32_t>(ops, n);
    impl->texFlags = Array<uint32_t>(texFlags, n);
    impl->coords = Array<int32_t>(coords, n);
    impl->transforms = Array<int32_t>(transforms, n);
    // The key is the state as the creator gave it. The bits added below follow from the arrays,
    // which are compared as well, so they need no place in the key.
    impl->keyState = state;
    CountSets(impl, n, coords, transforms, texFlags);
    // Bits derived from the stages.
    uint32_t s = state;
    bool allIgnoreAlpha = true;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t f = texFlags[i];
        if (coords[i] == -2 || coords[i] == -3) s |= 0x100000;
        // Bits 0x40000 and 0x20000 exclude each other and the first one wins. The test here covers
        // a generated blend seen earlier, and the line after the loop covers one that came after
        // an input stage.
        if (f & kGrStageGenBlend)
            s |= 0x40000;
        else if ((f & (kGrStageColorInput | kGrStageAlphaInput)) && !(s & 0x40000))
            s |= 0x20000;
        if (f & (kGrStageColorInput2 | kGrStageAlphaInput2)) s |= 0x80000;
        if (f & kGrStageEndsPass) s |= 0x40000000;
        if (!(f & kTexNoTranslucency)) allIgnoreAlpha = false;
    }
    if (s & 0x40000) s &= ~0x20000u;
    if (ops[0] != 0) s |= 0x8000000;
    uint32_t lastOp = ops[n - 1];
    // Translucent means that the first operation blends, the last is not 1 or 2, and at least one
    // texture lets its alpha count. Operations 3, 3 give translucent with one blend, 3, 13 give
    // multi-blend too, and 3, 1 give neither.
    if (!IsOpaqueOp(ops[0]) && lastOp != 1 && lastOp != 2 && !allIgnoreAlpha) {
        s |= kGrMatStateTranslucent;
        bool oneBlend = ops[0] == 3 || ops[0] == 13;
        for (uint32_t i = 1; i < n && oneBlend; ++i) oneBlend = ops[i] == ops[0];
        if (!oneBlend) s |= kGrMatStateMultiBlend;
    }
    impl->state = s;
    return Register(impl, h);
}

uint32_t RecordsHash(const Array<GrStageRecord>& records) {
    return HashBytes(records.Data(), records.Count() * static_cast<uint32_t>(sizeof(GrStageRecord)));
}

// Takes over the new object: it is either registered or deleted in favour of an equal one. The
// caller must go on with the returned pointer and not touch its own again.
GrMatImpl* InternStaged(RecordsImpl* made) {
    uint32_t h = Mix(RecordsHash(made->records), made->keyState);
    GrMatImpl* found = ImplCache().Find(h, [&](const GrMatImpl& e) {
        if (e.variant != kGrMatStaged || e.keyState != made->keyState) return false;
        const auto& r = static_cast<const RecordsImpl&>(e);
        return r.passCounts.Count() == made->passCounts.Count() &&
               !std::memcmp(r.passCounts.Data(), made->passCounts.Data(), r.passCounts.Count() * 4) &&
               r.records.Count() == made->records.Count() &&
               !std::memcmp(r.records.Data(), made->records.Data(), r.records.Count() * sizeof(GrStageRecord));
    });
    if (found) {
        found->AddRef();
        delete made;
        return found;
    }
    return Register(made, h);
}

GrMatImpl* InternPrograms(RecordsImpl* made) {
    uint32_t h = made->keyState;
    for (uint32_t i = 0; i < made->programs.Count(); ++i) {
        // Programs are compared by address. The implementation holds references to them, so an
        // address cannot pass to another program while the entry is in the cache.
        h = Mix(h, PtrBits(made->programs[i]));
        h = Mix(h, PtrBits(made->fallbacks[i]));
        h = Mix(h, made->textureCounts[i]);
    }
    // Four words are enough. The inputs and the alpha operation are fixed by the record's place,
    // the texture is its running number, and the program ids follow from the pointers compared
    // below.
    auto sameWords = [](const GrStageRecord& a, const GrStageRecord& b) {
        return a.colorOp == b.colorOp && a.flags == b.flags && a.texCoord == b.texCoord && a.transform == b.transform;
    };
    GrMatImpl* found = ImplCache().Find(h, [&](const GrMatImpl& e) {
        if (e.variant != kGrMatPrograms || e.keyState != made->keyState) return false;
        const auto& r = static_cast<const RecordsImpl&>(e);
        uint32_t p = made->programs.Count();
        if (r.programs.Count() != p) return false;
        for (uint32_t i = 0; i < p; ++i)
            if (r.programs[i] != made->programs[i] || r.fallbacks[i] != made->fallbacks[i] ||
                r.textureCounts[i] != made->textureCounts[i])
                return false;
        if (r.records.Count() != made->records.Count()) return false;
        for (uint32_t i = 0; i < r.records.Count(); ++i)
            if (!sameWords(r.records[i], made->records[i])) return false;
        return true;
    });
    if (found) {
        found->AddRef();
        delete made; // gives its program references back
        return found;
    }
    return Register(made, h);
}

// ---- Material objects ---------------------------------------------------------------------------

uint32_t MaterialHash(const GrMaterial* m) { return PtrBits(m->list) ^ m->flags ^ PtrBits(m->impl); }

// Interns the material of (list, impl, flags, sort order), taking over the caller's references
// to list and impl; returns it with one reference for the caller.
GrMaterial* InternMaterial(GrMatTextureList* list, GrMatImpl* impl, uint32_t flags, uint32_t sortOrder,
                           bool fileBased) {
    GrMatCache<GrMaterial>& cache = fileBased ? FileMaterialCache() : MaterialCache();
    uint32_t h = PtrBits(list) ^ flags ^ PtrBits(impl);
    GrMaterial* found = cache.Find(h, [&](const GrMaterial& m) {
        // File materials are matched without the sort order; the creating calls here pass 2 for
        // all of them.
        return m.list == list && m.impl == impl && m.flags == flags && (fileBased || m.sortOrder == sortOrder);
    });
    if (found) {
        // The material that was found has its own references to the same list and implementation,
        // so giving back the caller's cannot destroy them.
        list->Release();
        impl->Release();
        found->AddRef();
        return found;
    }
    auto* m = new (kSource, __LINE__) GrMaterial;
    ++s_materialLive;
    m->list = list;
    m->impl = impl;
    m->flags = flags;
    m->sortOrder = sortOrder;
    m->fileBased = fileBased;
    // A file material starts unchecked, which holds back its readiness when it has to wait for
    // textures. The other kinds are complete as soon as they are built.
    m->validated = fileBased ? 0 : 1;
    cache.Add(m, h);
    m->AddRef();
    return m;
}

HGrMaterial ToHandle(GrMaterial* m) {
    // The handle has to be made before the reference is given back; the other way round a new
    // material would be destroyed first.
    HandleRecord* handle = HandleCreate(m, "HGrMaterial", HandleTagGrMaterial);
    m->Release(); // the handle holds the reference now
    return static_cast<HGrMaterial>(reinterpret_cast<uintptr_t>(handle));
}

// The sort order of a non-file material: 0 chooses, values that do not suit the material's
// translucency are logged and corrected.
uint32_t ResolveSortOrder(uint32_t sortOrder, uint32_t flags, uint32_t state) {
    // Order 0 takes the first layer flag set, or else 11 for translucent and 2 for opaque. A
    // translucent material with order 3 becomes 11. An opaque one may have 1 to 3 or 12 to 14, so
    // 5 becomes 2 while 13 stays.
    bool translucent = (state & kGrMatStateTranslucent) != 0;
    if (sortOrder == 0) {
        if (flags & kGrMatSortLayer12) return 12;
        if (flags & kGrMatSortLayer13) return 13;
        if (flags & kGrMatSortLayer14) return 14;
        return translucent ? 11 : 2;
    }
    if (translucent) {
        if (sortOrder <= 3) {
            LogPrintfW(LogProblem, L"Sort order %u not valid for translucent material", sortOrder);
            return 11;
        }
        return sortOrder;
    }
    if (sortOrder > 3 && (sortOrder < 12 || sortOrder > 14)) {
        LogPrintfW(LogProblem, L"Sort order %u not valid for opaque material", sortOrder);
        return 2;
    }
    return sortOrder;
}

// Material flags 0x20000, 0x40000 and 0x80000 stay only on multi-blend implementations.
uint32_t FinalFlags(uint32_t flags, const GrMatImpl* impl) {
    // Needs the finished implementation, since its state holds the multi-blend bit. Dropping the
    // flags before the material is interned lets materials that differ only in them share one
    // object.
    if (!(impl->state & kGrMatStateMultiBlend)) flags &= ~0xE0000u;
    return flags;
}

CGrTextureRef* RefOf(HGrTexture texture) {
    ED_ASSERT(texture != HGrTexture::None, kSource, __LINE__);
    return GrTexRefFromHandle(static_cast<uintptr_t>(texture));
}

// Per-texture flags checked for GrMaterialCreate.
void CheckTextureFlags(uint32_t n, const uint32_t* texFlags) {
    bool anyInput = false, anyGenBlend = false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t f = texFlags[i];
        uint32_t kinds = f & 0x7;
        ED_ASSERT(!(f & kGrStageSecondary) || kinds, kSource, __LINE__);
        // The low three bits and the group 0x78 must be both empty or both in use. The next line
        // forbids 0x08 together with 0x20 and 0x10 together with 0x40.
        ED_ASSERT(!kinds == !(f & 0x78), kSource, __LINE__);
        ED_ASSERT((f & 0x28) != 0x28 && (f & 0x50) != 0x50, kSource, __LINE__);
        ED_ASSERT(!(f & kGrStageGenBlend) || !kinds, kSource, __LINE__);
        anyInput |= (f & (kGrStageColorInput | kGrStageAlphaInput)) != 0;
        anyGenBlend |= (f & kGrStageGenBlend) != 0;
    }
    // This rule holds across textures: one with an input and another with a generated blend cannot
    // be in the same material.
    ED_ASSERT(!(anyInput && anyGenBlend), kSource, __LINE__);
}

GrMaterial* NewOps(uint32_t count, const HGrTexture* textures, const uint32_t* ops, const uint32_t* texFlags,
                   const int32_t* texCoords, const int32_t* transforms, uint32_t flags, uint32_t sortOrder) {
    ED_ASSERT(PropIsInteractive(), kSource, __LINE__);
    ED_ASSERT(count > 0 && textures != nullptr && ops != nullptr, kSource, __LINE__);
    ED_ASSERT(sortOrder <= kMaxSortOrder, kSource, __LINE__);
    for (uint32_t i = 0; i < count; ++i) ED_ASSERT(ops[i] < 16, kSource, __LINE__);
    // An operation 0 replaces everything before it: keep the last such texture and what follows.
    uint32_t first = 0;
    // Operations 3, 0, 4, 0, 5 give first = 3, so only the last two textures stay. The dropped
    // ones are not in the list and are not kept alive by the material.
    for (uint32_t i = 1; i < count; ++i)
        if (ops[i] == 0) first = i;
    uint32_t n = count - first;
    Array<CGrTextureRef*> refs(n);
    Array<uint32_t> o(n), f(n);
    Array<int32_t> c(n), t(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t src = first + i;
        refs[i] = RefOf(textures[src]);
        o[i] = ops[src];
        // Each of the three optional arrays may be null and then reads as 0 for every texture.
        f[i] = texFlags ? texFlags[src] : 0;
        c[i] = texCoords ? texCoords[src] : 0;
        t[i] = transforms ? transforms[src] : 0;
    }
    GrMatTextureList* list = GrMatInternTextureList(refs.Data(), n);
    // Checks the flags as the caller gave them and only for the textures that remain, before the
    // loop below changes any.
    if (texFlags) CheckTextureFlags(n, f.Data());
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t op = o[i];
        bool mayIgnoreAlpha = op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
        // The flag is kept only for operations 1, 2, 4, 5, 7 and 8. Removing it elsewhere matters
        // because InternOps counts a material as opaque when all its textures carry it.
        if (!mayIgnoreAlpha) f[i] &= ~kTexNoTranslucency;
        if (c[i] < 0)
            f[i] |= kTexGeneratedCoords;
        else
            f[i] &= ~kTexRealCoords;
        // An unused transform slot is set to -1, so that materials that differ only in a slot
        // nobody reads share one implementation.
        if (!(f[i] & kGrStageUsesTransform)) t[i] = -1;
    }
    GrMatImpl* impl = InternOps(CreatorState(flags, sortOrder), n, o.Data(), f.Data(), c.Data(), t.Data());
    uint32_t order = ResolveSortOrder(sortOrder, flags, impl->state);
    return InternMaterial(list, impl, FinalFlags(flags, impl), order, false);
}

} // namespace

GrMaterial::~GrMaterial() {
    // A material sits in at most one of the two caches, and removing it from both saves a test. It
    // must go before the list and the implementation are released, as lookups compare against
    // them.
    MaterialCache().Remove(this);
    FileMaterialCache().Remove(this);
    --s_materialLive;
    if (impl) impl->Release();
    if (list) list->Release();
}

void GrMatSetImpl(GrMaterial* m, GrMatImpl* impl) {
    GrMatCache<GrMaterial>& cache = m->fileBased ? FileMaterialCache() : MaterialCache();
    // The material is filed by a hash that includes its implementation, so it has to leave the
    // cache before the change and return after it under the new hash.
    cache.Remove(m);
    // Added before the old one is released, so passing the implementation already in use cannot
    // destroy it. The caller keeps its own reference.
    impl->AddRef();
    m->impl->Release();
    m->impl = impl;
    cache.Add(m, MaterialHash(m));
}

// ---- Public calls -------------------------------------------------------------------------------

GrMaterial* GrMaterialNew(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                          const uint32_t* textureFlags, const int32_t* texCoords, const int32_t* transforms,
                          uint32_t flags, uint32_t sortOrder) {
    // Returns the object itself with one reference that the caller must release, where
    // GrMaterialCreate wraps the same result in a handle.
    return NewOps(count, textures, ops, textureFlags, texCoords, transforms, flags, sortOrder);
}

HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                             const uint32_t* textureFlags, const int32_t* texCoords, const int32_t* transforms,
                             uint32_t flags, uint32_t sortOrder) {
    return ToHandle(NewOps(count, textures, ops, textureFlags, texCoords, transforms, flags, sortOrder));
}

HGrMaterial GrMaterialCreateStaged(uint32_t passCount, const uint32_t* blends, const uint32_t* stageCounts,
                                   uint32_t stageCount, const uint32_t* inputs, const HGrTexture* textures,
                                   const uint32_t* colorOps, const uint32_t* alphaOps, const uint32_t* textureFlags,
                                   const int32_t* texCoords, const int32_t* transforms, uint32_t flags,
                                   uint32_t sortOrder) {
    ED_ASSERT(PropIsInteractive(), kSource, __LINE__);
    ED_ASSERT(passCount > 0 && blends != nullptr && stageCounts != nullptr, kSource, __LINE__);
    ED_ASSERT(stageCount > 0 && inputs != nullptr && textures != nullptr, kSource, __LINE__);
    ED_ASSERT(colorOps != nullptr && alphaOps != nullptr, kSource, __LINE__);
    ED_ASSERT(sortOrder <= kMaxSortOrder, kSource, __LINE__);
    uint32_t total = 0;
    for (uint32_t p = 0; p < passCount; ++p) total += stageCounts[p];
    // The loops below read the stage arrays with a running index over all passes, so the pass
    // sizes must add up to the length of those arrays.
    ED_ASSERT(total == stageCount, kSource, __LINE__);

    // Textures without NULL entries, numbered in order.
    Array<CGrTextureRef*> refs;
    // Maps a stage to its place in the texture list. Textures A, none, B give 0, kNone, 1, and the
    // list then holds only A and B.
    Array<uint32_t> index(stageCount);
    for (uint32_t s = 0; s < stageCount; ++s) {
        if (textures[s] == HGrTexture::None) {
            index[s] = kNone;
        } else {
            index[s] = refs.Count();
            refs.Add(RefOf(textures[s]));
        }
    }
    GrMatTextureList* list = GrMatInternTextureList(refs.Data(), refs.Count());

    auto* made = new (kSource, __LINE__) RecordsImpl(kGrMatStaged);
    uint32_t state = CreatorState(flags, sortOrder);
    // Stored before the loop adds bits to state. Those bits follow from the records, which
    // InternStaged compares, so the key needs only the creator's part.
    made->keyState = state;
    uint32_t s = 0;
    Array<uint32_t> coordsUsed;
    int64_t maxCoord = -1, maxTransform = -1;
    bool anyOpaqueBlend = false;
    bool allAdd = true, allModulate = true;
    for (uint32_t p = 0; p < passCount; ++p) {
        // Collects the sticky and pass-ending flags of the stages so far. A stage gets those of
        // the stages before it, the closing record gets all of them, and the next pass starts
        // again from 0.
        uint32_t gathered = 0;
        for (uint32_t k = 0; k < stageCounts[p]; ++k, ++s) {
            ED_ASSERT(colorOps[s] <= 23 && alphaOps[s] <= 23, kSource, __LINE__);
            uint32_t f = textureFlags ? textureFlags[s] : 0;
            int32_t coord = texCoords ? texCoords[s] : 0;
            int32_t slot = transforms ? transforms[s] : 0;
            if (coord < 0)
                f |= kTexGeneratedCoords;
            else
                f &= ~kTexRealCoords;
            if (colorOps[s] == 23 || alphaOps[s] == 23) {
                f |= kTexBumpStage;
                state |= kGrMatStateBump;
            }
            GrStageRecord r;
            r.inputs = inputs[s];
            r.colorOp = colorOps[s];
            r.alphaOp = alphaOps[s];
            r.flags = f | gathered;
            r.texture = index[s];
            r.texCoord = static_cast<uint32_t>(coord);
            // As in NewOps, a slot that is not used is stored as one fixed value so that it cannot
            // keep equal materials apart.
            r.transform = (f & kGrStageUsesTransform) ? static_cast<uint32_t>(slot) : kNone;
            r.program = kNone;
            r.fallback = kNone;
            made->records.Add(r);
            gathered |= f & (kGrStageSticky | kGrStageEndsPass);
            if (coord == -2 || coord == -3) state |= 0x100000;
            if (inputs[s] & 0x30C) state |= 0x20000;
            if (inputs[s] & 0xC30) state |= 0x80000;
            if (f & kGrStageEndsPass) state |= 0x40000000;
            if (coord >= 0) {
                if (coord > maxCoord) maxCoord = coord;
                // Notes which coordinate sets occur. Using sets 0 and 2 without 1 leaves a gap
                // that the assertion after the passes rejects.
                coordsUsed.Extend(static_cast<uint32_t>(coord) + 1, true);
                coordsUsed[static_cast<uint32_t>(coord)] = 1;
            }
            if ((f & kGrStageUsesTransform) && slot > maxTransform) maxTransform = slot;
        }
        uint32_t blend = blends[p];
        ED_ASSERT(blend <= 23, kSource, __LINE__);
        static const uint32_t kSwapped[6] = {1, 2, 4, 5, 7, 8}; // 17-22: the same blends
        // The blend is replaced before it is tested or stored, so 19 is recorded as 4 and a
        // material made with either number is the same one.
        if (blend >= 17 && blend <= 22) blend = kSwapped[blend - 17];
        if (blend == 0) anyOpaqueBlend = true;
        allAdd &= blend == 3;
        allModulate &= blend == 13;
        // The closing record carries the pass's blend in its colour operation and is known by
        // GrStageClose in its alpha operation. It counts as a record, hence the + 1 in passCounts.
        made->records.Add(GrStageRecord{kNoCoord, blend, GrStageClose, gathered, kNone, kNoCoord, kNoCoord, kNone,
                                        kNone});
        made->passCounts.Add(stageCounts[p] + 1);
    }
    for (uint32_t c : coordsUsed) ED_ASSERT(c == 1, kSource, __LINE__); // sets 0 .. count-1, each used
    if (!anyOpaqueBlend) state |= 0x8000000;
    // Translucency: a pass blends over what is below unless its blend replaces it or an alpha
    // stage of the pass declared that its alpha does not matter.
    uint32_t alphaFlag = 0;
    // Within a pass the last stage whose alpha operation is not 16 decides alphaFlag, and the
    // closing record uses it up. Blends 1, 2 and 16 change nothing. Blend 0 covers what earlier
    // passes drew, so it clears the bit and ends the scan: passes 3, 0 come out opaque.
    for (const GrStageRecord& r : made->records) {
        if (r.alphaOp == GrStageClose) {
            uint32_t b = r.colorOp;
            if (b == 0) {
                state &= ~kGrMatStateTranslucent;
                break;
            }
            if (b == 1 || b == 2 || b == 16 || b == 17 || b == 18) {
                alphaFlag = 0;
            } else {
                if (!alphaFlag) state |= kGrMatStateTranslucent;
                alphaFlag = 0;
            }
        } else if (r.alphaOp != 16) {
            alphaFlag = r.flags & kTexNoTranslucency;
        }
    }
    // Passes that all use blend 3, or all use 13, count as a single blend. A translucent mixture
    // of the two is multi-blend.
    if ((state & kGrMatStateTranslucent) && !allAdd && !allModulate) state |= kGrMatStateMultiBlend;
    made->state = state;
    made->texCoordCount = static_cast<uint32_t>(maxCoord + 1);
    made->transformCount = static_cast<uint32_t>(maxTransform + 1);
    // May delete made and return an older equal object, so the lines below read impl only.
    GrMatImpl* impl = InternStaged(made);
    uint32_t order = ResolveSortOrder(sortOrder, flags, impl->state);
    return ToHandle(InternMaterial(list, impl, FinalFlags(flags, impl), order, false));
}

HGrMaterial GrMaterialCreateFromPrograms(uint32_t passCount, const HGrMaterialProgram* programs,
                                         const HGrMaterialProgram* fallbacks, const uint32_t* textureCounts,
                                         const HGrTexture* textures, const uint32_t* textureFlags,
                                         const int32_t* texCoords, const int32_t* transforms,
                                         const uint32_t* blends, uint32_t flags, uint32_t sortOrder) {
    ED_ASSERT(PropIsInteractive(), kSource, __LINE__);
    ED_ASSERT(passCount > 0 && programs != nullptr && textureCounts != nullptr, kSource, __LINE__);
    ED_ASSERT(blends != nullptr, kSource, __LINE__);
    ED_ASSERT(sortOrder <= kMaxSortOrder, kSource, __LINE__);
    uint32_t total = 0;
    // Textures of all passes lie in one array, pass after pass, so the sum gives its length. It
    // may be 0, and then textures may be null.
    for (uint32_t p = 0; p < passCount; ++p) total += textureCounts[p];
    ED_ASSERT(total == 0 || textures != nullptr, kSource, __LINE__);

    Array<CGrTextureRef*> refs(total);
    for (uint32_t i = 0; i < total; ++i) refs[i] = RefOf(textures[i]);
    GrMatTextureList* list = GrMatInternTextureList(refs.Data(), total);

    auto* made = new (kSource, __LINE__) RecordsImpl(kGrMatPrograms);
    uint32_t state = CreatorState(flags, sortOrder);
    made->keyState = state;
    int64_t maxCoord = -1, maxTransform = -1;
    bool anyFallback = false;
    uint32_t t = 0;
    for (uint32_t p = 0; p < passCount; ++p) {
        GrMatProgram* program = GrMatProgramFromHandle(programs[p]);
        // A fallback is optional twice over: the whole array may be null, or a single entry may be
        // None. A null is stored for it, so that programs and fallbacks keep the same indices.
        GrMatProgram* fallback = (fallbacks && fallbacks[p] != HGrMaterialProgram::None)
                                     ? GrMatProgramFromHandle(fallbacks[p])
                                     : nullptr;
        // The references belong to made from here on, and its destructor releases them, also when
        // InternPrograms drops it for an equal object.
        program->AddRef();
        if (fallback) fallback->AddRef();
        anyFallback |= fallback != nullptr;
        made->programs.Add(program);
        made->fallbacks.Add(fallback);
        made->textureCounts.Add(textureCounts[p]);
        for (uint32_t k = 0; k < textureCounts[p]; ++k, ++t) {
            uint32_t f = textureFlags ? textureFlags[t] : 0;
            int32_t coord = texCoords ? texCoords[t] : 0;
            int32_t slot = transforms ? transforms[t] : 0;
            if (coord < 0) f |= kTexGeneratedCoords;
            if (!(f & kGrStageUsesTransform)) slot = -1;
            if (f & kTexBumpStage) state |= kGrMatStateBump;
            if (coord > maxCoord) maxCoord = coord;
            if (slot > maxTransform) maxTransform = slot;
            // The first three words are the same for each texture of a program pass. The texture
            // is the running number t, which matches the order of the list built above.
            made->records.Add(GrStageRecord{3, 0, 16, f, t, static_cast<uint32_t>(coord), static_cast<uint32_t>(slot),
                                            kNone, kNone});
        }
        ED_ASSERT(blends[p] <= 23, kSource, __LINE__);
        const uint32_t kinds = (program->Kind() == GrKindVertexProgram ? GrStageCloseVertexProgram : 0) |
                               (fallback && fallback->Kind() == GrKindVertexProgram ? GrStageCloseVertexFallback : 0);
        // The closing record names the pass's program and fallback by id, and its flags say which
        // of them are vertex programs.
        made->records.Add(GrStageRecord{kNoCoord, blends[p], GrStageClose, kinds, kNone, kNoCoord, kNoCoord,
                                        program->Id(), fallback ? fallback->Id() : kNone});
        made->passCounts.Add(textureCounts[p] + 1);
    }
    // Only the first pass decides translucency here, unlike in staged materials. Blends 3, 13 are
    // translucent without the multi-blend bit, and 3, 5 have both.
    if (!IsOpaqueOp(blends[0])) {
        state |= kGrMatStateTranslucent;
        for (uint32_t p = 0; p < passCount; ++p)
            if (blends[p] != 3 && blends[p] != 13) state |= kGrMatStateMultiBlend;
    }
    state |= 0x10000000;
    if (anyFallback) state |= 0x20000000;
    // Replaces the key set above, because bits added since then may fall within the creator mask.
    // It has to be final before InternPrograms hashes and compares it.
    made->keyState = state & kGrMatStateCreatorMask;
    made->state = state;
    made->texCoordCount = static_cast<uint32_t>(maxCoord + 1);
    made->transformCount = static_cast<uint32_t>(maxTransform + 1);
    GrMatImpl* impl = InternPrograms(made);
    uint32_t order = ResolveSortOrder(sortOrder, flags, impl->state);
    return ToHandle(InternMaterial(list, impl, FinalFlags(flags, impl), order, false));
}

HGrMaterial GrMaterialCreateFromData(uint32_t size, const void* body, uint32_t textureCount,
                                     const HGrTexture* textures, uint32_t transformCount,
                                     const uint32_t* transforms, uint32_t flags) {
    ED_ASSERT(PropIsInteractive(), kSource, __LINE__);
    ED_ASSERT(size == 0 || body != nullptr, kSource, __LINE__);
    ED_ASSERT(textureCount == 0 || textures != nullptr, kSource, __LINE__);
    ED_ASSERT(transformCount == 0 || transforms != nullptr, kSource, __LINE__);
    uint32_t state = GrMatFileStateFromFlags(flags);
    Array<CGrTextureRef*> refs(textureCount);
    for (uint32_t i = 0; i < textureCount; ++i) refs[i] = RefOf(textures[i]);
    GrMatTextureList* list = GrMatInternTextureList(refs.Data(), textureCount);
    GrMatData* data = GrMatDataFromBody(body, size);
    GrMatImpl* impl = GrMatInternFileImpl(state, data, transforms, transformCount);
    // The local reference to the data is given up once the implementation has been interned; the
    // data must not be used after this.
    data->Release();
    GrMaterial* m = InternMaterial(list, impl, flags, 2, true);
    // The body is already in memory, so the material is checked at once. GrMaterialCreateFromFile
    // leaves this to later calls such as GrMaterialGetDrawInfo.
    GrMatCheck(m);
    return ToHandle(m);
}

HGrMaterial GrMaterialCreateFromFile(const wchar_t* name, uint32_t textureCount, const HGrTexture* textures,
                                     uint32_t transformCount, const uint32_t* transforms, uint32_t flags) {
    ED_ASSERT(PropIsInteractive(), kSource, __LINE__);
    ED_ASSERT(name != nullptr, kSource, __LINE__);
    ED_ASSERT(textureCount == 0 || textures != nullptr, kSource, __LINE__);
    ED_ASSERT(transformCount == 0 || transforms != nullptr, kSource, __LINE__);
    uint32_t state = GrMatFileStateFromFlags(flags);
    Array<CGrTextureRef*> refs(textureCount);
    for (uint32_t i = 0; i < textureCount; ++i) refs[i] = RefOf(textures[i]);
    GrMatTextureList* list = GrMatInternTextureList(refs.Data(), textureCount);
    GrMatData* data = GrMatDataFromFile(name);
    GrMatImpl* impl = GrMatInternFileImpl(state, data, transforms, transformCount);
    data->Release();
    return ToHandle(InternMaterial(list, impl, flags, 2, true));
}

GrMaterial* GrMaterialFromHandle(HGrMaterial material) {
    // The returned pointer is borrowed from the handle. A caller that keeps it beyond the handle's
    // life has to add its own reference. A handle with another tag is an assertion failure.
    CRefObject* object = HandleGetObject(reinterpret_cast<HandleRecord*>(material), HandleTagGrMaterial);
    ED_ASSERT(object != nullptr, kSource, __LINE__);
    return static_cast<GrMaterial*>(object);
}

void GrMaterialAddRef(GrMaterial* material) { material->AddRef(); }
void GrMaterialRelease(GrMaterial* material) { material->Release(); }
void GrMaterialClose(HGrMaterial material) { HandleClose(reinterpret_cast<HandleRecord*>(material)); }

uint32_t GrMaterialIsReady(HGrMaterial material) {
    return GrMaterialObjectIsReady(GrMaterialFromHandle(material));
}

uint32_t GrMaterialObjectIsReady(GrMaterial* m) {
    // An invalid material is not ready whatever its flags. One that does not wait for textures is
    // ready from then on, even if unchecked; the others need both the check and a fully loaded
    // list.
    if (!m->valid) return 0;
    if (!(m->flags & kGrMatWaitForTextures)) return 1;
    return m->validated && m->list->AllLoaded() ? 1 : 0;
}

void GrMaterialGetDrawInfo(GrMaterial* m, GrMaterialDrawInfo* info) {
    // The check comes before the implementation is read, so that the ids and state describe the
    // material as the check leaves it. The count and validity queries below keep the same order.
    GrMatCheck(m);
    ED_ASSERT(m->sortOrder != 0 && m->impl != nullptr, kSource, __LINE__);
    info->implId = m->impl->Id();
    info->implState = m->impl->state;
    info->textureListId = m->list->Id();
    info->flags = m->flags;
    info->sortOrder = m->sortOrder;
}

uint32_t GrMaterialGetTexCoordCount(GrMaterial* m) {
    GrMatCheck(m);
    return m->impl->texCoordCount;
}

uint32_t GrMaterialGetTransformCount(GrMaterial* m) {
    GrMatCheck(m);
    return m->impl->transformCount;
}

uint32_t GrMaterialIsValid(GrMaterial* m) {
    GrMatCheck(m);
    return m->valid;
}

void GrMaterialRequestTextures(GrMaterial* m, uint32_t deviceId, uint32_t quality, float distance) {
    ED_ASSERT(quality <= 3, kSource, __LINE__);
    // Written so that a NaN distance fails as well as a negative one.
    ED_ASSERT(distance >= 0.0f, kSource, __LINE__);
    GrMatTextureList* list = m->list;
    // The ids must be brought up to date before they are handed to the device, or a texture copied
    // since the last call would be marked under its old id.
    list->Refresh();
    uint32_t mask = m->impl->GetTextureMask(quality);
    GrDeviceMarkWanted(deviceId, list->ids.Count(), list->ids.Data(), mask, distance);
}

uint32_t GrMaterialGetImplId(GrMaterial* m) { return m->impl->Id(); }
uint32_t GrMaterialGetTextureListId(GrMaterial* m) { return m->list->Id(); }
uint32_t GrMaterialLiveCount() { return s_materialLive; }
uint32_t GrMaterialImplLiveCount() { return s_implLive; }

// ---- Back-end callbacks -------------------------------------------------------------------------

uint32_t DdiTextureListGetIds(uint32_t listId, const uint32_t** ids) {
    auto* list = GrObjectFromIdAs<GrMatTextureList>(GrKindTextureList, listId);
    list->Refresh();
    // The pointer leads into the list's own array. It is good only while the list lives, and a
    // later refresh changes the ids behind it.
    if (ids) *ids = list->ids.Data();
    return list->ids.Count();
}

uint32_t DdiMaterialGetPass(uint32_t implId, uint32_t pass, uint32_t* limits, GrStageRecord* records,
                            uint32_t* implState, uint32_t* lastPass) {
    ED_ASSERT(limits != nullptr && records != nullptr, kSource, __LINE__);
    auto* impl = GrObjectFromIdAs<GrMatImpl>(GrKindMaterialImpl, implId);
    uint32_t last = 0;
    uint32_t ok = impl->GetPass(pass, limits, records, &last);
    // Set in both cases, so the caller gets the state even when the pass was refused and replaced.
    if (implState) *implState = impl->state;
    if (!ok) {
        // Drawn with the texture colour alone, in one pass.
        records[0] = GrStageRecord{16, 0, 16, 0, kNone, kNone, kNone, kNone, kNone};
        records[1] = GrStageRecord{0, 0, GrStageClose, 0, kNone, kNone, kNone, kNone, kNone};
        // The substitute needs room for two records whatever limit was passed in. Reporting it as
        // the last pass stops the caller from asking for more, while the return value of 0 still
        // tells it that the real pass was not available.
        limits[pass] = 2;
        last = 1;
    }
    if (lastPass) *lastPass = last;
    return ok;
}

uint32_t DdiMaterialIsFileBased(uint32_t implId) {
    return GrObjectFromIdAs<GrMatImpl>(GrKindMaterialImpl, implId)->IsFileBased();
}

// ---- Installation -------------------------------------------------------------------------------

namespace {

void HookPumpLoads() { GrMaterialPumpLoads(); }

uint32_t HookValidate(HGrMaterial material) {
    GrMaterial* m = GrMaterialFromHandle(material);
    // The implementation id is read only after the check, and an invalid material gives GrIdNone
    // in place of an id.
    GrMatCheck(m);
    return m->valid ? m->impl->Id() : GrIdNone;
}

} // namespace

// Until this has run, the hooks and the callback table do not lead to the material code. It only
// assigns pointers, so a second call changes nothing.
void GrMaterialInstall() {
    GrHooks& h = GrHooksGet();
    h.materialPumpLoads = &HookPumpLoads;
    h.materialValidate = &HookValidate;
    GrDdiCallbacks& c = GrDdiCallbackTable();
    c.DdiTextureListGetIds = &DdiTextureListGetIds;
    c.DdiMaterialGetPass = &DdiMaterialGetPass;
    c.DdiMaterialGetChunk = &DdiMaterialGetChunk;
    c.DdiPixelProgramGet = &DdiPixelProgramGet;
    c.DdiVertexProgramGet = &DdiVertexProgramGet;
    c.DdiMaterialIsFileBased = &DdiMaterialIsFileBased;
}
