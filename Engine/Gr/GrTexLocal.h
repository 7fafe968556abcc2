// GrTexLocal: the texture objects shared by the texture sources (GrTex, GrTex2d, GrTexSheet,
// GrTexCube). Main thread only, no lock.
#pragma once

#include "Base/rtl/File.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/grint.h"

#include <list>
#include <string>
#include <unordered_map>

class CGrTexture;
class CGrTexture2d;
struct GrTexLoader;
struct GrTexCache;

// The handle object behind HGrTexture / HGrTextureCube: one per sharing group of callers.
class CGrTextureRef : public CRefObject {
public:
    using CloseProc = void (*)(CGrTextureRef* ref, uintptr_t data);
    CGrTextureRef(CGrTexture* texture, bool primary, CloseProc onClose = nullptr, uintptr_t data = 0);
    ~CGrTextureRef() override;

    CGrTexture* texture; // never null
    CloseProc onClose;
    uintptr_t closeData;
};

// Load results of a decoded file.
enum GrTexLoadError : uint32_t {
    kGrTexLoadOk = 0,
    kGrTexLoadNotFound,
    kGrTexLoadUnrecognized,
    kGrTexLoadTooSmall,
    kGrTexLoadNotPow2,
};

// The texture base: the CPU copy's description, the loader and the handle-object bookkeeping.
class CGrTexture : public GrIdObject {
public:
    CGrTexture(uint32_t flags);

    virtual void Attach(CGrTextureRef* ref, bool primary);
    virtual void Detach(CGrTextureRef* ref);
    virtual void Discard() {}
    virtual CGrTexture* Duplicate(uint32_t flags) = 0;
    virtual void MakeReady() = 0;
    virtual void Describe(ImgSize* size, uint32_t* levelCount, uint32_t* flags) = 0;
    uint32_t Flags() const { return flags; }
    virtual ImgFormat Format() = 0;
    virtual uint32_t TexKind() const = 0; // 0 2-D, 2 cube
    virtual bool IsReady() const = 0;
    virtual uint32_t MakePrivate() { return 0; }
    virtual uint32_t Save(const wchar_t*) { return 0; }

    // File loading: decode the whole file (kGrTexLoadOk installs it) and the error placeholder.
    virtual uint32_t LoadBytes(const uint8_t* data, uint32_t bytes) = 0;
    virtual void InstallPlaceholder() = 0;
    virtual const wchar_t* MessageNoun() const = 0; // "Texture" or "Cube texture"

    // Destroys the loader (and its cache entry) if any.
    void DropLoader();
    // Installing pixels: takes the format and size of the given image and the level count the
    // flags give it (GrTexInstallLevelCount); returns how many of the given levels are kept.
    uint32_t TakeGeometry(ImgFormat givenFormat, ImgSize givenSize, uint32_t givenLevels);

    ImgSize size = {0, 0};
    GrTexLoader* loader = nullptr;
    uint32_t flags;
    ImgFormat format = ImgFormat::None;
    uint32_t levelCount = 0;
    uint32_t refObjects = 0;
    CGrTextureRef* primary = nullptr;
    uint32_t initialised = 0;
    uint32_t changed = 0;
    uint32_t valid = 1;
};

// One pending or finished file load, and the texture's entry in its cache.
struct GrTexLoader {
    std::wstring name;
    uint32_t key = 0;
    uint32_t hash = 0;
    uint32_t lastPoll = 0;
    CGrTexture* texture = nullptr;
    HFile file = HFile::None;
    GrTexCache* cache = nullptr;
    bool inHash = false;
    bool pending = false;
    std::list<GrTexLoader*>::iterator pendingAt;
};

// A file cache: (name, key) -> loader, the pending loads and the pump's tick.
struct GrTexCache {
    std::unordered_multimap<uint32_t, GrTexLoader*> hash;
    std::list<GrTexLoader*> pendingList;
    uint32_t tick = 0;
};

GrTexCache& GrTexCache2d();
GrTexCache& GrTexCacheCube();

// The name's entry in a cache, or null.
GrTexLoader* GrTexCacheFind(GrTexCache& cache, const wchar_t* name, uint32_t key);
// A new loader for a new texture, entered in the cache and appended to the pending list.
GrTexLoader* GrTexLoaderCreate(GrTexCache& cache, const wchar_t* name, uint32_t key, CGrTexture* texture);
void GrTexLoaderDestroy(GrTexLoader* loader);
void GrTexLoaderRemoveFromHash(GrTexLoader* loader);
void GrTexLoaderAppendPending(GrTexLoader* loader);
// One load step: false only when a disk file was not found. Adds the bytes read to *total.
bool GrTexLoaderLoad(GrTexLoader* loader, bool forced, uint32_t* total);
// The pump of a cache: each pending load at most every 10 ticks, up to 64 KiB a pass.
void GrTexCachePump(GrTexCache& cache);
// Reports a load error at level 2 and installs the placeholder (valid cleared).
void GrTexReportLoadError(CGrTexture* texture, const wchar_t* name, uint32_t error);

// Handles.
HandleRecord* GrTexHandleCreate(CGrTextureRef* ref, bool cube);
CGrTextureRef* GrTexRefFromHandle(uintptr_t handle);
// A new handle object on a texture: the primary one is reused when it exists and may be shared.
CGrTextureRef* GrTexChooseRef(CGrTexture* texture, uint32_t requestFlags);

// The implied flags: 0x4 or 0x10000 sets 0x20, 0x20 sets 0x10, 0x40 sets 0x2; 0x1 is dropped.
uint32_t GrTexImpliedFlags(uint32_t flags);
// Width and height above 3 and powers of two.
uint32_t GrTexCheckDimensions(ImgSize size);
// The levels a texture of these flags keeps of an image of that size holding givenLevels: the
// caller's count with 0x100 (cut to the full chain), one level with 0x20, else the full chain.
uint32_t GrTexInstallLevelCount(uint32_t flags, ImgSize size, uint32_t givenLevels);

// The 8-byte all-0xFF DXT1 block shown for textures without pixels.
extern const uint8_t g_grTexPlaceholderBlock[8];

// Live object counters.
extern uint32_t g_grTex2dLive;
extern uint32_t g_grTexCubeLive;

// 2-D textures (GrTex2d).
CGrTexture2d* GrTex2dCreateObject(uint32_t flags);
// GrTextureCreateFromImage returning the handle object with one added reference (debug modes).
CGrTextureRef* GrTex2dCreateFromImageRef(ImgMipChain* image, ImgFormat format, ImgSize size, uint32_t levelCount,
                                         uint32_t flags);
void GrTex2dMakePrivate(CGrTextureRef* ref);

// ---- 2-D textures ---------------------------------------------------------------------------

enum GrTexOpKind : uint32_t {
    kGrTexOpAdjust = 1,
    kGrTexOpBlt = 3,
    kGrTexOpCopy = 4,
    kGrTexOpRemoveLevel = 7,
    kGrTexOpUnpack = 8,
    kGrTexOpTurn = 9,
};

struct GrTextureOp;
struct GrTexOpLink {
    CGrTexture2d* texture = nullptr;
    GrTextureOp* prev = nullptr;
    GrTextureOp* next = nullptr;
};

// A queued modification; a blit or copy also sits in its source's queue and holds the source.
struct GrTextureOp {
    CGrTexture2d* source = nullptr;
    GrTexOpLink sourceLink;
    GrTexOpLink destLink;
    uint32_t kind = 0;
    uint32_t args[8] = {};
};

class CGrTexture2d : public CGrTexture {
public:
    explicit CGrTexture2d(uint32_t flags);
    ~CGrTexture2d() override;

    void Detach(CGrTextureRef* ref) override;
    void Discard() override;
    CGrTexture* Duplicate(uint32_t flags) override;
    void MakeReady() override;
    void Describe(ImgSize* size, uint32_t* levelCount, uint32_t* flags) override;
    ImgFormat Format() override;
    uint32_t TexKind() const override { return 0; }
    bool IsReady() const override { return initialised && !opFirst; }
    uint32_t MakePrivate() override;
    uint32_t Save(const wchar_t* name) override;
    uint32_t LoadBytes(const uint8_t* data, uint32_t bytes) override;
    void InstallPlaceholder() override;
    const wchar_t* MessageNoun() const override { return L"Texture"; }

    // Installs pixel data (or none): adopts an offered block of exactly the right layout, else
    // converts and frees it; missing levels are generated.
    void Install(ImgMipChain* given, ImgFormat givenFormat, ImgSize givenSize, uint32_t givenLevels, bool own);
    void MarkChanged();
    void MarkDirty(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    // Reloads a discarded pixel copy from the file (at once when asked).
    void Reload(bool now);
    bool ReadyForImmediate() const { return initialised && !opFirst; }

    ImgMipChain* image = nullptr;
    uint32_t dirty[4] = {};
    GrTextureOp* opFirst = nullptr;
    GrTextureOp* opLast = nullptr;
    bool inOpList = false;
    std::list<CGrTexture2d*>::iterator opListAt;
    bool inDirtyList = false;
    std::list<CGrTexture2d*>::iterator dirtyListAt;
};

// The frame's operation budget.
bool GrTex2dBudgetLeft();
// Runs a texture's queue, within the budget (bounded) or completely (forced).
void GrTex2dProcessQueue(CGrTexture2d* texture, bool forced);

// ---- Sheets for the renderer's own users (fonts) --------------------------------------------
class CGrTextureSheet;
// A sheet of a size, format and flags (fonts: 256x256, ARGB 4444, 0x20), destroyed directly.
CGrTextureSheet* GrTexSheetCreateInternal(ImgSize size, ImgFormat format, uint32_t flags);
void GrTexSheetDestroyInternal(CGrTextureSheet* sheet);
// Allocates w x h and blits the image's rectangle (0, 0, w, h) there: the handle object with one
// added reference (released with GrTexSheetReleaseAlloc), or null when it does not fit.
CGrTextureRef* GrTexSheetAllocPixels(CGrTextureSheet* sheet, ImgSize size, const ImgMipChain* image, ImgFormat format,
                                     ImgSize imageSize, uint32_t imageLevels, ImgRect* rect);
void GrTexSheetReleaseAlloc(CGrTextureRef* ref);
