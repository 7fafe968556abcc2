// DxTexShare: the device copies of the renderer's textures, written once for both back ends.
// The record and the operations are templates over a back end's description `B`, which names
// its device record, its Direct3D interfaces and the few calls and rules that differ:
//
//   using Device, BaseTexture, Texture, CubeTexture, Surface;
//   static constexpr const char* kSource;          module name of assertions
//   static constexpr bool kHasR32f;                R 32F has a Direct3D format
//   static constexpr uint32_t kQuirkNoRgbFormats;   formats 0, 1 and 4 are not offered
//   static constexpr uint32_t kQuirkNoDxt1;         DXT1 refused for flag 0x80
//   static constexpr bool kHighPriorityFirst;      rebuild order counts flag 0x200
//   const GrDdiCallbacks& Callbacks();
//   Direct3D interface* Direct3D();
//   D3DFORMAT DisplayFormat(Device*);
//   bool TargetCandidate(Device*, ownFormat, format, bits);   a render target may take it
//   bool LogTargetFormat(Device*, ownFormat);                  a target without a format logs
//   HRESULT CreateTexture(Device*, w, h, levels, usage, format, pool, Texture**);
//   HRESULT CreateCube(Device*, edge, levels, usage, format, pool, CubeTexture**);
//   void BeforeTarget(Device*);   before a render target is made
//   bool RetryTarget(Device*);    after a render target failed: true to try once more
//   HRESULT CopyTarget(Device*, Surface* from, Surface* to);   read-back into system memory
//   void RequestRebuild(Device*);
//
// A translation unit includes its back end's Direct3D header before this one.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/DxShare.h"
#include "Engine/Gr/GrDdi.h"

#include <algorithm>
#include <limits>
#include <new>

// Texture flags from the renderer.
enum : uint32_t {
    // With a bias of 2 such a texture starts at level 1 instead of 2; with a bias of 0 the flag
    // changes nothing.
    DxTexOneLevelMore = 0x8,
    // Such a texture stays at level 0: Create gives it no starting level, SetLevel refuses it and
    // Budgeted leaves it out.
    DxTexFixedLevel = 0x10,
    // Keeps the texture out of Budget's choice only; its bytes still count in frameBytes and
    // SetLodBias still moves it.
    DxTexNoBudget = 0x20,
    // Takes effect only together with the adapter quirk B::kQuirkNoDxt1; Create then goes on to
    // the next format the renderer offers.
    DxTexNoDxt1 = 0x80,
    DxTexHighPriority = 0x200,
    // Places the texture in the default pool, so ReleaseAll drops it and Recreate makes it anew.
    // Create clears the flag when it falls back to the placeholder.
    DxTexRenderTarget = 0x10000,
    DxTexUploadReported = 0x20000, // the renderer is told once the pixels are on the device
};

// The record for one renderer id. Create allocates it, Destroy frees it, and it owns one reference
// on each of its two Direct3D textures. A record may exist without a texture, so users test
// `texture` first.
template <class Dev, class Base, class Tex>
struct DxTextureOf {
    // Null after a failed creation or after ReleaseAll without destroy; Recreate picks its work by
    // this null.
    Base* texture;  // a two-dimensional or cube texture
    // Made on first need, by Update for a default-pool texture or by GetTarget for a read-back,
    // then kept until Destroy or ReleaseAll.
    Tex* staging;   // system-memory copy, or null
    Dev* device;
    // The smallest value given during the frame. When memory is short, Budget takes detail from
    // larger values first.
    float priority;
    uint32_t pool;    // D3DPOOL_MANAGED or D3DPOOL_DEFAULT
    uint32_t width;
    uint32_t height;
    uint32_t flags;
    uint32_t format;  // ImgFormat, 23 until chosen
    uint32_t bits;    // bits per pixel of the format
    // Compared with dev->frame, so that Touch adds the bytes once a frame and Budget sees which
    // textures the frame used.
    uint32_t lastUse; // frame
    uint32_t levels;
    // 0 is full size; always below `levels`. A level above dev->lodBias makes the texture count in
    // dev->reducedTextures.
    uint32_t level;   // most detailed level in use
    uint32_t id;
    uint32_t kind;    // 0 two-dimensional, 2 cube
    // DxTexBytes at the current level, so it must be computed again whenever the level moves.
    uint32_t bytes;
};

// The bytes of a surface by its description: width x height x the bits per pixel of its
// Direct3D format / 8 (0 bits for depth formats and every format not named here).
template <class Desc>
uint32_t DxSurfaceDescBytes(const Desc& d) {
    uint32_t bits;
    switch (d.Format) {
    case D3DFMT_R8G8B8: bits = 24; break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_G16R16:
    case D3DFMT_V16U16: bits = 32; break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_V8U8: bits = 16; break;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: bits = 8; break;
    case D3DFMT_DXT1: bits = 4; break;
    default: bits = 0; break;
    }
    // The cast makes the whole product 64-bit: 16384 x 16384 x 32 bits is 2^33, too large for 32
    // bits. A 1920 x 1080 surface of 32 bits comes to 8294400 bytes.
    uint64_t bytes = static_cast<uint64_t>(d.Width) * d.Height * bits / 8;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// The bytes of a surface the device holds (0 without one); a surface that cannot describe
// itself ends the process, as any failing call that cannot fail on a working system.
template <class Desc, class Surface>
uint32_t DxHeldSurfaceBytes(Surface* surface, const char* source, int line) {
    if (!surface) return 0;
    Desc d{};
    // The source and line are the caller's, handed on so that the check carries the place that
    // asked and not this one.
    DxCheckResultIn(surface->GetDesc(&d), source, line);
    return DxSurfaceDescBytes(d);
}

// Whether an ImgFormat counts as an alpha format.
inline bool DxTexFormatHasAlpha(uint32_t f) {
    // Bit f stands for ImgFormat f. DXT1 (15) counts as alpha, while 21 and 22 do not, although
    // D3dFormat maps them to DXT5 like 19.
    constexpr uint32_t kAlpha = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 8 | 1u << 9 | 1u << 12 | 1u << 15 | 1u << 16 |
                                1u << 17 | 1u << 18 | 1u << 19 | 1u << 20;
    // The range test must come first, because shifting a 32-bit value by 32 or more is undefined.
    return f < 23 && (kAlpha >> f & 1);
}

// Bytes of a texture at a level (a one-level texture always counts level 0; a mip chain adds a third).
template <class T>
uint32_t DxTexBytes(const T* t, uint32_t level) {
    // Each side is halved per level and stops at 1: 256 x 4 at level 3 counts as 32 x 1.
    uint32_t l = t->levels > 1 ? level : 0;
    uint64_t w = t->width >> l ? t->width >> l : 1;
    uint64_t h = t->height >> l ? t->height >> l : 1;
    uint64_t bytes = w * h * t->bits / 8;
    // The smaller levels together add about a third: 256 x 256 at 4 bits and level 1 is 128 x 128
    // x 4 / 8 = 8192, with its chain 10922.
    if (t->levels > 1) bytes = bytes * 4 / 3;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// Static functions only; the state lives in the device record. `textures` finds a record by id and
// has null gaps, `textureList` holds the same records with the latest used last, and `stageIds`
// mirrors what is bound. QueryFormats must run before Create, which chooses formats from the masks
// it fills. Bind, Prefetch and GetTarget create a missing texture on demand.
template <class B>
struct DxTex {
    using Device = typename B::Device;
    using Texture = DxTextureOf<Device, typename B::BaseTexture, typename B::Texture>;
    // One past the last ImgFormat, so every `< 23` test turns it away.
    static constexpr uint32_t kNoFormat = 23;
    // Marks an empty stage, both in stageIds and in the ids handed to Bind.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // The Direct3D format of an ImgFormat, 0 (unknown) for none.
    static uint32_t D3dFormat(uint32_t f) {
        // Indexed by ImgFormat. Formats 19, 21 and 22 share DXT5, so a Direct3D format cannot be
        // turned back into an ImgFormat.
        static const uint32_t kFormats[23] = {
            D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8,  D3DFMT_R5G6B5,
            D3DFMT_X1R5G5B5, 114 /* R32F */, D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_UNKNOWN, D3DFMT_L8,
            D3DFMT_A8,       D3DFMT_UNKNOWN, D3DFMT_V8U8,     D3DFMT_DXT1,     D3DFMT_DXT2,    D3DFMT_DXT3,
            D3DFMT_DXT4,     D3DFMT_DXT5,    D3DFMT_UNKNOWN,  D3DFMT_DXT5,     D3DFMT_DXT5,
        };
        // kNoFormat ends here too, so a record's format can be passed in before one is chosen.
        if (f >= 23 || (f == 7 && !B::kHasR32f)) return D3DFMT_UNKNOWN;
        return kFormats[f];
    }

    // Null both for an id past the end and for an empty slot; the two cases need no telling apart,
    // since Create handles either.
    static Texture* Find(Device* dev, uint32_t id) { return id < dev->textures.Count() ? dev->textures[id] : nullptr; }

    // Marks a texture as used in this frame. The first use adds its bytes to frameBytes and sets
    // the priority, later uses can only lower it: 5, then 2, then 9 leaves 2. Without setPriority
    // the old priority stays.
    static void Touch(Device* dev, Texture* t, float priority, bool setPriority) {
        if (t->lastUse != dev->frame) {
            dev->frameBytes += t->bytes;
            t->lastUse = dev->frame;
            if (setPriority) t->priority = priority;
        } else if (setPriority && priority < t->priority) {
            t->priority = priority;
        }
        Array<Texture*>& list = dev->textureList;
        // The test of the last entry spares the linear search when the same texture is touched
        // repeatedly.
        if (!list.Empty() && list.Last() != t) {
            RemoveFromList(list, t);
            list.Add(t);
        }
    }

    // Stops at the first match, as a record is listed once; a record that is not in the list is no
    // error.
    static void RemoveFromList(Array<Texture*>& list, Texture* t) {
        for (uint32_t i = 0; i < list.Count(); ++i) {
            if (list[i] == t) {
                list.RemoveAt(i);
                return;
            }
        }
    }

    // Takes the record out of the slot, the stages and the list before its memory is freed. The
    // pointer is dead afterwards, so a caller that still needs the id must copy it first.
    static void Destroy(Device* dev, Texture* t) {
        if (t->id < dev->textures.Count() && dev->textures[t->id] == t) dev->textures[t->id] = nullptr;
        // Keeps the count in step with the levels. The zero test prevents a wrap, since SetLodBias
        // may have reset the count while this level still stands.
        if (t->level > dev->lodBias && dev->reducedTextures) --dev->reducedTextures;
        // All stages are searched, because one texture may be bound to several.
        for (uint32_t s = 0; s < dev->boundStages; ++s) {
            if (dev->stageIds[s] == t->id) {
                // Direct3D holds its own reference on a bound texture, so without this call the
                // texture would outlive the Release below.
                if (dev->device) dev->device->SetTexture(s, nullptr);
                dev->stageIds[s] = kNone;
            }
        }
        if (t->texture) t->texture->Release();
        if (t->staging) t->staging->Release();
        RemoveFromList(dev->textureList, t);
        MemFree(t);
    }

    // Moves a texture's most detailed level; false when nothing changed.
    static bool SetLevel(Device* dev, Texture* t, uint32_t target) {
        // Direct3D applies SetLOD to managed textures only, so a default-pool texture keeps its
        // level.
        if (!t->texture || (t->flags & DxTexFixedLevel) || t->pool != D3DPOOL_MANAGED) return false;
        // Both sides must be small: 8 x 4 can still be moved, 4 x 4 cannot. This also covers the
        // placeholder Create makes.
        if (t->width <= 4 && t->height <= 4) return false;
        // A target past the chain gives the smallest level: 9 in a chain of 5 becomes 4.
        uint32_t level = target < t->levels ? target : t->levels - 1;
        if (level == t->level) return false;
        // Reduced means beyond the general bias. With a bias of 1, moving from level 1 to 2 raises
        // the count, moving from 2 to 3 leaves it.
        bool wasReduced = t->level > dev->lodBias;
        t->texture->SetLOD(level);
        t->level = level;
        bool isReduced = t->level > dev->lodBias;
        if (isReduced && !wasReduced) ++dev->reducedTextures;
        if (!isReduced && wasReduced && dev->reducedTextures) --dev->reducedTextures;
        // Renewed at once, because Budget takes the difference between the old and new bytes right
        // after this call.
        t->bytes = DxTexBytes(t, t->level);
        return true;
    }

    // Fills the whole texture: each level is locked, the renderer writes through the pointer and
    // pitch, and the level is unlocked. Create calls it only for textures that are not render
    // targets and have a usable format.
    static void Upload(Texture* t) {
        const GrDdiCallbacks& cb = B::Callbacks();
        if (t->kind == 2) {
            // The cast is sound because CreateD3d chose the interface by the same kind.
            auto* cube = static_cast<typename B::CubeTexture*>(t->texture);
            if (!cb.DdiTextureCubeBlt) return;
            for (uint32_t face = 0; face < 6; ++face) {
                for (uint32_t l = 0; l < t->levels; ++l) {
                    D3DLOCKED_RECT lr;
                    // A level that cannot be locked is skipped and the rest are still filled.
                    if (FAILED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), l, &lr, nullptr, 0))) continue;
                    cb.DdiTextureCubeBlt(t->id, face, lr.pBits, t->format, static_cast<uint32_t>(lr.Pitch), l);
                    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), l);
                }
            }
        } else {
            auto* tex = static_cast<typename B::Texture*>(t->texture);
            if (!cb.DdiTextureBlt) return;
            for (uint32_t l = 0; l < t->levels; ++l) {
                D3DLOCKED_RECT lr;
                if (FAILED(tex->LockRect(l, &lr, nullptr, 0))) continue;
                GrDdiTextureTarget target{t->format, static_cast<uint32_t>(lr.Pitch), l};
                cb.DdiTextureBlt(t->id, lr.pBits, &target);
                tex->UnlockRect(l);
            }
        }
        // A texture that wants to know: its pixels are on the device (it may let its copy go).
        if ((t->flags & DxTexUploadReported) && cb.DdiTextureDiscard) cb.DdiTextureDiscard(t->id);
    }

    // Makes the Direct3D object that fits t->kind. t->texture is written on either outcome, null
    // on failure, so later code need only test the pointer. A cube takes w as its edge and ignores
    // h.
    static HRESULT CreateD3d(Device* dev, Texture* t, uint32_t format, DWORD usage, uint32_t pool, uint32_t w,
                             uint32_t h, uint32_t levels) {
        if (t->kind == 2) {
            typename B::CubeTexture* cube = nullptr;
            HRESULT hr = B::CreateCube(dev, w, levels, usage, static_cast<D3DFORMAT>(format),
                                       static_cast<D3DPOOL>(pool), &cube);
            t->texture = FAILED(hr) ? nullptr : cube;
            return hr;
        }
        typename B::Texture* tex = nullptr;
        HRESULT hr = B::CreateTexture(dev, w, h, levels, usage, static_cast<D3DFORMAT>(format),
                                      static_cast<D3DPOOL>(pool), &tex);
        t->texture = FAILED(hr) ? nullptr : tex;
        return hr;
    }

    // Asks Direct3D about each ImgFormat and records the answers, bit f for format f, in
    // textureFormats and targetFormats. Caps bit 0x80000 means some format can be a render target,
    // 0x100000 that one of them counts as alpha.
    static void QueryFormats(Device* dev) {
        auto* d3d = B::Direct3D();
        ED_ASSERT(d3d && dev->device, B::kSource, 100);
        typename B::Surface* depth = nullptr;
        DxCheckResultIn(dev->device->GetDepthStencilSurface(&depth), B::kSource, 102);
        ED_ASSERT(depth, B::kSource, 103);
        D3DSURFACE_DESC dd;
        DxCheckResultIn(depth->GetDesc(&dd), B::kSource, 105);
        // GetDepthStencilSurface added a reference; if kept, it would make a later Reset of the
        // device fail.
        depth->Release();
        D3DFORMAT display = B::DisplayFormat(dev);
        // The loop only sets bits, so answers from an earlier run must go first; Recreate runs
        // this again.
        dev->textureFormats = dev->targetFormats = 0;
        dev->adapter.caps &= ~(0x80000u | 0x100000u);
        auto type = static_cast<D3DDEVTYPE>(dev->adapter.deviceType);
        for (uint32_t f = 0; f < 23; ++f) {
            auto fmt = static_cast<D3DFORMAT>(D3dFormat(f));
            if (fmt == D3DFMT_UNKNOWN) continue;
            if ((dev->adapter.quirks & B::kQuirkNoRgbFormats) && (f == 0 || f == 1 || f == 4)) continue;
            HRESULT hr = d3d->CheckDeviceFormat(dev->adapter.ordinal, type, display, 0, D3DRTYPE_TEXTURE, fmt);
            // Not available is an ordinary answer here; other failures are not.
            ED_ASSERT(SUCCEEDED(hr) || hr == D3DERR_NOTAVAILABLE, B::kSource, 120);
            if (SUCCEEDED(hr)) dev->textureFormats |= 1u << f;
            // With this quirk no format becomes a render target, though the texture bit set just
            // above stays.
            if (dev->adapter.quirks & 0x1000) continue;
            hr = d3d->CheckDeviceFormat(dev->adapter.ordinal, type, display, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                        fmt);
            ED_ASSERT(SUCCEEDED(hr) || hr == D3DERR_NOTAVAILABLE, B::kSource, 125);
            if (FAILED(hr)) continue;
            // A target must also go with the format of the present depth buffer, as the two are
            // used together when drawing into it.
            hr = d3d->CheckDepthStencilMatch(dev->adapter.ordinal, type, display, fmt, dd.Format);
            ED_ASSERT(SUCCEEDED(hr) || hr == D3DERR_NOTAVAILABLE, B::kSource, 128);
            if (FAILED(hr)) continue;
            dev->targetFormats |= 1u << f;
            dev->adapter.caps |= 0x80000;
            if (DxTexFormatHasAlpha(f)) dev->adapter.caps |= 0x100000;
        }
    }

    // Makes the record of an id whose slot is empty, along with its Direct3D texture where
    // possible. It returns a record even if Direct3D refuses; `texture` is null then.
    static Texture* Create(Device* dev, uint32_t id) {
        // The assertion below relies on the added slots being null.
        if (id >= dev->textures.Count()) dev->textures.Extend(id + 1, true);
        ED_ASSERT(dev->textures[id] == nullptr, B::kSource, 200);
        const GrDdiCallbacks& cb = B::Callbacks();
        void* mem = MemAlloc(sizeof(Texture), 0, B::kSource, 203);
        MemZero(mem, sizeof(Texture));
        auto* t = new (mem) Texture;
        t->device = dev;
        t->id = id;
        // Infinity gives way to any finite priority. As lastUse is already this frame, the first
        // Touch takes the branch that only lowers the priority.
        t->priority = std::numeric_limits<float>::infinity();
        t->pool = D3DPOOL_MANAGED;
        t->format = kNoFormat;
        t->lastUse = dev->frame;
        t->kind = cb.DdiTextureGetKind ? cb.DdiTextureGetKind(id) : 0;
        // The renderer makes two-dimensional (0) and cube (2) textures only.
        ED_ASSERT(t->kind == 0 || t->kind == 2, B::kSource, 205);
        if (t->kind != 2) t->kind = 0;
        // Without this callback the fields stay zero, and the checks below turn that into no size
        // and one level.
        if (cb.DdiTextureDescribe) cb.DdiTextureDescribe(id, &t->width, &t->height, &t->levels, &t->flags);
        // Sizes from the renderer are trusted only within what a texture can be.
        if (t->width == 0 || t->height == 0 || t->width > 16384 || t->height > 16384) t->width = t->height = 0;
        // 15 levels is the full chain of the largest size, from 16384 = 2^14 down to 1. Anything
        // outside the range becomes a single level.
        if (t->levels == 0 || t->levels > 15) t->levels = 1;
        if (t->kind == 2 && !(dev->adapter.caps & 0x1)) t->levels = 1;

        bool target = (t->flags & DxTexRenderTarget) != 0;
        uint32_t own = kNoFormat;
        // The renderer offers formats in turn, n = 0, 1, 2 and so on, and the first one the device
        // takes wins. If 15 is refused by the quirk and 3 comes next, 3 is chosen.
        for (uint32_t n = 0; cb.DdiTextureGetFormat; ++n) {
            uint32_t format = 0, bits = 0;
            if (!cb.DdiTextureGetFormat(id, n, &format, &bits)) break;
            // The first offer is kept even when refused, because the back end judges render
            // targets by it and the log names it.
            if (n == 0) own = format;
            if (format >= 23) continue;
            if (format == 15 && (t->flags & DxTexNoDxt1) && (dev->adapter.quirks & B::kQuirkNoDxt1)) continue;
            if (target) {
                if (!B::TargetCandidate(dev, own, format, bits) || !(dev->targetFormats >> format & 1)) continue;
            } else if (!(dev->textureFormats >> format & 1)) {
                continue;
            }
            t->format = format;
            t->bits = bits;
            break;
        }
        if (target && t->format == kNoFormat && B::LogTargetFormat(dev, own)) {
            LogPrintfA(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", own,
                       dev->displayFormat, dev->textureFormats, dev->targetFormats, dev->adapter.caps);
            ED_ASSERT(false, B::kSource, 215);
        }
        uint32_t d3dFormat = t->format < 23 ? D3dFormat(t->format) : D3DFMT_UNKNOWN;
        if (d3dFormat != D3DFMT_UNKNOWN && dev->device) {
            DWORD usage = target ? D3DUSAGE_RENDERTARGET : 0;
            // Direct3D allows render targets only in the default pool, whose contents are lost at
            // a reset. Managed textures are restored by Direct3D from its own copy.
            t->pool = target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
            // A size no texture can have is refused as Direct3D would refuse it: no texture.
            if (target && t->width) B::BeforeTarget(dev);
            HRESULT hr = t->width ? CreateD3d(dev, t, d3dFormat, usage, t->pool, t->width, t->height, t->levels)
                                  : D3DERR_INVALIDCALL;
            // The result of the second try shows in t->texture; hr still holds the first failure
            // and is not read again.
            if (FAILED(hr) && t->width && target && B::RetryTarget(dev))
                CreateD3d(dev, t, d3dFormat, usage, t->pool, t->width, t->height, t->levels);
        } else if (dev->device) {
            // No usable format: a small placeholder that is never filled.
            t->flags &= ~DxTexRenderTarget;
            // Together with the unknown format set below, this makes the rest of the method treat
            // the placeholder as an ordinary texture but skip Upload.
            target = false;
            t->width = t->height = 4;
            t->levels = 1;
            // Matches A4R4G4B4, so the placeholder counts 4 x 4 x 16 / 8 = 32 bytes. t->format
            // stays at kNoFormat.
            t->bits = 16;
            CreateD3d(dev, t, D3DFMT_A4R4G4B4, 0, D3DPOOL_MANAGED, 4, 4, 1);
            d3dFormat = D3DFMT_UNKNOWN;
        }
        if (t->texture) {
            if (t->flags & DxTexHighPriority) {
                // Direct3D's default priority is 0, so managed textures left at that are evicted
                // before this one.
                t->texture->SetPriority(1);
                t->texture->PreLoad();
            }
            if (t->pool == D3DPOOL_MANAGED && !(t->flags & DxTexFixedLevel) && (t->width > 4 || t->height > 4) &&
                dev->lodBias) {
                // The bias is not 0 here, so the subtraction cannot wrap. With a bias of 3 and
                // DxTexOneLevelMore the start is 2, and in a chain of 2 levels the next line
                // brings it to 1.
                uint32_t start = dev->lodBias - ((t->flags & DxTexOneLevelMore) ? 1 : 0);
                if (start > t->levels - 1) start = t->levels - 1;
                if (start) t->texture->SetLOD(start);
                t->level = start;
                if (t->level > dev->lodBias) ++dev->reducedTextures;
            }
            // A render target gets its pixels from drawing, and the placeholder has none to get.
            if (d3dFormat != D3DFMT_UNKNOWN && !target) Upload(t);
        }
        t->bytes = DxTexBytes(t, t->level);
        // The slot is filled only now, so while the callbacks of Upload run, Find still gives null
        // for this id.
        dev->textures[id] = t;
        dev->textureList.Add(t);
        if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 11, id);
        return t;
    }

    // Makes stages 0 to count - 1 carry the given ids and empties the others. It works against
    // stageIds, so Direct3D is called only for stages that change.
    static void Bind(Device* dev, uint32_t count, const uint32_t* ids, float priority) {
        ED_ASSERT(count <= 7, B::kSource, 300);
        // Entries from boundStages up may be left over from earlier; cleared, they cannot pass for
        // a bound texture in the comparison below.
        for (uint32_t s = dev->boundStages; s < 7; ++s) dev->stageIds[s] = kNone;
        // First the stages that become empty: with 5, 7, 9 bound and ids 5, kNone, stages 2 and 1
        // are cleared and stage 0 is kept.
        for (uint32_t s = dev->boundStages; s-- > 0;) {
            if ((s >= count || ids[s] == kNone) && dev->stageIds[s] != kNone) {
                DxCheckResultIn(dev->device->SetTexture(s, nullptr), B::kSource, 310);
                dev->stageIds[s] = kNone;
            }
        }
        for (uint32_t s = count; s-- > 0;) {
            uint32_t id = ids[s];
            // A stage that already has this id is passed over entirely, Touch included.
            if (id == dev->stageIds[s] || id == kNone) continue;
            Texture* t = Find(dev, id);
            if (!t) t = Create(dev, id);
            Touch(dev, t, priority, true);
            if (t->texture) DxCheckResultIn(dev->device->SetTexture(s, t->texture), B::kSource, 320);
            dev->stageIds[s] = id;
        }
        // Only grows here, so stages emptied above are still covered by later loops; UnbindAll and
        // ReleaseAll set it back to 0.
        if (count > dev->boundStages) dev->boundStages = count;
    }

    // Empties the stages known to be in use. With boundStages at 0, the next Bind starts from
    // blank entries and sets and touches each of its textures again.
    static void UnbindAll(Device* dev) {
        for (uint32_t s = dev->boundStages; s-- > 0;) {
            if (dev->stageIds[s] != kNone) DxCheckResultIn(dev->device->SetTexture(s, nullptr), B::kSource, 330);
            dev->stageIds[s] = kNone;
        }
        dev->boundStages = 0;
    }

    // Creates and touches the textures named in a bit set before they are bound. Their priorities
    // are left alone, since only Bind knows them.
    static void Prefetch(Device* dev, const GrDdiWantedTexturesRecord* r) {
        // The bit set follows the record; the walk has checked the record's size against the block.
        uint64_t need = sizeof(GrDdiWantedTexturesRecord) + static_cast<uint64_t>(r->wordCount) * 4;
        // The sum is 64-bit for this test: in 32 bits a wordCount of 0x40000000 times 4 would be 0
        // and pass.
        if (need > r->h.size) {
            LogPrintfA(2, "%s: prefetch record of %u bytes cannot hold %u words\n", B::kSource, r->h.size,
                       r->wordCount);
            return;
        }
        const auto* words = reinterpret_cast<const uint8_t*>(r + 1);
        for (uint32_t k = 0; k < r->wordCount; ++k) {
            uint32_t bits;
            // Copied rather than read through a pointer, so the words need no particular
            // alignment.
            MemCopy(&bits, words + k * 4, 4);
            for (uint32_t b = 32; b-- > 0;) {
                if (!(bits >> b & 1)) continue;
                // Bit b of word k stands for id k x 32 + b: bit 5 of word 2 is texture 69.
                uint32_t id = k * 32 + b;
                Texture* t = Find(dev, id);
                if (!t) t = Create(dev, id);
                Touch(dev, t, 0.0f, false);
            }
        }
    }

    // Lets the renderer rewrite one rectangle on all levels. A managed texture is written
    // directly; one in the default pool is written through its staging copy, which is then sent to
    // the device.
    static void Update(Device* dev, const GrDdiCommand* record) {
        // A shorter record is dropped before the cast, since its fields would lie past its end.
        if (record->size < sizeof(GrDdiTextureChangedRecord)) return;
        const auto* r = reinterpret_cast<const GrDdiTextureChangedRecord*>(record);
        Texture* t = Find(dev, r->textureId);
        // Nothing is out of date if the texture does not exist yet: Create will ask for the whole
        // picture.
        if (!t || !t->texture) return;
        ED_ASSERT(t->kind == 0, B::kSource, 400); // the renderer changes two-dimensional textures only
        if (t->kind != 0) return;
        auto* tex = static_cast<typename B::Texture*>(t->texture);
        // A default-pool texture cannot be locked this way, so the changes go through a
        // system-memory twin of the same size, levels and format, as UpdateTexture needs.
        if (t->pool == D3DPOOL_DEFAULT && !t->staging &&
            FAILED(B::CreateTexture(dev, t->width, t->height, t->levels, 0, static_cast<D3DFORMAT>(D3dFormat(t->format)),
                                    D3DPOOL_SYSTEMMEM, &t->staging))) {
            t->staging = nullptr;
            return;
        }
        // Clamping the right and bottom edges is enough. In a width of 64, 60 to 80 becomes 60 to
        // 64, while a start of 70 fails the test below and ends the update.
        uint32_t rect[4] = {r->x0, r->y0, r->x1 < t->width ? r->x1 : t->width, r->y1 < t->height ? r->y1 : t->height};
        if (rect[0] >= rect[2] || rect[1] >= rect[3]) return;
        typename B::Texture* target = t->staging ? t->staging : tex;
        void* bits[16] = {};
        uint32_t pitches[16] = {};
        uint32_t locked = 0;
        // All levels are held locked together, because the callback takes their pointers and
        // pitches as arrays. Create allows at most 15 levels, so 16 entries suffice.
        for (; locked < t->levels && locked < 16; ++locked) {
            D3DLOCKED_RECT lr;
            // A plain lock would mark the whole texture as changed; with this flag only the
            // rectangle added below is copied to the device.
            if (FAILED(target->LockRect(locked, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE))) break;
            bits[locked] = lr.pBits;
            pitches[locked] = static_cast<uint32_t>(lr.Pitch);
        }
        const GrDdiCallbacks& cb = B::Callbacks();
        // After a failed lock some pointers would be null, so the renderer is called only with the
        // full set.
        if (locked == t->levels && cb.DdiTextureBltRect) {
            int32_t position[2] = {static_cast<int32_t>(rect[0]), static_cast<int32_t>(rect[1])};
            uint32_t size[2] = {t->width, t->height};
            cb.DdiTextureBltRect(t->id, bits, t->format, position, size, pitches, rect, t->levels);
        }
        // Exactly the levels that were locked, also after a failure part way; UpdateTexture needs
        // them unlocked.
        for (uint32_t l = 0; l < locked; ++l) target->UnlockRect(l);
        RECT dirty{static_cast<LONG>(rect[0]), static_cast<LONG>(rect[1]), static_cast<LONG>(rect[2]),
                   static_cast<LONG>(rect[3])};
        // Given in pixels of level 0; Direct3D scales it for the smaller levels.
        target->AddDirtyRect(&dirty);
        if (t->staging) dev->device->UpdateTexture(t->staging, tex);
    }

    // An unknown id is ignored. The current render target must be changed before its texture is
    // released, since Destroy frees the record.
    static void Release(Device* dev, uint32_t id) {
        Texture* t = Find(dev, id);
        if (!t) return;
        ED_ASSERT(dev->renderTarget != id, B::kSource, 500);
        Destroy(dev, t);
    }

    // Only looks and never creates; on false the outputs are untouched. A placeholder reports 4 x
    // 4 and a refused size 0 x 0.
    static bool GetSize(Device* dev, uint32_t id, uint32_t* width, uint32_t* height) {
        Texture* t = Find(dev, id);
        if (!t) return false;
        *width = t->width;
        *height = t->height;
        return true;
    }

    static void SetLodBias(Device* dev, uint32_t bias) {
        if (bias == dev->lodBias) return;
        dev->lodBias = bias;
        // The walk below brings every movable texture to the new bias or finer, so none counts as
        // reduced. The zero test in SetLevel absorbs the old reductions it undoes.
        dev->reducedTextures = 0;
        // On a lost device only the stored bias changes; Create reads it for textures made later.
        if (dev->lost) return;
        for (Texture* t : dev->textureList) {
            // 0 is handled first so that bias - 1 cannot wrap; a bias of 2 gives 1 with the flag
            // and 2 without.
            uint32_t level = bias == 0 ? 0 : (t->flags & DxTexOneLevelMore) ? bias - 1 : bias;
            SetLevel(dev, t, level);
        }
    }

    // Textures whose level Budget may move. One not used this frame is left out, as making it
    // smaller would not lower the frame's total.
    static bool Budgeted(const Device* dev, const Texture* t) {
        return t->lastUse == dev->frame && !(t->flags & (DxTexFixedLevel | DxTexNoBudget)) &&
               t->pool == D3DPOOL_MANAGED;
    }

    // Trades detail for memory using this frame's counts, so it belongs after the frame's last
    // Touch. Over budget, up to four textures lose a level; after a long time within it, one
    // texture gets a level back.
    static void Budget(Device* dev, uint32_t surfaceBytes) {
        uint64_t budget = dev->videoMemory;
        // A budget of 0 turns the control off. With 64 MB, surfaces of 56 MB or more end it here,
        // as shrinking textures could not make enough room.
        if (budget == 0 || uint64_t{surfaceBytes} * 8 >= budget * 7) return; // the surfaces take 7/8 of it
        uint64_t used = static_cast<uint64_t>(dev->frameBytes) + surfaceBytes;
        Array<Texture*> candidates;
        if (used > budget) {
            dev->lastOverBudget = dev->frame;
            for (Texture* t : dev->textureList)
                if (Budgeted(dev, t) && t->level + 1 < t->levels) candidates.Add(t);
            // The sharpest textures give way first, and among equals those with the larger
            // priority value. Level 0 with priority 9 goes before level 0 with 1, and both before
            // level 1 with 20.
            std::sort(candidates.begin(), candidates.end(), [](const Texture* a, const Texture* b) {
                return a->level != b->level ? a->level < b->level : a->priority > b->priority;
            });
            uint32_t done = 0;
            for (Texture* t : candidates) {
                // Four at most per call spreads a large shortage over several frames.
                if (used <= budget || done == 4) break;
                uint32_t before = t->bytes;
                // A refusal, as for a texture of 4 x 4, does not count towards the four.
                if (SetLevel(dev, t, t->level + 1)) {
                    // A 512 x 512 chain at 32 bits going from level 0 to 1 falls from 1398101 to
                    // 349525 bytes, which frees 1 MB.
                    used = used - before + t->bytes;
                    ++done;
                }
            }
            return;
        }
        // A margin of 1 MB below the budget, so that a level given back does not push the next
        // frame over it again.
        constexpr uint64_t kHeadroom = 1048576;
        // Detail returns only after more than 600 frames without an excess. The unsigned
        // difference stays right when the frame counter wraps.
        if (dev->reducedTextures == 0 || dev->frame - dev->lastOverBudget <= 600 || used + kHeadroom >= budget) return;
        for (Texture* t : dev->textureList)
            if (Budgeted(dev, t) && t->level > dev->lodBias) candidates.Add(t);
        // The reverse of the order above: the most reduced first, then the smallest priority
        // value.
        std::sort(candidates.begin(), candidates.end(), [](const Texture* a, const Texture* b) {
            return a->level != b->level ? a->level > b->level : a->priority < b->priority;
        });
        for (Texture* t : candidates) {
            if (used + kHeadroom >= budget) break;
            // The level is above lodBias and so at least 1, which keeps level - 1 from wrapping.
            uint32_t more = DxTexBytes(t, t->level - 1) - t->bytes;
            // One texture per call at most; one that needs too much room is passed over for the
            // next.
            if (used + more + kHeadroom < budget && SetLevel(dev, t, t->level - 1)) break;
        }
    }

    // With destroy, all records go. Without it the device is prepared for a reset: Direct3D
    // requires default-pool textures to be released first, while the records and managed textures
    // stay for Recreate.
    static void ReleaseAll(Device* dev, bool destroy) {
        if (destroy) {
            while (!dev->textureList.Empty()) Destroy(dev, dev->textureList.Last());
            dev->textures.Release();
            dev->textureList.Release();
            dev->boundStages = 0;
            return;
        }
        for (Texture* t : dev->textureList) {
            if (t->pool == D3DPOOL_DEFAULT) {
                if (t->texture) t->texture->Release();
                if (t->staging) t->staging->Release();
                t->texture = nullptr;
                t->staging = nullptr;
            }
        }
        // Only the mirror of the stages is cleared, so that the next Bind sets every texture anew.
        for (uint32_t s = 0; s < 7; ++s) dev->stageIds[s] = kNone;
        dev->boundStages = 0;
    }

    // Rebuilds what has no texture, both those ReleaseAll dropped and those whose creation failed
    // before. The formats are asked for first, because Create chooses by them.
    static void Recreate(Device* dev) {
        QueryFormats(dev);
        // Collected in a separate array, since Destroy and Create change textureList.
        Array<Texture*> rebuild;
        for (Texture* t : dev->textureList)
            if (!t->texture) rebuild.Add(t);
        // Render targets come first and, within a group, the largest, so that the big default-pool
        // requests meet the emptiest memory.
        std::sort(rebuild.begin(), rebuild.end(), [](const Texture* a, const Texture* b) {
            bool ta = a->flags & DxTexRenderTarget, tb = b->flags & DxTexRenderTarget;
            if (ta != tb) return ta;
            if (B::kHighPriorityFirst) {
                bool ha = a->flags & DxTexHighPriority, hb = b->flags & DxTexHighPriority;
                if (ha != hb) return ha;
            }
            return a->bytes > b->bytes;
        });
        for (Texture* t : rebuild) {
            // Read before Destroy frees the record. Create then asks the renderer for size and
            // formats again.
            uint32_t id = t->id;
            Destroy(dev, t);
            Create(dev, id);
        }
    }

    // Gives out level 0 of a texture as a surface, or a system-memory copy of it for reading back
    // a target. On GrDdiOk the caller owns one reference on the surface; otherwise it is null.
    // Format and size are written even on failure.
    static uint32_t GetTarget(Device* dev, uint32_t id, bool readBack, bool mustBeTarget, uint32_t* format,
                              uint32_t* width, uint32_t* height, typename B::Surface** surface) {
        *surface = nullptr;
        Texture* t = Find(dev, id);
        if (!t) t = Create(dev, id);
        *format = t->format;
        *width = t->width;
        *height = t->height;
        bool target = (t->flags & DxTexRenderTarget) != 0;
        if (mustBeTarget && !target) return GrDdiFailure;
        ED_ASSERT(t->kind == 0, B::kSource, 605); // targets and copies are two-dimensional
        if (t->kind != 0) return GrDdiFailure;
        if (!t->texture) return 8; // out of video memory
        auto* tex = static_cast<typename B::Texture*>(t->texture);
        typename B::Surface* level0 = nullptr;
        // This adds a reference, which each path below either hands to the caller or releases.
        DxCheckResultIn(tex->GetSurfaceLevel(0, &level0), B::kSource, 610);
        // A texture that is not a target needs no copy for reading, because managed textures can
        // be locked directly.
        if (!readBack || !target) {
            *surface = level0;
            return GrDdiOk;
        }
        // One level is enough, since only level 0 is read back. The copy is kept for the next
        // read-back.
        if (!t->staging && FAILED(B::CreateTexture(dev, t->width, t->height, 1, 0,
                                                   static_cast<D3DFORMAT>(D3dFormat(t->format)), D3DPOOL_SYSTEMMEM,
                                                   &t->staging))) {
            t->staging = nullptr;
            level0->Release();
            return 8;
        }
        typename B::Surface* copy = nullptr;
        DxCheckResultIn(t->staging->GetSurfaceLevel(0, &copy), B::kSource, 620);
        HRESULT hr = B::CopyTarget(dev, level0, copy);
        level0->Release();
        if (SUCCEEDED(hr)) {
            *surface = copy;
            return GrDdiOk;
        }
        copy->Release();
        // An internal driver error asks for the device to be rebuilt, whereas a lost device is
        // only reported to the caller.
        if (hr == D3DERR_DRIVERINTERNALERROR) {
            B::RequestRebuild(dev);
            return GrDdiInternal;
        }
        if (hr == D3DERR_DEVICELOST) return GrDdiDeviceLost;
        if (hr == D3DERR_NOTAVAILABLE) return GrDdiFailure;
        // Failures not expected from a copy go to the check, unlike the three answered above.
        DxCheckResultIn(hr, B::kSource, 640);
        return GrDdiFailure;
    }
};
