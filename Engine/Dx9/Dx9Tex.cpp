// Dx9Tex: textures of the Direct3D 9 back end.
#include "Engine/Dx9/Dx9Tex.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/Dx9Buffer.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr char kSource[] = "Dx9Tex";
constexpr uint32_t kNoFormat = 23;

struct FormatRow {
    D3DFORMAT d3d;
    bool alpha;
};
const FormatRow kFormats[23] = {
    {D3DFMT_A8R8G8B8, true},  {D3DFMT_X8R8G8B8, false}, {D3DFMT_A4R4G4B4, true}, {D3DFMT_A1R5G5B5, true},
    {D3DFMT_R8G8B8, false},   {D3DFMT_R5G6B5, false},   {D3DFMT_X1R5G5B5, false}, {D3DFMT_R32F, false},
    {D3DFMT_A8L8, true},      {D3DFMT_A4L4, true},      {D3DFMT_UNKNOWN, false},  {D3DFMT_L8, false},
    {D3DFMT_A8, true},        {D3DFMT_UNKNOWN, false},  {D3DFMT_V8U8, false},     {D3DFMT_DXT1, true},
    {D3DFMT_DXT2, true},      {D3DFMT_DXT3, true},      {D3DFMT_DXT4, true},      {D3DFMT_DXT5, true},
    {D3DFMT_UNKNOWN, true},   {D3DFMT_DXT5, false},     {D3DFMT_DXT5, false},
};

void Touch(Dx9Device* dev, Dx9Texture* t, float priority, bool setPriority) {
    if (t->lastUse != dev->frame) {
        dev->frameBytes += t->bytes;
        t->lastUse = dev->frame;
        if (setPriority) t->priority = priority;
    } else if (setPriority && priority < t->priority) {
        t->priority = priority;
    }
    Array<Dx9Texture*>& list = dev->textureList;
    if (!list.Empty() && list.Last() != t) {
        for (uint32_t i = 0; i < list.Count(); ++i) {
            if (list[i] == t) {
                list.RemoveAt(i);
                break;
            }
        }
        list.Add(t);
    }
}

void Destroy(Dx9Device* dev, Dx9Texture* t) {
    if (t->id < dev->textures.Count() && dev->textures[t->id] == t) dev->textures[t->id] = nullptr;
    if (t->level > dev->lodBias && dev->reducedTextures) --dev->reducedTextures;
    for (uint32_t s = 0; s < dev->boundStages; ++s) {
        if (dev->stageIds[s] == t->id) {
            if (dev->device) dev->device->SetTexture(s, nullptr);
            dev->stageIds[s] = 0xFFFFFFFFu;
        }
    }
    DxReleaseAndNull(t->texture);
    DxReleaseAndNull(t->staging);
    Array<Dx9Texture*>& list = dev->textureList;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i] == t) {
            list.RemoveAt(i);
            break;
        }
    }
    MemFree(t);
}

// Moves a texture's most detailed level; false when nothing changed.
bool SetLevel(Dx9Device* dev, Dx9Texture* t, uint32_t target) {
    if (!t->texture || (t->flags & DxTexFixedLevel) || t->pool != D3DPOOL_MANAGED) return false;
    if (t->width <= 4 && t->height <= 4) return false;
    uint32_t level = target < t->levels ? target : t->levels - 1;
    if (level == t->level) return false;
    bool wasReduced = t->level > dev->lodBias;
    t->texture->SetLOD(level);
    t->level = level;
    bool isReduced = t->level > dev->lodBias;
    if (isReduced && !wasReduced) ++dev->reducedTextures;
    if (!isReduced && wasReduced && dev->reducedTextures) --dev->reducedTextures;
    t->bytes = DxTextureBytes(t, t->level);
    return true;
}

void Upload(Dx9Device* dev, Dx9Texture* t) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (t->kind == 2) {
        auto* cube = static_cast<IDirect3DCubeTexture9*>(t->texture);
        if (!cb.DdiTextureCubeBlt) return;
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t l = 0; l < t->levels; ++l) {
                D3DLOCKED_RECT lr;
                if (FAILED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), l, &lr, nullptr, 0))) continue;
                cb.DdiTextureCubeBlt(t->id, face, lr.pBits, t->format, static_cast<uint32_t>(lr.Pitch), l);
                cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), l);
            }
        }
    } else {
        auto* tex = static_cast<IDirect3DTexture9*>(t->texture);
        if (!cb.DdiTextureBlt) return;
        for (uint32_t l = 0; l < t->levels; ++l) {
            D3DLOCKED_RECT lr;
            if (FAILED(tex->LockRect(l, &lr, nullptr, 0))) continue;
            GrDdiTextureTarget target{t->format, static_cast<uint32_t>(lr.Pitch), l};
            cb.DdiTextureBlt(t->id, lr.pBits, &target);
            tex->UnlockRect(l);
        }
    }
    (void)dev;
}

HRESULT CreateD3d(Dx9Device* dev, Dx9Texture* t, D3DFORMAT format, DWORD usage, D3DPOOL pool, uint32_t w, uint32_t h,
                  uint32_t levels) {
    if (t->kind == 2) {
        IDirect3DCubeTexture9* cube = nullptr;
        HRESULT hr = dev->device->CreateCubeTexture(w, levels, usage, format, pool, &cube, nullptr);
        t->texture = cube;
        return hr;
    }
    IDirect3DTexture9* tex = nullptr;
    HRESULT hr = dev->device->CreateTexture(w, h, levels, usage, format, pool, &tex, nullptr);
    t->texture = tex;
    return hr;
}

} // namespace

uint32_t Dx9TextureD3dFormat(uint32_t f) { return f < 23 ? static_cast<uint32_t>(kFormats[f].d3d) : 0u; }

uint32_t DxTextureBytes(const Dx9Texture* t, uint32_t level) {
    uint32_t l = t->levels > 1 ? level : 0;
    uint64_t w = t->width >> l ? t->width >> l : 1;
    uint64_t h = t->height >> l ? t->height >> l : 1;
    uint64_t bytes = w * h * t->bits / 8;
    if (t->levels > 1) bytes = bytes * 4 / 3;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

uint32_t Dx9SurfaceBytes(const D3DSURFACE_DESC& d) {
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
    uint64_t bytes = static_cast<uint64_t>(d.Width) * d.Height * bits / 8;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

void Dx9TextureQueryFormats(Dx9Device* dev) {
    IDirect3D9* d3d = Dx9BindGet();
    ED_ASSERT(d3d && dev->device, kSource, 100);
    IDirect3DSurface9* depth = nullptr;
    Dx9CheckResult(dev->device->GetDepthStencilSurface(&depth), kSource, 102);
    ED_ASSERT(depth, kSource, 103);
    D3DSURFACE_DESC dd;
    Dx9CheckResult(depth->GetDesc(&dd), kSource, 105);
    depth->Release();
    D3DDISPLAYMODE mode;
    Dx9CheckResult(dev->device->GetDisplayMode(0, &mode), kSource, 108);
    dev->textureFormats = dev->targetFormats = 0;
    dev->adapter.caps &= ~(0x80000u | 0x100000u);
    auto type = static_cast<D3DDEVTYPE>(dev->adapter.deviceType);
    for (uint32_t f = 0; f < 23; ++f) {
        D3DFORMAT fmt = kFormats[f].d3d;
        if (fmt == D3DFMT_UNKNOWN) continue;
        if ((dev->adapter.quirks & 0x8000) && (f == 0 || f == 1 || f == 4)) continue;
        HRESULT hr = d3d->CheckDeviceFormat(dev->adapter.ordinal, type, mode.Format, 0, D3DRTYPE_TEXTURE, fmt);
        ED_ASSERT(SUCCEEDED(hr) || hr == D3DERR_NOTAVAILABLE, kSource, 120);
        if (SUCCEEDED(hr)) dev->textureFormats |= 1u << f;
        if (dev->adapter.quirks & 0x1000) continue;
        hr = d3d->CheckDeviceFormat(dev->adapter.ordinal, type, mode.Format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                    fmt);
        ED_ASSERT(SUCCEEDED(hr) || hr == D3DERR_NOTAVAILABLE, kSource, 125);
        if (FAILED(hr)) continue;
        hr = d3d->CheckDepthStencilMatch(dev->adapter.ordinal, type, mode.Format, fmt, dd.Format);
        ED_ASSERT(SUCCEEDED(hr) || hr == D3DERR_NOTAVAILABLE, kSource, 128);
        if (FAILED(hr)) continue;
        dev->targetFormats |= 1u << f;
        dev->adapter.caps |= 0x80000;
        if (kFormats[f].alpha) dev->adapter.caps |= 0x100000;
    }
}

Dx9Texture* Dx9TextureFind(Dx9Device* dev, uint32_t id) {
    return id < dev->textures.Count() ? dev->textures[id] : nullptr;
}

Dx9Texture* Dx9TextureCreate(Dx9Device* dev, uint32_t id) {
    if (id >= dev->textures.Count()) dev->textures.Extend(id + 1, true);
    ED_ASSERT(dev->textures[id] == nullptr, kSource, 200);
    const GrDdiCallbacks& cb = Dx9Callbacks();
    void* mem = MemAlloc(sizeof(Dx9Texture), 0, kSource, 203);
    MemZero(mem, sizeof(Dx9Texture));
    auto* t = new (mem) Dx9Texture;
    t->device = dev;
    t->id = id;
    t->priority = std::numeric_limits<float>::infinity();
    t->pool = D3DPOOL_MANAGED;
    t->format = kNoFormat;
    t->lastUse = dev->frame;
    t->kind = cb.DdiTextureGetKind ? cb.DdiTextureGetKind(id) : 0;
    ED_ASSERT(t->kind == 0 || t->kind == 2, kSource, 210);
    if (cb.DdiTextureDescribe) cb.DdiTextureDescribe(id, &t->width, &t->height, &t->levels, &t->flags);
    // Sizes from the renderer are trusted only within what a texture can be.
    if (t->width == 0 || t->height == 0 || t->width > 16384 || t->height > 16384) t->width = t->height = 0;
    if (t->levels == 0 || t->levels > 15) t->levels = 1;
    if (t->kind == 2 && !(dev->adapter.caps & DxCapsCubeMip)) t->levels = 1;

    bool target = (t->flags & DxTexRenderTarget) != 0;
    for (uint32_t n = 0; cb.DdiTextureGetFormat; ++n) {
        uint32_t format = 0, bits = 0;
        if (!cb.DdiTextureGetFormat(id, n, &format, &bits)) break;
        if (format >= 23) continue;
        if (format == 15 && (t->flags & DxTexNoDxt1) && (dev->adapter.quirks & 0x200000)) continue;
        if (target) {
            if (bits == 16 && (dev->adapter.quirks & 0x4)) {
                uint32_t bb = dev->displayFormat;
                if (bb != D3DFMT_R5G6B5 && bb != D3DFMT_X1R5G5B5 && bb != D3DFMT_A1R5G5B5 && bb != D3DFMT_A4R4G4B4 &&
                    bb != D3DFMT_X4R4G4B4)
                    continue;
            }
            if (!(dev->targetFormats >> format & 1)) continue;
        } else if (!(dev->textureFormats >> format & 1)) {
            continue;
        }
        t->format = format;
        t->bits = bits;
        break;
    }
    if (target && t->format != kNoFormat && !(dev->targetFormats >> t->format & 1)) {
        LogPrintfA(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", t->format,
                   dev->displayFormat, dev->textureFormats, dev->targetFormats, dev->adapter.caps);
        ED_ASSERT(false, kSource, 240);
    }
    D3DFORMAT d3dFormat = t->format < 23 ? kFormats[t->format].d3d : D3DFMT_UNKNOWN;
    if (d3dFormat != D3DFMT_UNKNOWN && t->width && dev->device) {
        DWORD usage = target ? D3DUSAGE_RENDERTARGET : 0;
        D3DPOOL pool = target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        t->pool = pool;
        HRESULT hr = CreateD3d(dev, t, d3dFormat, usage, pool, t->width, t->height, t->levels);
        if (FAILED(hr) && target) {
            dev->device->EvictManagedResources();
            if (!dev->batchOpen) DxBufferDestroyAll(dev);
            hr = CreateD3d(dev, t, d3dFormat, usage, pool, t->width, t->height, t->levels);
        }
        if (FAILED(hr)) t->texture = nullptr;
    } else if (dev->device) {
        // No usable format: a small placeholder that is never filled.
        t->flags &= ~DxTexRenderTarget;
        target = false;
        t->width = t->height = 4;
        t->levels = 1;
        t->bits = 16;
        if (FAILED(CreateD3d(dev, t, D3DFMT_A4R4G4B4, 0, D3DPOOL_MANAGED, 4, 4, 1))) t->texture = nullptr;
        d3dFormat = D3DFMT_UNKNOWN;
    }
    if (t->texture) {
        if (t->flags & DxTexHighPriority) {
            t->texture->SetPriority(1);
            t->texture->PreLoad();
        }
        if (t->pool == D3DPOOL_MANAGED && !(t->flags & DxTexFixedLevel) && (t->width > 4 || t->height > 4) &&
            dev->lodBias) {
            uint32_t start = dev->lodBias - ((t->flags & DxTexOneLevelMore) ? 1 : 0);
            if (start > t->levels - 1) start = t->levels - 1;
            if (start) t->texture->SetLOD(start);
            t->level = start;
            if (t->level > dev->lodBias) ++dev->reducedTextures;
        }
        if (d3dFormat != D3DFMT_UNKNOWN && !target) Upload(dev, t);
    }
    t->bytes = DxTextureBytes(t, t->level);
    dev->textures[id] = t;
    dev->textureList.Add(t);
    if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 11, id);
    return t;
}

void Dx9TextureBind(Dx9Device* dev, uint32_t count, const uint32_t* ids, float priority) {
    ED_ASSERT(count <= 7, kSource, 300);
    for (uint32_t s = dev->boundStages; s < 7; ++s) dev->stageIds[s] = 0xFFFFFFFFu;
    for (uint32_t s = dev->boundStages; s-- > 0;) {
        if ((s >= count || ids[s] == 0xFFFFFFFFu) && dev->stageIds[s] != 0xFFFFFFFFu) {
            Dx9CheckResult(dev->device->SetTexture(s, nullptr), kSource, 310);
            dev->stageIds[s] = 0xFFFFFFFFu;
        }
    }
    for (uint32_t s = count; s-- > 0;) {
        uint32_t id = ids[s];
        if (id == dev->stageIds[s] || id == 0xFFFFFFFFu) continue;
        Dx9Texture* t = Dx9TextureFind(dev, id);
        if (!t) t = Dx9TextureCreate(dev, id);
        Touch(dev, t, priority, true);
        if (t->texture) Dx9CheckResult(dev->device->SetTexture(s, t->texture), kSource, 320);
        dev->stageIds[s] = id;
    }
    if (count > dev->boundStages) dev->boundStages = count;
}

void Dx9TextureUnbindAll(Dx9Device* dev) {
    for (uint32_t s = dev->boundStages; s-- > 0;) {
        if (dev->stageIds[s] != 0xFFFFFFFFu) Dx9CheckResult(dev->device->SetTexture(s, nullptr), kSource, 330);
        dev->stageIds[s] = 0xFFFFFFFFu;
    }
    dev->boundStages = 0;
}

void Dx9TexturePrefetch(Dx9Device* dev, const GrDdiWantedTexturesRecord* r) {
    // The bit set follows the record; the walk has checked its size against the block.
    uint64_t need = sizeof(GrDdiWantedTexturesRecord) + static_cast<uint64_t>(r->wordCount) * 4;
    if (need > r->h.size) {
        LogPrintfA(2, "Dx9Tex: prefetch record of %u bytes cannot hold %u words\n", r->h.size, r->wordCount);
        return;
    }
    const auto* words = reinterpret_cast<const uint8_t*>(r + 1);
    for (uint32_t k = 0; k < r->wordCount; ++k) {
        uint32_t bits;
        MemCopy(&bits, words + k * 4, 4);
        for (uint32_t b = 32; b-- > 0;) {
            if (!(bits >> b & 1)) continue;
            uint32_t id = k * 32 + b;
            Dx9Texture* t = Dx9TextureFind(dev, id);
            if (!t) t = Dx9TextureCreate(dev, id);
            Touch(dev, t, 0.0f, false);
        }
    }
}

void Dx9TextureUpdate(Dx9Device* dev, const GrDdiCommand* record) {
    if (record->size < sizeof(GrDdiTextureChangedRecord)) return;
    const auto* r = reinterpret_cast<const GrDdiTextureChangedRecord*>(record);
    Dx9Texture* t = Dx9TextureFind(dev, r->textureId);
    if (!t || !t->texture) return;
    ED_ASSERT(t->kind == 0, kSource, 400);
    auto* tex = static_cast<IDirect3DTexture9*>(t->texture);
    if (t->pool == D3DPOOL_DEFAULT && !t->staging) {
        D3DFORMAT f = kFormats[t->format].d3d;
        if (FAILED(dev->device->CreateTexture(t->width, t->height, t->levels, 0, f, D3DPOOL_SYSTEMMEM, &t->staging,
                                              nullptr)))
            return;
    }
    uint32_t rect[4] = {r->x0, r->y0, r->x1 < t->width ? r->x1 : t->width, r->y1 < t->height ? r->y1 : t->height};
    if (rect[0] >= rect[2] || rect[1] >= rect[3]) return;
    IDirect3DTexture9* target = t->staging ? t->staging : tex;
    void* bits[16] = {};
    uint32_t pitches[16] = {};
    uint32_t locked = 0;
    for (; locked < t->levels && locked < 16; ++locked) {
        D3DLOCKED_RECT lr;
        if (FAILED(target->LockRect(locked, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE))) break;
        bits[locked] = lr.pBits;
        pitches[locked] = static_cast<uint32_t>(lr.Pitch);
    }
    if (locked == t->levels && Dx9Callbacks().DdiTextureBltRect) {
        int32_t position[2] = {static_cast<int32_t>(rect[0]), static_cast<int32_t>(rect[1])};
        uint32_t size[2] = {t->width, t->height};
        Dx9Callbacks().DdiTextureBltRect(t->id, bits, t->format, position, size, pitches, rect, t->levels);
    }
    for (uint32_t l = 0; l < locked; ++l) target->UnlockRect(l);
    RECT dirty{static_cast<LONG>(rect[0]), static_cast<LONG>(rect[1]), static_cast<LONG>(rect[2]),
               static_cast<LONG>(rect[3])};
    target->AddDirtyRect(&dirty);
    if (t->staging) dev->device->UpdateTexture(t->staging, tex);
}

void Dx9TextureRelease(Dx9Device* dev, uint32_t id) {
    Dx9Texture* t = Dx9TextureFind(dev, id);
    if (!t) return;
    ED_ASSERT(dev->renderTarget != id, kSource, 500);
    Destroy(dev, t);
}

bool Dx9TextureGetSize(Dx9Device* dev, uint32_t id, uint32_t* width, uint32_t* height) {
    Dx9Texture* t = Dx9TextureFind(dev, id);
    if (!t) return false;
    *width = t->width;
    *height = t->height;
    return true;
}

void Dx9TextureSetLodBias(Dx9Device* dev, uint32_t bias) {
    if (bias == dev->lodBias) return;
    dev->lodBias = bias;
    dev->reducedTextures = 0;
    if (dev->lost) return;
    for (Dx9Texture* t : dev->textureList) {
        uint32_t level = bias == 0 ? 0 : (t->flags & DxTexOneLevelMore) ? bias - 1 : bias;
        SetLevel(dev, t, level);
    }
}

void Dx9TextureBudget(Dx9Device* dev, uint32_t surfaceBytes) {
    uint64_t budget = dev->videoMemory;
    if (budget == 0 || surfaceBytes >= budget / 8 * 7) return;
    uint64_t used = static_cast<uint64_t>(dev->frameBytes) + surfaceBytes;
    Array<Dx9Texture*> candidates;
    if (used > budget) {
        dev->lastOverBudget = dev->frame;
        for (Dx9Texture* t : dev->textureList)
            if (t->lastUse == dev->frame && !(t->flags & (DxTexFixedLevel | DxTexNoBudget)) &&
                t->pool == D3DPOOL_MANAGED && t->level + 1 < t->levels)
                candidates.Add(t);
        std::sort(candidates.begin(), candidates.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
            return a->level != b->level ? a->level < b->level : a->priority > b->priority;
        });
        uint32_t done = 0;
        for (Dx9Texture* t : candidates) {
            if (used <= budget || done == 4) break;
            uint32_t before = t->bytes;
            if (SetLevel(dev, t, t->level + 1)) {
                used = used - before + t->bytes;
                ++done;
            }
        }
        return;
    }
    constexpr uint64_t kHeadroom = 1048576;
    if (dev->reducedTextures == 0 || dev->frame - dev->lastOverBudget <= 600 || used + kHeadroom >= budget) return;
    for (Dx9Texture* t : dev->textureList)
        if (t->lastUse == dev->frame && !(t->flags & (DxTexFixedLevel | DxTexNoBudget)) && t->pool == D3DPOOL_MANAGED &&
            t->level > dev->lodBias)
            candidates.Add(t);
    std::sort(candidates.begin(), candidates.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
        return a->level != b->level ? a->level > b->level : a->priority < b->priority;
    });
    for (Dx9Texture* t : candidates) {
        if (used + kHeadroom >= budget) break;
        uint32_t more = DxTextureBytes(t, t->level - 1) - t->bytes;
        if (used + more + kHeadroom < budget && SetLevel(dev, t, t->level - 1)) break;
    }
}

void Dx9TextureReleaseAll(Dx9Device* dev, bool destroy) {
    if (destroy) {
        while (!dev->textureList.Empty()) Destroy(dev, dev->textureList.Last());
        dev->textures.Release();
        dev->textureList.Release();
        dev->boundStages = 0;
        return;
    }
    for (Dx9Texture* t : dev->textureList) {
        if (t->pool == D3DPOOL_DEFAULT) {
            DxReleaseAndNull(t->texture);
            DxReleaseAndNull(t->staging);
        }
    }
    for (uint32_t s = 0; s < 7; ++s) dev->stageIds[s] = 0xFFFFFFFFu;
    dev->boundStages = 0;
}

void Dx9TextureRecreate(Dx9Device* dev) {
    Dx9TextureQueryFormats(dev);
    Array<Dx9Texture*> rebuild;
    for (Dx9Texture* t : dev->textureList)
        if (!t->texture) rebuild.Add(t);
    std::sort(rebuild.begin(), rebuild.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
        bool ta = a->flags & DxTexRenderTarget, tb = b->flags & DxTexRenderTarget;
        if (ta != tb) return ta;
        bool ha = a->flags & DxTexHighPriority, hb = b->flags & DxTexHighPriority;
        if (ha != hb) return ha;
        return a->bytes > b->bytes;
    });
    for (Dx9Texture* t : rebuild) {
        uint32_t id = t->id;
        Destroy(dev, t);
        Dx9TextureCreate(dev, id);
    }
}

uint32_t Dx9TextureGetTarget(Dx9Device* dev, uint32_t id, bool readBack, bool mustBeTarget, uint32_t* format,
                             uint32_t* width, uint32_t* height, IDirect3DSurface9** surface) {
    *surface = nullptr;
    Dx9Texture* t = Dx9TextureFind(dev, id);
    if (!t) t = Dx9TextureCreate(dev, id);
    *format = t->format;
    *width = t->width;
    *height = t->height;
    bool target = (t->flags & DxTexRenderTarget) != 0;
    if (mustBeTarget && !target) return GrDdiFailure;
    ED_ASSERT(t->kind == 0, kSource, 600);
    if (!t->texture) return Dx9OutOfVideoMemory;
    auto* tex = static_cast<IDirect3DTexture9*>(t->texture);
    IDirect3DSurface9* level0 = nullptr;
    Dx9CheckResult(tex->GetSurfaceLevel(0, &level0), kSource, 610);
    if (!readBack || !target) {
        *surface = level0;
        return GrDdiOk;
    }
    if (!t->staging &&
        FAILED(dev->device->CreateTexture(t->width, t->height, 1, 0, kFormats[t->format].d3d, D3DPOOL_SYSTEMMEM,
                                          &t->staging, nullptr))) {
        t->staging = nullptr;
        level0->Release();
        return Dx9OutOfVideoMemory;
    }
    IDirect3DSurface9* copy = nullptr;
    Dx9CheckResult(t->staging->GetSurfaceLevel(0, &copy), kSource, 620);
    HRESULT hr = dev->device->GetRenderTargetData(level0, copy);
    level0->Release();
    if (SUCCEEDED(hr)) {
        *surface = copy;
        return GrDdiOk;
    }
    copy->Release();
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        Dx9DevRequestRebuild(dev);
        return GrDdiInternal;
    }
    if (hr == D3DERR_DEVICELOST) return GrDdiDeviceLost;
    if (hr == D3DERR_NOTAVAILABLE) return GrDdiFailure;
    Dx9CheckResult(hr, kSource, 640);
    return GrDdiFailure;
}
