// GrTexSheet: texture sheets: one texture into which many small rectangles are packed. The
// packer is a tree of free and used rectangles (every inner node has two children) that splits
// on allocation and merges on release; each rectangle is handed out as a sub-texture whose
// handle object gives it back when it dies.
#include "Engine/Gr/GrTexLocal.h"

#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrImage.h"

#include <cstring>
#include <vector>

namespace {

// Packs many small rectangles into one shared texture and takes each back when its sub-texture
// closes. Alloc finds or cuts an exact leaf in the node tree, creates the texture on first need
// and returns a CGrTextureRef on it whose OnClose leads back through a GrSheetAlloc to the leaf;
// ReleaseNode then merges free neighbours. GrTexSheetAllocPixels adds the pixel copy for internal
// users, while the GrTextureSheet functions wrap the same steps in handles. A sheet may die before
// its sub-textures, so live records are cut loose instead of freed.
constexpr const char* kSource = "GrTexSheet";
constexpr uint32_t kNodeGuard = 0xC4EE1C4E;

// The two children of an inner node cover it without overlap; used is set on leaves only.
struct GrSheetNode {
    uint32_t guard = kNodeGuard;
    GrSheetNode* parent = nullptr;
    GrSheetNode* first = nullptr;
    GrSheetNode* second = nullptr;
    uint32_t used = 0;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    uint32_t Width() const { return x1 - x0; }
    uint32_t Height() const { return y1 - y0; }
    bool IsLeaf() const { return first == nullptr; }
};

}
class CGrTextureSheet;
namespace {

// Ties a handed-out rectangle to its sheet. A null sheet means the sheet died first and OnClose
// must delete the record.
struct GrSheetAlloc {
    CGrTextureSheet* sheet = nullptr;
    GrSheetNode* node = nullptr;
};

} // namespace

class CGrTextureSheet : public CRefObject {
public:
    CGrTextureSheet(ImgSize size, ImgFormat f, uint32_t fl) : flags(fl), format(f) {
        root = new GrSheetNode;
        root->x1 = size.width;
        root->y1 = size.height;
        totalArea = freeArea = size.width * size.height;
    }
    ~CGrTextureSheet() override {
        if (textureRef) textureRef->Release();
        for (GrSheetAlloc* a : spare) delete a;
        // These records are still the closeData of open sub-textures, so they are only detached
        // here; OnClose deletes each one later.
        for (GrSheetAlloc* a : live) a->sheet = nullptr;
        FreeTree(root);
    }

    static void FreeTree(GrSheetNode* n) {
        if (!n) return;
        FreeTree(n->first);
        FreeTree(n->second);
        delete n;
    }

    // Finds (and unless probing takes) a leaf of exactly w x h, splitting as it goes.
    GrSheetNode* Find(GrSheetNode* n, uint32_t w, uint32_t h, bool probe) {
        if (!n->IsLeaf()) {
            // The child of the wanted height is tried first, which gathers equal heights in the
            // same strip.
            GrSheetNode* a = n->first->Height() == h ? n->first : n->second;
            GrSheetNode* b = a == n->first ? n->second : n->first;
            if (GrSheetNode* r = Find(a, w, h, probe)) return r;
            return Find(b, w, h, probe);
        }
        if (n->used || n->Width() < w || n->Height() < h) return nullptr;
        if (n->Width() == w && n->Height() == h) {
            if (!probe) n->used = 1;
            return n;
        }
        auto* a = new GrSheetNode;
        auto* b = new GrSheetNode;
        a->parent = b->parent = n;
        bool isFirst = n->parent && n->parent->first == n;
        // Cuts so that the new first child matches one wanted side; the recursion then cuts at
        // most once more. For 16x12 in an empty 256x256 sheet the root splits into strips of
        // 256x12 and 256x244, then the first strip into 16x12 and 240x12. A second 16x12 comes out
        // of that 240x12.
        if (h == n->Height() || (isFirst && w != n->Width())) {
            *a = {kNodeGuard, n, nullptr, nullptr, 0, n->x0, n->y0, n->x0 + w, n->y1};
            *b = {kNodeGuard, n, nullptr, nullptr, 0, n->x0 + w, n->y0, n->x1, n->y1};
        } else {
            *a = {kNodeGuard, n, nullptr, nullptr, 0, n->x0, n->y0, n->x1, n->y0 + h};
            *b = {kNodeGuard, n, nullptr, nullptr, 0, n->x0, n->y0 + h, n->x1, n->y1};
        }
        n->first = a;
        n->second = b;
        return Find(a, w, h, probe);
    }

    void ReleaseNode(GrSheetNode* n) {
        ED_ASSERT(n->guard == kNodeGuard, kSource, 100);
        ED_ASSERT(n->IsLeaf(), kSource, 101);
        // A probed leaf was not marked used and took no area, so only its splits are undone.
        if (n->used) {
            freeArea += n->Width() * n->Height();
            ED_ASSERT(freeArea <= root->Width() * root->Height(), kSource, 104);
            n->used = 0;
        }
        // Merging climbs until a neighbour is used or split. Releasing the only 16x12 rejoins it
        // with 240x12 into 256x12, then that with 256x244 into the free root.
        while (GrSheetNode* p = n->parent) {
            GrSheetNode *a = p->first, *b = p->second;
            if (!a->IsLeaf() || !b->IsLeaf() || a->used || b->used) break;
            ED_ASSERT(a->guard == kNodeGuard && b->guard == kNodeGuard, kSource, 110);
            delete a;
            delete b;
            p->first = p->second = nullptr;
            n = p;
        }
    }

    void EnsureTexture() {
        if (textureRef) return;
        CGrTexture2d* t = GrTex2dCreateObject(flags | kGrTexModifiable);
        textureRef = new (kSource, 120) CGrTextureRef(t, false);
        textureRef->AddRef();
        ImgSize s{root->Width(), root->Height()};
        // No pixels yet: only the geometry is set here, and GrTexSheetAllocPixels creates the
        // block when it first copies.
        t->Install(nullptr, format, s, (flags & kGrTexOneLevel) ? 1 : 0, false);
    }

    static void OnClose(CGrTextureRef*, uintptr_t data) {
        auto* a = reinterpret_cast<GrSheetAlloc*>(data);
        if (CGrTextureSheet* s = a->sheet) {
            s->Unlink(a);
            s->ReleaseNode(a->node);
            a->node = nullptr;
            // The record is kept for the next Alloc instead of being freed.
            s->spare.push_back(a);
        } else {
            delete a;
        }
    }

    void Unlink(GrSheetAlloc* a) {
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i] == a) {
                // Order in live does not matter, so the last entry fills the gap.
                live[i] = live.back();
                live.pop_back();
                return;
            }
    }

    CGrTextureRef* Alloc(ImgSize size, ImgRect* rect) {
        uint32_t w = size.width, h = size.height;
        // The 64-bit product keeps huge sizes from wrapping past the test. Enough free area is no
        // promise: it may lie in pieces, and Find can still fail.
        if (!w || !h || uint64_t(w) * h > freeArea) return nullptr;
        GrSheetNode* n = Find(root, w, h, false);
        if (!n) return nullptr;
        freeArea -= w * h;
        if (rect) *rect = {n->x0, n->y0, n->x1, n->y1};
        EnsureTexture();
        GrSheetAlloc* a;
        if (!spare.empty()) {
            a = spare.back();
            spare.pop_back();
        } else {
            a = new GrSheetAlloc;
        }
        a->sheet = this;
        a->node = n;
        live.push_back(a);
        // Returned with no reference added; the caller adds one or passes the object to a handle.
        return new (kSource, 170) CGrTextureRef(textureRef->texture, false, &OnClose, reinterpret_cast<uintptr_t>(a));
    }

    uint32_t CanFit(ImgSize size) {
        uint64_t area = uint64_t(size.width) * size.height;
        if (area > freeArea) return 0;
        if (area * 4 >= totalArea) return 1;
        // The probe really splits the tree but marks nothing, and ReleaseNode merges the pieces
        // back.
        GrSheetNode* n = Find(root, size.width, size.height, true);
        if (!n) return 0;
        ReleaseNode(n);
        return 1;
    }

    uint32_t flags;
    ImgFormat format;
    GrSheetNode* root = nullptr;
    uint32_t totalArea = 0;
    // Equals totalArea less the used leaves once Alloc or ReleaseNode is done.
    uint32_t freeArea = 0;
    std::vector<GrSheetAlloc*> live;
    std::vector<GrSheetAlloc*> spare;
    CGrTextureRef* textureRef = nullptr;
};

CGrTextureSheet* GrTexSheetCreateInternal(ImgSize size, ImgFormat format, uint32_t flags) {
    ED_ASSERT(size.width && size.height, kSource, 190);
    auto* sheet = new (kSource, 191) CGrTextureSheet(size, format, flags);
    sheet->AddRef();
    return sheet;
}

void GrTexSheetDestroyInternal(CGrTextureSheet* sheet) {
    if (sheet) sheet->Release();
}

CGrTextureRef* GrTexSheetAllocPixels(CGrTextureSheet* sheet, ImgSize size, const ImgMipChain* image, ImgFormat format,
                                     ImgSize imageSize, uint32_t imageLevels, ImgRect* rectOut) {
    ED_ASSERT(imageSize.width >= size.width && imageSize.height >= size.height, kSource, 195);
    ED_ASSERT(!(sheet->flags & kGrTexOneLevel) || imageLevels == 1, kSource, 196);
    ImgRect r{};
    CGrTextureRef* ref = sheet->Alloc(size, &r);
    if (!ref) return nullptr;
    ref->AddRef();
    if (rectOut) *rectOut = r;
    auto* t = static_cast<CGrTexture2d*>(ref->texture);
    ED_ASSERT(t->initialised, kSource, 197);
    bool fresh = false;
    // A new block is zeroed on every level, so the parts outside the copied rectangles hold
    // defined values.
    if (!t->image) {
        t->image = ImgMemCreate(t->format, t->size, t->levelCount, nullptr);
        for (uint32_t i = 0; i < t->levelCount; ++i)
            std::memset(ImgMemLevels(t->image)[i], 0, ImgCalcLevelBytes(t->format, t->size, i));
        fresh = true;
    }
    uint32_t n = t->levelCount < imageLevels ? t->levelCount : imageLevels;
    if (n > kImgBltMaxLevels) n = kImgBltMaxLevels;
    if (n)
        ImgBltRect(ImgMemLevels(t->image), nullptr, t->format, {r.left, r.top}, t->size, nullptr, ImgMemLevels(image),
                   nullptr, format, {0, 0, size.width, size.height}, imageSize, nullptr, n, 0, nullptr);
    // A new block counts as wholly changed; afterwards only the copied rectangle is marked.
    if (fresh) t->MarkChanged();
    else t->MarkDirty(r.left, r.top, r.right, r.bottom);
    return ref;
}

void GrTexSheetReleaseAlloc(CGrTextureRef* ref) { ref->Release(); }

namespace {

CGrTextureSheet* FromHandle(HGrTextureSheet sheet) {
    CRefObject* o = HandleGetObject(reinterpret_cast<HandleRecord*>(sheet), HandleTagGrTextureSheet);
    ED_ASSERT(o != nullptr, kSource, 200);
    return static_cast<CGrTextureSheet*>(o);
}

} // namespace

HGrTextureSheet GrTextureSheetCreate(ImgSize size) {
    ED_ASSERT(PropIsInteractive(), kSource, 210);
    ED_ASSERT(size.width && size.height, kSource, 211);
    auto* sheet = new (kSource, 212) CGrTextureSheet(size, ImgFormat::Argb8888, 0x10110);
    return static_cast<HGrTextureSheet>(
        reinterpret_cast<uintptr_t>(HandleCreate(sheet, "HGrTextureSheet", HandleTagGrTextureSheet)));
}

void GrTextureSheetClose(HGrTextureSheet sheet) { HandleClose(reinterpret_cast<HandleRecord*>(sheet)); }

HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, ImgSize size, ImgRect* rect) {
    CGrTextureRef* ref = FromHandle(sheet)->Alloc(size, rect);
    if (!ref) return HGrTexture::None;
    return static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(GrTexHandleCreate(ref, false)));
}

uint32_t GrTextureSheetCanFit(HGrTextureSheet sheet, ImgSize size) { return FromHandle(sheet)->CanFit(size); }

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CGrTextureSheet* s = FromHandle(sheet);
    s->EnsureTexture();
    return static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(GrTexHandleCreate(s->textureRef, false)));
}

// Full means no free pixel at all; a sheet with scattered gaps may refuse a size and still answer
// 0 here.
uint32_t GrTextureSheetIsFull(HGrTextureSheet sheet) { return FromHandle(sheet)->freeArea == 0 ? 1 : 0; }
