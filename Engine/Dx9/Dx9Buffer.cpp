// Dx9Buffer: the buffer sub-allocator, the per-device geometry caches and the uploads of
// geosets and dynasets (CPU skinning and back-to-front triangle order included).
#include "Engine/Dx9/Dx9Buffer.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <new>

namespace {

constexpr char kSource[] = "Dx9Buffer";
constexpr uint32_t kSortFlags = 0x20000 | 0x40000 | 0x80000;

bool g_outputFaultLogged;
Array<float> g_depths;       // per-vertex depths of the triangle sort
Array<uint16_t> g_sortIndices; // the indices being sorted (the renderer's array stays untouched)

template <class T>
T* NewZeroed(uint32_t line) {
    void* mem = MemAlloc(sizeof(T), 0, kSource, static_cast<int>(line));
    MemZero(mem, sizeof(T));
    return new (mem) T;
}

template <class T>
void Delete(T* p) {
    p->~T();
    MemFree(p);
}

template <class T>
void RemoveValue(Array<T*>& a, T* v) {
    for (uint32_t i = 0; i < a.Count(); ++i) {
        if (a[i] == v) {
            a.RemoveAt(i);
            return;
        }
    }
}

void CheckLive(const DxBufferAlloc* a) { ED_ASSERT(a && a->mark == DxBufferLiveMark, kSource, 100); }

DxBufferManager* Manager(Dx9Device* dev) {
    if (!dev->buffers) {
        dev->buffers = NewZeroed<DxBufferManager>(110);
        dev->buffers->frame = 1;
    }
    return dev->buffers;
}

// Detaches every allocation of the chunk's ring: they stay valid records without storage.
void DetachRing(DxBufferChunk* c) {
    for (DxBufferAlloc* a : c->ring) {
        a->chunk = nullptr;
        a->ringIndex = kDxNone;
    }
    c->ring.Truncate(0);
}

void DestroyChunk(Dx9Device* dev, DxBufferChunk* c) {
    DxBufferManager* m = dev->buffers;
    DxReleaseAndNull(c->indices);
    DxReleaseAndNull(c->vertices);
    DetachRing(c);
    RemoveValue(m->chunks, c);
    for (int k = 0; k < 2; ++k) {
        RemoveValue(m->pooled[k], c);
        RemoveValue(m->dedicated[k], c);
    }
    if (dev->boundIndices == c) dev->boundIndices = nullptr;
    if (dev->boundVertices == c) dev->boundVertices = nullptr;
    Delete(c);
}

DxBufferChunk* CreateChunk(Dx9Device* dev, bool vertices, uint32_t size, bool dynamic) {
    DxBufferManager* m = dev->buffers;
    DxBufferChunk* c = NewZeroed<DxBufferChunk>(200);
    c->size = size;
    c->dynamic = dynamic;
    c->lastBind = m->frame;
    c->lastLock = 0;
    DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | (dev->softwareVp ? D3DUSAGE_SOFTWAREPROCESSING : 0);
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 3; ++attempt) {
        D3DPOOL pool = attempt < 2 ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
        hr = vertices ? dev->device->CreateVertexBuffer(size, usage, 0, pool, &c->vertices, nullptr)
                      : dev->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, &c->indices, nullptr);
        if (SUCCEEDED(hr) || hr == D3DERR_DRIVERINTERNALERROR) break;
        if (attempt == 0) dev->device->EvictManagedResources();
    }
    if (FAILED(hr)) {
        Delete(c);
        if (hr == D3DERR_DRIVERINTERNALERROR) Dx9DevRequestRebuild(dev);
        else if (hr == E_OUTOFMEMORY) MemOutOfMemory(kSource, 230);
        return nullptr;
    }
    m->chunks.Add(c);
    return c;
}

void JoinRing(DxBufferChunk* c, DxBufferAlloc* a) {
    a->chunk = c;
    a->ringIndex = c->ring.Add(a) - 1;
}

void LeaveRing(DxBufferAlloc* a) {
    DxBufferChunk* c = a->chunk;
    if (!c) return;
    uint32_t i = a->ringIndex;
    ED_ASSERT(i < c->ring.Count() && c->ring[i] == a, kSource, 260);
    c->ring.RemoveAtSwap(i);
    if (i < c->ring.Count()) c->ring[i]->ringIndex = i;
    a->chunk = nullptr;
}

void LeaveFrameList(DxBufferManager* m, DxBufferAlloc* a) {
    uint32_t i = a->frameIndex;
    if (i == kDxNone) return;
    m->frameList.RemoveAtSwap(i);
    if (i < m->frameList.Count()) m->frameList[i]->frameIndex = i;
    a->frameIndex = kDxNone;
}

void AddToFrameList(DxBufferManager* m, DxBufferAlloc* a) {
    if (a->frameIndex == kDxNone) a->frameIndex = m->frameList.Add(a) - 1;
}

DxBufferAlloc* Allocate(Dx9Device* dev, bool vertices, uint32_t fvf, uint32_t stride, uint32_t count, bool dynamic) {
    DxBufferManager* m = Manager(dev);
    uint64_t bytes = static_cast<uint64_t>(count) * stride;
    if (bytes == 0 || bytes > 0x7FFFFFFFu) return nullptr;
    auto size = static_cast<uint32_t>(bytes);
    DxBufferAlloc* a = NewZeroed<DxBufferAlloc>(300);
    a->mark = DxBufferLiveMark;
    a->fvf = fvf;
    a->stride = stride;
    a->size = size;
    a->frameIndex = kDxNone;
    a->ringIndex = kDxNone;
    int kind = vertices ? 1 : 0;
    if (size >= kDxLargeAlloc) {
        DxBufferChunk* c = CreateChunk(dev, vertices, size, dynamic);
        if (!c) {
            Delete(a);
            return nullptr;
        }
        m->dedicated[kind].Add(c);
        a->offset = 0;
        a->reserved = size;
        c->live = size;
        JoinRing(c, a);
    } else {
        DxBufferChunk* found = nullptr;
        uint32_t gap = 0;
        for (DxBufferChunk* c : m->pooled[kind]) {
            if (c->dynamic != static_cast<uint32_t>(dynamic)) continue;
            uint32_t g = (stride - c->used % stride) % stride;
            uint32_t room = c->size - c->used;
            if (size <= room && size + g <= room) {
                found = c;
                gap = g;
                break;
            }
        }
        if (!found) {
            found = CreateChunk(dev, vertices, kDxChunkSize, dynamic);
            if (!found) {
                Delete(a);
                return nullptr;
            }
            m->pooled[kind].InsertAt(0, found);
            gap = 0;
        }
        a->offset = found->used + gap;
        a->reserved = size + gap;
        found->used += a->reserved;
        found->live += a->reserved;
        JoinRing(found, a);
    }
    a->allIndex = m->all.Add(a) - 1;
    if (dynamic) AddToFrameList(m, a);
    return a;
}

void LogOutputFault(bool dynamic, const char* what, const char* part, const void* dest, uint32_t size) {
    if (g_outputFaultLogged) return;
    g_outputFaultLogged = true;
    LogPrintfA(2, "Exception while outputting %s %s %s to 0x%08x size %u.\n", dynamic ? "dynamic" : "static", what,
               part, static_cast<unsigned>(reinterpret_cast<uintptr_t>(dest)), size);
}

struct DynasetCall {
    const GrDdiCallbacks* cb;
    Dx9DrawItem* item;
    void* vertices;
    uint32_t grFvf;
    uint32_t indexCount;
    uint16_t* indices;
    const GrMatrix* matrices;
};

void DynasetSteps(void* arg) {
    auto* c = static_cast<DynasetCall*>(arg);
    c->cb->DdiDynasetOutput(c->item->vertexCount, c->vertices, c->grFvf, c->indexCount, c->indices,
                            c->item->geometryId, c->item->snapshotId, c->matrices, &c->item->transformed,
                            c->item->flags);
}

struct ConvertCall {
    const GrDdiCallbacks* cb;
    void* dest;
    uint32_t destFvf;
    const void* source;
    uint32_t sourceFvf;
    uint32_t count;
    const GrMatrix* matrices;
};

void ConvertSteps(void* arg) {
    auto* c = static_cast<ConvertCall*>(arg);
    c->cb->DdiFvfConvert(c->dest, c->destFvf, c->source, c->sourceFvf, c->count, c->matrices);
}

struct CopyCall {
    void* dest;
    const void* source;
    uint32_t bytes;
};

void CopySteps(void* arg) {
    auto* c = static_cast<CopyCall*>(arg);
    MemCopy(c->dest, c->source, c->bytes);
}

// The output format of a vertex set for an item's format needs (renderer GrFvf words).
uint32_t OutputFormat(uint32_t source, uint32_t needs) {
    uint32_t out = source;
    if ((needs & 0x80000) && !(source & 0x8)) out |= 0x4;
    if (needs & 0x100000) out |= 0x4;
    if ((needs & 0x200000) && (!(source & 0x40) || (source & 0x34) == 0x34)) out = (out & ~0x34u) | 0x40;
    return out;
}

// The highest matrix index of a vertex set + 1 (0 for none).
uint32_t MaxMatrixPlusOne(const void* vertices, uint32_t count, uint32_t grFvf) {
    uint32_t stride = DxFvfStride(grFvf);
    uint32_t offset = (grFvf & 0x1) ? 12 : 0;
    uint32_t best = 0;
    const auto* p = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index;
        MemCopy(&index, p + static_cast<size_t>(i) * stride + offset, 4);
        if (index + 1 > best) best = index == 0xFFFFFFFFu ? 0xFFFFFFFFu : index + 1;
    }
    return best;
}

} // namespace

// ---- Allocations -----------------------------------------------------------------------------

DxBufferAlloc* DxBufferAllocVertices(Dx9Device* dev, uint32_t fvf, uint32_t stride, uint32_t count, uint32_t* outFvf,
                                     bool dynamic) {
    ED_ASSERT(fvf != 0 && stride != 0, kSource, 400);
    DxBufferAlloc* a = Allocate(dev, true, fvf, stride, count, dynamic);
    if (a && outFvf) *outFvf = fvf;
    return a;
}

DxBufferAlloc* DxBufferAllocIndices(Dx9Device* dev, uint32_t count, bool dynamic) {
    return Allocate(dev, false, 0, 2, count, dynamic);
}

void* DxBufferLock(Dx9Device* dev, DxBufferAlloc* a) {
    CheckLive(a);
    DxBufferChunk* c = a->chunk;
    if (!c) return nullptr;
    DWORD flags;
    if (dev->adapter.quirks & 0x100) flags = 0;
    else if (c->dynamic && c->lastLock != dev->buffers->frame) flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    else flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    void* p = nullptr;
    HRESULT hr = c->vertices ? c->vertices->Lock(a->offset, a->size, &p, flags)
                             : c->indices->Lock(a->offset, a->size, &p, flags);
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        Dx9DevRequestRebuild(dev);
        return nullptr;
    }
    if (FAILED(hr)) return nullptr;
    c->lastLock = dev->buffers->frame;
    c->lastLockFlags = flags;
    return p;
}

HRESULT DxBufferUnlock(DxBufferAlloc* a) {
    CheckLive(a);
    DxBufferChunk* c = a->chunk;
    if (!c) return D3DERR_INVALIDCALL;
    return c->vertices ? c->vertices->Unlock() : c->indices->Unlock();
}

void DxBufferFree(Dx9Device* dev, DxBufferAlloc* a) {
    CheckLive(a);
    DxBufferManager* m = dev->buffers;
    ED_ASSERT(m, kSource, 500);
    if (DxBufferChunk* c = a->chunk) {
        if (a->reserved == c->size) {
            DestroyChunk(dev, c); // a dedicated chunk goes with its allocation
        } else {
            c->live -= a->reserved;
            LeaveRing(a);
        }
    }
    a->mark = DxBufferDeadMark;
    LeaveFrameList(m, a);
    uint32_t i = a->allIndex;
    ED_ASSERT(i < m->all.Count() && m->all[i] == a, kSource, 510);
    m->all.RemoveAtSwap(i);
    if (i < m->all.Count()) m->all[i]->allIndex = i;
    Delete(a);
}

void DxBufferFreeLater(Dx9Device* dev, DxBufferAlloc* a) {
    CheckLive(a);
    AddToFrameList(dev->buffers, a);
}

void DxBufferTouch(Dx9Device* dev, DxBufferAlloc* a) {
    DxBufferChunk* c = a->chunk;
    if (!c) return;
    DxBufferManager* m = dev->buffers;
    c->lastBind = m->frame;
    if (m->chunks.Last() != c) {
        RemoveValue(m->chunks, c);
        m->chunks.Add(c);
    }
}

void DxBufferGetRange(const DxBufferAlloc* a, uint32_t* first, uint32_t* count) {
    CheckLive(a);
    ED_ASSERT(a->offset % a->stride == 0 && a->size % a->stride == 0, kSource, 600);
    *first = a->offset / a->stride;
    *count = a->size / a->stride;
}

void DxBufferBindIndices(Dx9Device* dev, DxBufferAlloc* a) {
    CheckLive(a);
    ED_ASSERT(dev->buffers, kSource, 620);
    DxBufferTouch(dev, a);
    ED_ASSERT(a->chunk && a->chunk->indices, kSource, 622);
    if (dev->boundIndices != a->chunk) {
        Dx9CheckResult(dev->device->SetIndices(a->chunk->indices), kSource, 624);
        dev->boundIndices = a->chunk;
    }
}

void DxBufferBindVertices(Dx9Device* dev, DxBufferAlloc* a) {
    CheckLive(a);
    ED_ASSERT(dev->buffers && a->chunk && a->chunk->vertices && a->fvf, kSource, 640);
    DxBufferTouch(dev, a);
    if (dev->boundVertices != a->chunk || dev->boundStride != a->stride) {
        Dx9CheckResult(dev->device->SetStreamSource(0, a->chunk->vertices, 0, a->stride), kSource, 644);
        dev->boundVertices = a->chunk;
        dev->boundStride = a->stride;
    }
}

void DxBufferEndFrame(Dx9Device* dev) {
    DxBufferManager* m = dev->buffers;
    if (!m) return;
    while (!m->frameList.Empty()) DxBufferFree(dev, m->frameList.Last());
    for (uint32_t i = 0; i < m->chunks.Count();) {
        DxBufferChunk* c = m->chunks[i];
        if (m->frame - c->lastBind > kDxIdleFrames) {
            DestroyChunk(dev, c); // removes it from the list
            continue;
        }
        if (c->dynamic) {
            c->used = c->live = 0;
        } else if (c->used > c->size / 4 * 3 && c->live < c->size / 4) {
            // Mostly free space behind the fill mark: start the chunk over; its remaining
            // allocations are uploaded again by their owners.
            DetachRing(c);
            c->used = c->live = 0;
            void* p = nullptr;
            if (c->vertices && SUCCEEDED(c->vertices->Lock(0, 0, &p, D3DLOCK_DISCARD))) c->vertices->Unlock();
            if (c->indices && SUCCEEDED(c->indices->Lock(0, 0, &p, D3DLOCK_DISCARD))) c->indices->Unlock();
            c->lastLockFlags = D3DLOCK_DISCARD;
        }
        ++i;
    }
    if (++m->frame == 0) m->frame = 1;
}

void DxBufferDestroyAll(Dx9Device* dev) {
    ED_ASSERT(!dev->batchOpen, kSource, 700);
    if (DxBufferManager* m = dev->buffers) {
        while (!m->chunks.Empty()) DestroyChunk(dev, m->chunks.Last());
        for (DxBufferAlloc* a : m->all) {
            a->mark = DxBufferDeadMark;
            Delete(a);
        }
        Delete(m);
        dev->buffers = nullptr;
    }
    dev->indexCache.Release();
    dev->vertexCache.Release();
    dev->boundIndices = nullptr;
    dev->boundVertices = nullptr;
    dev->boundStride = 0;
    dev->boundFvf = 0;
}

void DxBufferReleaseGeoset(Dx9Device* dev, uint32_t id) {
    if (id >= dev->indexCache.Count()) return;
    DxIndexCacheEntry& e = dev->indexCache[id];
    if (e.alloc) DxBufferFreeLater(dev, e.alloc);
    e = DxIndexCacheEntry{};
}

void DxBufferReleaseVertexSet(Dx9Device* dev, uint32_t id) {
    if (id >= dev->vertexCache.Count()) return;
    DxVertexCacheEntry& e = dev->vertexCache[id];
    if (e.alloc) DxBufferFreeLater(dev, e.alloc);
    e = DxVertexCacheEntry{};
}

// ---- Uploads ---------------------------------------------------------------------------------

bool DxBufferOutputDynaset(Dx9Device* dev, Dx9DrawItem* item, Dx9Upload* out) {
    *out = Dx9Upload{};
    Manager(dev);
    const GrDdiCallbacks& cb = Dx9Callbacks();
    uint32_t grFvf = cb.DdiDynasetGetFvf(item->geometryId);
    item->vertexCount = cb.DdiDynasetGetVertexCount(item->geometryId);
    out->vertexCount = item->vertexCount;
    out->fvf = DxFvfFromGrFvf(grFvf);
    uint32_t stride = DxFvfStride(grFvf);
    if (item->vertexCount == 0) return false;
    out->vertices = DxBufferAllocVertices(dev, out->fvf, stride, item->vertexCount, nullptr, true);
    void* vp = out->vertices ? DxBufferLock(dev, out->vertices) : nullptr;
    const GrMatrix* matrices = cb.DdiGetModelTransforms ? cb.DdiGetModelTransforms(item->modelId, item->slot) : nullptr;
    uint32_t indexCount = cb.DdiDynasetGetIndexCount(item->geometryId);
    void* ip = nullptr;
    if (indexCount) {
        out->indices = DxBufferAllocIndices(dev, indexCount, true);
        ip = out->indices ? DxBufferLock(dev, out->indices) : nullptr;
    }
    bool ok = vp && (indexCount == 0 || ip);
    if (ok) {
        DynasetCall call{&cb, item, vp, grFvf, indexCount, static_cast<uint16_t*>(ip), matrices};
        if (!Dx9GuardCall(&DynasetSteps, &call)) {
            // Whatever the dynaset wrote before the fault is not drawn.
            LogOutputFault(true, "dynaset", "vertices", vp, out->vertices->size);
            ok = false;
        }
    }
    if (ip) DxBufferUnlock(out->indices);
    if (vp) DxBufferUnlock(out->vertices);
    out->transformed = item->transformed;
    return ok;
}

bool DxBufferOutputGeoset(Dx9Device* dev, uint32_t needs, Dx9DrawItem* item, Dx9Upload* out) {
    *out = Dx9Upload{};
    Manager(dev);
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (item->geometryId >= dev->indexCache.Count()) dev->indexCache.Extend(item->geometryId + 1, true);
    if (item->vertexSetId >= dev->vertexCache.Count()) dev->vertexCache.Extend(item->vertexSetId + 1, true);

    bool needVertices = true, needIndices = true;
    {
        DxVertexCacheEntry& v = dev->vertexCache[item->vertexSetId];
        if (v.alloc) {
            CheckLive(v.alloc);
            ED_ASSERT(v.fvf != 0, kSource, 800);
            if (v.alloc->chunk) {
                out->vertices = v.alloc;
                out->fvf = v.fvf;
                out->transformed = v.transformed;
                needVertices = false;
            } else {
                DxBufferFreeLater(dev, v.alloc);
                v.alloc = nullptr;
                v.fvf = v.transformed = 0;
            }
        }
    }
    bool sorted = (item->flags & kSortFlags) != 0;
    {
        DxIndexCacheEntry& e = dev->indexCache[item->geometryId];
        if (e.alloc) {
            CheckLive(e.alloc);
            ED_ASSERT(e.alloc->fvf == 0, kSource, 810);
            if (e.alloc->chunk && !sorted) {
                out->indices = e.alloc;
                out->vertexCount = e.vertexCount;
                needIndices = false;
            } else {
                DxBufferFreeLater(dev, e.alloc);
                e = DxIndexCacheEntry{};
            }
        }
    }
    uint32_t indexCount = 0, geosetVertices = out->vertexCount;
    const uint16_t* indices = nullptr;
    if (needVertices || needIndices) {
        indices = cb.DdiGeosetGetIndices(item->geometryId, &indexCount, &geosetVertices);
        out->vertexCount = geosetVertices;
    }
    item->vertexCount = out->vertexCount;
    bool ok = true;
    bool cpuSkinned = false;

    if (needVertices) {
        uint32_t setCount = 0, sourceFvf = 0;
        const void* source = cb.DdiVertexDataGet(item->vertexSetId, &setCount, &sourceFvf);
        uint32_t outFvf = OutputFormat(sourceFvf, needs);
        const GrMatrix* matrices = nullptr;
        if (outFvf & 0x2) {
            DxVertexCacheEntry& v = dev->vertexCache[item->vertexSetId];
            // The highest matrix index in use, looked at once per vertex set.
            if (v.maxMatrixPlusOne == 0) v.maxMatrixPlusOne = MaxMatrixPlusOne(source, setCount, sourceFvf);
            bool tooMany = v.maxMatrixPlusOne > dev->boneMatrixCount;
            if ((dev->adapter.quirks & 0x20000) || tooMany) {
                cpuSkinned = true;
                outFvf &= ~0x2u;
                matrices = cb.DdiGetModelTransforms ? cb.DdiGetModelTransforms(item->modelId, item->slot) : nullptr;
            }
        }
        uint32_t count = cpuSkinned ? geosetVertices : setCount;
        uint32_t dxFvf = DxFvfFromGrFvf(outFvf);
        DxBufferAlloc* a = count ? DxBufferAllocVertices(dev, dxFvf, DxFvfStride(outFvf), count, nullptr, cpuSkinned)
                                 : nullptr;
        void* p = a ? DxBufferLock(dev, a) : nullptr;
        bool written = false;
        if (p) {
            ConvertCall call{&cb, p, outFvf, source, sourceFvf, count, matrices};
            written = Dx9GuardCall(&ConvertSteps, &call);
            if (!written) LogOutputFault(cpuSkinned, "geoset", "vertices", p, a->size);
            DxBufferUnlock(a);
        }
        out->vertices = a;
        out->fvf = dxFvf;
        out->transformed = (sourceFvf & 0x2) && !(outFvf & 0x2);
        if (!written) {
            if (a) DxBufferFreeLater(dev, a);
            out->vertices = nullptr;
            ok = false;
        } else if (!cpuSkinned) {
            if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 5, item->vertexSetId);
            DxVertexCacheEntry& v = dev->vertexCache[item->vertexSetId];
            ED_ASSERT(v.alloc == nullptr, kSource, 860);
            v.alloc = a;
            v.fvf = dxFvf;
            v.transformed = out->transformed;
        }
    }

    if (needIndices) {
        const uint16_t* from = indices;
        if (sorted && indexCount >= 6 && indices) {
            g_sortIndices.Truncate(0);
            g_sortIndices.Extend(indexCount, false);
            MemCopy(g_sortIndices.Data(), indices, indexCount * 2);
            uint32_t setCount = 0, sourceFvf = 0;
            const void* source = cb.DdiVertexDataGet(item->vertexSetId, &setCount, &sourceFvf);
            const float* planes = cb.DdiGetModelDepthPlanes
                                      ? cb.DdiGetModelDepthPlanes(item->snapshotId, item->modelId, item->slot)
                                      : nullptr;
            if (planes && cb.DdiFvfPlaneDistances && setCount) {
                if (g_depths.Count() < setCount) g_depths.Extend(setCount, true);
                cb.DdiFvfPlaneDistances(g_depths.Data(), source, sourceFvf, setCount, planes);
                DxBufferSortByDepth(item->flags, g_depths.Data(), setCount, indexCount, g_sortIndices.Data());
                from = g_sortIndices.Data();
            }
        }
        DxBufferAlloc* a = indexCount && from ? DxBufferAllocIndices(dev, indexCount, sorted) : nullptr;
        void* p = a ? DxBufferLock(dev, a) : nullptr;
        bool written = false;
        if (p) {
            CopyCall call{p, from, indexCount * 2};
            written = Dx9GuardCall(&CopySteps, &call);
            if (!written) LogOutputFault(sorted, "geoset", "indices", p, a->size);
            DxBufferUnlock(a);
        }
        out->indices = a;
        if (!written) {
            if (a) DxBufferFreeLater(dev, a);
            out->indices = nullptr;
            ok = false;
        } else if (!sorted) {
            if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 4, item->geometryId);
            DxIndexCacheEntry& e = dev->indexCache[item->geometryId];
            e.alloc = a;
            e.vertexCount = geosetVertices;
        }
    }
    if (out->vertices && cb.DdiPerfAdd) cb.DdiPerfAdd(cpuSkinned ? 15 : 14, out->vertices->size / out->vertices->stride);
    return ok && out->vertices && out->indices;
}

// ---- Triangle order ----------------------------------------------------------------------------

namespace {

struct SortKey {
    float key;
    uint16_t i[3];
};

float Key(uint32_t flags, const float* d, uint32_t n, const uint16_t* t) {
    float a = t[0] < n ? d[t[0]] : 0.0f, b = t[1] < n ? d[t[1]] : 0.0f, c = t[2] < n ? d[t[2]] : 0.0f;
    if (flags & 0x20000) return a < b ? (a < c ? a : c) : (b < c ? b : c);
    if (flags & 0x40000) return a + b + c;
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

// Farthest first; equal keys by ascending indices.
bool Before(const SortKey& x, const SortKey& y) {
    if (x.key != y.key) return x.key > y.key;
    if (x.i[0] != y.i[0]) return x.i[0] < y.i[0];
    if (x.i[1] != y.i[1]) return x.i[1] < y.i[1];
    return x.i[2] < y.i[2];
}

Array<SortKey> g_keys;

} // namespace

void DxBufferSortByDepth(uint32_t flags, const float* depths, uint32_t vertexCount, uint32_t indexCount,
                         uint16_t* indices) {
    ED_ASSERT(flags & kSortFlags, kSource, 900);
    uint32_t n = indexCount / 3;
    if (n < 2) return;
    g_keys.Truncate(0);
    g_keys.Extend(n, false);
    SortKey* k = g_keys.Data();
    for (uint32_t t = 0; t < n; ++t) {
        k[t].i[0] = indices[t * 3];
        k[t].i[1] = indices[t * 3 + 1];
        k[t].i[2] = indices[t * 3 + 2];
        k[t].key = Key(flags, depths, vertexCount, k[t].i);
    }
    // Quicksort with an explicit stack: the larger part is stacked, the smaller sorted first.
    struct Range {
        int32_t lo, hi;
    };
    Range stack[64];
    int top = 0;
    stack[top++] = {0, static_cast<int32_t>(n) - 1};
    while (top) {
        Range r = stack[--top];
        while (r.lo < r.hi) {
            if (r.hi - r.lo < 8) {
                for (int32_t a = r.lo + 1; a <= r.hi; ++a) {
                    SortKey v = k[a];
                    int32_t b = a - 1;
                    while (b >= r.lo && Before(v, k[b])) {
                        k[b + 1] = k[b];
                        --b;
                    }
                    k[b + 1] = v;
                }
                break;
            }
            SortKey pivot = k[r.lo + (r.hi - r.lo) / 2];
            int32_t i = r.lo, j = r.hi;
            while (i <= j) {
                while (Before(k[i], pivot)) ++i;
                while (Before(pivot, k[j])) --j;
                if (i <= j) {
                    SortKey t = k[i];
                    k[i] = k[j];
                    k[j] = t;
                    ++i;
                    --j;
                }
            }
            Range left{r.lo, j}, right{i, r.hi};
            if (j - r.lo < r.hi - i) {
                stack[top++] = right;
                r = left;
            } else {
                stack[top++] = left;
                r = right;
            }
        }
    }
    for (uint32_t t = 0; t < n; ++t) {
        indices[t * 3] = k[t].i[0];
        indices[t * 3 + 1] = k[t].i[1];
        indices[t * 3 + 2] = k[t].i[2];
    }
}

// ---- Vertex formats ----------------------------------------------------------------------------

uint32_t DxFvfFromGrFvf(uint32_t gr) {
    struct Row {
        uint32_t gr, dx;
    };
    static const Row kRows[] = {{0x3, 0x8006}, {0x1, 0x2},      {0x4, 0x10}, {0x10, 0x10000},
                                {0x20, 0x20000}, {0x8, 0x40}, {0x40, 0x40000}};
    uint32_t dx = 0;
    uint32_t rest = gr & 0xFF;
    for (const Row& r : kRows) {
        if ((rest & r.gr) == r.gr) {
            dx |= r.dx;
            rest &= ~r.gr;
        }
    }
    ED_ASSERT(rest == 0 && (gr & 0xFFFF0000u) == 0, "Dx9Fvf", 100);
    uint32_t sets = gr >> 8 & 0xFF;
    uint32_t n = 0;
    while (sets) {
        ++n;
        sets >>= 1;
    }
    return dx | n << 8;
}

uint32_t DxFvfStride(uint32_t gr) {
    uint32_t s = 0;
    if (gr & 0x1) s += 12;
    if (gr & 0x2) s += 4;
    if (gr & 0x4) s += 12;
    if (gr & 0x8) s += 4;
    if (gr & 0x10) s += 12;
    if (gr & 0x20) s += 12;
    if (gr & 0x40) s += 12;
    uint32_t sets = gr >> 8 & 0xFF;
    uint32_t n = 0;
    while (sets) {
        ++n;
        sets >>= 1;
    }
    return s + 8 * n;
}

namespace {

IDirect3DVertexDeclaration9* CreateDeclaration(Dx9Device* dev, uint32_t fvf) {
    D3DVERTEXELEMENT9 e[20];
    uint32_t k = 0;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD bytes) {
        e[k++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = static_cast<WORD>(offset + bytes);
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1)
        add((dev->adapter.caps & 0x1000000) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0,
            4);
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & 0x10000) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (fvf & 0x20000) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & 0x40000) {
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    uint32_t sets = fvf >> 8 & 0xF;
    for (uint32_t s = 0; s < sets && s < 8; ++s) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(s), 8);
    e[k] = D3DDECL_END();
    IDirect3DVertexDeclaration9* decl = nullptr;
    if (FAILED(dev->device->CreateVertexDeclaration(e, &decl))) return nullptr;
    return decl;
}

} // namespace

void DxFvfSetVertexFormat(Dx9Device* dev, uint32_t fvf) {
    if (!(fvf & 0x70000)) {
        Dx9CheckResult(dev->device->SetFVF(fvf), "Dx9Fvf", 200);
        dev->boundFvf = fvf;
        return;
    }
    ED_ASSERT(!((fvf & 0x40000) && (fvf & (D3DFVF_NORMAL | 0x30000))), "Dx9Fvf", 210);
    IDirect3DVertexDeclaration9* decl = nullptr;
    for (const DxDeclEntry& d : dev->declarations)
        if (d.fvf == fvf) decl = d.decl;
    if (!decl) {
        decl = CreateDeclaration(dev, fvf);
        if (!decl) return;
        dev->declarations.Add(DxDeclEntry{fvf, decl});
    }
    Dx9CheckResult(dev->device->SetVertexDeclaration(decl), "Dx9Fvf", 220);
    dev->boundFvf = fvf;
}

void DxFvfReleaseDeclarations(Dx9Device* dev) {
    for (DxDeclEntry& d : dev->declarations) DxReleaseAndNull(d.decl);
    dev->declarations.Release();
    dev->boundFvf = 0;
}
