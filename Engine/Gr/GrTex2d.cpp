// GrTex2d: 2-D textures: creation from memory, render targets, installing pixels, the
// modifications with their per-frame budget and queues, change bookkeeping and the level
// readers of the back ends.
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTexLocal.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgAdj.h"
#include "Engine/Img/ImgMip.h"
#include "Engine/Img/ImgSample.h"
#include "Engine/Img/ImgUnpack.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kSource = "GrTex2d";
constexpr uint32_t kOperationLimit = 60;
constexpr uint32_t kCursorSize = 32;

using F = ImgFormat;

// Cost spent since GrTextureResetOperationCount. An adjustment, unpack or quarter turn adds 1 when
// it completes; a blit adds 1 or 10, and only with bit 0 of its flags set; copies and level
// removals add nothing.
uint32_t s_opCount = 0;
uint32_t s_opLimit = kOperationLimit;
// Least recently queued texture first. A texture keeps its own position in opListAt, so it can
// leave or move without a search; inOpList says whether that iterator may be used. The dirty list
// works the same way.
std::list<CGrTexture2d*> s_opList;    // textures with queued operations
std::list<CGrTexture2d*> s_dirtyList; // textures with a dirty rectangle

// Makes levels first .. end - 1 from the ones above; formats without a mip filter (R 32F,
// VU 88, DXTN) keep what they have and the caller keeps only the given levels.
bool GenerateLevels(ImgMipChain* image, F format, ImgSize size, uint32_t first, uint32_t end) {
    // An empty range succeeds before the filter lookup, so a format without a mip filter still
    // passes when the caller supplied the whole chain, for example first 1 and end 1.
    if (first >= end) return true;
    if (!ImgMipFindKernel(format)) return false;
    ImgMipGenerate(ImgMemLevels(image), format, size, nullptr, first, end);
    return true;
}

bool IsBlockFormat(F f) { return (ImgFmtGetFlags(f) & kImgFlagBlock4x4) != 0; }

// Puts the texture at the tail, even if it was listed already. The old entry has to be erased
// first, as opListAt can remember one position and a second entry would be left behind.
void OpListTouch(CGrTexture2d* t) {
    if (t->inOpList) s_opList.erase(t->opListAt);
    t->opListAt = s_opList.insert(s_opList.end(), t);
    t->inOpList = true;
}

void OpListRemove(CGrTexture2d* t) {
    if (!t->inOpList) return;
    s_opList.erase(t->opListAt);
    t->inOpList = false;
}

void DirtyListRemove(CGrTexture2d* t) {
    if (!t->inDirtyList) return;
    s_dirtyList.erase(t->dirtyListAt);
    t->inDirtyList = false;
}

// An operation with two textures sits in two queues at once and carries one link for each. The
// destination is compared first, so the two links must never name the same texture; Enqueue
// ensures that by leaving the source link empty for an operation of a texture on itself.
GrTexOpLink& LinkOf(GrTextureOp* op, CGrTexture2d* t) { return op->destLink.texture == t ? op->destLink : op->sourceLink; }

// Appends at the tail of one texture's doubly linked queue. The neighbour's link is looked up
// through LinkOf, because the previous operation may use this texture as its source while the new
// one writes to it, or the other way round.
void QueueAppend(CGrTexture2d* t, GrTextureOp* op, GrTexOpLink& link) {
    link.texture = t;
    link.prev = t->opLast;
    link.next = nullptr;
    if (t->opLast) LinkOf(t->opLast, t).next = op;
    else t->opFirst = op;
    t->opLast = op;
    OpListTouch(t);
}

void QueueUnlink(CGrTexture2d* t, GrTextureOp* op) {
    GrTexOpLink& link = LinkOf(op, t);
    if (link.prev) LinkOf(link.prev, t).next = link.next;
    else t->opFirst = link.next;
    if (link.next) LinkOf(link.next, t).prev = link.prev;
    else t->opLast = link.prev;
    // Clearing the link also sets its texture to null, so it comes after both neighbours are
    // joined, and a caller that still needs the texture must have read it before.
    link = GrTexOpLink{};
}

// Unlinks an operation from both queues and frees it with its source reference.
void OpFree(GrTextureOp* op) {
    // Both textures are read up front because QueueUnlink clears the links. The source reference
    // goes last: it may be the one that keeps the source alive, and by then this operation is out
    // of the source's queue.
    CGrTexture2d* dest = op->destLink.texture;
    CGrTexture2d* source = op->sourceLink.texture;
    if (dest) QueueUnlink(dest, op);
    if (source) QueueUnlink(source, op);
    if (op->source) op->source->Release();
    delete op;
}

// Queues an operation at the tail of the destination and, when another texture is read, at the
// tail of that source too. It runs once it heads both queues, so a change queued on the source
// later cannot overtake a blit that still has to read the old pixels. The arguments are copied,
// which lets callers pass the address of a local.
void Enqueue(CGrTexture2d* dest, CGrTexture2d* source, uint32_t kind, const uint32_t* args, uint32_t argCount) {
    auto* op = new GrTextureOp;
    op->kind = kind;
    for (uint32_t i = 0; i < argCount; ++i) op->args[i] = args[i];
    QueueAppend(dest, op, op->destLink);
    if (source && source != dest) {
        // The source is kept alive by a reference until OpFree. The destination gets none, as its
        // destructor frees what is still queued. With source equal to dest this stays unset and
        // RunOp substitutes the destination.
        op->source = source;
        source->AddRef();
        QueueAppend(source, op, op->sourceLink);
    }
    // The change is announced when queued, not when run: Describe calls MakeReady for a texture
    // that is not ready, and that works off the queue before size and level count are handed out.
    dest->MarkChanged();
}

ImgSize LevelSize(ImgSize s, uint32_t level) { return ImgCalcLevelSize(s, level); }

// Arguments are stored as 32-bit words, so floats travel as their bit pattern: 1.0f is kept as
// 0x3F800000. The memcpy avoids the undefined behaviour of reading a float through an integer
// pointer.
float ArgFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

uint32_t FloatArg(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// ---- Running operations ---------------------------------------------------------------------

void RunAdjust(CGrTexture2d* t, const uint32_t* a) {
    float brightness = ArgFloat(a[0]), contrast = ArgFloat(a[1]), hue = ArgFloat(a[2]);
    float saturation = ArgFloat(a[3]), value = ArgFloat(a[4]);
    ImgColorTransform m;
    ImgAdjMatrixIdentity(&m);
    // The neutral values are brightness 0, contrast 1, hue 0, saturation 1 and value 1. A group at
    // its neutral values is left out of the matrix, so a call with all five neutral applies the
    // identity.
    if (brightness != 0.0f || contrast != 1.0f) ImgColorTransformBrightnessContrast(&m, brightness, contrast);
    if (hue != 0.0f || saturation != 1.0f || value != 1.0f) ImgColorTransformHueSaturationValue(&m, hue, saturation, value);
    if (t->image && !ImgAdjHasKernel(t->format)) {
        // The format came from the texture's file: an adjustment it cannot take leaves it as loaded.
        LogPrintfW(LogProblem, L"ProcessAdjust(): No color adjustment for format %s", ImgFmtGetName(t->format));
        return;
    }
    if (t->image) ImgApplyColorTransform(ImgMemLevels(t->image), t->format, t->size, t->levelCount, &m);
    t->MarkDirty(0, 0, t->size.width, t->size.height);
    ++s_opCount;
}

void RunUnpack(CGrTexture2d* t, uint32_t variant) {
    if (t->image && !ImgUnpackHasKernel(t->format, variant)) {
        LogPrintfW(LogProblem, L"ProcessUnpack(): No unpack step for format %s", ImgFmtGetName(t->format));
        return;
    }
    if (t->image) ImgUnpackImage(ImgMemLevels(t->image), t->format, t->size, t->levelCount, variant ? 1 : 0);
    t->MarkDirty(0, 0, t->size.width, t->size.height);
    ++s_opCount;
}

void RunRemoveLevel(CGrTexture2d* t, uint32_t markChanged) {
    // For a block format the smallest side that counts as last is 4 texels, not 1. An 8x8 DXT
    // texture with two levels can drop to 4x4; after that a further request is logged and ignored.
    uint32_t block = IsBlockFormat(t->format) ? 4 : 1;
    if (t->levelCount <= 1 || t->size.width == block || t->size.height == block) {
        LogPrintfA(LogProblem, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    // Count and size are lowered before the pixels move, because ImgMemDropTopLevel is given the
    // geometry that remains. A 64x32 texture with 7 levels becomes 32x16 with 6.
    --t->levelCount;
    t->size = LevelSize(t->size, 1);
    if (t->image) t->image = ImgMemDropTopLevel(t->image, t->format, t->size, t->levelCount);
    if (markChanged) t->MarkChanged();
}

void RunTurn(CGrTexture2d* t) {
    // A square level keeps its row length when turned, so the result fits back into the same
    // storage. The 32-bit test lets the loop move whole texels as uint32_t without knowing the
    // channels.
    if (t->size.width != t->size.height || IsBlockFormat(t->format) || ImgFmtGetBitsPerPixel(t->format) != 32) {
        LogPrintfW(LogProblem, L"ProcessTurn(): No quarter turn for a %ux%u texture of format %s", t->size.width,
                   t->size.height, ImgFmtGetName(t->format));
        return;
    }
    if (t->image) {
        // The turn goes through a scratch buffer, since writing in place would overwrite texels
        // not yet read. In a 4x4 level the texel at x 1, y 0 is px[1] and lands in turned[1 * 4 +
        // 3], index 7, which is x 3, y 1. With y pointing down this is a clockwise turn.
        std::vector<uint32_t> turned;
        for (uint32_t level = 0; level < t->levelCount; ++level) {
            const uint32_t n = LevelSize(t->size, level).width;
            auto* px = reinterpret_cast<uint32_t*>(ImgMemLevels(t->image)[level]);
            if (!px) break;
            turned.assign(size_t(n) * n, 0);
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x) turned[size_t(x) * n + (n - 1 - y)] = px[size_t(y) * n + x];
            std::memcpy(px, turned.data(), turned.size() * 4);
        }
    }
    t->MarkDirty(0, 0, t->size.width, t->size.height);
    ++s_opCount;
}

// Replaces the contents of the texture with those of another, dropping its own pixels first.
// Unlike the other operations it may run on a texture that is not initialised, and it is what
// initialises a copy made by Duplicate.
void RunCopy(CGrTexture2d* t, CGrTexture2d* source) {
    GrImageFree(t->image);
    t->image = nullptr;
    t->size = source->size;
    t->format = source->format;
    t->valid = source->valid;
    // The count follows the copy's own flags and may differ from the source's. Levels both have
    // are copied and the rest generated; without a mip filter the count falls back to what was
    // copied. With 1 source level and 7 wanted, levels 1 to 6 are generated or the copy ends with
    // 1.
    t->levelCount = GrTexInstallLevelCount(t->flags, t->size, 0);
    if (source->image) {
        t->image = ImgMemCreate(t->format, t->size, t->levelCount, nullptr);
        uint32_t n = source->levelCount < t->levelCount ? source->levelCount : t->levelCount;
        GrImageBlt(t->image, nullptr, t->format, source->image, nullptr, source->format, t->size, n, 0);
        if (!GenerateLevels(t->image, t->format, t->size, n, t->levelCount)) t->levelCount = n;
    } else if (!(t->flags & kGrTexRenderTarget)) {
        t->levelCount = source->levelCount;
    }
    // From here on operations queued behind the copy can run, as Runnable asks for an initialised
    // texture.
    t->initialised = 1;
    t->MarkChanged();
}

void RunBlt(CGrTexture2d* dest, CGrTexture2d* source, const uint32_t* a) {
    ED_ASSERT(dest->initialised, kSource, 300);
    uint32_t x = a[0], y = a[1];
    ImgRect r{a[2], a[3], a[4], a[5]};
    uint32_t sourceLevel = a[6], bltFlags = a[7];
    bool allocated = false;
    // Textures from GrTextureCreate start without pixel storage, and the first blit into one
    // allocates it. The flag is kept because from then on Describe reports the real size instead
    // of the 4x4 placeholder, so the early exits below still have to mark the texture changed.
    if (!dest->image) {
        ED_ASSERT(dest->format != F::None, kSource, 305);
        dest->image = ImgMemCreate(dest->format, dest->size, dest->levelCount, nullptr);
        bool whole = x == 0 && y == 0 && r.left == 0 && r.top == 0 &&
                     (r.right == 0xFFFFFFFFu || r.right == dest->size.width) &&
                     (r.bottom == 0xFFFFFFFFu || r.bottom == dest->size.height) && sourceLevel == 0 &&
                     source->size.width == dest->size.width && source->size.height == dest->size.height;
        // A blit that covers part of the texture writes nothing outside its rectangle, so new
        // storage is zeroed on every level first.
        if (!whole)
            for (uint32_t i = 0; i < dest->levelCount; ++i)
                std::memset(ImgMemLevels(dest->image)[i], 0, ImgCalcLevelBytes(dest->format, dest->size, i));
        allocated = true;
    }
    if (!source->initialised || !source->image || !source->valid) {
        if (allocated) dest->MarkChanged();
        return;
    }
    if (dest->levelCount == 0 || sourceLevel >= source->levelCount) {
        LogPrintfA(LogProblem, "ProcessBlt(): Level offset beyond available level data");
        if (allocated) dest->MarkChanged();
        return;
    }
    // Clamps in a fixed order: position to the destination, right and bottom edges to the source
    // level (this resolves 0xFFFFFFFF), then the extent to the room left of the destination. For a
    // 64 wide destination, x 48 and a rectangle from 0 to 32, right becomes 0 + 16 = 16.
    ImgSize dsz = dest->size, ssz = LevelSize(source->size, sourceLevel);
    if (x > dsz.width) x = dsz.width;
    if (y > dsz.height) y = dsz.height;
    if (r.right > ssz.width) r.right = ssz.width;
    if (r.bottom > ssz.height) r.bottom = ssz.height;
    if (r.right > r.left + (dsz.width - x)) r.right = r.left + (dsz.width - x);
    if (r.bottom > r.top + (dsz.height - y)) r.bottom = r.top + (dsz.height - y);
    // Also catches a position at or past the destination's edge, where no room is left, and a left
    // or top edge beyond the source level, which the clamps above do not touch.
    if (r.left >= r.right || r.top >= r.bottom) {
        LogPrintfA(LogProblem, "ProcessBlt(): Rectangle entirely outside bounds");
        if (allocated) dest->MarkChanged();
        return;
    }
    // The formats came from files: a conversion the image library lacks for them is refused
    // here rather than asserted there.
    if (!ImgBltCanConvert(dest->format, source->format, bltFlags)) {
        LogPrintfW(LogProblem, L"ProcessBlt(): No conversion from %s to %s with flags 0x%x",
                   ImgFmtGetName(source->format), ImgFmtGetName(dest->format), bltFlags);
        if (allocated) dest->MarkChanged();
        return;
    }
    // Number of levels both sides can supply: a 7-level source read from level 2 offers 5, and a
    // destination with 4 levels takes 4.
    uint32_t w = source->levelCount - sourceLevel;
    if (dest->levelCount < w) w = dest->levelCount;
    bool wholeLevel = ssz.width == dsz.width && ssz.height == dsz.height && x == 0 && y == 0 && r.left == 0 &&
                      r.top == 0 && r.right == ssz.width && r.bottom == ssz.height;
    // When one complete level replaces another, the levels of the source are converted one to one,
    // and destination levels past the end of the source's chain are generated from the last one
    // copied. A format without a mip filter keeps its old data there.
    if (wholeLevel) {
        const uint8_t* const* sl = ImgMemLevels(source->image) + sourceLevel;
        uint32_t path = 0;
        ImgBlt(ImgMemLevels(dest->image), nullptr, dest->format, nullptr, sl, nullptr, source->format, nullptr, dsz, w,
               bltFlags, &path);
        GenerateLevels(dest->image, dest->format, dsz, w, dest->levelCount);
    } else {
        // The rectangle blit works on whole blocks of both formats; a misaligned request from
        // a caller is cut to what the blocks allow rather than written partly.
        uint32_t b = IsBlockFormat(dest->format) || IsBlockFormat(source->format) ? 4 : 1;
        bool aligned = x % b == 0 && y % b == 0 && r.left % b == 0 && r.top % b == 0 &&
                       (r.right % b == 0 || r.right == ssz.width) && (r.bottom % b == 0 || r.bottom == ssz.height) &&
                       ssz.width % b == 0 && ssz.height % b == 0; // a level below one block cannot be cut
        uint32_t destFlags = ImgFmtGetFlags(dest->format);
        // Writing alpha alone is accepted only if the destination also has colour, and colour
        // alone only if it also has alpha. This test applies to the rectangle path, not to
        // whole-level blits.
        if (((bltFlags & kImgBltAlphaOnly) && !(destFlags & kImgFlagColor)) ||
            ((bltFlags & kImgBltColorOnly) && !(destFlags & kImgFlagAlpha))) {
            LogPrintfW(LogProblem, L"ProcessBlt(): Flags 0x%x do not apply to format %s", bltFlags,
                       ImgFmtGetName(dest->format));
            if (allocated) dest->MarkChanged();
            return;
        }
        if (aligned) {
            uint32_t path = 0;
            const uint8_t* const* sl = ImgMemLevels(source->image) + sourceLevel;
            uint32_t n = dest->levelCount > kImgBltMaxLevels ? kImgBltMaxLevels : dest->levelCount;
            ImgBltRect(ImgMemLevels(dest->image), nullptr, dest->format, {x, y}, dsz, nullptr, sl, nullptr,
                       source->format, r, ssz, nullptr, n, bltFlags, &path);
        } else {
            LogPrintfA(LogProblem, "ProcessBlt(): Rectangle not aligned to the blocks of its format");
            if (allocated) dest->MarkChanged();
            return;
        }
    }
    if (allocated) dest->MarkChanged();
    else if (sourceLevel != 0) dest->MarkDirty(0, 0, dsz.width, dsz.height);
    else dest->MarkDirty(x, y, x + r.right - r.left, y + r.bottom - r.top);
    // The charge depends on the size of the whole source texture, not on the rectangle. Above 64
    // texels on either side it is 10, so six such blits use up the limit of 60.
    if (bltFlags & 1) s_opCount += (source->size.width > 64 || source->size.height > 64) ? 10 : 1;
}

void RunOp(GrTextureOp* op) {
    CGrTexture2d* t = op->destLink.texture;
    // An operation on an invalid texture is dropped; the caller frees it all the same. A copy has
    // to pass because it takes over the valid flag from its source.
    if (op->kind != kGrTexOpCopy && !t->valid) return;
    ED_ASSERT(op->kind == kGrTexOpCopy || (t->flags & kGrTexModifiable), kSource, 400);
    ED_ASSERT(!(t->flags & kGrTexRenderTarget), kSource, 401);
    switch (op->kind) {
    case kGrTexOpAdjust: RunAdjust(t, op->args); break;
    case kGrTexOpUnpack: RunUnpack(t, op->args[0]); break;
    case kGrTexOpTurn: RunTurn(t); break;
    case kGrTexOpRemoveLevel: RunRemoveLevel(t, op->args[0]); break;
    // A missing source means the operation reads the texture it writes, see Enqueue.
    case kGrTexOpCopy: RunCopy(t, op->source ? op->source : t); break;
    case kGrTexOpBlt: RunBlt(t, op->source ? op->source : t, op->args); break;
    default: ED_ASSERT(false, kSource, 410);
    }
}

// Says whether the operation may run as far as this texture is concerned: it must head the queue
// and the texture must be initialised. The exception is the destination of a copy, which gets its
// first contents from it. An operation with two textures has to pass for both.
bool Runnable(GrTextureOp* op, CGrTexture2d* t) {
    if (t->opFirst != op) return false;
    return t->initialised || (op->kind == kGrTexOpCopy && op->destLink.texture == t);
}

} // namespace

bool GrTex2dBudgetLeft() { return s_opCount < s_opLimit; }

// Runs operations from the head until the queue is empty, the budget is spent or the next one
// waits for another texture. Forced calls ignore the budget and clear the obstacles instead: they
// load the other texture's file at once and work off the operations ahead in its queue.
void GrTex2dProcessQueue(CGrTexture2d* t, bool forced) {
    if (!t->opFirst || !Runnable(t->opFirst, t)) return;
    if (!forced && !GrTex2dBudgetLeft()) return;
    // Freeing an operation releases its source, which can be this texture, so it holds itself
    // until the loop and the list update are done.
    t->AddRef();
    while (t->opFirst) {
        if (!forced && !GrTex2dBudgetLeft()) break;
        GrTextureOp* op = t->opFirst;
        if (!Runnable(op, t)) break;
        // The partner is whichever side is not this texture, and null for operations with one
        // texture. It may be source or destination, since the queue mixes both roles.
        CGrTexture2d* other = op->destLink.texture == t ? op->sourceLink.texture : op->destLink.texture;
        if (other && !Runnable(op, other)) {
            if (forced && other->loader && other->loader->file != HFile::None && !other->initialised) {
                GrTexLoaderLoad(other->loader, true, nullptr);
            }
            if (forced && !Runnable(op, other)) GrTex2dProcessQueue(other, true);
            if (!Runnable(op, other)) break;
        }
        if (other) other->AddRef();
        RunOp(op);
        OpFree(op);
        if (other) {
            // The finished operation also headed the partner's queue, so whatever stood behind it
            // there may be able to run now. The extra reference covers the one that OpFree gave
            // up.
            GrTex2dProcessQueue(other, forced);
            other->Release();
        }
    }
    if (!t->opFirst) OpListRemove(t);
    t->Release();
}

// ---- The texture object ---------------------------------------------------------------------

CGrTexture2d::CGrTexture2d(uint32_t f) : CGrTexture(f) { ++g_grTex2dLive; }

CGrTexture2d::~CGrTexture2d() {
    GrIdObjectReleaseId(this);
    while (opLast) OpFree(opLast);
    GrImageFree(image);
    DropLoader();
    OpListRemove(this);
    DirtyListRemove(this);
    ED_ASSERT(g_grTex2dLive != 0, kSource, 500);
    --g_grTex2dLive;
}

CGrTexture2d* GrTex2dCreateObject(uint32_t flags) { return new (kSource, 505) CGrTexture2d(flags); }

// Called as a reference object lets go. refObjects counts these objects apart from the reference
// count, so a texture can lose its last one and still live as the source of a queued operation.
void CGrTexture2d::Detach(CGrTextureRef* ref) {
    if (primary == ref) primary = nullptr;
    ED_ASSERT(refObjects != 0, kSource, 510);
    if (--refObjects == 0) {
        // Queued operations nobody can observe any more go, newest first.
        while (opLast) {
            GrTextureOp* op = opLast;
            CGrTexture2d* dest = op->destLink.texture;
            // An operation writing here is no longer wanted. One that reads from here may go only
            // if it is the newest of its destination and that texture has no reference object
            // either. The first one still needed ends the loop, as older operations may feed it.
            if (dest == this || (dest->opLast == op && dest->refObjects == 0)) OpFree(op);
            else break;
        }
        if (!opFirst) OpListRemove(this);
    }
    Release();
}

// Frees the pixels but keeps size, format, valid and loader. Describe and Format recognise that
// state and reload from the file, which is why a loader is required and modifiable textures are
// excluded: their changes are not in the file.
void CGrTexture2d::Discard() {
    ED_ASSERT(!opFirst, kSource, 530);
    ED_ASSERT(flags & kGrTexDiscardable, kSource, 531);
    ED_ASSERT(!(flags & (kGrTexKeepPixels | kGrTexModifiable)), kSource, 532);
    ED_ASSERT(loader != nullptr, kSource, 533);
    GrImageFree(image);
    image = nullptr;
}

CGrTexture* CGrTexture2d::Duplicate(uint32_t f) {
    auto* copy = new (kSource, 540) CGrTexture2d(f);
    // Taken over at once, because the modification calls ignore a texture that is not valid;
    // changes made to the copy before the queued copy runs would be lost.
    copy->valid = valid;
    if (IsReady()) {
        RunCopy(copy, this);
    } else {
        Enqueue(copy, this, kGrTexOpCopy, nullptr, 0);
    }
    return copy;
}

void CGrTexture2d::MakeReady() {
    // The file comes first: the queue cannot start on a texture that is not initialised.
    if (loader && loader->file != HFile::None && !initialised) GrTexLoaderLoad(loader, true, nullptr);
    if (opFirst) GrTex2dProcessQueue(this, true);
}

void CGrTexture2d::Reload(bool now) {
    ED_ASSERT(loader != nullptr, kSource, 560);
    initialised = 0;
    GrTexLoaderAppendPending(loader);
    // The file was closed after the first load: loading at once opens and reads it again.
    if (now) {
        GrTexLoaderLoad(loader, true, nullptr);
        if (opFirst) GrTex2dProcessQueue(this, true);
    }
}

void CGrTexture2d::Describe(ImgSize* s, uint32_t* n, uint32_t* f) {
    if (!IsReady()) MakeReady();
    // Rearms MarkChanged. While the mark is set, further changes and dirty rectangles are ignored,
    // as the whole texture is due to be described again anyway.
    changed = 0;
    if (!image && valid && (flags & kGrTexDiscardable) && loader) Reload(true);
    // Render targets have no pixel copy by design and report their real geometry. Format applies
    // the same test, so size and format describe the same texture.
    if (!image && !(flags & kGrTexRenderTarget)) {
        *s = {4, 4};
        *n = 1;
    } else {
        *s = size;
        *n = levelCount;
    }
    *f = flags;
}

ImgFormat CGrTexture2d::Format() {
    if (!image && valid && (flags & kGrTexDiscardable) && loader) Reload(true);
    if (!image && !(flags & kGrTexRenderTarget)) return F::Dxt1;
    return format;
}

// Returns 0 while other reference objects share the texture; the caller then needs a copy. A sole
// user keeps the object, but it leaves the file cache so that a later open of the same name does
// not receive modified pixels. A pending loader still has to deliver the file, so it is only taken
// out of the hash.
uint32_t CGrTexture2d::MakePrivate() {
    if (refObjects > 1) return 0;
    if (loader) {
        if (!loader->pending) DropLoader();
        else GrTexLoaderRemoveFromHash(loader);
    }
    return 1;
}

uint32_t CGrTexture2d::Save(const wchar_t* name) {
    MakeReady();
    if (!image) return 0;
    return GrImageSaveFile(name, image, nullptr, format, size, levelCount);
}

uint32_t CGrTexture2d::LoadBytes(const uint8_t* data, uint32_t bytes) {
    ImgMipChain* decoded = nullptr;
    ImgFormat f = F::None;
    ImgSize s{};
    uint32_t info = 0;
    if (!GrImageLoadMemory(bytes, data, &decoded, nullptr, &f, &s, &info)) return kGrTexLoadUnrecognized;
    uint32_t error = GrTexCheckDimensions(s);
    if (error != kGrTexLoadOk) {
        GrImageFree(decoded);
        return error;
    }
    // A reported level count of 0 is treated as one level. Ownership of the decoded block passes
    // to Install here, while the error path above has to free it itself.
    Install(decoded, f, s, info ? info : 1, true);
    return kGrTexLoadOk;
}

void CGrTexture2d::InstallPlaceholder() {
    if (image) {
        GrImageFree(image);
        image = nullptr;
    }
    // Install asserts that there is no image, hence the free above. One 8-byte DXT1 block covers
    // 4x4 texels, the whole texture.
    ImgMipChain* block = ImgMemCreate(F::Dxt1, {4, 4}, 0, nullptr);
    std::memcpy(ImgMemLevels(block)[0], g_grTexPlaceholderBlock, 8);
    Install(block, F::Dxt1, {4, 4}, 1, true);
}

void CGrTexture2d::Install(ImgMipChain* given, ImgFormat givenFormat, ImgSize givenSize, uint32_t givenLevels,
                           bool own) {
    ED_ASSERT(image == nullptr, kSource, 600);
    if ((flags & kGrTexCursor) && (givenSize.width != kCursorSize || givenSize.height != kCursorSize)) {
        LogPrintfA(LogProblem, "Cursor dimensions must be %ux%u", kCursorSize, kCursorSize);
        if (own) GrImageFree(given);
        return;
    }
    // Afterwards levelCount is the number wanted and have the number the given pixels supply. The
    // two differ, for example, when a file holds one level and the texture keeps a full chain.
    uint32_t have = TakeGeometry(givenFormat, givenSize, givenLevels);
    uint32_t levels = levelCount;
    if (!given || (flags & kGrTexRenderTarget)) {
        if (own) GrImageFree(given);
    } else if (own && ImgMemCheckLayout(given, givenFormat, givenSize, levels, 0)) {
        image = given;
    } else {
        image = ImgMemCreate(givenFormat, givenSize, levels, nullptr);
        GrImageBlt(image, nullptr, format, given, nullptr, givenFormat, givenSize, have, 0);
        if (own) GrImageFree(given);
    }
    if (image && !GenerateLevels(image, format, size, have, levels)) levelCount = have;
    // Must be set before the queue is processed, or Runnable would hold back the operations that
    // waited for these pixels.
    initialised = 1;
    MarkChanged();
    if (opFirst) GrTex2dProcessQueue(this, false);
}

// Announces that the whole texture changed, once until Describe clears the mark. A pending dirty
// rectangle is dropped because the full change includes it.
void CGrTexture2d::MarkChanged() {
    if (changed) return;
    changed = 1;
    DirtyListRemove(this);
    GrIdRelease(GrKindTexture, Id());
}

void CGrTexture2d::MarkDirty(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (changed) return;
    // One rectangle per texture, grown to the bounding box: 0, 0, 16, 16 joined with 32, 8, 48, 24
    // gives 0, 0, 48, 24. Right and bottom are exclusive.
    if (inDirtyList) {
        if (x0 < dirty[0]) dirty[0] = x0;
        if (y0 < dirty[1]) dirty[1] = y0;
        if (x1 > dirty[2]) dirty[2] = x1;
        if (y1 > dirty[3]) dirty[3] = y1;
        return;
    }
    dirty[0] = x0;
    dirty[1] = y0;
    dirty[2] = x1;
    dirty[3] = y1;
    dirtyListAt = s_dirtyList.insert(s_dirtyList.end(), this);
    inDirtyList = true;
}

// ---- Creation -------------------------------------------------------------------------------

namespace {

HGrTexture ToHandle(HandleRecord* h) { return static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(h)); }

void CheckCreateFormat(ImgFormat format) {
    ED_ASSERT(ImgFormatIndex(format) < kImgFormatCount, kSource, 700);
    ED_ASSERT(!(ImgFmtGetFlags(format) & kImgFlagPalette), kSource, 701);
}

// The texture behind a handle for a modification: a private, modifiable 2-D texture.
CGrTexture2d* ForModification(HGrTexture texture) {
    CGrTextureRef* ref = GrTexRefFromHandle(static_cast<uintptr_t>(texture));
    ED_ASSERT(ref->texture->TexKind() == 0, kSource, 710);
    // Making the texture private can put a different object behind the reference, so ref->texture
    // is read again afterwards and not cached before.
    GrTex2dMakePrivate(ref);
    ED_ASSERT(ref->texture->flags & kGrTexModifiable, kSource, 712);
    return static_cast<CGrTexture2d*>(ref->texture);
}

CGrTexture2d* From2dHandle(HGrTexture texture) {
    CGrTextureRef* ref = GrTexRefFromHandle(static_cast<uintptr_t>(texture));
    ED_ASSERT(ref->texture->TexKind() == 0, kSource, 720);
    return static_cast<CGrTexture2d*>(ref->texture);
}

} // namespace

HGrTexture GrTextureCreate(ImgFormat format, ImgSize size, uint32_t levelCount, uint32_t flags) {
    CheckCreateFormat(format);
    ED_ASSERT(GrTexCheckDimensions(size) == kGrTexLoadOk, kSource, 730);
    ED_ASSERT(levelCount == 0 || (flags & kGrTexLevelCount), kSource, 731);
    // The modifiable flag is forced on and no pixels are allocated yet; the first blit does that.
    // The image ownership flag is removed as no image is passed.
    auto* t = new (kSource, 732) CGrTexture2d((flags | kGrTexModifiable) & ~kGrTexOwnImage);
    auto* ref = new (kSource, 733) CGrTextureRef(t, false);
    t->Install(nullptr, format, size, levelCount, false);
    return ToHandle(GrTexHandleCreate(ref, false));
}

CGrTextureRef* GrTex2dCreateFromImageRef(ImgMipChain* image, ImgFormat format, ImgSize size, uint32_t levelCount,
                                         uint32_t flags) {
    CheckCreateFormat(format);
    ED_ASSERT(GrTexCheckDimensions(size) == kGrTexLoadOk, kSource, 740);
    ED_ASSERT(levelCount != 0, kSource, 741);
    ED_ASSERT(image != nullptr, kSource, 742);
    auto* t = new (kSource, 743) CGrTexture2d(flags);
    auto* ref = new (kSource, 744) CGrTextureRef(t, !(flags & kGrTexModifiable));
    t->Install(image, format, size, levelCount, (flags & kGrTexOwnImage) != 0);
    // The caller receives a reference of its own and has to release it, as
    // GrTextureCreateFromImage does once the handle exists.
    ref->AddRef();
    return ref;
}

HGrTexture GrTextureCreateFromImage(ImgMipChain* image, ImgFormat format, ImgSize size, uint32_t levelCount,
                                    uint32_t flags) {
    CGrTextureRef* ref = GrTex2dCreateFromImageRef(image, format, size, levelCount, flags);
    HandleRecord* handle = GrTexHandleCreate(ref, false);
    ref->Release(); // the handle holds it now
    return ToHandle(handle);
}

HGrTexture GrTextureCreateTargetFormat(ImgSize size, ImgFormat format, uint32_t priority) {
    CheckCreateFormat(format);
    ED_ASSERT(size.width && size.height, kSource, 750);
    // 0x10110 combines kGrTexRenderTarget, kGrTexLevelCount and kGrTexNoReduce, so the single
    // level asked for below is honoured.
    uint32_t flags = 0x10110u | (priority ? uint32_t(kGrTexPriority) : 0u);
    auto* t = new (kSource, 752) CGrTexture2d(flags);
    auto* ref = new (kSource, 753) CGrTextureRef(t, false);
    t->Install(nullptr, format, size, 1, false);
    return ToHandle(GrTexHandleCreate(ref, false));
}

HGrTexture GrTextureCreateTarget(ImgSize size, uint32_t alpha) {
    return GrTextureCreateTargetFormat(size, alpha ? F::Argb8888 : F::Xrgb8888, 0);
}

void GrTextureResizeTarget(HGrTexture texture, ImgSize size, ImgFormat format) {
    CGrTexture2d* t = From2dHandle(texture);
    ED_ASSERT(t->flags & kGrTexRenderTarget, kSource, 770);
    CheckCreateFormat(format);
    t->size = size;
    t->format = format;
    // Clearing the mark first makes MarkChanged act even if an earlier change has not been
    // described yet.
    t->changed = 0;
    t->MarkChanged();
}

void GrTextureBltRect(HGrTexture dest, GrTexturePos pos, HGrTexture source, ImgRect rect, uint32_t sourceLevel,
                      uint32_t flags) {
    // The destination is resolved first because this may replace its texture by a private copy. If
    // both arguments are the same handle, the source lookup then finds that copy and not the
    // shared original.
    CGrTexture2d* d = ForModification(dest);
    CGrTexture2d* s = From2dHandle(source);
    uint32_t args[8] = {pos.x, pos.y, rect.left, rect.top, rect.right, rect.bottom, sourceLevel, flags};
    if (!d->valid) return;
    if (d->ReadyForImmediate() && s->ReadyForImmediate() && GrTex2dBudgetLeft()) {
        RunBlt(d, s, args);
    } else {
        Enqueue(d, s, kGrTexOpBlt, args, 8);
    }
}

void GrTextureBlt(HGrTexture dest, GrTexturePos pos, HGrTexture source, uint32_t flags) {
    GrTextureBltRect(dest, pos, source, {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, flags);
}

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                          float value) {
    CGrTexture2d* t = ForModification(texture);
    if (!t->valid) return;
    uint32_t args[5] = {FloatArg(brightness), FloatArg(contrast), FloatArg(hue), FloatArg(saturation), FloatArg(value)};
    if (t->ReadyForImmediate() && GrTex2dBudgetLeft()) RunAdjust(t, args);
    else Enqueue(t, nullptr, kGrTexOpAdjust, args, 5);
}

void GrTextureRemoveTopLevel(HGrTexture texture, uint32_t markChanged) {
    CGrTexture2d* t = ForModification(texture);
    if (!t->valid) return;
    // No budget test, unlike the other modifications, since removing a level adds no cost.
    if (t->ReadyForImmediate()) RunRemoveLevel(t, markChanged);
    else Enqueue(t, nullptr, kGrTexOpRemoveLevel, &markChanged, 1);
}

void GrTextureUnpack(HGrTexture texture, uint32_t variant) {
    CGrTexture2d* t = ForModification(texture);
    if (!t->valid) return;
    uint32_t v = variant ? 1 : 0;
    if (t->ReadyForImmediate() && GrTex2dBudgetLeft()) RunUnpack(t, v);
    else Enqueue(t, nullptr, kGrTexOpUnpack, &v, 1);
}

void GrTextureTurnQuarter(HGrTexture texture) {
    CGrTexture2d* t = ForModification(texture);
    if (!t->valid) return;
    if (t->ReadyForImmediate() && GrTex2dBudgetLeft()) RunTurn(t);
    else Enqueue(t, nullptr, kGrTexOpTurn, nullptr, 0);
}

uint32_t GrTextureSampleAlpha(HGrTexture texture, float u, float v, uint32_t level) {
    CGrTexture2d* t = From2dHandle(texture);
    if (!t->image && t->valid && (t->flags & kGrTexDiscardable) && t->loader) t->Reload(false);
    if (!t->ReadyForImmediate()) t->MakeReady();
    // A texture without pixels counts as opaque as well.
    if (!t->image || t->format != F::Dxt5) return 255;
    if (level >= t->levelCount) level = t->levelCount - 1;
    // Coordinates from callers may stray outside [0, 1] (or be NaN): clamp before sampling.
    u = u >= 0.0f ? (u <= 1.0f ? u : 1.0f) : 0.0f;
    v = v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
    return ImgSampleAlpha(ImgMemLevels(t->image)[level], t->format, LevelSize(t->size, level), u, v);
}

void GrTextureSetOperationLimit(uint32_t limited) { s_opLimit = limited ? kOperationLimit : 0xFFFFFFFFu; }

void GrTextureResetOperationCount() { s_opCount = 0; }

// Files are pumped first, so textures completed by this call can run their queued operations in
// the same frame. Each pass then either ends on the spent budget or takes the front texture off
// the list, emptied or parked, which lets the loop finish.
void GrTextureUpdate() {
    GrTexCachePump(GrTexCache2d());
    std::list<CGrTexture2d*> waiting;
    while (!s_opList.empty()) {
        CGrTexture2d* t = s_opList.front();
        GrTex2dProcessQueue(t, false);
        if (!GrTex2dBudgetLeft()) break;
        // The pointer is compared before anything is read through it: processing may have dropped
        // the last reference to the texture, whose destructor takes it off the list.
        if (!s_opList.empty() && s_opList.front() == t) {
            // Its next operation waits for another texture: park it for this frame.
            s_opList.erase(t->opListAt);
            t->opListAt = waiting.insert(waiting.end(), t);
        }
    }
    // Parked textures go back to the head of the list, in their order (iterators stay valid).
    s_opList.splice(s_opList.begin(), waiting);
}

// Reports the collected rectangles to the id layer. Textures marked as wholly changed are not
// among them, as MarkChanged takes them off this list.
void GrTextureFlushChanges() {
    while (!s_dirtyList.empty()) {
        CGrTexture2d* t = s_dirtyList.front();
        GrIdTextureChanged(t->Id(), t->dirty[0], t->dirty[1], t->dirty[2], t->dirty[3]);
        DirtyListRemove(t);
    }
}

// Reports the current state without loading or running the queue, so the result can be null. The
// pixels still belong to the texture, and a later level removal or copy into it may replace them.
const ImgMipChain* GrTextureGetImage(HGrTexture texture, ImgFormat* format, ImgSize* size, uint32_t* levelCount) {
    CGrTexture2d* t = From2dHandle(texture);
    if (format) *format = t->format;
    if (size) *size = t->size;
    if (levelCount) *levelCount = t->levelCount;
    return t->image;
}

// ---- Back-end level readers -----------------------------------------------------------------

void DdiTextureBlt(uint32_t textureId, void* dest, const GrDdiTextureTarget* target) {
    auto* base = GrObjectFromIdAs<CGrTexture>(GrKindTexture, textureId);
    ED_ASSERT(base->TexKind() == 0, kSource, 900);
    auto* t = static_cast<CGrTexture2d*>(base);
    const uint8_t* level;
    ImgFormat f;
    ImgSize s;
    // Missing pixels or a level past the chain fall back to the placeholder block, so the back end
    // always gets data to convert. At level 1 the placeholder is read as 2x2 texels of the same
    // block.
    if (t->image && target->level < t->levelCount) {
        level = ImgMemLevels(t->image)[target->level];
        f = t->format;
        s = LevelSize(t->size, target->level);
    } else {
        level = g_grTexPlaceholderBlock;
        f = F::Dxt1;
        s = LevelSize({4, 4}, target->level);
    }
    uint8_t* out[1] = {static_cast<uint8_t*>(dest)};
    const uint8_t* in[1] = {level};
    uint32_t pitch = target->pitch;
    ImgBlt(out, nullptr, static_cast<ImgFormat>(target->format), &pitch, in, nullptr, f, nullptr, s, 1, 0, nullptr);
}

void DdiTextureBltRect(uint32_t textureId, void* const* levelBits, uint32_t format, const int32_t* position,
                       const uint32_t* size, const uint32_t* pitches, const uint32_t* rect, uint32_t levelCount) {
    // An unknown id or a texture without pixels returns without writing, whereas DdiTextureBlt
    // delivers the placeholder. The rectangle refers to the top level of the texture.
    auto* base = static_cast<CGrTexture*>(GrObjectFindId(GrKindTexture, textureId));
    if (!base) return;
    ED_ASSERT(base->TexKind() == 0, kSource, 930);
    auto* t = static_cast<CGrTexture2d*>(base);
    if (!t->image) return;
    // The request is cut to the levels the texture has and to what one ImgBltRect call accepts.
    uint32_t n = levelCount < t->levelCount ? levelCount : t->levelCount;
    if (n > kImgBltMaxLevels) n = kImgBltMaxLevels;
    if (!n) return;
    ImgBltRect(reinterpret_cast<uint8_t* const*>(levelBits), nullptr, static_cast<ImgFormat>(format),
               {static_cast<uint32_t>(position[0]), static_cast<uint32_t>(position[1])}, {size[0], size[1]}, pitches,
               ImgMemLevels(t->image), nullptr, t->format, {rect[0], rect[1], rect[2], rect[3]}, t->size, nullptr, n,
               0, nullptr);
}
