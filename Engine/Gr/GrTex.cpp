// GrTex: the texture base, handle objects and sharing, the file caches and their pump, the
// format fallback lists and the back-end callbacks that describe textures.
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTexLocal.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrImage.h"


namespace {

constexpr const char* kSource = "GrTex";
// Measured in pump ticks of one cache, not in time: a loader created at tick 5 is first polled by
// the pump that raises the tick to 15.
constexpr uint32_t kPollInterval = 10;
// A soft limit, compared after each load. Files of 40000 and 30000 bytes both load in one pump,
// because the total passes the limit only with the second; a single larger file is still read
// whole.
constexpr uint32_t kPumpBytes = 65535;

uint32_t s_copyOnWriteCount = 0;

// A packed archive name (a file id) rather than a disk path.
bool IsPackedName(const wchar_t* name) { return FileIdFromName(name) != 0; }

// Lookups compare names without regard to case, so two spellings of a name share a loader only
// where StrHashW gives both the same hash. Create and find must both hash through here.
uint32_t NameHash(const wchar_t* name, uint32_t key) { return StrHashW(name) ^ key; }

} // namespace

const uint8_t g_grTexPlaceholderBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint32_t g_grTex2dLive = 0;
uint32_t g_grTexCubeLive = 0;

// ---- Handle objects -------------------------------------------------------------------------

CGrTextureRef::CGrTextureRef(CGrTexture* t, bool primary, CloseProc close, uintptr_t data)
    : texture(t), onClose(close), closeData(data) {
    ED_ASSERT(t != nullptr, kSource, 100);
    t->Attach(this, primary);
}

CGrTextureRef::~CGrTextureRef() {
    ED_ASSERT(RefCount() == 0, kSource, 105);
    // The callback runs before Detach, while this object still holds its reference and the texture
    // can be used.
    if (onClose) onClose(this, closeData);
    texture->Detach(this);
}

HandleRecord* GrTexHandleCreate(CGrTextureRef* ref, bool cube) {
    ED_ASSERT(PropIsInteractive(), kSource, 110);
    // Plain and cube textures differ only in the handle's type name. They share one tag, so the
    // tag check in GrTexRefFromHandle accepts either kind.
    return HandleCreate(ref, cube ? "HGrTextureCube" : "HGrTexture", HandleTagGrTexture);
}

CGrTextureRef* GrTexRefFromHandle(uintptr_t handle) {
    CRefObject* object = HandleGetObject(reinterpret_cast<HandleRecord*>(handle), HandleTagGrTexture);
    ED_ASSERT(object != nullptr, kSource, 116);
    return static_cast<CGrTextureRef*>(object);
}

// Requests that will not modify the texture share its primary handle object. A modifiable request
// gets an object of its own that never becomes primary, so copy on write can later move it to
// another texture without moving the other holders.
CGrTextureRef* GrTexChooseRef(CGrTexture* texture, uint32_t requestFlags) {
    if ((requestFlags & kGrTexModifiable) || !texture->primary)
        return new (kSource, 121) CGrTextureRef(texture, !(requestFlags & kGrTexModifiable));
    return texture->primary;
}

// ---- Texture base ---------------------------------------------------------------------------

uint32_t GrTexImpliedFlags(uint32_t f) {
    f &= ~kGrTexOwnImage;
    if (f & (kGrTexCursor | kGrTexRenderTarget)) f |= kGrTexOneLevel;
    if (f & kGrTexOneLevel) f |= kGrTexNoReduce;
    if (f & kGrTexModifiable) f |= kGrTexKeepPixels;
    return f;
}

uint32_t GrTexCheckDimensions(ImgSize s) {
    // The size test comes first because it also catches zero, which the bit test below would let
    // through. A size of 3 by 5 is thus reported as too small, not as a bad power of two.
    if (s.width <= 3 || s.height <= 3) return kGrTexLoadTooSmall;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8 and is
    // refused.
    if ((s.width & (s.width - 1)) || (s.height & (s.height - 1))) return kGrTexLoadNotPow2;
    return kGrTexLoadOk;
}

uint32_t GrTexInstallLevelCount(uint32_t flags, ImgSize size, uint32_t givenLevels) {
    uint32_t full = ImgCalcLevelCount(size);
    // The level-count flag wins over the one-level flag, but only when the source states a count;
    // the result never exceeds the full chain.
    if (givenLevels && (flags & kGrTexLevelCount)) return givenLevels < full ? givenLevels : full;
    return (flags & kGrTexOneLevel) ? 1 : full;
}

// Sets the texture's own level count and returns how many of the given levels can be used. With a
// full chain of 7 and a source of 3 levels, no level flags give levelCount 7 and a result of 3;
// the one-level flag makes both 1.
uint32_t CGrTexture::TakeGeometry(ImgFormat givenFormat, ImgSize givenSize, uint32_t givenLevels) {
    format = givenFormat;
    size = givenSize;
    levelCount = GrTexInstallLevelCount(flags, givenSize, givenLevels);
    return givenLevels < levelCount ? givenLevels : levelCount;
}

CGrTexture::CGrTexture(uint32_t f) : GrIdObject(GrKindTexture), flags(GrTexImpliedFlags(f)) {}

void CGrTexture::Attach(CGrTextureRef* ref, bool isPrimary) {
    // Several handle objects on one texture are allowed only once it is flagged modifiable;
    // otherwise all handles go through a single object.
    ED_ASSERT((flags & kGrTexModifiable) || refObjects == 0, kSource, 150);
    AddRef();
    ++refObjects;
    if (isPrimary) {
        ED_ASSERT(primary == nullptr, kSource, 154);
        primary = ref;
    }
}

void CGrTexture::Detach(CGrTextureRef* ref) {
    if (primary == ref) primary = nullptr;
    ED_ASSERT(refObjects != 0, kSource, 160);
    --refObjects;
    // Release comes last because it may destroy the texture, after which no member can be touched.
    Release();
}

// The member is cleared before the loader is destroyed, so the texture never points at a freed
// loader. Without a loader this does nothing.
void CGrTexture::DropLoader() {
    if (!loader) return;
    GrTexLoader* l = loader;
    loader = nullptr;
    GrTexLoaderDestroy(l);
}

// ---- File caches ----------------------------------------------------------------------------

// The caches are built on first use and never destroyed: textures released by other modules'
// shutdown at exit (after static destructors have begun) still unlink their loaders safely.
GrTexCache& GrTexCache2d() {
    static GrTexCache& cache = *new GrTexCache;
    return cache;
}

GrTexCache& GrTexCacheCube() {
    static GrTexCache& cache = *new GrTexCache;
    return cache;
}

GrTexLoader* GrTexCacheFind(GrTexCache& cache, const wchar_t* name, uint32_t key) {
    uint32_t h = NameHash(name, key);
    auto range = cache.hash.equal_range(h);
    // Different names can fall on the same hash, so the key and the full name decide.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->key == key && StrCompareIW(it->second->name.c_str(), name) == 0) return it->second;
    return nullptr;
}

// Enters the loader in both the hash and the pending list. It adds no reference to the texture, so
// a cache entry does not keep a texture alive, and the loader must be destroyed no later than its
// texture. The caller sets texture->loader itself.
GrTexLoader* GrTexLoaderCreate(GrTexCache& cache, const wchar_t* name, uint32_t key, CGrTexture* texture) {
    auto* l = new GrTexLoader;
    l->name = name;
    l->key = key;
    l->hash = NameHash(name, key);
    l->lastPoll = cache.tick;
    l->texture = texture;
    l->cache = &cache;
    cache.hash.emplace(l->hash, l);
    l->inHash = true;
    GrTexLoaderAppendPending(l);
    return l;
}

void GrTexLoaderRemoveFromHash(GrTexLoader* l) {
    if (!l->inHash) return;
    auto range = l->cache->hash.equal_range(l->hash);
    // The search is by pointer, since other loaders may share this hash and must keep their
    // entries.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == l) {
            l->cache->hash.erase(it);
            break;
        }
    l->inHash = false;
}

static void RemovePending(GrTexLoader* l) {
    if (!l->pending) return;
    // The stored list position makes removal direct; it is meaningful only while the pending flag
    // is set, hence the test above.
    l->cache->pendingList.erase(l->pendingAt);
    l->pending = false;
}

// Also serves to move a loader that is already pending to the back, as the old link is removed
// first and a loader is never listed twice.
void GrTexLoaderAppendPending(GrTexLoader* l) {
    RemovePending(l);
    l->pendingAt = l->cache->pendingList.insert(l->cache->pendingList.end(), l);
    l->pending = true;
}

static void CloseFile(GrTexLoader* l) {
    if (l->file == HFile::None) return;
    HandleClose(reinterpret_cast<HandleRecord*>(l->file));
    l->file = HFile::None;
}

void GrTexLoaderDestroy(GrTexLoader* l) {
    if (!l) return;
    // The texture may not point at this loader yet: a first open that fails destroys it before the
    // link is made.
    if (l->texture && l->texture->loader == l) l->texture->loader = nullptr;
    GrTexLoaderRemoveFromHash(l);
    RemovePending(l);
    CloseFile(l);
    delete l;
}

void GrTexReportLoadError(CGrTexture* texture, const wchar_t* name, uint32_t error) {
    // Indexed by the load result code, so a new code needs its text at the matching position.
    static const wchar_t* const kWhat[] = {L"", L"file not found", L"format unrecognized", L"dimensions too small",
                                           L"dimensions not a power of two"};
    if (IsPackedName(name)) {
        FileId id = FileIdFromName(name);
        LogPrintfW(LogProblem, L"%s '%#08x' %s", texture->MessageNoun(), id, kWhat[error]);
    } else {
        LogPrintfW(LogProblem, L"%s '%s' %s", texture->MessageNoun(), name, kWhat[error]);
    }
    // The texture stays alive and its handles stay valid; it is marked invalid and shows the
    // placeholder instead.
    texture->valid = 0;
    texture->InstallPlaceholder();
}

// Takes a loader one step further: opens the file, then reads and installs it once it is ready.
// False means only that a disk file could not be opened; the caller must then report it. True
// covers loaded, still waiting, and a bad file already reported here. The forced argument skips
// the readiness test, and total, if given, grows by the bytes read.
bool GrTexLoaderLoad(GrTexLoader* l, bool forced, uint32_t* total) {
    if (!l->pending) return true;
    if (l->file == HFile::None) {
        l->file = FileOpen(l->name.c_str(), kFileAccessRead, nullptr);
        if (l->file == HFile::None) {
            if (IsPackedName(l->name.c_str())) return true; // may still arrive with the downloader
            return false;
        }
        GrTexLoaderAppendPending(l);
    }
    if (!forced && !FileIsReady(l->file)) return true;
    uint32_t bytes = 0;
    void* data = FileReadAll(l->file, &bytes);
    if (total) *total += bytes;
    // Installing may run queued operations that drop the last other reference on the texture
    // (and with it this loader): hold it until the loader is done with.
    CGrTexture* texture = l->texture;
    texture->AddRef();
    // Copied so that the error report below does not depend on the loader's own string.
    std::wstring name = l->name;
    uint32_t error = data ? texture->LoadBytes(static_cast<const uint8_t*>(data), bytes) : kGrTexLoadUnrecognized;
    // The data belongs to the open file, so it is handed back before the file is closed.
    if (data) FileReleaseData(l->file, data);
    CloseFile(l);
    // Only the pending link goes. The loader stays in the hash, so later requests for the same
    // name and key find this texture.
    RemovePending(l);
    if (error != kGrTexLoadOk) GrTexReportLoadError(texture, name.c_str(), error);
    // May destroy the texture and its loader, so neither is used afterwards.
    texture->Release();
    return true;
}

// Polls waiting loaders, longest unpolled first. Each one visited is stamped with the current tick
// and moved to the back, so the front is the oldest and the loop ends at the first loader polled
// too recently, at the latest when it meets one from this same pass.
void GrTexCachePump(GrTexCache& cache) {
    ++cache.tick;
    uint32_t total = 0;
    while (!cache.pendingList.empty()) {
        GrTexLoader* l = cache.pendingList.front();
        if (cache.tick - l->lastPoll < kPollInterval) break;
        l->lastPoll = cache.tick;
        GrTexLoaderAppendPending(l);
        if (!GrTexLoaderLoad(l, false, &total)) {
            // A disk file that vanished after the first attempt: report it once and stop polling.
            CGrTexture* texture = l->texture;
            std::wstring name = l->name;
            // The loader keeps its hash entry, so later requests for this name share the
            // placeholder texture and do not try the file again.
            RemovePending(l);
            GrTexReportLoadError(texture, name.c_str(), kGrTexLoadNotFound);
        }
        if (total > kPumpBytes) break;
    }
}

// ---- Public entries -------------------------------------------------------------------------

HGrTexture GrTextureCreateFromFile(const wchar_t* name, uint32_t flags) {
    ED_ASSERT(name != nullptr, kSource, 300);
    ED_ASSERT(!(flags & kGrTexOwnImage), kSource, 301);
    GrTexCache& cache = GrTexCache2d();
    // A one-level texture and one with a full chain made from the same file are cached as two
    // separate textures.
    uint32_t key = (flags & kGrTexOneLevel) ? 0 : 1;
    GrTexLoader* l = GrTexCacheFind(cache, name, key);
    CGrTexture* texture;
    bool fresh = false;
    if (l) {
        texture = l->texture;
        // A caller that wants to change or keep the pixels needs the CPU copy, which a discardable
        // texture may lack. A reload is requested if it is missing, and the texture stops being
        // discardable for all its holders.
        if ((texture->flags & kGrTexDiscardable) && (flags & (kGrTexModifiable | kGrTexKeepPixels))) {
            auto* t2 = static_cast<CGrTexture2d*>(texture);
            if (t2->valid && !t2->image && t2->loader) t2->Reload(false);
            texture->flags &= ~kGrTexDiscardable;
        }
        // Must precede GrTexChooseRef: a modifiable request adds a second handle object, and
        // Attach asserts that the texture already carries the modifiable flag.
        texture->flags |= GrTexImpliedFlags(flags);
    } else {
        texture = GrTex2dCreateObject(flags);
        l = GrTexLoaderCreate(cache, name, key, texture);
        fresh = true;
    }
    // The handle exists before the first load, so its reference carries the texture through the
    // AddRef and Release pair inside GrTexLoaderLoad.
    CGrTextureRef* ref = GrTexChooseRef(texture, flags);
    HandleRecord* handle = GrTexHandleCreate(ref, false);
    if (fresh) {
        if (GrTexLoaderLoad(l, false, nullptr)) {
            ED_ASSERT(texture->loader == nullptr, kSource, 330);
            texture->loader = l;
        } else {
            // Unlike a failure in the pump, this removes the cache entry, so the next request for
            // the name tries the disk again.
            GrTexLoaderDestroy(l);
            GrTexReportLoadError(texture, name, kGrTexLoadNotFound);
        }
    }
    return static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(handle));
}

HGrTexture GrTextureDuplicate(HGrTexture texture) {
    CGrTextureRef* ref = GrTexRefFromHandle(static_cast<uintptr_t>(texture));
    // A modifiable texture needs a separate handle object for the duplicate, or a later change
    // through one handle would show through both. Otherwise the two handles share one object.
    if (ref->texture->flags & kGrTexModifiable) ref = new (kSource, 345) CGrTextureRef(ref->texture, false);
    return static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(GrTexHandleCreate(ref, false)));
}

void GrTextureClose(HGrTexture texture) { HandleClose(reinterpret_cast<HandleRecord*>(texture)); }

uint32_t GrTextureGetId(HGrTexture texture) {
    if (texture == HGrTexture::None) return GrIdNone;
    return GrTexRefFromHandle(static_cast<uintptr_t>(texture))->texture->Id();
}

uintptr_t GrTextureGetHandleObject(HGrTexture texture) {
    return reinterpret_cast<uintptr_t>(GrTexRefFromHandle(static_cast<uintptr_t>(texture)));
}

uint32_t GrTextureIsReady(HGrTexture texture) {
    return GrTexRefFromHandle(static_cast<uintptr_t>(texture))->texture->IsReady() ? 1 : 0;
}

uint32_t GrTextureGetFlags(HGrTexture texture) {
    return GrTexRefFromHandle(static_cast<uintptr_t>(texture))->texture->Flags();
}

uint32_t GrTextureGetCopyOnWriteCount() { return s_copyOnWriteCount; }
uint32_t GrTextureLiveCount() { return g_grTex2dLive; }
uint32_t GrTextureCubeLiveCount() { return g_grTexCubeLive; }

// Copy on write: a handle object about to modify a texture others share moves to a copy.
void GrTex2dMakePrivate(CGrTextureRef* ref) {
    CGrTexture* shared = ref->texture;
    if (shared->MakePrivate()) return;
    CGrTexture* copy = shared->Duplicate(shared->flags);
    // The copy is attached before the shared texture is detached, because Detach may release the
    // last reference to it. Handles keep their value but now lead to the copy, so the id read
    // through them changes.
    copy->Attach(ref, false);
    ref->texture = copy;
    shared->Detach(ref);
    ++s_copyOnWriteCount;
}

// ---- Back-end callbacks ---------------------------------------------------------------------

namespace {

CGrTexture* FromId(uint32_t id) { return GrObjectFromIdAs<CGrTexture>(GrKindTexture, id); }

// The format fallback list of a format (the format itself first).
uint32_t FallbackList(ImgFormat f, ImgFormat* out) {
    using F = ImgFormat;
    uint32_t n = 0;
    auto add = [&](F g) {
        for (uint32_t i = 0; i < n; ++i)
            if (out[i] == g) return;
        out[n++] = g;
    };
    add(f);
    uint32_t flags = ImgFmtGetFlags(f);
    // Signed formats have no substitute here, so the list holds just the format itself.
    if (flags & kImgFlagSignedVu) return n;
    if (f == F::Al88 || f == F::Al44 || f == F::Al8 || f == F::L8) add(F::Al88);
    if (f == F::Rgb888) add(F::Argb8888);
    if (f == F::Rgb555) add(F::Argb1555);
    if (f == F::Dxta) add(F::Dxt5);
    if (f == F::Dxt1) add(F::Dxt3);
    // Palette formats count as having alpha, which keeps the opaque formats out of their list.
    bool alpha = (flags & (kImgFlagAlpha | kImgFlagPalette)) != 0;
    if (!alpha) {
        add(F::Rgb565);
        add(F::Rgb555);
    }
    // One alpha bit is enough for opaque and on/off alpha; formats with more alpha bits go
    // straight to Argb4444.
    if (!alpha || ImgFmtGetAlphaBits(f) <= 1) add(F::Argb1555);
    add(F::Argb4444);
    if (!alpha) {
        add(F::Rgb888);
        if (f != F::Rgb888) add(F::Xrgb8888);
    }
    if (f != F::Rgb888) add(F::Argb8888);
    return n;
}

} // namespace

void DdiTextureDiscard(uint32_t id) { FromId(id)->Discard(); }

void DdiTextureDescribe(uint32_t id, uint32_t* width, uint32_t* height, uint32_t* levelCount, uint32_t* flags) {
    ImgSize s{};
    uint32_t n = 0, f = 0;
    FromId(id)->Describe(&s, &n, &f);
    if (width) *width = s.width;
    if (height) *height = s.height;
    if (levelCount) *levelCount = n;
    if (flags) *flags = f;
}

// Lets a back end walk the fallback list by raising index from 0 until the result is 0. Past the
// end, the outputs are set to the None format and 0 bits. Either output may be null.
uint32_t DdiTextureGetFormat(uint32_t id, uint32_t index, uint32_t* format, uint32_t* bits) {
    ImgFormat list[16];
    uint32_t n = FallbackList(FromId(id)->Format(), list);
    if (index >= n) {
        if (format) *format = ImgFormatIndex(ImgFormat::None);
        if (bits) *bits = 0;
        return 0;
    }
    if (format) *format = ImgFormatIndex(list[index]);
    if (bits) *bits = ImgFmtGetBitsPerPixel(list[index]);
    return 1;
}

uint32_t DdiTextureGetKind(uint32_t id) { return FromId(id)->TexKind(); }

uint32_t DdiTextureExists(uint32_t id) { return GrObjectFindId(GrKindTexture, id) ? 1 : 0; }

// ---- Installation ---------------------------------------------------------------------------

namespace {

// Returns the texture without adding a reference, so the pointer is good only while something else
// holds it. Copy on write can also move the handle to another texture, so it should not be kept
// across changes.
CRefObject* HookFromHandle(HGrTexture texture, uint32_t* id) {
    CGrTexture* t = GrTexRefFromHandle(static_cast<uintptr_t>(texture))->texture;
    if (id) *id = t->Id();
    return t;
}

void HookMakeReady(CRefObject* texture) { static_cast<CGrTexture*>(texture)->MakeReady(); }

} // namespace

// Fills the hook and callback tables through which other parts reach textures without calling this
// module directly; it must run before any of these entries is used.
void GrTextureInstall() {
    GrHooks& h = GrHooksGet();
    h.textureResetOperationCount = &GrTextureResetOperationCount;
    h.textureUpdate = &GrTextureUpdate;
    h.textureCubeUpdate = &GrTextureCubeUpdate;
    h.textureSendChanges = &GrTextureFlushChanges;
    h.textureFromHandle = &HookFromHandle;
    h.textureMakeReady = &HookMakeReady;
    GrDdiCallbacks& c = GrDdiCallbackTable();
    c.DdiTextureDiscard = &DdiTextureDiscard;
    c.DdiTextureBlt = &DdiTextureBlt;
    c.DdiTextureBltRect = &DdiTextureBltRect;
    c.DdiTextureCubeBlt = &DdiTextureCubeBlt;
    c.DdiTextureDescribe = &DdiTextureDescribe;
    c.DdiTextureGetFormat = &DdiTextureGetFormat;
    c.DdiTextureGetKind = &DdiTextureGetKind;
    c.DdiTextureExists = &DdiTextureExists;
}
